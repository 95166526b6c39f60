// The host's typed key/value store.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/faults.h"
#include "host/host_object.h"

namespace zelhost {

/// IZelDictionary: entries in insertion order; a Put under an existing key replaces the value
/// in place. Sub-dictionaries are held by the dictionary and lent out on Get.
class Dictionary final : public HostObject<IZelDictionary> {
public:
    Dictionary(LiveCounts& counts, Faults* faults);

    ZelResult ZEL_CALL Reserved3() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL CreateSubDictionary(IZelDictionary** subOut, const char* key) override;
    ZelResult ZEL_CALL Get(int32_t type, void* buffer, uint32_t size, const char* key) override;
    ZelResult ZEL_CALL Put(int32_t type, const void* buffer, uint32_t size, const char* key) override;
    ZelResult ZEL_CALL Remove(const char* key) override;
    ZelResult ZEL_CALL Count(uint32_t* countOut) override;
    ZelResult ZEL_CALL GetEntryAt(uint32_t index, int32_t* typeOut, uint32_t* sizeOut, const char** keyOut) override;
    ZelResult ZEL_CALL GetValueSize(int32_t reserved, uint32_t* sizeOut, const char* key) override;

    // Conveniences for host code; they go through the same operations.
    std::vector<std::string> keys() const;
    bool has(const std::string& key) const { return find(key) != nullptr; }
    ZelResult getInt(const std::string& key, int32_t& value) { return Get(kZelTypeInt32, &value, 4, key.c_str()); }
    ZelResult putInt(const std::string& key, int32_t value) { return Put(kZelTypeInt32, &value, 4, key.c_str()); }
    ZelResult putString(const std::string& key, const std::string& value) {
        return Put(kZelTypeString, value.c_str(), 0, key.c_str());
    }
    ZelResult putId(const std::string& key, const ZelId& value) { return Put(kZelTypeId, &value, 16, key.c_str()); }
    ZelResult putDouble(const std::string& key, double value) { return Put(kZelTypeDouble, &value, 8, key.c_str()); }

private:
    ~Dictionary() override;

    /// An entry is plain data, so that the entries move as bytes when they grow. Its key is one
    /// of the object model's well-known keys (an anchor's, shared by every dictionary) or lies
    /// in the dictionary's own key block; a value of up to kInlineBytes (every number and
    /// short text) lies in the entry itself, and only a longer one has a block of
    /// its own. An anchor list holds hundreds of thousands of small dictionaries of three or four
    /// entries each, which sit inside the dictionary object: one block an anchor.
    static constexpr uint32_t kInlineBytes = 12;
    static constexpr uint32_t kInlineEntries = 4;
    static constexpr uint32_t kKnownKey = 0x80000000u;  // in Entry::key: an index of a well-known key
    static constexpr uint32_t kSizeBits = 28;           // Entry::form: the type above the size
    static constexpr uint32_t kMostValueBytes = (1u << kSizeBits) - 1;
    struct Entry {
        uint32_t key = 0;   // kKnownKey | the well-known key's index, or where it starts in the key block
        uint32_t form = 0;  // type << kSizeBits | the value's size (for a sub-dictionary, its pointer's)
        // The value itself, or the pointer to its owned block (a value of more than
        // kInlineBytes) or to the sub-dictionary it holds a reference to. Bytes rather than a
        // union of pointers, so that the entry needs no more than four-byte alignment.
        uint8_t value[kInlineBytes] = {};
        int32_t type() const { return static_cast<int32_t>(form >> kSizeBits); }
        uint32_t size() const { return form & kMostValueBytes; }
    };
    /// What a dictionary needs once its entries no longer fit inside it or a key is not a
    /// well-known one: the entries on the heap, a key block, and past kIndexFrom entries an index.
    struct Spill;

    const char* keyText(const Entry& e) const;
    std::string_view keyOf(const Entry& e) const { return keyText(e); }
    template <class T>
    static T* pointerIn(const Entry& e) {
        T* p = nullptr;
        // NOLINTNEXTLINE(bugprone-sizeof-expression): the pointer itself is what the entry holds
        std::memcpy(&p, e.value, sizeof(p));
        return p;
    }
    static void setPointer(Entry& e, const void* p) { std::memcpy(e.value, &p, sizeof(p)); }
    static const uint8_t* bytesOf(const Entry& e) { return e.size() <= kInlineBytes ? e.value : pointerIn<uint8_t>(e); }
    Entry* entries();
    const Entry* entries() const;
    Entry* find(std::string_view key);
    const Entry* find(std::string_view key) const;
    const Entry* lookUp(std::string_view key) const;
    void buildIndex();
    void indexEntry(std::size_t entry);
    void spill();
    Entry& slot(const char* key);
    Entry& append(std::string_view key);
    static void clearValue(Entry& e);

    // The count first, where it fills the end of the base object.
    uint32_t count_ = 0;  // entries, in insertion order: GetEntryAt and iteration see this order
    Faults* faults_;
    Spill* spill_ = nullptr;  // owned; none while the entries fit inside
    Entry inline_[kInlineEntries];
};

/// Reads a dictionary of any implementation into a plain description, for printing.
struct DictionaryValue {
    std::string key;
    int32_t type = 0;
    int32_t i = 0;
    double d = 0;
    ZelId id{};
    std::string text;
    std::vector<uint8_t> bytes;
    std::vector<DictionaryValue> sub;
};
ZelResult readDictionary(IZelDictionary* dict, std::vector<DictionaryValue>& out, int depth = 0);

/// Puts every entry of `from` into `to` under its key (a sub-dictionary by reference, as Put
/// takes one); an entry under a key `to` has already is replaced.
ZelResult copyEntries(IZelDictionary* from, IZelDictionary* to);

}  // namespace zelhost
