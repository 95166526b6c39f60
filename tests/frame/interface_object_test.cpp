// Interface objects: reference counts, what they do to their owner, the allocation retry loop
// and query forwarding. The owner is a hand-made class instance that counts its calls.
#include <new>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;

class InterfaceObjectTest : public ModuleTest {
protected:
    /// Creates adpcm's IZelRegister (no hooks, no instance variables) on `owner`.
    ZelResult createOn(FakeInstance& owner, RecordingAllocator& allocator, void** out) {
        owner.allocator = &allocator;
        owner.callback = host->callback();
        return host->module().getInterface(&owner, &kClsAdpcm, &kIidRegister, out);
    }
};

TEST_F(InterfaceObjectTest, CountsAndOwnerReferencesBalance) {
    FakeInstance owner;
    RecordingAllocator allocator;
    IZelUnknown* object = nullptr;
    ASSERT_EQ(createOn(owner, allocator, reinterpret_cast<void**>(&object)), kResultOk);
    EXPECT_EQ(owner.addRefs, 2);  // one for its existence, one for the reference handed out
    EXPECT_EQ(allocator.live, 1);
    EXPECT_EQ(host->canUnloadNow(), kResultModuleInUse);

    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(owner.addRefs, 3);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(allocator.live, 1);
    EXPECT_EQ(owner.releases, 1);
    EXPECT_EQ(host->canUnloadNow(), kResultModuleInUse);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(host->canUnloadNow(), kResultOk);
    EXPECT_EQ(owner.addRefs, owner.releases);
}

TEST_F(InterfaceObjectTest, QueryInterfaceGivesExactlyWhatTheOwnerGives) {
    FakeInstance owner;
    RecordingAllocator allocator;
    IZelUnknown* object = nullptr;
    ASSERT_EQ(createOn(owner, allocator, reinterpret_cast<void**>(&object)), kResultOk);
    int marker = 0;
    owner.queryAnswer = &marker;
    owner.queryResult = zelCode(0x80041234);
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(&kIidSoundDecompress, &out), zelCode(0x80041234));
    EXPECT_EQ(out, &marker);
    EXPECT_EQ(owner.lastQuery, &kIidSoundDecompress);
    object->Release();
    EXPECT_EQ(owner.addRefs, owner.releases);
}

TEST_F(InterfaceObjectTest, RefusedAllocationWithoutNewHandlerChangesNothing) {
    std::new_handler saved = std::set_new_handler(nullptr);
    FakeInstance owner;
    RecordingAllocator allocator(1);
    void* out = &owner;
    EXPECT_EQ(createOn(owner, allocator, &out), kResultOutOfMemory);
    std::set_new_handler(saved);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(allocator.requests.size(), 1u);
    EXPECT_EQ(owner.addRefs, 0);
    EXPECT_EQ(host->canUnloadNow(), kResultOk);
}

int gHandlerCalls = 0;
void countingHandler() { ++gHandlerCalls; }

TEST_F(InterfaceObjectTest, RefusedAllocationRetriesThroughTheNewHandler) {
    if (kIsWindows) {
        // The DLL carries its own statically linked runtime, whose new-handler this program
        // cannot reach; the retry path is exercised by the native build.
        GTEST_SKIP() << "the DLL's runtime has its own new-handler";
    }
    gHandlerCalls = 0;
    std::new_handler saved = std::set_new_handler(countingHandler);
    FakeInstance owner;
    RecordingAllocator allocator(2);
    IZelUnknown* object = nullptr;
    ZelResult r = createOn(owner, allocator, reinterpret_cast<void**>(&object));
    std::set_new_handler(saved);
    ASSERT_EQ(r, kResultOk);
    EXPECT_EQ(gHandlerCalls, 2);
    ASSERT_EQ(allocator.requests.size(), 3u);
    EXPECT_EQ(allocator.requests[0], allocator.requests[1]);
    EXPECT_EQ(allocator.requests[1], allocator.requests[2]);
    EXPECT_GE(allocator.requests[0], 3 * sizeof(void*));  // table, owner and count at least
    object->Release();
    EXPECT_EQ(owner.addRefs, owner.releases);
}

#if defined(_WIN32)
int gRuntimeHandlerCalls = 0;
size_t gRuntimeHandlerSize = 0;
int __cdecl countingRuntimeHandler(size_t size) {
    ++gRuntimeHandlerCalls;
    gRuntimeHandlerSize = size;
    return 1;  // room was made: try again
}
#endif

// A Windows host installs its handler in the C runtime (the one the DLL links), which is called
// with the size; the DLL's retry goes through it as the native module's goes through the C++ one.
TEST_F(InterfaceObjectTest, RefusedAllocationRetriesThroughTheCRuntimesNewHandlerOnWindows) {
#if defined(_WIN32)
    using Handler = int(__cdecl*)(size_t);
    using Setter = Handler(__cdecl*)(Handler);
    // Exported by the runtime under its C++ name only, which spells the size's type: unsigned int
    // in the 32-bit runtime, unsigned __int64 in the 64-bit one.
    const char* const name =
        kIs32BitWindows ? "?_set_new_handler@@YAP6AHI@ZP6AHI@Z@Z" : "?_set_new_handler@@YAP6AH_K@ZP6AH0@Z@Z";
    HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
    ASSERT_NE(runtime, nullptr);
    const auto set = reinterpret_cast<Setter>(reinterpret_cast<void*>(GetProcAddress(runtime, name)));
    ASSERT_NE(set, nullptr);
    gRuntimeHandlerCalls = 0;
    const Handler saved = set(countingRuntimeHandler);
    FakeInstance owner;
    RecordingAllocator allocator(2);
    IZelUnknown* object = nullptr;
    const ZelResult r = createOn(owner, allocator, reinterpret_cast<void**>(&object));
    set(saved);
    ASSERT_EQ(r, kResultOk);
    EXPECT_EQ(gRuntimeHandlerCalls, 2);
    ASSERT_EQ(allocator.requests.size(), 3u);
    EXPECT_EQ(gRuntimeHandlerSize, allocator.requests[0]);
    object->Release();
    EXPECT_EQ(owner.addRefs, owner.releases);
#else
    GTEST_SKIP() << "a Windows runtime's handler";
#endif
}

TEST_F(InterfaceObjectTest, HostInstanceAnswersQueriesWithNewObjects) {
    auto reg = make<IZelRegister>(kClsWave, kIidRegister);
    ZelRef<IZelWriter> writer;
    ASSERT_EQ(reg->QueryInterface(&kIidWriter, writer.putVoid()), kResultOk);
    ZelRef<IZelWriter> second;
    ASSERT_EQ(writer->QueryInterface(&kIidWriter, second.putVoid()), kResultOk);
    EXPECT_NE(writer.get(), second.get());  // each query makes its own object
    ZelRef<IZelUnknown> none;
    EXPECT_EQ(reg->QueryInterface(&kIidSoundServices, none.putVoid()), kResultNoSuchInterface);
    EXPECT_EQ(host->counts().instances, 1);
}

TEST_F(InterfaceObjectTest, FailedHostAllocationOfAnObjectLeavesNothingBehind) {
    // The instance block is the first allocation, the interface object the second.
    host->faults().failAt(zelhost::FaultKind::Allocation, 2);
    ZelRef<IZelReader> reader;
    EXPECT_EQ(host->create(kClsWave, kIidReader, reader), kResultOutOfMemory);
    EXPECT_FALSE(reader);
    EXPECT_TRUE(host->faults().fired(zelhost::FaultKind::Allocation));
}

}  // namespace
}  // namespace zeltest
