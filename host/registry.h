// The host registry: one entry dictionary per registered (class, interface) pair.
#pragma once

#include <vector>

#include "host/dictionary.h"

namespace zelhost {

class Registry final : public HostObject<IZelRegistry> {
public:
    Registry(LiveCounts& counts, Faults* faults) : HostObject(counts, zel::kIidRegistry), faults_(faults) {}

    ZelResult ZEL_CALL Reserved3() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Reserved4() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Reserved5() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Reserved6() override { return kResultNotImplemented; }
    /// Creates the entry on first request; the dictionary is borrowed.
    ZelResult ZEL_CALL GetEntryDictionary(void* registration, const ZelId* classId, const ZelId* iid,
                                          IZelDictionary** dictOut) override;

    struct Entry {
        ZelId classId;
        ZelId iid;
        Dictionary* dict;  // held
    };
    /// Entries in registration order.
    const std::vector<Entry>& entries() const { return entries_; }
    /// The entry dictionary of the pair, made when missing (for host code registering its own classes).
    Dictionary* entry(const ZelId& classId, const ZelId& iid);
    /// The entry dictionary of the pair, or null.
    Dictionary* find(const ZelId& classId, const ZelId& iid) const;
    /// Calls `callback` per entry in registration order; a non-zero return ends the walk.
    ZelResult enumerate(ZelEnumerateCallback callback, void* context) const;
    void clear();

private:
    ~Registry() override { clear(); }

    Faults* faults_;
    std::vector<Entry> entries_;
};

/// IZelRegistryEnumerator over a registry.
class RegistryEnumerator final : public HostObject<IZelRegistryEnumerator> {
public:
    RegistryEnumerator(LiveCounts& counts, Registry* registry)
        : HostObject(counts, zel::kIidRegistryEnumerator), registry_(ZelRef<Registry>::retain(registry)) {}
    ZelResult ZEL_CALL Reserved3() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Reserved4() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Enumerate(ZelEnumerateCallback callback, void* context) override;

private:
    ZelRef<Registry> registry_;
};

}  // namespace zelhost
