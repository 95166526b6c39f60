// ZelRef<T>: an owning interface reference with explicit verbs.
//
// It never adds a reference implicitly: `adopt` takes over a reference the caller already owns,
// `retain` adds one, `put()` hands out the address for an out-parameter, `detach()` gives the
// reference away. There is no implicit conversion to a raw pointer.
//
// zel::query<T>, tryQuery<T>, zel::newInstance<T> and the host's create<T> ask for an interface
// by the identifier T carries (ZelIidOf), so an identifier cannot be paired with the wrong type;
// what a failing call left in the out-parameter is never released (a failing call hands out
// nothing).
#pragma once

#include "zel/ids.h"
#include "zel/results.h"
#include "zel/unknown.h"

template <class T>
class ZelRef {
public:
    ZelRef() = default;
    ZelRef(const ZelRef&) = delete;
    ZelRef& operator=(const ZelRef&) = delete;
    ZelRef(ZelRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ZelRef& operator=(ZelRef&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    ~ZelRef() { reset(); }

    /// Takes over a reference the caller owns.
    static ZelRef adopt(T* p) {
        ZelRef r;
        r.p_ = p;
        return r;
    }
    /// Adds a reference of its own.
    static ZelRef retain(T* p) {
        if (p) p->AddRef();
        return adopt(p);
    }

    void reset() {
        if (p_) {
            T* p = p_;
            p_ = nullptr;
            p->Release();
        }
    }
    /// For an out-parameter of type T**: releases what is held first.
    T** put() {
        reset();
        return &p_;
    }
    /// For an out-parameter of type void**.
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    /// Gives the reference away; the holder is empty afterwards.
    ZEL_NODISCARD T* detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    /// A new reference to the object's interface U (by U's own identifier), or an empty holder;
    /// `result` (if given) receives the QueryInterface result.
    template <ZEL_INTERFACE(U)>
    ZelRef<U> tryQuery(ZelResult* result = nullptr) const;

private:
    T* p_ = nullptr;
};

namespace zel {

/// A new reference to interface T of `object`, or an empty holder; `result` (if given) receives
/// the QueryInterface result. A null object gives kResultInvalidArgument.
template <ZEL_INTERFACE(T)>
ZelRef<T> query(IZelUnknown* object, ZelResult* result = nullptr) {
    ZEL_CHECK_INTERFACE(T);
    ZelRef<T> out;
    ZelResult r = object ? object->QueryInterface(&ZelIidOf<T>::value, out.putVoid()) : kResultInvalidArgument;
    if (result) *result = r;
    if (r < 0) (void)out.detach();
    return out;
}

/// Creates an instance of `classId` through `callback` (an IZelCallback) and gives its interface
/// T in `out`; on failure `out` is empty.
template <ZEL_INTERFACE(T), class Callback>
ZelResult newInstance(Callback* callback, const ZelId& classId, ZelRef<T>& out) {
    ZEL_CHECK_INTERFACE(T);
    const ZelResult r = callback->CreateInstance(&classId, &ZelIidOf<T>::value, out.putVoid());
    if (r < 0) (void)out.detach();
    return r;
}

}  // namespace zel

template <class T>
template <ZEL_INTERFACE(U)>
ZelRef<U> ZelRef<T>::tryQuery(ZelResult* result) const {
    return zel::query<U>(p_, result);
}
