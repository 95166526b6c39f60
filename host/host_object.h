// Base of the host's own objects: reference counting, a one-interface QueryInterface and the
// live-object count that tests read.
#pragma once

#include <utility>

#include "zel/zel.h"

namespace zelhost {

class Host;

/// Counts host objects that exist; shared by a host and everything it made.
struct LiveCounts {
    int64_t objects = 0;      ///< host COM objects (dictionaries, streams, registry, ...)
    int64_t allocations = 0;  ///< blocks from the host allocator not yet freed
    int64_t handles = 0;      ///< handles of handle memory not yet disposed
    int64_t instances = 0;    ///< class instances not yet destroyed
};

template <class Iface>
class HostObject : public Iface {
public:
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    ZelResult ZEL_CALL QueryInterface(const ZelId* iid, void** out) override {
        if (!iid || !out) return kResultInvalidArgument;
        if (*iid == iid_ || *iid == zel::kIidUnknown) {
            AddRef();
            *out = static_cast<Iface*>(this);
            return kResultOk;
        }
        *out = nullptr;
        return kResultNoSuchInterface;
    }
    uint32_t ZEL_CALL AddRef() override { return ++refs_; }
    uint32_t ZEL_CALL Release() override {
        uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    HostObject(LiveCounts& counts, const ZelId& iid) : counts_(counts), iid_(iid) { ++counts_.objects; }
    virtual ~HostObject() { --counts_.objects; }

    LiveCounts& counts() const { return counts_; }

private:
    LiveCounts& counts_;
    ZelId iid_;
    uint32_t refs_ = 1;
};

/// Makes a host object with its first reference owned by the returned holder.
template <class T, class... Args>
ZelRef<T> makeHostObject(Args&&... args) {
    return ZelRef<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace zelhost
