// Writing sound files to a host byte stream: whole writes, the host's handle memory, anchor
// labels as the writers store them, and the sample copy from an export chain.
#pragma once

#include <cstdint>

#include "zel/zel.h"
#include "zelcore/bytes.h"

namespace zel::exportio {

/// Label texts travel through a buffer of this size, terminator included.
inline constexpr uint32_t kLabelCapacity = 256;

/// The largest copy buffer asked of the host.
inline constexpr uint32_t kMaxCopyBuffer = 1048576;

/// Writes every byte, going on after a stream took only part of them. A stream that takes
/// nothing is full.
[[nodiscard]] ZelResult writeAll(IZelStream* output, const void* data, uint32_t count);

/// Header fields assembled in one byte order and written in one go.
template <bytes::Order kOrder, uint32_t kCapacity = 80>
class Piece {
public:
    Piece& u8(uint32_t v) {
        if (n_ + 1 <= kCapacity) b_[n_++] = static_cast<uint8_t>(v);
        return *this;
    }
    Piece& u16(uint32_t v) {
        if (n_ + 2 <= kCapacity) {
            if constexpr (kOrder == bytes::Order::Little)
                bytes::storeLE16(b_ + n_, v);
            else
                bytes::storeBE16(b_ + n_, v);
            n_ += 2;
        }
        return *this;
    }
    Piece& u32(uint32_t v) {
        if (n_ + 4 <= kCapacity) {
            if constexpr (kOrder == bytes::Order::Little)
                bytes::storeLE32(b_ + n_, v);
            else
                bytes::storeBE32(b_ + n_, v);
            n_ += 4;
        }
        return *this;
    }
    Piece& raw(const void* data, uint32_t count) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < count && n_ < kCapacity; ++i) b_[n_++] = p[i];
        return *this;
    }
    [[nodiscard]] ZelResult writeTo(IZelStream* output) const { return writeAll(output, b_, n_); }

private:
    uint8_t b_[kCapacity];
    uint32_t n_ = 0;
};

/// The host's handle memory, asked for once and only when needed.
class HandleMemory {
public:
    explicit HandleMemory(IZelCallback* callback) : callback_(callback) {}
    [[nodiscard]] ZelResult get(IZelHandleMemory*& out);

private:
    IZelCallback* callback_;
    ZelRef<IZelHandleMemory> memory_;
};

/// A handle locked for as long as this lives; unlocked and disposed on every path.
class LockedHandle {
public:
    LockedHandle() = default;
    LockedHandle(const LockedHandle&) = delete;
    LockedHandle& operator=(const LockedHandle&) = delete;
    ~LockedHandle();

    /// A block of `wanted` bytes, or with `orLess` the largest the host gives, halving the
    /// request while it refuses, down to `least` bytes.
    [[nodiscard]] ZelResult allocate(IZelHandleMemory* memory, uint32_t wanted, bool orLess, uint32_t least = 1);
    uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }

private:
    IZelHandleMemory* memory_ = nullptr;
    ZelHandle handle_ = nullptr;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

/// What every writer begins with: its arguments checked, a reference on the output held for the
/// whole write, the sound services, the sound's record from its format dictionary, and the export
/// chain that brings the sound into the form the agent's files hold, as the writer's settings ask
/// (none, when its settings were taken away). `record` is what the chain delivers.
struct ExportStart {
    ZelRef<IZelStream> output;
    ZelRef<IZelSoundServices> services;
    SoundFormat record{};
    ZelRef<IZelStream> chain;
};

[[nodiscard]] ZelResult startExport(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream,
                                    IZelDictionary* formatDict, IZelStream* output, const ZelId& agent,
                                    ExportStart& out);

/// Whether a format's header fields can hold the record's channel count and sample size (from 1
/// to the given largest values). Sounds from other formats can carry figures a header cannot,
/// and a writer that cut them would make a file its own reader refuses.
inline bool headerHolds(const SoundFormat& record, int32_t maxChannels, int32_t maxBits) {
    return record.iNumChannels >= 1 && record.iNumChannels <= maxChannels && record.iBitsPerSample >= 1 &&
           record.iBitsPerSample <= maxBits;
}

/// The anchor at `index` of an anchor list, borrowed.
[[nodiscard]] ZelResult anchorAt(IZelDictionary* list, uint32_t index, IZelDictionary*& anchor);

/// An anchor's label as the writers store it: empty when the anchor has none, cut to 255
/// characters when longer, zero-filled after the text. The host hands out a text only whole,
/// so a longer one is fetched through a handle. Writers call this in their size pass and in
/// their writing pass alike, so sizes and bytes always agree.
struct Label {
    char text[kLabelCapacity] = {};
    uint32_t length = 0;  ///< characters, without the terminator
};
[[nodiscard]] ZelResult readLabel(IZelDictionary* anchor, HandleMemory& memory, Label& label);

/// How the copy turns host-convention samples into the file's.
enum class Conversion {
    None,       ///< bytes pass as they are (compressed data, or the host's own conventions)
    FlipSign8,  ///< 8-bit unsigned to signed, in place
    Reverse16,  ///< each sample's bytes reversed, through a fixed work area
    Reverse24,
    Reverse32,
};

/// The conversion of host samples of `bits` bits to big-endian ones: 16-bit samples swapped,
/// wider ones byte-reversed whole in the container their size needs (so 24- and 32-bit sound
/// keeps its values), 8-bit ones turned from unsigned to signed when `signedEight`.
Conversion bigEndianConversion(int32_t bits, bool signedEight);

struct CopyPlan {
    uint32_t size = 0;        ///< bytes the file's data chunk holds
    bool compressed = false;  ///< compressed data cannot be padded: an early end fails
    Conversion conversion = Conversion::None;
    uint8_t silence = 0;  ///< the file's byte for silence, written after an early end
};

/// Copies `plan.size` bytes of the chain to the output through one buffer of handle memory (at
/// most 1 MiB, halved while the host refuses). A read that delivers part of a sample keeps the
/// part for the next read, so no sample is split or lost. A source that ends early (it reports
/// the end, or a run of reads delivers nothing) is padded with silence when uncompressed, and
/// fails with kResultEndOfStream when compressed.
[[nodiscard]] ZelResult copySamples(IZelStream* chain, IZelStream* output, const CopyPlan& plan, HandleMemory& memory);

}  // namespace zel::exportio
