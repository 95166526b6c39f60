/*
 * Keeps dictionaries in a vector of (class, interface) pairs, which lookups scan in order. Entries
 * are added on demand through entry, which searches first so that a pair appears once, and clear
 * lets them all go.
 */
#include "host/registry.h"

namespace zelhost {

Dictionary* Registry::find(const ZelId& classId, const ZelId& iid) const {
    for (const Entry& e : entries_)
        if (e.classId == classId && e.iid == iid) return e.dict;
    return nullptr;
}

Dictionary* Registry::entry(const ZelId& classId, const ZelId& iid) {
    if (Dictionary* d = find(classId, iid)) return d;
    // There is no AddRef here: the reference from new becomes the entry's own, and clear releases
    // it.
    auto* d = new Dictionary(counts(), faults_);
    entries_.push_back(Entry{classId, iid, d});
    return d;
}

ZelResult ZEL_CALL Registry::GetEntryDictionary(void*, const ZelId* classId, const ZelId* iid,
                                                IZelDictionary** dictOut) {
    if (!classId || !iid || !dictOut) return kResultInvalidArgument;
    // Tested before the lookup, so an injected failure adds no entry.
    if (faults_ && faults_->hit(FaultKind::Dictionary)) return kResultFaultInjected;
    *dictOut = entry(*classId, *iid);
    return kResultOk;
}

ZelResult Registry::enumerate(ZelEnumerateCallback callback, void* context) const {
    if (!callback) return kResultInvalidArgument;
    // A copy, so that a callback registering more entries does not invalidate the walk.
    std::vector<Entry> snapshot = entries_;
    for (const Entry& e : snapshot) {
        // Keeps the dictionary alive through the callback even if that clears the registry.
        e.dict->AddRef();
        ZelResult r = callback(e.dict, &e.classId, &e.iid, context);
        e.dict->Release();
        if (r != 0) return r;
    }
    return kResultOk;
}

void Registry::clear() {
    // Emptying entries_ first means that code run by a Release finds no half-released entries.
    std::vector<Entry> old;
    old.swap(entries_);
    for (Entry& e : old) e.dict->Release();
}

ZelResult ZEL_CALL RegistryEnumerator::Enumerate(ZelEnumerateCallback callback, void* context) {
    return registry_->enumerate(callback, context);
}

}  // namespace zelhost
