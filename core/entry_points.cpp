// The five entry points of a module: views of its class table, walked the same way for every
// lookup and for the listing.
#include "zelcore/class_table.h"

namespace zel {

// Ignores its argument and reports success. Like the one below, it is outside the unnamed
// namespace, so other source files can refer to it.
ZelResult ZEL_CALL noHook(void*) { return kResultOk; }
void ZEL_CALL noDestroyHook(void*) {}

namespace {

using ClassCallback = ZelResult (*)(const ClassEntry& c, void* context);
using InterfaceCallback = ZelResult (*)(const ClassEntry& c, const InterfaceEntry& i, void* context);

/// The one walk behind every entry point. A non-zero callback result stops it and is returned.
ZelResult walkTable(const ZelId* classFilter, ClassCallback onClass, InterfaceCallback onInterface, void* context) {
    for (uint32_t k = 0; k < kClassCount; ++k) {
        const ClassEntry& c = *kClasses[k];
        // Compares identifier values, not addresses; a null filter lets every class through.
        if (classFilter && *classFilter != *c.classId) continue;
        if (onClass) {
            // A class is reported before its interfaces, and DllGetClassInfo's listing gets its
            // order from this.
            if (ZelResult r = onClass(c, context); r != 0) return r;
        }
        if (onInterface) {
            for (uint32_t i = 0; i < c.interfaceCount; ++i) {
                if (ZelResult r = onInterface(c, c.interfaces[i], context); r != 0) return r;
            }
        }
    }
    // Zero means that no callback stopped the walk.
    return 0;
}

// The context of an interface lookup: `create` stays null until a match is found, which is how a
// miss is recognised.
struct InterfaceQuery {
    const ZelId* iid;
    CreateFunction create;
};

// The context of both listing walks: the first uses only `count`, the second only `next`.
struct Listing {
    ZelListingRecord* next;
    uint32_t count;
};

}  // namespace
}  // namespace zel

using namespace zel;

ZEL_EXPORT ZelResult ZEL_CALL DllGetClassForm(const ZelId* classId, uint32_t* instanceSizeOut,
                                              ZelCreateHook* createHookOut, ZelDestroyHook* destroyHookOut) {
    // All pointers are checked before anything is written, and an unknown class leaves the outputs
    // untouched as well.
    if (!classId || !instanceSizeOut || !createHookOut || !destroyHookOut) return kResultInvalidArgument;
    const ClassEntry* found = nullptr;
    (void)walkTable(
        classId,
        [](const ClassEntry& c, void* context) -> ZelResult {
            *static_cast<const ClassEntry**>(context) = &c;
            // Non-zero stops the walk, so the first matching entry wins.
            return 1;
        },
        nullptr, &found);
    if (!found) return kResultNoSuchClass;
    *instanceSizeOut = found->instanceSize;
    *createHookOut = found->createHook;
    *destroyHookOut = found->destroyHook;
    return kResultOk;
}

ZEL_EXPORT ZelResult ZEL_CALL DllGetInterface(void* classInstance, const ZelId* classId, const ZelId* iid,
                                              void** interfaceOut) {
    if (!classId || !iid) return kResultInvalidArgument;
    InterfaceQuery q{iid, nullptr};
    (void)walkTable(
        classId, nullptr,
        [](const ClassEntry&, const InterfaceEntry& i, void* context) -> ZelResult {
            auto* query = static_cast<InterfaceQuery*>(context);
            // Zero moves on to the next interface of the class.
            if (*i.iid != *query->iid) return 0;
            query->create = i.create;
            return 1;
        },
        &q);
    // An unknown class ends here too, so the caller cannot tell it from a missing interface.
    if (!q.create) return kResultNoSuchInterface;
    return q.create(classInstance, interfaceOut);
}

ZEL_EXPORT ZelResult ZEL_CALL DllGetClassInfo(IZelAllocator* allocator, ZelListingRecord** listOut) {
    if (!allocator || !listOut) return kResultInvalidArgument;
    // The first walk counts one record per class and one per interface. Two classes with 3 and 1
    // interfaces give 6, and the allocation adds one for the terminator, making 7.
    Listing counting{nullptr, 0};
    (void)walkTable(
        nullptr,
        [](const ClassEntry&, void* context) -> ZelResult {
            ++static_cast<Listing*>(context)->count;
            return 0;
        },
        [](const ClassEntry&, const InterfaceEntry&, void* context) -> ZelResult {
            ++static_cast<Listing*>(context)->count;
            return 0;
        },
        &counting);

    // The list is the host's to free, so it comes from the host's allocator, without retrying.
    auto* list = static_cast<ZelListingRecord*>(allocator->Allocate((counting.count + 1) * sizeof(ZelListingRecord)));
    *listOut = list;
    // The caller's pointer has already been set to null at this point.
    if (!list) return kResultOutOfMemory;

    // This walk must visit the same entries as the counting one, since nothing checks `next`
    // against the end of the list. It stops just where the all-null closing record goes.
    Listing filling{list, 0};
    (void)walkTable(
        nullptr,
        [](const ClassEntry& c, void* context) -> ZelResult {
            auto* l = static_cast<Listing*>(context);
            *l->next++ = ZelListingRecord{*c.classId, kTableVersion, kIidClassFactory, kZelRecordClass};
            return 0;
        },
        [](const ClassEntry& c, const InterfaceEntry& i, void* context) -> ZelResult {
            auto* l = static_cast<Listing*>(context);
            *l->next++ = ZelListingRecord{*c.classId, kTableVersion, *i.iid, kZelRecordInterface};
            return 0;
        },
        &filling);
    *filling.next = ZelListingRecord{kNullId, 0, kNullId, 0};
    return kResultOk;
}

// Unloading is allowed only while no object is counted as live.
ZEL_EXPORT ZelResult ZEL_CALL DllCanUnloadNow() { return gLiveObjects == 0 ? kResultOk : kResultModuleInUse; }

// Refuses every request and leaves the output pointer untouched.
ZEL_EXPORT ZelResult ZEL_CALL DllGetClassObject(const void*, const void*, void**) { return kResultNoSuchClass; }
