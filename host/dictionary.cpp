#include "host/dictionary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace zelhost {

namespace {
// A sub-dictionary is held as its pointer, so the pointer's size is the size of its value.
// NOLINTNEXTLINE(bugprone-sizeof-expression): the size of the pointer itself is meant
constexpr uint32_t kSubDictionaryBytes = sizeof(IZelDictionary*);
// Past this many entries a dictionary keeps an index of its keys.
constexpr std::size_t kIndexFrom = 32;
// The keys every anchor and loop has: held once for all of them.
constexpr const char* kWellKnownKeys[] = {"Anchor_Id", "Anchor_FrameStart", "Anchor_Label", "Anchor_FrameCount",
                                          "Anchor_TimeStart"};

uint32_t wellKnown(std::string_view key) {
    for (uint32_t k = 0; k < std::size(kWellKnownKeys); ++k)
        if (key == kWellKnownKeys[k]) return k;
    return UINT32_MAX;
}
}  // namespace

struct Dictionary::Spill {
    // The entries grow by realloc, which moves a large block by remapping it rather than by a
    // copy that needs both blocks at once; pages past the last entry stay untouched.
    Entry* entries = nullptr;
    uint32_t capacity = 0;
    std::vector<char> keys;  // the keys that are not well-known, each ending with a zero byte
    // Where each key's entry sits, so that a look-up does not walk every entry: an
    // open-addressed table of entry numbers plus one (0: free), at most half full. Small
    // dictionaries (a format's twenty-one keys) are searched in place and have none.
    std::vector<uint32_t> index;
    uint32_t hint = 0;  // the entry last found or asked for by position

    Spill() = default;
    Spill(const Spill&) = delete;
    Spill& operator=(const Spill&) = delete;
    ~Spill() { std::free(entries); }
    void reserve(uint32_t count) {
        if (count <= capacity) return;
        const uint32_t grown = std::max<uint32_t>({count, 8, capacity + capacity / 2});
        // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): plain-data entries, grown in place
        void* moved = std::realloc(entries, std::size_t{grown} * sizeof(Entry));
        if (!moved) throw std::bad_alloc();
        entries = static_cast<Entry*>(moved);
        capacity = grown;
    }
};

Dictionary::Dictionary(LiveCounts& counts, Faults* faults) : HostObject(counts, zel::kIidDictionary), faults_(faults) {}

Dictionary::~Dictionary() {
    Entry* all = entries();
    for (uint32_t i = 0; i < count_; ++i) clearValue(all[i]);
    delete spill_;
}

void Dictionary::clearValue(Entry& e) {
    if (e.type() == kZelTypeDictionary) {
        if (auto* sub = pointerIn<IZelDictionary>(e)) sub->Release();
    } else if (e.size() > kInlineBytes) {
        delete[] pointerIn<uint8_t>(e);
    }
    std::memset(e.value, 0, kInlineBytes);
    e.form = 0;
}

Dictionary::Entry* Dictionary::entries() { return spill_ ? spill_->entries : inline_; }
const Dictionary::Entry* Dictionary::entries() const { return spill_ ? spill_->entries : inline_; }

const char* Dictionary::keyText(const Entry& e) const {
    if (e.key & kKnownKey) return kWellKnownKeys[e.key & ~kKnownKey];
    return spill_->keys.data() + e.key;
}

Dictionary::Entry* Dictionary::find(std::string_view key) { return const_cast<Entry*>(std::as_const(*this).find(key)); }

const Dictionary::Entry* Dictionary::find(std::string_view key) const {
    const Entry* all = entries();
    if (!spill_ || spill_->index.empty()) {
        for (uint32_t i = 0; i < count_; ++i)
            if (keyOf(all[i]) == key) return &all[i];
        return nullptr;
    }
    // Callers mostly walk a list in its order (entry i, then its key), so the entry after the
    // last one found is tried before the index.
    uint32_t& hint = spill_->hint;
    for (uint32_t at : {hint + 1, hint})
        if (at < count_ && keyOf(all[at]) == key) return &all[hint = at];
    return lookUp(key);
}

const Dictionary::Entry* Dictionary::lookUp(std::string_view key) const {
    const std::vector<uint32_t>& index = spill_->index;
    const std::size_t mask = index.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(key)&mask;; at = (at + 1) & mask) {
        const uint32_t n = index[at];
        if (n == 0) return nullptr;
        if (keyOf(spill_->entries[n - 1]) == key) return &spill_->entries[spill_->hint = n - 1];
    }
}

void Dictionary::indexEntry(std::size_t entry) {
    std::vector<uint32_t>& index = spill_->index;
    const std::size_t mask = index.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(keyOf(spill_->entries[entry])) & mask;
    while (index[at] != 0) at = (at + 1) & mask;
    index[at] = static_cast<uint32_t>(entry + 1);
}

void Dictionary::buildIndex() {
    std::size_t slots = 64;
    while (slots < std::size_t{count_} * 2) slots *= 2;
    spill_->index.assign(slots, 0);
    for (uint32_t i = 0; i < count_; ++i) indexEntry(i);
}

void Dictionary::spill() {
    auto* s = new Spill;
    s->reserve(kInlineEntries + 1);
    std::memcpy(static_cast<void*>(s->entries), inline_, sizeof(inline_));
    spill_ = s;
}

Dictionary::Entry& Dictionary::slot(const char* key) {
    const std::string_view name(key);
    if (Entry* e = find(name)) {
        clearValue(*e);
        return *e;
    }
    // A key read from this dictionary (a part of one of its keys) is copied before the keys grow.
    const std::less<> before;
    const bool own = spill_ != nullptr && !spill_->keys.empty() && !before(key, spill_->keys.data()) &&
                     before(key, spill_->keys.data() + spill_->keys.size());
    if (!own) return append(name);
    const std::string copy(name);
    return append(copy);
}

Dictionary::Entry& Dictionary::append(std::string_view key) {
    const uint32_t known = wellKnown(key);
    if (!spill_ && (known == UINT32_MAX || count_ == kInlineEntries)) spill();
    Entry e;
    if (known != UINT32_MAX) {
        e.key = kKnownKey | known;
    } else {
        std::vector<char>& keys = spill_->keys;
        e.key = static_cast<uint32_t>(keys.size());
        keys.insert(keys.end(), key.begin(), key.end());
        keys.push_back('\0');
    }
    if (spill_) spill_->reserve(count_ + 1);
    Entry* all = entries();
    all[count_] = e;
    ++count_;
    if (spill_ != nullptr && !spill_->index.empty() && std::size_t{count_} * 2 <= spill_->index.size())
        indexEntry(count_ - 1);
    else if (count_ > kIndexFrom)
        buildIndex();
    return all[count_ - 1];
}

std::vector<std::string> Dictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(count_);
    const Entry* all = entries();
    for (uint32_t i = 0; i < count_; ++i) out.emplace_back(keyOf(all[i]));
    return out;
}

ZelResult ZEL_CALL Dictionary::CreateSubDictionary(IZelDictionary** subOut, const char* key) {
    if (!subOut || !key) return kResultInvalidArgument;
    if (faults_ && faults_->hit(FaultKind::Dictionary)) return kResultFaultInjected;
    auto* sub = new Dictionary(counts(), faults_);
    Entry& e = slot(key);
    e.form = uint32_t{kZelTypeDictionary} << kSizeBits | kSubDictionaryBytes;
    setPointer(e, sub);
    *subOut = sub;  // borrowed: the parent keeps the reference
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::Get(int32_t type, void* buffer, uint32_t size, const char* key) {
    if (!buffer || !key) return kResultInvalidArgument;
    const Entry* e = find(key);
    if (!e) return kResultKeyNotFound;
    if (e->type() != type) return kResultTypeMismatch;
    if (type == kZelTypeDictionary) {
        if (size < kSubDictionaryBytes) return kResultBufferTooSmall;
        std::memcpy(buffer, e->value, kSubDictionaryBytes);
        return kResultOk;
    }
    if (size < e->size()) return kResultBufferTooSmall;
    if (e->size() > 0) std::memcpy(buffer, bytesOf(*e), e->size());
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
    // A value is held with its type in one word: a quarter of a gigabyte is more than any holds.
    if (stored > kMostValueBytes) return kResultOutOfMemory;
    if (faults_ && faults_->hit(FaultKind::Dictionary)) return kResultFaultInjected;
    if (type == kZelTypeDictionary) {
        IZelDictionary* sub = nullptr;
        std::memcpy(&sub, buffer, kSubDictionaryBytes);
        if (!sub) return kResultInvalidArgument;
        sub->AddRef();  // before the slot is cleared: the value may be the one it replaces
        Entry& e = slot(key);
        e.form = static_cast<uint32_t>(type) << kSizeBits | kSubDictionaryBytes;
        setPointer(e, sub);
        return kResultOk;
    }
    // The value is copied before the slot is cleared: it may be the one it replaces.
    uint8_t* large = stored > kInlineBytes ? new uint8_t[stored] : nullptr;
    uint8_t small[kInlineBytes] = {};
    std::memcpy(large ? large : small, buffer, stored);
    Entry& e = slot(key);
    e.form = static_cast<uint32_t>(type) << kSizeBits | stored;
    if (large)
        setPointer(e, large);
    else
        std::memcpy(e.value, small, kInlineBytes);
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::Remove(const char* key) {
    if (!key) return kResultInvalidArgument;
    Entry* e = find(key);
    if (!e) return kResultKeyNotFound;
    Entry* all = entries();
    const auto at = static_cast<uint32_t>(e - all);
    clearValue(*e);
    std::memmove(static_cast<void*>(all + at), all + at + 1, (count_ - at - 1) * sizeof(Entry));
    --count_;
    if (!spill_) return kResultOk;
    spill_->hint = 0;
    // The keys are laid out again without the one removed, so that a dictionary whose keys
    // come and go does not grow; the entries after it moved down one place, their order kept.
    std::vector<char> keys;
    keys.reserve(spill_->keys.size());
    for (uint32_t i = 0; i < count_; ++i) {
        if (all[i].key & kKnownKey) continue;
        const std::string_view name = keyOf(all[i]);
        all[i].key = static_cast<uint32_t>(keys.size());
        keys.insert(keys.end(), name.begin(), name.end());
        keys.push_back('\0');
    }
    spill_->keys = std::move(keys);
    if (count_ > kIndexFrom)
        buildIndex();
    else
        spill_->index.clear();
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::Count(uint32_t* countOut) {
    if (!countOut) return kResultInvalidArgument;
    *countOut = count_;
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::GetEntryAt(uint32_t index, int32_t* typeOut, uint32_t* sizeOut, const char** keyOut) {
    if (!typeOut || !keyOut) return kResultInvalidArgument;
    if (index >= count_) return kResultInvalidArgument;
    const Entry& e = entries()[index];
    if (spill_) spill_->hint = index > 0 ? index - 1 : 0;  // the walk asks for this entry's value next
    *typeOut = e.type();
    if (sizeOut) *sizeOut = e.size();
    *keyOut = keyText(e);
    return kResultOk;
}

ZelResult ZEL_CALL Dictionary::GetValueSize(int32_t, uint32_t* sizeOut, const char* key) {
    if (!sizeOut || !key) return kResultInvalidArgument;
    const Entry* e = find(key);
    if (!e) return kResultKeyNotFound;
    *sizeOut = e->size();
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
