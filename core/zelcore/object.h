// The interface object: every interface the module hands out is one of these, separately
// allocated from the host allocator of its class instance and pointing back to that instance.
//
// Layout, which is part of the ABI: operation table, owner, reference count, own fields.
#pragma once

#include <new>

#include "zel/zel.h"

namespace zel {

/// Interface objects alive in the whole module; DllCanUnloadNow answers from it.
/// Plain integer: the host calls the module from one thread at a time.
extern int32_t gLiveObjects;

inline ZelClassHeader* headerOf(void* instance) { return static_cast<ZelClassHeader*>(instance); }

/// The class instance's own QueryInterface, AddRef and Release live in header word 0.
inline IZelUnknown* instanceUnknown(void* instance) { return reinterpret_cast<IZelUnknown*>(instance); }

/// The class's instance variables start after the header.
template <class T>
T* instanceVars(void* instance) {
    return reinterpret_cast<T*>(static_cast<unsigned char*>(instance) + sizeof(ZelClassHeader));
}

/// Asks `allocator` for `size` bytes; while it refuses, calls the runtime's new-handler (if one
/// is installed) and tries again.
void* allocateRetrying(IZelAllocator* allocator, uint32_t size);

/// Base of every implementation object. `Self` is the implementation (CRTP), `Iface` the
/// interface it implements. Self may define `ZelResult construct()` for work that can fail
/// and releases its own fields in its destructor.
template <class Self, class Iface>
class ZelObject : public Iface {
public:
    ZelObject(const ZelObject&) = delete;
    ZelObject& operator=(const ZelObject&) = delete;

    /// Interface objects never answer queries themselves: the class instance does.
    ZelResult ZEL_CALL QueryInterface(const ZelId* iid, void** out) final {
        return instanceUnknown(owner_)->QueryInterface(iid, out);
    }
    uint32_t ZEL_CALL AddRef() final {
        instanceUnknown(owner_)->AddRef();
        return static_cast<uint32_t>(++refs_);
    }
    /// Gives back one owner reference per call, and one more with the final release, so a live
    /// object always holds one owner reference for itself plus one per reference on it.
    uint32_t ZEL_CALL Release() final {
        void* owner = owner_;
        int32_t n = --refs_;
        if (n == 0) {
            Self* self = static_cast<Self*>(this);
            IZelAllocator* allocator = headerOf(owner)->allocator;
            self->~Self();
            allocator->Free(self);
            --gLiveObjects;
            instanceUnknown(owner)->Release();
        }
        instanceUnknown(owner)->Release();
        return static_cast<uint32_t>(n);
    }

    /// The creation function of the (class, interface) pair.
    static ZelResult create(void* instance, void** out) {
        if (!instance || !out) return kResultInvalidArgument;
        void* memory = allocateRetrying(headerOf(instance)->allocator, sizeof(Self));
        if (!memory) {
            *out = nullptr;
            return kResultOutOfMemory;
        }
        Self* self = new (memory) Self();
        self->owner_ = instance;
        self->refs_ = 1;
        instanceUnknown(instance)->AddRef();
        instanceUnknown(instance)->AddRef();
        ++gLiveObjects;
        if (ZelResult r = self->construct(); r < 0) {
            self->Release();
            *out = nullptr;
            return r;
        }
        *out = static_cast<Iface*>(self);
        return kResultOk;
    }

protected:
    ZelObject() = default;
    ~ZelObject() = default;

    ZelResult construct() { return kResultOk; }

    void* owner() const { return owner_; }
    IZelCallback* callback() const { return headerOf(owner_)->callback; }
    template <class T>
    T* vars() const {
        return instanceVars<T>(owner_);
    }

private:
    void* owner_ = nullptr;
    int32_t refs_ = 0;
};

/// Creation function type of the class table.
using CreateFunction = ZelResult (*)(void* instance, void** out);

}  // namespace zel
