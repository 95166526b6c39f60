// The class table and the five entry points, which are views of it.

#include "frame/class_table.h"

#include "services/sample_streams.h"
#include "services/sound_services.h"

namespace zel {
namespace {

// One row of a class's interface list: the id a caller may ask for and the function that makes
// that interface. Ids are held by pointer but compared by value, so a caller may pass its own copy
// of an id.
struct InterfaceEntry {
    const ZelId* iid;
    CreateFunction create;
};

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): nine static entries, unpadded in 32 bits
struct ClassEntry {
    // Everything the host learns about a class comes from one of these rows: DllGetClassForm
    // copies out the size and hooks, DllGetInterface searches the interfaces, and DllGetClassInfo
    // lists the ids.
    const ZelId* classId;
    // Header plus instance variables, in bytes. It has to cover what the create hook writes:
    // agentClear, for one, zeroes a whole SoundFormat in the variables.
    uint32_t instanceSize;
    ZelCreateHook createHook;
    ZelDestroyHook destroyHook;
    const InterfaceEntry* interfaces;
    uint32_t interfaceCount;
};

// Each instance size below starts from this. A class without variables has just the header, which
// the 32-bit checks put at 24 bytes.
constexpr uint32_t kHeader = sizeof(ZelClassHeader);

// The order within a list is the order of its records in DllGetClassInfo, and a lookup takes the
// first row whose id matches, so an id should appear once per list.
constexpr InterfaceEntry kSoundServices[] = {
    {&kIidVindoLoadControl, create::CSoundServices_IZelVindoLoadControl},
    {&kIidRegister, create::CSoundServices_IZelRegister},
    {&kIidSoundServices, create::CSoundServices_IZelSoundServices},
    {&kIidSoundResample, create::CSoundServices_IZelSoundResample},
    {&kIidSoundMix, create::CSoundServices_IZelSoundMix},
    {&kIidSoundSplit, create::CSoundServices_IZelSoundSplit},
    {&kIidSoundDepth, create::CSoundServices_IZelSoundDepth},
    {&kIidStream, create::CSoundServices_IZelStream},
};
constexpr InterfaceEntry kSoundStream8Bit[] = {{&kIidStream, create::CSoundStream8Bit_IZelStream}};
constexpr InterfaceEntry kSoundStream8BitUnsigned[] = {{&kIidStream, create::CSoundStream8BitUnsigned_IZelStream}};
constexpr InterfaceEntry kSoundStream16Bit[] = {{&kIidStream, create::CSoundStream16Bit_IZelStream}};
constexpr InterfaceEntry kIma4[] = {
    {&kIidRegister, create::ima4_IZelRegister},
    {&kIidCompressionInfo, create::ima4_IZelCompressionInfo},
    {&kIidSoundDecompress, create::ima4_IZelSoundDecompress},
};
constexpr InterfaceEntry kAiff[] = {
    {&kIidRegister, create::AIFF_IZelRegister},
    {&kIidAgent, create::AIFF_IZelAgent},
    {&kIidReader, create::AIFF_IZelReader},
    {&kIidStreamReader, create::AIFF_IZelStreamReader},
    {&kIidWriter, create::AIFF_IZelWriter},
    {&kIidReceptorSoundStream, create::AIFF_IZelReceptorSoundStream},
    {&kIidReceptorAnchor, create::AIFF_IZelReceptorAnchor},
};
// Unlike AIFF and WAVE, this agent offers no IZelReceptorAnchor, so asking for it ends in
// kResultNoSuchInterface.
constexpr InterfaceEntry kSnd[] = {
    {&kIidRegister, create::sndAgent_IZelRegister},
    {&kIidAgent, create::sndAgent_IZelAgent},
    {&kIidReader, create::sndAgent_IZelReader},
    {&kIidStreamReader, create::sndAgent_IZelStreamReader},
    {&kIidWriter, create::sndAgent_IZelWriter},
    {&kIidReceptorSoundStream, create::sndAgent_IZelReceptorSoundStream},
};
constexpr InterfaceEntry kWave[] = {
    {&kIidRegister, create::WAVE_IZelRegister},
    {&kIidAgent, create::WAVE_IZelAgent},
    {&kIidReader, create::WAVE_IZelReader},
    {&kIidStreamReader, create::WAVE_IZelStreamReader},
    {&kIidWriter, create::WAVE_IZelWriter},
    {&kIidReceptorSoundStream, create::WAVE_IZelReceptorSoundStream},
    {&kIidReceptorAnchor, create::WAVE_IZelReceptorAnchor},
};
constexpr InterfaceEntry kAdpcm[] = {
    {&kIidRegister, create::adpcm_IZelRegister},
    {&kIidCompressionInfo, create::adpcm_IZelCompressionInfo},
    {&kIidSoundDecompress, create::adpcm_IZelSoundDecompress},
};

// Taking the array by reference lets the compiler deduce N; a plain pointer would not compile, so
// a count can't drift from its list.
template <size_t N>
constexpr uint32_t countOf(const InterfaceEntry (&)[N]) {
    return N;
}

// Row order is the listing order, and the size checks below address rows by index, so inserting or
// moving a class means renumbering them. The 16-bit stream has a create hook and variables of its
// own but shares sampleStreamDestroy with the 8-bit streams, so that hook must suit both layouts.
constexpr ClassEntry kClassTable[] = {
    {&kClsSoundServices, kHeader + sizeof(SoundServicesVars), hooks::soundServicesCreate, hooks::soundServicesDestroy,
     kSoundServices, countOf(kSoundServices)},
    {&kClsSoundStream8Bit, kHeader + sizeof(SampleStreamVars), hooks::sampleStreamCreate, hooks::sampleStreamDestroy,
     kSoundStream8Bit, countOf(kSoundStream8Bit)},
    {&kClsSoundStream8BitUnsigned, kHeader + sizeof(SampleStreamVars), hooks::sampleStreamCreate,
     hooks::sampleStreamDestroy, kSoundStream8BitUnsigned, countOf(kSoundStream8BitUnsigned)},
    {&kClsSoundStream16Bit, kHeader + sizeof(SampleStream16Vars), hooks::sampleStream16Create,
     hooks::sampleStreamDestroy, kSoundStream16Bit, countOf(kSoundStream16Bit)},
    {&kClsIma4, kHeader, hooks::none, hooks::noneDestroy, kIma4, countOf(kIma4)},
    {&kClsAiff, kHeader + sizeof(SoundFormat), hooks::agentClear, hooks::noneDestroy, kAiff, countOf(kAiff)},
    {&kClsSndAgent, kHeader + sizeof(SoundFormat), hooks::agentClear, hooks::noneDestroy, kSnd, countOf(kSnd)},
    {&kClsWave, kHeader + sizeof(SoundFormat), hooks::agentClear, hooks::noneDestroy, kWave, countOf(kWave)},
    {&kClsAdpcm, kHeader, hooks::none, hooks::noneDestroy, kAdpcm, countOf(kAdpcm)},
};

#if defined(_WIN32) && !defined(_WIN64)
// The 32-bit build is the one the host loads; its sizes are fixed.
static_assert(kClassTable[0].instanceSize == 28);
// 24 bytes of header and 12 of variables.
static_assert(kClassTable[1].instanceSize == 36 && kClassTable[2].instanceSize == 36);
// The 16-bit stream's variables take 16 bytes, 4 more than those of the 8-bit streams.
static_assert(kClassTable[3].instanceSize == 40);
static_assert(kClassTable[4].instanceSize == 24 && kClassTable[8].instanceSize == 24);
// 24 + 356: the agents' variables are one SoundFormat, so a field added to that record changes
// these sizes too.
static_assert(kClassTable[5].instanceSize == 380 && kClassTable[7].instanceSize == 380);
#endif

using ClassCallback = ZelResult (*)(const ZelId& classId, uint32_t version, uint32_t size, ZelCreateHook create,
                                    ZelDestroyHook destroy, void* context);
using InterfaceCallback = ZelResult (*)(const ZelId& classId, uint32_t version, const ZelId& iid, int32_t kind,
                                        CreateFunction create, void* context);

/// The one walk behind every entry point. A non-zero callback result stops it and is returned.
ZelResult walkTable(const ZelId* classFilter, ClassCallback onClass, InterfaceCallback onInterface, void* context) {
    for (const ClassEntry& c : kClassTable) {
        // A null filter visits every class; otherwise rows with another id are skipped.
        if (classFilter && *classFilter != *c.classId) continue;
        if (onClass) {
            if (ZelResult r = onClass(*c.classId, kTableVersion, c.instanceSize, c.createHook, c.destroyHook, context);
                r != 0)
                return r;
        }
        // Interfaces follow their class's own callback, so in a listing each class record comes
        // directly before its interface records.
        if (onInterface) {
            for (uint32_t i = 0; i < c.interfaceCount; ++i) {
                if (ZelResult r = onInterface(*c.classId, kTableVersion, *c.interfaces[i].iid, kZelRecordInterface,
                                              c.interfaces[i].create, context);
                    r != 0)
                    return r;
            }
        }
    }
    // A filter that matches no class also ends here, so callers must judge success from what their
    // callback left in the context.
    return 0;
}

// Filled by the class callback in DllGetClassForm; `found` stays false when no row matches.
struct FormQuery {
    bool found;
    uint32_t size;
    ZelCreateHook create;
    ZelDestroyHook destroy;
};

// `iid` goes in and `create` comes out, staying null until an interface matches.
struct InterfaceQuery {
    const ZelId* iid;
    CreateFunction create;
};

// Context for both passes of DllGetClassInfo: the first uses `count`, the second `next`.
struct Listing {
    ZelListingRecord* next;
    uint32_t count;
};

}  // namespace
}  // namespace zel

using namespace zel;

// Tells the host how to build an instance of a class: how many bytes it takes and which hooks set
// it up and tear it down. The outputs are written only on success.
ZEL_EXPORT ZelResult ZEL_CALL DllGetClassForm(const ZelId* classId, uint32_t* instanceSizeOut,
                                              ZelCreateHook* createHookOut, ZelDestroyHook* destroyHookOut) {
    if (!classId || !instanceSizeOut || !createHookOut || !destroyHookOut) return kResultInvalidArgument;
    FormQuery q{};
    // Success is whether the class callback ran, not what the walk returned.
    (void)walkTable(
        classId,
        [](const ZelId&, uint32_t, uint32_t size, ZelCreateHook create, ZelDestroyHook destroy,
           void* context) -> ZelResult {
            auto* query = static_cast<FormQuery*>(context);
            *query = {true, size, create, destroy};
            // Non-zero just ends the walk, as the class has been found.
            return 1;
        },
        nullptr, &q);
    if (!q.found) return kResultNoSuchClass;
    *instanceSizeOut = q.size;
    *createHookOut = q.create;
    *destroyHookOut = q.destroy;
    return kResultOk;
}

// Finds the creator for the (class, interface) pair, then lets it make the interface on the given
// instance.
ZEL_EXPORT ZelResult ZEL_CALL DllGetInterface(void* classInstance, const ZelId* classId, const ZelId* iid,
                                              void** interfaceOut) {
    if (!classId || !iid) return kResultInvalidArgument;
    InterfaceQuery q{iid, nullptr};
    (void)walkTable(
        classId, nullptr,
        [](const ZelId&, uint32_t, const ZelId& offered, int32_t, CreateFunction create, void* context) -> ZelResult {
            auto* query = static_cast<InterfaceQuery*>(context);
            if (offered != *query->iid) return 0;
            query->create = create;
            return 1;
        },
        &q);
    // An unknown class and a known class without this interface both end here with the same
    // result.
    if (!q.create) return kResultNoSuchInterface;
    // Called after the walk rather than inside the callback, so the creator's own result reaches
    // the caller and is not mixed up with the stop value 1.
    return q.create(classInstance, interfaceOut);
}

// Lists the whole table as one array in two passes, counting and then filling. The present table
// gives 9 class and 37 interface records, so 47 are allocated with the terminator, whose ids are
// kNullId.
ZEL_EXPORT ZelResult ZEL_CALL DllGetClassInfo(IZelAllocator* allocator, ZelListingRecord** listOut) {
    if (!allocator || !listOut) return kResultInvalidArgument;
    Listing counting{nullptr, 0};
    (void)walkTable(
        nullptr,
        [](const ZelId&, uint32_t, uint32_t, ZelCreateHook, ZelDestroyHook, void* context) -> ZelResult {
            ++static_cast<Listing*>(context)->count;
            return 0;
        },
        [](const ZelId&, uint32_t, const ZelId&, int32_t, CreateFunction, void* context) -> ZelResult {
            ++static_cast<Listing*>(context)->count;
            return 0;
        },
        &counting);

    // The list is the host's to free, so it comes from the host's allocator, without retrying.
    auto* list = static_cast<ZelListingRecord*>(allocator->Allocate((counting.count + 1) * sizeof(ZelListingRecord)));
    *listOut = list;
    // The caller's pointer is already null at this point.
    if (!list) return kResultOutOfMemory;

    // This pass must write exactly one record wherever the first one counted one; an extra record
    // would run past the allocation.
    Listing filling{list, 0};
    (void)walkTable(
        nullptr,
        [](const ZelId& classId, uint32_t version, uint32_t, ZelCreateHook, ZelDestroyHook,
           void* context) -> ZelResult {
            // A class record carries kIidClassFactory in the interface field, and its kind sets it
            // apart from interface records.
            auto* l = static_cast<Listing*>(context);
            *l->next++ = ZelListingRecord{classId, version, kIidClassFactory, kZelRecordClass};
            return 0;
        },
        [](const ZelId& classId, uint32_t version, const ZelId& iid, int32_t kind, CreateFunction,
           void* context) -> ZelResult {
            auto* l = static_cast<Listing*>(context);
            *l->next++ = ZelListingRecord{classId, version, iid, kind};
            return 0;
        },
        &filling);
    *filling.next = ZelListingRecord{kNullId, 0, kNullId, 0};
    return kResultOk;
}

// The module may be unloaded only while no object is counted in gLiveObjects.
ZEL_EXPORT ZelResult ZEL_CALL DllCanUnloadNow() { return gLiveObjects == 0 ? kResultOk : kResultModuleInUse; }

// Refuses every request without looking at its arguments; classes are reached through
// DllGetClassForm and DllGetInterface.
ZEL_EXPORT ZelResult ZEL_CALL DllGetClassObject(const void*, const void*, void**) { return kResultNoSuchClass; }
