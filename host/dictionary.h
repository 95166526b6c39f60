// The host's typed key/value store.
#pragma once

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

    /// An entry is plain data, so that the entries move as bytes when they grow: its key lies
    /// in keys_, a value of up to kInlineBytes (every number, identifier and short text) lies in
    /// the entry itself, and only a longer one has a block of its own. An anchor list holds
    /// hundreds of thousands of small dictionaries, each of a few such entries.
    static constexpr uint32_t kInlineBytes = 16;
    struct Entry {
        uint32_t keyAt = 0;  // where the key starts in keys_; it ends with a zero byte
        uint32_t keyLength = 0;
        int32_t type = 0;
        uint32_t size = 0;  // of the value; for a sub-dictionary, of its pointer
        union {
            uint8_t small[kInlineBytes];
            uint8_t* large;       // owned, for a value of more than kInlineBytes
            IZelDictionary* sub;  // held reference
        } value{};
    };

    std::string_view keyOf(const Entry& e) const { return {keys_.data() + e.keyAt, e.keyLength}; }
    static const uint8_t* bytesOf(const Entry& e) { return e.size <= kInlineBytes ? e.value.small : e.value.large; }
    Entry* find(std::string_view key);
    const Entry* find(std::string_view key) const;
    const Entry* lookUp(std::string_view key) const;
    void buildIndex();
    void indexEntry(std::size_t entry);
    Entry& slot(const char* key);
    static void clearValue(Entry& e);

    Faults* faults_;
    std::vector<Entry> entries_;  // in insertion order: GetEntryAt and iteration see this order
    std::vector<char> keys_;      // every entry's key, one after another
    // Where each key's entry sits in entries_, so that a look-up does not walk every entry:
    // an open-addressed table of entry numbers plus one (0: free), at most half full. Small
    // dictionaries (an anchor's few keys, a format's twenty-one) are searched in place and
    // have none: it would cost more than the comparisons it saves.
    std::vector<uint32_t> index_;
    mutable std::size_t hint_ = 0;  // the entry last found or asked for by position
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
