// Text tags and broadcast data as the agents carry them between a file and the host (the keys
// are in zel/sound_tags.h): a reader puts what its chunks hold into one dictionary, made on first
// use and handed to the host at the end; a writer takes the texts from the format dictionary it is
// given, held in host handle memory for the write.
#pragma once

#include <cstdint>

#include "agents/export_io.h"
#include "zel/sound_tags.h"
#include "zel/zel.h"

namespace zel::tags {

/// The most bytes of one text kept from a file; a longer one keeps its first bytes.
inline constexpr uint32_t kMostTextBytes = 65535;
/// The most bytes of an ID3 tag carried; a larger one is left in the file.
inline constexpr uint32_t kMostId3Bytes = 1u << 20;

/// What a reader has found so far.
class Found {
public:
    explicit Found(IZelCallback* callback) : callback_(callback), memory_(callback) {}

    /// The text of the next `bytes` bytes of `stream` (up to its first zero byte) under `key`;
    /// with `append`, after the text already there and a line break. An empty text is no tag.
    [[nodiscard]] ZelResult readText(IZelStream* stream, uint32_t bytes, const char* key, bool append);
    /// The next `bytes` bytes of `stream`, as they are, under `key`.
    [[nodiscard]] ZelResult readBlock(IZelStream* stream, uint32_t bytes, const char* key);
    /// `length` bytes of `text` (up to a zero byte) under `key`, unless the key has a value.
    [[nodiscard]] ZelResult putTextIfNew(const char* key, const char* text, uint32_t length);
    [[nodiscard]] ZelResult putInt(const char* key, int32_t value);
    [[nodiscard]] ZelResult putDouble(const char* key, double value);
    [[nodiscard]] ZelResult putBlock(const char* key, const uint8_t* bytes, uint32_t count);

    /// The dictionary, or null when nothing was found.
    IZelDictionary* dict() const { return dict_.get(); }
    exportio::HandleMemory& memory() { return memory_; }

    /// Hands what was found to the host when the host's anchor receptor takes a sound's further
    /// data; otherwise does nothing.
    [[nodiscard]] ZelResult send(IZelReceptorAnchor* anchorReceptor);

private:
    [[nodiscard]] ZelResult ensure();
    [[nodiscard]] ZelResult putText(const char* key, const char* text, uint32_t length, bool append);

    IZelCallback* callback_;
    exportio::HandleMemory memory_;
    ZelRef<IZelDictionary> dict_;
};

/// A value of the format dictionary held for a write; empty when the key is absent.
class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    /// A text's bytes without its terminator, or a block's bytes.
    [[nodiscard]] ZelResult load(IZelDictionary* formatDict, const char* key, int32_t type,
                                 exportio::HandleMemory& memory);
    const uint8_t* data() const { return handle_.data(); }
    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    exportio::LockedHandle handle_;
    uint32_t size_ = 0;
};

/// An integer or double of the format dictionary; `found` false when the key is absent.
[[nodiscard]] ZelResult getInt(IZelDictionary* formatDict, const char* key, int32_t& value, bool& found);
[[nodiscard]] ZelResult getDouble(IZelDictionary* formatDict, const char* key, double& value, bool& found);

/// The length of `text` up to its first zero byte, at most `limit`.
uint32_t textLength(const uint8_t* text, uint32_t limit);

}  // namespace zel::tags
