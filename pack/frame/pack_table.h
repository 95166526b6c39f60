// The codec pack's class table. Each class is one `PackClass` value, defined in the file that
// implements the class and listed once in frame/classes.cpp; the entry points walk that list.
#pragma once

#include "frame/object.h"

namespace zel::pack {

struct PackInterface {
    const ZelId* iid;
    CreateFunction create;
};

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): a few static entries
struct PackClass {
    const ZelId* classId;
    uint32_t instanceSize;  ///< including the class instance header
    ZelCreateHook createHook;
    ZelDestroyHook destroyHook;
    const PackInterface* interfaces;
    uint32_t interfaceCount;
};

/// Every class of the pack, in the order DllGetClassInfo lists them.
extern const PackClass* const kClasses[];
extern const uint32_t kClassCount;

/// Hooks of a class without instance variables.
ZelResult ZEL_CALL noHook(void* instance);
void ZEL_CALL noDestroyHook(void* instance);

/// The entry of a class without instance variables offering `interfaces`.
template <size_t N>
constexpr PackClass plainClass(const ZelId& classId, const PackInterface (&interfaces)[N]) {
    return PackClass{&classId, sizeof(ZelClassHeader), noHook, noDestroyHook, interfaces, uint32_t(N)};
}

}  // namespace zel::pack
