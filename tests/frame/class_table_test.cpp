// The entry points seen from a host: the listing, class forms, interface lookup, the unload
// check, and the hooks.
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;

// Checks what the module publishes about its classes against one hand-written table. The listing,
// identifier and class form tests walk that table, so its row order, interface order and sizes are
// all part of the expectation. The remaining fixture tests go through the host to run the create
// and destroy hooks on raw blocks, look up class and interface pairs, and watch the unload check
// while objects live and die. Failing calls are handed preset outputs, so a test can tell a value
// left alone from one that was written. The result code test at the end needs no host.
struct ExpectedClass {
    const char* name;
    ZelId id;
    // Both Windows sizes include the class header: ima4 has no variables, so its 24 and 48 are the
    // header alone, and AIFF's 356 bytes of variables give 380 and 404.
    uint32_t size32;    // instance size in the 32-bit Windows build
    uint32_t size64;    // instance size in the 64-bit Windows build
    uint32_t varBytes;  // instance variables natively
    // In listing order, since the listing test compares record by record.
    std::vector<ZelId> interfaces;
};

// Built on the first call and shared by reference afterwards. Rows stand in the order the module
// lists its classes, and one test picks AIFF by its index 5, so moving or inserting a row affects
// more than the row itself.
const std::vector<ExpectedClass>& expectedTable() {
    static const std::vector<ExpectedClass> table = {
        {"CSoundServices",
         kClsSoundServices,
         28,
         56,
         sizeof(void*),
         {kIidVindoLoadControl, kIidRegister, kIidSoundServices, kIidSoundResample, kIidSoundMix, kIidSoundSplit,
          kIidSoundDepth, kIidStream}},
        {"CSoundStream8Bit", kClsSoundStream8Bit, 36, 64, 8 + sizeof(void*), {kIidStream}},
        {"CSoundStream8BitUnsigned", kClsSoundStream8BitUnsigned, 36, 64, 8 + sizeof(void*), {kIidStream}},
        {"CSoundStream16Bit",
         kClsSoundStream16Bit,
         40,
         72,
         (12 + sizeof(void*) + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*),
         {kIidStream}},
        {"ima4", kClsIma4, 24, 48, 0, {kIidRegister, kIidCompressionInfo, kIidSoundDecompress}},
        {"AIFF",
         kClsAiff,
         380,
         404,
         356,
         {kIidRegister, kIidAgent, kIidReader, kIidStreamReader, kIidWriter, kIidReceptorSoundStream,
          kIidReceptorAnchor}},
        {"sndAgent",
         kClsSndAgent,
         380,
         404,
         356,
         {kIidRegister, kIidAgent, kIidReader, kIidStreamReader, kIidWriter, kIidReceptorSoundStream}},
        {"WAVE",
         kClsWave,
         380,
         404,
         356,
         {kIidRegister, kIidAgent, kIidReader, kIidStreamReader, kIidWriter, kIidReceptorSoundStream,
          kIidReceptorAnchor}},
        {"adpcm", kClsAdpcm, 24, 48, 0, {kIidRegister, kIidCompressionInfo, kIidSoundDecompress}},
    };
    return table;
}

using ClassTableTest = ModuleTest;

// Walks the listing with one running index: a class record, then one record for each of its
// interfaces. CSoundServices is record 0, its eight interfaces are 1 to 8, and the next class
// starts at 9.
TEST_F(ClassTableTest, ListingHasEveryClassThenItsInterfacesInTableOrder) {
    RecordingAllocator allocator;
    ZelListingRecord* list = nullptr;
    ASSERT_EQ(host->module().getClassInfo(&allocator, &list), kResultOk);
    ASSERT_NE(list, nullptr);
    // 9 class records, 37 interface records and one null terminator make 47, and 47 * 40 = 1880.
    // The whole listing is a single allocation.
    ASSERT_EQ(allocator.requests, std::vector<uint32_t>{1880});  // 47 records of 40 bytes

    size_t i = 0;
    for (const ExpectedClass& c : expectedTable()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list[i].classId, c.id);
        EXPECT_EQ(list[i].version, 0x020100C0u);
        EXPECT_EQ(list[i].iid, kIidClassFactory);
        EXPECT_EQ(list[i].kind, kZelRecordClass);
        ++i;
        for (const ZelId& iid : c.interfaces) {
            EXPECT_EQ(list[i].classId, c.id);
            EXPECT_EQ(list[i].version, 0x020100C0u);
            EXPECT_EQ(list[i].iid, iid) << "record " << i << " is " << zelhost::interfaceName(list[i].iid);
            EXPECT_EQ(list[i].kind, kZelRecordInterface);
            ++i;
        }
    }
    // Guards the table itself: a row or interface added there without updating the counts shows up
    // here. Records 0 to 45 are filled and 46 is the terminator.
    EXPECT_EQ(i, 46u);
    EXPECT_EQ(list[45].classId, kClsAdpcm);
    EXPECT_EQ(list[45].iid, kIidSoundDecompress);
    EXPECT_TRUE(zelIsNull(list[46].classId));
    EXPECT_TRUE(zelIsNull(list[46].iid));
    // The caller owns the listing and gives it back to the allocator it passed in.
    allocator.Free(list);
}

// The allocator refuses its first request. A second entry in requests would mean the call had
// tried again.
TEST_F(ClassTableTest, ListingAllocationFailureGivesNullAndNoRetry) {
    RecordingAllocator allocator(1);
    // Any non-null address will do; it is never dereferenced. It proves that the failing call
    // itself writes null to the output.
    ZelListingRecord* list = reinterpret_cast<ZelListingRecord*>(&allocator);  // not null before
    EXPECT_EQ(host->module().getClassInfo(&allocator, &list), kResultOutOfMemory);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(allocator.requests.size(), 1u);
}

// Compares every pair among 9 class ids, AIFF's 7 interface ids and the 9 interface ids AIFF
// lacks: 25 ids, 300 pairs. A repeated id would make a lookup by id ambiguous.
TEST_F(ClassTableTest, IdentifiersAreDistinct) {
    std::vector<ZelId> ids;
    for (const ExpectedClass& c : expectedTable()) ids.push_back(c.id);
    // Index 5 is AIFF's row. If the table order changes, this index must follow, or the two lists
    // no longer add up to each interface once.
    for (const ZelId& iid : expectedTable()[5].interfaces) ids.push_back(iid);  // AIFF has 7 of the 16
    for (const ZelId& iid : {kIidSoundServices, kIidSoundResample, kIidSoundMix, kIidSoundSplit, kIidSoundDepth,
                             kIidStream, kIidCompressionInfo, kIidSoundDecompress, kIidVindoLoadControl})
        ids.push_back(iid);
    for (size_t a = 0; a < ids.size(); ++a)
        for (size_t b = a + 1; b < ids.size(); ++b) EXPECT_NE(ids[a], ids[b]) << a << " and " << b;
}

// On Windows the sizes are fixed numbers, because a host allocates the block from them. Elsewhere
// the header size depends on the native build, so the expected size is computed as header plus
// variables.
TEST_F(ClassTableTest, ClassFormsGiveSizesAndHooks) {
    for (const ExpectedClass& c : expectedTable()) {
        SCOPED_TRACE(c.name);
        zelhost::ClassForm form;
        ASSERT_EQ(host->classForm(c.id, form), kResultOk);
        if (kIs32BitWindows)
            EXPECT_EQ(form.instanceSize, c.size32);
        else if (kIs64BitWindows)
            EXPECT_EQ(form.instanceSize, c.size64);
        else
            EXPECT_EQ(form.instanceSize, sizeof(ZelClassHeader) + c.varBytes);
        // Both hooks exist even for ima4 and adpcm, which have no instance variables, so a host
        // can call them without a null check.
        EXPECT_NE(form.createHook, nullptr);
        EXPECT_NE(form.destroyHook, nullptr);
    }
}

TEST_F(ClassTableTest, UnknownClassLeavesOutputsUntouched) {
    const ZelId unknown{{1, 2, 3, 4}};
    uint32_t size = 77;
    // The address of size serves as a recognisable value in both hook variables. Neither is ever
    // called; they are only compared after the lookup fails.
    auto create = reinterpret_cast<ZelCreateHook>(&size);
    auto destroy = reinterpret_cast<ZelDestroyHook>(&size);
    EXPECT_EQ(host->module().getClassForm(&unknown, &size, &create, &destroy), kResultNoSuchClass);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(reinterpret_cast<void*>(create), static_cast<void*>(&size));
    EXPECT_EQ(reinterpret_cast<void*>(destroy), static_cast<void*>(&size));
}

// Fills the block with 0xAB so that any byte the hook writes stands out. Only the SoundFormat
// record right after the header may become zero; the header, the variables behind the record and
// the 16 spare bytes past the instance must keep 0xAB.
TEST_F(ClassTableTest, AgentClearHookZeroesTheRecordAndNotTheHeader) {
    zelhost::ClassForm form;
    ASSERT_EQ(host->classForm(kClsWave, form), kResultOk);
    std::vector<unsigned char> block(form.instanceSize + 16, 0xAB);
    ASSERT_EQ(form.createHook(block.data()), kResultOk);
    for (size_t i = 0; i < block.size(); ++i) {
        bool inRecord = i >= sizeof(ZelClassHeader) && i < sizeof(ZelClassHeader) + sizeof(SoundFormat);
        ASSERT_EQ(block[i], inRecord ? 0x00 : 0xAB) << "byte " << i;
    }
}

// A host's allocator may leave anything in the block: the sample streams' destroy hook lets go
// of the stream their variables name, so the create hook must have cleared them, and on a
// cleared block the destroy hook does nothing.
TEST_F(ClassTableTest, SampleStreamHooksStartWithNoStream) {
    for (const ZelId& cls : {kClsSoundStream8Bit, kClsSoundStream8BitUnsigned, kClsSoundStream16Bit}) {
        SCOPED_TRACE(zelhost::className(cls));
        zelhost::ClassForm form;
        ASSERT_EQ(host->classForm(cls, form), kResultOk);
        std::vector<unsigned char> block(form.instanceSize + 16, 0xAB);
        ASSERT_EQ(form.createHook(block.data()), kResultOk);
        // Must run after the create hook: on the raw 0xAB fill the stream variable would hold a
        // garbage pointer for this hook to let go of.
        form.destroyHook(block.data());
        for (size_t i = 0; i < block.size(); ++i) {
            // Unlike the agents, these classes have all their variables cleared, from the end of
            // the header to instanceSize. The 16 bytes beyond it show an overrun.
            bool inVars = i >= sizeof(ZelClassHeader) && i < form.instanceSize;
            ASSERT_EQ(block[i], inVars ? 0x00 : 0xAB) << "byte " << i;
        }
    }
}

// Each id here may be valid on its own; it is the pair that must be in the table. sndAgent lacks
// the anchor receptor that WAVE and AIFF have, and adpcm has no stream. An unknown class gives
// kResultNoSuchInterface too, not the kResultNoSuchClass of the class form lookup.
TEST_F(ClassTableTest, InterfaceLookupFindsOnlyPairsOfTheTable) {
    FakeInstance owner;
    void* out = &owner;
    EXPECT_EQ(host->module().getInterface(&owner, &kClsSndAgent, &kIidReceptorAnchor, &out), kResultNoSuchInterface);
    EXPECT_EQ(out, &owner);
    EXPECT_EQ(host->module().getInterface(&owner, &kClsAdpcm, &kIidStream, &out), kResultNoSuchInterface);
    const ZelId unknown{{9, 9, 9, 9}};
    EXPECT_EQ(host->module().getInterface(&owner, &unknown, &kIidStream, &out), kResultNoSuchInterface);
    // A failed lookup takes no reference on the owner, so the caller has nothing to release.
    EXPECT_EQ(owner.addRefs, 0);

    auto anchors = make<IZelReceptorAnchor>(kClsWave, kIidReceptorAnchor);
    EXPECT_TRUE(anchors);
}

TEST_F(ClassTableTest, EveryPairOfTheListingMakesAnObjectThatGoesAwayCleanly) {
    std::vector<ZelListingRecord> listing;
    ASSERT_EQ(host->classInfo(listing), kResultOk);
    // One fewer than the 47 records allocated: the host's copy leaves out the terminator.
    ASSERT_EQ(listing.size(), 46u);
    for (const ZelListingRecord& rec : listing) {
        // Class records carry kIidClassFactory, which is not an interface of the table, so they
        // are skipped and 37 pairs remain.
        if (rec.kind != kZelRecordInterface) continue;
        SCOPED_TRACE(zelhost::className(rec.classId) + "/" + zelhost::interfaceName(rec.iid));
        ZelRef<IZelUnknown> object;
        ASSERT_EQ(host->create(rec.classId, rec.iid, object), kResultOk);
        // The unload check is made before and after each release, so an object that leaks is
        // reported under its own class and interface instead of spoiling a later pair.
        EXPECT_EQ(host->canUnloadNow(), kResultModuleInUse);
        object.reset();
        EXPECT_EQ(host->canUnloadNow(), kResultOk);
        EXPECT_EQ(host->counts().instances, 0);
    }
}

TEST_F(ClassTableTest, ClassObjectIsNeverGiven) {
    // Points at itself, a value that is easy to recognise if the refused call leaves the output
    // alone.
    void* out = &out;
    // All three arguments are null, so the refusal has to come without reading or writing through
    // any of them.
    EXPECT_EQ(host->module().getClassObject(nullptr, nullptr, nullptr), kResultNoSuchClass);
    EXPECT_EQ(host->module().getClassObject(&kClsWave, &kIidReader, &out), kResultNoSuchClass);
    EXPECT_EQ(out, &out);
}

// Holds objects of two different classes at once. Releasing the first must not permit unloading
// while the second lives, so the check covers the whole module and not one class.
TEST_F(ClassTableTest, UnloadCheckFollowsLiveObjects) {
    EXPECT_EQ(host->module().canUnloadNow(), kResultOk);
    auto a = services();
    auto b = make<IZelStream>(kClsSoundStream8Bit, kIidStream);
    EXPECT_EQ(host->module().canUnloadNow(), kResultModuleInUse);
    a.reset();
    EXPECT_EQ(host->module().canUnloadNow(), kResultModuleInUse);
    b.reset();
    EXPECT_EQ(host->module().canUnloadNow(), kResultOk);
}

// With no enumerator available the create hook fails, creation as a whole reports
// kResultOutOfMemory, and the reference stays empty.
TEST_F(ClassTableTest, ServicesCreateHookNeedsARegistryEnumerator) {
    host->setRegistryEnumeratorAvailable(false);
    ZelRef<IZelSoundServices> s;
    EXPECT_EQ(host->create(kClsSoundServices, kIidSoundServices, s), kResultOutOfMemory);
    EXPECT_FALSE(s);
}

// Hosts see these codes as plain numbers, so each value is pinned along with its printed name. A
// new code needs a row here to be covered.
TEST(ResultCodes, HaveTheirNamesAndValues) {
    struct Case {
        ZelResult code;
        uint32_t value;
        const char* name;
    };
    const Case cases[] = {
        {kResultOk, 0, "kResultOk"},
        {kResultInvalidArgument, 0x80040001, "kResultInvalidArgument"},
        {kResultOutOfMemory, 0x80040002, "kResultOutOfMemory"},
        {kResultModuleInUse, 0x80040003, "kResultModuleInUse"},
        {kResultNoSuchInterface, 0x80040004, "kResultNoSuchInterface"},
        {kResultNoSuchClass, 0x80040005, "kResultNoSuchClass"},
        {kResultNoStream, 0x8004000A, "kResultNoStream"},
        {kResultStopEnumeration, 0x80040014, "kResultStopEnumeration"},
        {kResultKeyNotFound, 0x8004002A, "kResultKeyNotFound"},
        {kResultStreamNotOpen, 0x80040050, "kResultStreamNotOpen"},
        {kResultStreamAlreadyOpen, 0x80040051, "kResultStreamAlreadyOpen"},
        {kResultNoPullBuffer, 0x80040053, "kResultNoPullBuffer"},
        {kResultEndOfStream, 0x80040054, "kResultEndOfStream"},
        {kResultPullBufferFull, 0x80040058, "kResultPullBufferFull"},
        {kResultSourceExhausted, 0x8004044C, "kResultSourceExhausted"},
        {kResultFormatNotSupported, 0x8004044D, "kResultFormatNotSupported"},
        {kResultBadSoundFile, 0x800412C2, "kResultBadSoundFile"},
        {kResultNoUsableReceptor, 0x800412C3, "kResultNoUsableReceptor"},
        {kResultReceptorNotUnderstood, 0x800412C4, "kResultReceptorNotUnderstood"},
        {kResultReceptorAlreadyConnected, 0x800412C5, "kResultReceptorAlreadyConnected"},
        {kResultNoSuchReceptor, 0x800412C6, "kResultNoSuchReceptor"},
        {kResultSoundTooLarge, 0x800412C7, "kResultSoundTooLarge"},
        {kResultNoAnchorList, 0x800412CC, "kResultNoAnchorList"},
        {kResultPullStop, 0x800412E0, "kResultPullStop"},
        {kResultNotImplemented, 0x80004001, "kResultNotImplemented"},
        {kStatusNotHandled, 0x000412C3, "kStatusNotHandled"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(c.code), c.value) << c.name;
        EXPECT_STREQ(zelResultName(c.code), c.name);
    }
    // An unknown code has no name, and the lookup returns null instead of a placeholder, so
    // callers must check before printing it.
    EXPECT_EQ(zelResultName(zelCode(0x81234567)), nullptr);
    EXPECT_EQ(zelhost::resultText(kResultBadSoundFile), "kResultBadSoundFile (0x800412C2)");
    // kStatusNotHandled is 0x000412C3 and kResultNoUsableReceptor is 0x800412C3: they differ in
    // the top bit alone. With that bit clear the status is positive and does not read as a
    // failure.
    EXPECT_GT(kStatusNotHandled, 0);
}

}  // namespace
}  // namespace zeltest
