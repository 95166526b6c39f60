// The base interface and the rules every interface follows.
//
// An interface is a struct of pure virtual operations in slot order. No overloads, no virtual
// destructor, no data members: the table of operations is the ABI. Slots 0 to 2 are always
// QueryInterface, AddRef and Release.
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
