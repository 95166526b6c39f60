// The base interface and the rules every interface follows.
//
// An interface is a struct of pure virtual operations in slot order. No overloads, no virtual
// destructor, no data members: the table of operations is the ABI. Slots 0 to 2 are always
// QueryInterface, AddRef and Release.
//
// Ownership and threads, for every slot of every interface unless the slot says otherwise:
// - interface arguments are borrowed for the call; a callee that keeps one adds its own reference;
// - an interface returned through an out-parameter (...Out) is a new reference the caller
//   releases; "borrowed" marks one that stays the callee's, valid while the callee holds it;
// - a failing call hands out nothing: what its out-parameters hold is not the caller's;
// - texts and records passed in are read during the call only;
// - every slot is called on the host's thread, one call at a time: nothing is locked, counts are
//   plain integers, and no slot may be called from two threads at once.
#pragma once

#include "zel/abi.h"
#include "zel/ids.h"

struct IZelUnknown {
    /// Slot 0. out: a new reference to the object's interface `iid`, which the caller releases;
    /// kResultNoSuchInterface when it is not offered.
    virtual ZelResult ZEL_CALL QueryInterface(const ZelId* iid, void** out) = 0;
    /// Slot 1. Returns the new count.
    virtual uint32_t ZEL_CALL AddRef() = 0;
    /// Slot 2. Returns the new count; at 0 the object is gone.
    virtual uint32_t ZEL_CALL Release() = 0;
};
ZEL_IID_OF(IZelUnknown, zel::kIidUnknown);
