// A module's class table. Each class is one `ClassEntry` value, defined in the file that
// implements the class; each module lists its classes once, in `kClasses`, and the entry points
// walk that list.
#pragma once

#include <cstring>

#include "zelcore/object.h"

namespace zel {

struct InterfaceEntry {
    const ZelId* iid;
    CreateFunction create;
};

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): a few static entries, unpadded in 32 bits
struct ClassEntry {
    const ZelId* classId;
    uint32_t instanceSize;  ///< including the class instance header
    ZelCreateHook createHook;
    ZelDestroyHook destroyHook;
    const InterfaceEntry* interfaces;
    uint32_t interfaceCount;
};

/// Every class of the module, in the order DllGetClassInfo lists them. Each module defines both.
extern const ClassEntry* const kClasses[];
extern const uint32_t kClassCount;

/// Hooks of a class without instance variables.
ZelResult ZEL_CALL noHook(void* instance);
void ZEL_CALL noDestroyHook(void* instance);

/// The create hook of a class whose instance variables are one `Vars` that starts all zero.
template <class Vars>
ZelResult ZEL_CALL zeroVarsHook(void* instance) {
    std::memset(instanceVars<Vars>(instance), 0, sizeof(Vars));
    return kResultOk;
}

/// The entry of a class with instance variables of `varsSize` bytes and hooks of its own.
template <size_t N>
constexpr ClassEntry classWithVars(const ZelId& classId, size_t varsSize, ZelCreateHook create, ZelDestroyHook destroy,
                                   const InterfaceEntry (&interfaces)[N]) {
    return ClassEntry{&classId, uint32_t(sizeof(ZelClassHeader) + varsSize), create, destroy, interfaces, uint32_t(N)};
}

/// The entry of a class without instance variables offering `interfaces`.
template <size_t N>
constexpr ClassEntry plainClass(const ZelId& classId, const InterfaceEntry (&interfaces)[N]) {
    return classWithVars(classId, 0, noHook, noDestroyHook, interfaces);
}

/// The entry of a class whose instance variables are one `Vars`, zeroed on creation, that needs
/// nothing done on destruction.
template <class Vars, size_t N>
constexpr ClassEntry zeroedClass(const ZelId& classId, const InterfaceEntry (&interfaces)[N]) {
    return classWithVars(classId, sizeof(Vars), zeroVarsHook<Vars>, noDestroyHook, interfaces);
}

}  // namespace zel
