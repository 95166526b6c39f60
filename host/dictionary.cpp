#include "host/dictionary.h"

#include <algorithm>
#include <cstring>
#include <functional>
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

void Dictionary::clearValue(Entry& e) {
    if (e.type == kZelTypeDictionary) {
        if (e.value.sub) e.value.sub->Release();
    } else if (e.size > kInlineBytes) {
        delete[] e.value.large;
    }
    e.value = {};
    e.size = 0;
}

Dictionary::Entry* Dictionary::find(std::string_view key) { return const_cast<Entry*>(std::as_const(*this).find(key)); }

const Dictionary::Entry* Dictionary::find(std::string_view key) const {
    if (index_.empty()) {
        for (const Entry& e : entries_)
            if (keyOf(e) == key) return &e;
        return nullptr;
    }
    // Callers mostly walk a list in its order (entry i, then its key), so the entry after the
    // last one found is tried before the index.
    for (std::size_t at : {hint_ + 1, hint_})
        if (at < entries_.size() && keyOf(entries_[at]) == key) return &entries_[hint_ = at];
    return lookUp(key);
}

const Dictionary::Entry* Dictionary::lookUp(std::string_view key) const {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(key)&mask;; at = (at + 1) & mask) {
        const uint32_t n = index_[at];
        if (n == 0) return nullptr;
        if (keyOf(entries_[n - 1]) == key) return &entries_[hint_ = n - 1];
    }
}

void Dictionary::indexEntry(std::size_t entry) {
    const std::size_t mask = index_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(keyOf(entries_[entry])) & mask;
    while (index_[at] != 0) at = (at + 1) & mask;
    index_[at] = static_cast<uint32_t>(entry + 1);
}

void Dictionary::buildIndex() {
    std::size_t slots = 64;
    while (slots < entries_.size() * 2) slots *= 2;
    index_.assign(slots, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) indexEntry(i);
}

Dictionary::Entry& Dictionary::slot(const char* key) {
    const std::string_view name(key);
    if (Entry* e = find(name)) {
        clearValue(*e);
        return *e;
    }
    // A key read from this dictionary (a part of one of its keys) is copied before the keys grow.
    const std::less<> before;
    const bool own = !keys_.empty() && !before(key, keys_.data()) && before(key, keys_.data() + keys_.size());
    const std::string copy = own ? std::string(name) : std::string();
    const std::string_view added = own ? std::string_view(copy) : name;
    // Most dictionaries hold a few short keys: room for them at once, not three growths.
    if (entries_.empty()) {
        entries_.reserve(4);
        keys_.reserve(48);
    }
    Entry e;
    e.keyAt = static_cast<uint32_t>(keys_.size());
    e.keyLength = static_cast<uint32_t>(added.size());
    keys_.insert(keys_.end(), added.begin(), added.end());
    keys_.push_back('\0');
    entries_.push_back(e);
    if (!index_.empty() && entries_.size() * 2 <= index_.size())
        indexEntry(entries_.size() - 1);
    else if (entries_.size() > kIndexFrom)
        buildIndex();
    return entries_.back();
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.emplace_back(keyOf(e));
    return out;
}

ZelResult ZEL_CALL Dictionary::CreateSubDictionary(IZelDictionary** subOut, const char* key) {
    if (!subOut || !key) return kResultInvalidArgument;
    if (faults_ && faults_->hit(FaultKind::Dictionary)) return kResultFaultInjected;
    auto* sub = new Dictionary(counts(), faults_);
    Entry& e = slot(key);
    e.type = kZelTypeDictionary;
    e.size = kSubDictionaryBytes;
    e.value.sub = sub;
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
        std::memcpy(buffer, &e->value.sub, kSubDictionaryBytes);
        return kResultOk;
    }
    if (size < e->size) return kResultBufferTooSmall;
    if (e->size > 0) std::memcpy(buffer, bytesOf(*e), e->size);
    return kResultOk;
}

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
        e.size = kSubDictionaryBytes;
        e.value.sub = sub;
        return kResultOk;
    }
    // The value is copied before the slot is cleared: it may be the one it replaces.
    uint8_t* large = stored > kInlineBytes ? new uint8_t[stored] : nullptr;
    uint8_t small[kInlineBytes] = {};
    std::memcpy(large ? large : small, buffer, stored);
    Entry& e = slot(key);
    e.type = type;
    e.size = stored;
    if (large)
        e.value.large = large;
    else
        std::memcpy(e.value.small, small, kInlineBytes);
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::Remove(const char* key) {
    if (!key) return kResultInvalidArgument;
    Entry* e = find(key);
    if (!e) return kResultKeyNotFound;
    const auto at = static_cast<std::size_t>(e - entries_.data());
    clearValue(*e);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    // The keys are laid out again without the one removed, so that a dictionary whose keys
    // come and go does not grow; the entries after it moved down one place, their order kept.
    std::vector<char> keys;
    keys.reserve(keys_.size());
    for (Entry& other : entries_) {
        const std::string_view name = keyOf(other);
        other.keyAt = static_cast<uint32_t>(keys.size());
        keys.insert(keys.end(), name.begin(), name.end());
        keys.push_back('\0');
    }
    keys_ = std::move(keys);
    hint_ = 0;
    if (entries_.size() > kIndexFrom)
        buildIndex();
    else
        index_.clear();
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
    hint_ = index > 0 ? index - 1 : 0;  // the walk asks for this entry's value next
    *typeOut = e.type;
    if (sizeOut) *sizeOut = e.size;
    *keyOut = keys_.data() + e.keyAt;
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::GetValueSize(int32_t, uint32_t* sizeOut, const char* key) {
    if (!sizeOut || !key) return kResultInvalidArgument;
    const Entry* e = find(key);
    if (!e) return kResultKeyNotFound;
    *sizeOut = e->size;
    return kResultOk;
}

// NOLINTNEXTLINE(misc-no-recursion): nesting is cut off at depth 16
ZelResult readDictionary(IZelDictionary* dict, std::vector<DictionaryValue>& out, int depth) {
    out.clear();
    if (!dict) return kResultInvalidArgument;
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
                r = size ? dict->Get(v.type, v.bytes.data(), size, key) : kResultOk;
                break;
            case kZelTypeString: {
                std::vector<char> text(size + 1, '\0');
                r = dict->Get(v.type, text.data(), size + 1, key);
                v.text = text.data();
                break;
            }
            case kZelTypeDictionary: {
                IZelDictionary* sub = nullptr;
                r = dict->Get(v.type, &sub, kSubDictionaryBytes, key);
                if (r >= 0) r = readDictionary(sub, v.sub, depth + 1);
                break;
            }
            default:
                break;
        }
        if (r < 0) return r;
        out.push_back(std::move(v));
    }
    return kResultOk;
}

ZelResult copyEntries(IZelDictionary* from, IZelDictionary* to) {
    if (!from || !to) return kResultInvalidArgument;
    uint32_t count = 0;
    if (ZelResult r = from->Count(&count); r < 0) return r;
    std::vector<uint8_t> value;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        uint32_t size = 0;
        const char* key = nullptr;
        if (ZelResult r = from->GetEntryAt(i, &type, &size, &key); r < 0) return r;
        // Room for a sub-dictionary's pointer and a text's terminator whatever the size says.
        value.assign(std::max<size_t>(size, sizeof(void*)) + 1, 0);
        if (ZelResult r = from->Get(type, value.data(), static_cast<uint32_t>(value.size()), key); r < 0) return r;
        const std::string name = key;  // the key may move once `to` is `from`'s neighbour
        if (ZelResult r = to->Put(type, value.data(), type == kZelTypeString ? 0 : size, name.c_str()); r < 0) return r;
    }
    return kResultOk;
}

}  // namespace zelhost
