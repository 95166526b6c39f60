/*
 * Stores typed values under string keys in a vector kept in insertion order, and adds a key index
 * once that vector outgrows a linear scan. Put and CreateSubDictionary get their entry from slot,
 * which finds or appends it and empties any old value; look-ups share a position hint that
 * GetEntryAt sets. Plain values are copied in and out as bytes, while sub-dictionaries are counted
 * references lent to callers. readDictionary uses only the IZelDictionary interface to copy a
 * whole tree into plain structures.
 */
#include "host/dictionary.h"

#include <cstring>
#include <utility>

namespace zelhost {

namespace {
// A sub-dictionary is held as its pointer, so the pointer's size is the size of its value.
// NOLINTNEXTLINE(bugprone-sizeof-expression): the size of the pointer itself is meant
constexpr uint32_t kSubDictionaryBytes = sizeof(IZelDictionary*);
// Past this many entries a dictionary keeps an index of its keys.
constexpr std::size_t kIndexFrom = 32;
}  // namespace

Dictionary::Dictionary(LiveCounts& counts, Faults* faults) : HostObject(counts, zel::kIidDictionary), faults_(faults) {}

Dictionary::~Dictionary() {
    for (Entry& e : entries_) clearValue(e);
}

// Drops the value but leaves key and type alone. Entry has no destructor of its own, so a held
// sub-dictionary must be released here before its entry is erased or reused.
void Dictionary::clearValue(Entry& e) {
    if (e.sub) e.sub->Release();
    e.sub = nullptr;
    e.bytes.clear();
}

Dictionary::Entry* Dictionary::find(std::string_view key) { return const_cast<Entry*>(std::as_const(*this).find(key)); }

const Dictionary::Entry* Dictionary::find(std::string_view key) const {
    // An empty index means a linear scan. Once built, the index stays while entries are removed,
    // even below the threshold, until the last one goes.
    if (index_.empty()) {
        for (const Entry& e : entries_)
            if (e.key == key) return &e;
        return nullptr;
    }
    // Callers mostly walk a list in its order (entry i, then its key), so the entry after the
    // last one found is tried before the index.
    for (std::size_t at : {hint_ + 1, hint_})
        if (at < entries_.size() && entries_[at].key == key) return &entries_[hint_ = at];
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    hint_ = it->second;
    return &entries_[hint_];
}

void Dictionary::buildIndex() {
    index_.clear();
    index_.reserve(entries_.size() * 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
}

// The reference holds only until entries_ next changes. An existing key keeps its position and its
// old type, so the caller must set the type as well as the value.
Dictionary::Entry& Dictionary::slot(const char* key) {
    if (Entry* e = find(key)) {
        clearValue(*e);
        return *e;
    }
    entries_.push_back(Entry{key, 0, {}, nullptr});
    if (!index_.empty())
        index_.emplace(entries_.back().key, entries_.size() - 1);
    else if (entries_.size() > kIndexFrom)
        buildIndex();
    return entries_.back();
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(e.key);
    return out;
}

ZelResult ZEL_CALL Dictionary::CreateSubDictionary(IZelDictionary** subOut, const char* key) {
    if (!subOut || !key) return kResultInvalidArgument;
    // Failing before slot is called leaves any value already under the key untouched.
    if (faults_ && faults_->hit(FaultKind::Dictionary)) return kResultFaultInjected;
    auto* sub = new Dictionary(counts(), faults_);
    Entry& e = slot(key);
    e.type = kZelTypeDictionary;
    // The entry takes over the new object's initial reference, so there is no AddRef here, unlike
    // in Put.
    e.sub = sub;
    *subOut = sub;  // borrowed: the parent keeps the reference
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::Get(int32_t type, void* buffer, uint32_t size, const char* key) {
    if (!buffer || !key) return kResultInvalidArgument;
    const Entry* e = find(key);
    if (!e) return kResultKeyNotFound;
    if (e->type != type) return kResultTypeMismatch;
    if (type == kZelTypeDictionary) {
        if (size < kSubDictionaryBytes) return kResultBufferTooSmall;
        // Only the pointer is copied, with no AddRef: a caller that wants to outlive the entry
        // must take its own reference.
        std::memcpy(buffer, &e->sub, kSubDictionaryBytes);
        return kResultOk;
    }
    if (size < e->bytes.size()) return kResultBufferTooSmall;
    std::memcpy(buffer, e->bytes.data(), e->bytes.size());
    return kResultOk;
}

// Every check comes before slot, so a refused Put neither adds an entry nor disturbs the old
// value.
ZelResult ZEL_CALL Dictionary::Put(int32_t type, const void* buffer, uint32_t size, const char* key) {
    if (!buffer || !key) return kResultInvalidArgument;
    uint32_t stored = size;
    switch (type) {
        case kZelTypeDictionary:
            if (size < kSubDictionaryBytes) return kResultInvalidArgument;
            break;
        case kZelTypeInt32:
            if (size != 4) return kResultInvalidArgument;
            break;
        case kZelTypeId:
            if (size != 16) return kResultInvalidArgument;
            break;
        case kZelTypeDouble:
            if (size != 8) return kResultInvalidArgument;
            break;
        case kZelTypeBlock:
            break;
        case kZelTypeString:
            // The passed size is ignored for strings and the terminator is stored too: "abc" takes
            // 4 bytes, and Get needs a buffer of at least 4.
            stored = static_cast<uint32_t>(std::strlen(static_cast<const char*>(buffer)) + 1);
            break;
        default:
            return kResultInvalidArgument;
    }
    if (faults_ && faults_->hit(FaultKind::Dictionary)) return kResultFaultInjected;
    if (type == kZelTypeDictionary) {
        IZelDictionary* sub = nullptr;
        std::memcpy(&sub, buffer, kSubDictionaryBytes);
        if (!sub) return kResultInvalidArgument;
        sub->AddRef();  // before the slot is cleared: the value may be the one it replaces
        Entry& e = slot(key);
        e.type = type;
        e.sub = sub;
        return kResultOk;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Copied before slot runs, because the buffer may be a key pointer lent by GetEntryAt, which
    // appending an entry can invalidate.
    std::vector<uint8_t> copy(bytes, bytes + stored);
    Entry& e = slot(key);
    e.type = type;
    e.bytes = std::move(copy);
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::Remove(const char* key) {
    if (!key) return kResultInvalidArgument;
    Entry* e = find(key);
    if (!e) return kResultKeyNotFound;
    const auto at = static_cast<std::size_t>(e - entries_.data());
    clearValue(*e);
    // The index entry goes first, while e still refers to the removed key; after the erase it
    // would refer to the next entry or the end.
    if (!index_.empty()) index_.erase(e->key);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    // The entries after it moved down one place; the order of the rest stays as it was.
    if (!index_.empty())
        for (std::size_t i = at; i < entries_.size(); ++i) index_.find(entries_[i].key)->second = i;
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::Count(uint32_t* countOut) {
    if (!countOut) return kResultInvalidArgument;
    *countOut = static_cast<uint32_t>(entries_.size());
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::GetEntryAt(uint32_t index, int32_t* typeOut, uint32_t* sizeOut, const char** keyOut) {
    if (!typeOut || !keyOut) return kResultInvalidArgument;
    if (index >= entries_.size()) return kResultInvalidArgument;
    const Entry& e = entries_[index];
    // For index 5 the hint becomes 4, and find tries 5 first. For index 0 it stays 0, which find
    // tries second.
    hint_ = index > 0 ? index - 1 : 0;  // the walk asks for this entry's value next
    *typeOut = e.type;
    if (sizeOut) *sizeOut = e.type == kZelTypeDictionary ? kSubDictionaryBytes : static_cast<uint32_t>(e.bytes.size());
    *keyOut = e.key.c_str();
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::GetValueSize(int32_t, uint32_t* sizeOut, const char* key) {
    if (!sizeOut || !key) return kResultInvalidArgument;
    const Entry* e = find(key);
    if (!e) return kResultKeyNotFound;
    *sizeOut = e->type == kZelTypeDictionary ? kSubDictionaryBytes : static_cast<uint32_t>(e->bytes.size());
    return kResultOk;
}

// NOLINTNEXTLINE(misc-no-recursion): nesting is cut off at depth 16
ZelResult readDictionary(IZelDictionary* dict, std::vector<DictionaryValue>& out, int depth) {
    // After a failure, out holds the entries completed before the one that failed.
    out.clear();
    if (!dict) return kResultInvalidArgument;
    // The top level is depth 0, so 16 levels may nest below it; one more fails the whole read, not
    // just that branch.
    if (depth > 16) return kResultInvalidArgument;  // a dictionary that contains itself
    uint32_t n = 0;
    if (ZelResult r = dict->Count(&n); r < 0) return r;
    for (uint32_t i = 0; i < n; ++i) {
        DictionaryValue v;
        const char* key = nullptr;
        uint32_t size = 0;
        if (ZelResult r = dict->GetEntryAt(i, &v.type, &size, &key); r < 0) return r;
        v.key = key;
        ZelResult r = kResultOk;
        switch (v.type) {
            case kZelTypeInt32:
                r = dict->Get(v.type, &v.i, 4, key);
                break;
            case kZelTypeDouble:
                r = dict->Get(v.type, &v.d, 8, key);
                break;
            case kZelTypeId:
                r = dict->Get(v.type, &v.id, 16, key);
                break;
            case kZelTypeBlock:
                v.bytes.resize(size);
                // An empty vector's data pointer may be null, which Get above refuses, so a block
                // of size 0 is not fetched.
                r = size ? dict->Get(v.type, v.bytes.data(), size, key) : kResultOk;
                break;
            case kZelTypeString: {
                // The extra zero byte ends the text even if an implementation stores strings
                // without a terminator.
                std::vector<char> text(size + 1, '\0');
                r = dict->Get(v.type, text.data(), size + 1, key);
                v.text = text.data();
                break;
            }
            case kZelTypeDictionary: {
                IZelDictionary* sub = nullptr;
                r = dict->Get(v.type, &sub, kSubDictionaryBytes, key);
                // The sub-dictionary is only borrowed, so it is read at once and not released.
                if (r >= 0) r = readDictionary(sub, v.sub, depth + 1);
                break;
            }
            default:
                // An unknown type is no error: the entry is listed with its key and type alone.
                break;
        }
        if (r < 0) return r;
        out.push_back(std::move(v));
    }
    return kResultOk;
}

}  // namespace zelhost
