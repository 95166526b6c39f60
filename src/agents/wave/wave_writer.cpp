// Writing RIFF WAVE files: headers from the export chain's format, anchors as cue points,
// labels and regions, the loop as a sampler chunk, and the data copied through one buffer of
// host handle memory.
//
// Chunk order and sizes are what existing readers of these files expect, quirks included:
// "fact" comes before "fmt " and is written for uncompressed data too, the format chunk always
// carries the two-byte extension length (size 18 + n), and no pad byte follows an odd-sized
// data chunk.
#include <cstring>
#include <limits>

#include "agents/wave/wave_bytes.h"
#include "agents/wave/wave_format.h"
#include "services/sound_services.h"

namespace zel::wave {
namespace {

constexpr uint32_t kMaxCopyBuffer = 1048576;

/// Writes every byte, going on after a stream took only part of them. A stream that takes
/// nothing is full.
[[nodiscard]] ZelResult writeAll(IZelStream* output, const void* data, uint32_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        uint32_t accepted = 0;
        if (ZelResult r = output->Write(p, count, &accepted); r < 0) return r;
        if (accepted == 0) return kResultEndOfStream;
        if (accepted > count) accepted = count;
        p += accepted;
        count -= accepted;
    }
    return kResultOk;
}

/// A chunk header and fixed body fields, assembled little-endian and written in one go.
class Piece {
public:
    Piece& u32(uint32_t v) {
        if (n_ + 4 <= sizeof(b_)) {
            storeU32(b_ + n_, v);
            n_ += 4;
        }
        return *this;
    }
    Piece& u16(uint32_t v) {
        if (n_ + 2 <= sizeof(b_)) {
            storeU16(b_ + n_, v);
            n_ += 2;
        }
        return *this;
    }
    [[nodiscard]] ZelResult writeTo(IZelStream* output) const { return writeAll(output, b_, n_); }

private:
    uint8_t b_[80];
    uint32_t n_ = 0;
};

/// The host's handle memory, asked for once and only when needed.
class HandleMemory {
public:
    explicit HandleMemory(IZelCallback* callback) : callback_(callback) {}
    [[nodiscard]] ZelResult get(IZelHandleMemory*& out) {
        if (!memory_) {
            if (ZelResult r = callback_->QueryInterface(&kIidHandleMemory, memory_.putVoid()); r < 0) {
                (void)memory_.detach();  // a failing query owns nothing
                return r;
            }
            if (!memory_) return kResultOutOfMemory;
        }
        out = memory_.get();
        return kResultOk;
    }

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
    ~LockedHandle() {
        if (data_) memory_->UnlockHandle(handle_);
        if (handle_) memory_->DisposeHandle(handle_);
    }

    /// A block of `wanted` bytes, or with `orLess` the largest the host gives, halving the
    /// request while it refuses, down to one byte.
    [[nodiscard]] ZelResult allocate(IZelHandleMemory* memory, uint32_t wanted, bool orLess) {
        memory_ = memory;
        for (uint32_t size = wanted; size > 0; size = orLess ? size / 2 : 0) {
            handle_ = memory->NewHandle(size);
            if (handle_) {
                size_ = size;
                break;
            }
        }
        if (!handle_) return kResultOutOfMemory;
        data_ = static_cast<uint8_t*>(memory->LockHandle(handle_));
        return data_ ? kResultOk : kResultOutOfMemory;
    }
    uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }

private:
    IZelHandleMemory* memory_ = nullptr;
    ZelHandle handle_ = nullptr;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

/// One anchor as it is written. The label keeps at most 255 characters; `labelSize` counts
/// its terminator.
struct Anchor {
    int32_t id = 0;
    int32_t frameStart = 0;
    int32_t frameCount = 0;
    char label[kLabelCapacity] = {};
    uint32_t labelSize = 1;
};

/// The anchor at `index` of the list, borrowed.
[[nodiscard]] ZelResult anchorAt(IZelDictionary* list, uint32_t index, IZelDictionary*& anchor) {
    int32_t type = 0;
    const char* key = nullptr;
    if (ZelResult r = list->GetEntryAt(index, &type, nullptr, &key); r < 0) return r;
    anchor = nullptr;
    if (ZelResult r = list->Get(kZelTypeDictionary, &anchor, sizeof(anchor), key); r < 0) return r;
    return anchor ? kResultOk : kResultInvalidArgument;
}

/// The label as it is written: empty when the anchor has none, cut to 255 characters when
/// longer. The host hands out a text only whole, so a longer one is fetched through a handle.
/// The size pass and the writing pass both come here, so sizes and bytes always agree.
[[nodiscard]] ZelResult readLabel(IZelDictionary* anchor, HandleMemory& memory, Anchor& a) {
    a.label[0] = '\0';
    uint32_t stored = 0;
    ZelResult r = anchor->GetValueSize(0, &stored, "Anchor_Label");
    if (r == kResultKeyNotFound) {
        a.labelSize = 1;
        return kResultOk;
    }
    if (r < 0) return r;
    if (stored <= kLabelCapacity) {
        if (ZelResult rr = anchor->Get(kZelTypeString, a.label, kLabelCapacity, "Anchor_Label"); rr < 0) return rr;
    } else {
        IZelHandleMemory* handles = nullptr;
        if (ZelResult rr = memory.get(handles); rr < 0) return rr;
        LockedHandle whole;
        if (ZelResult rr = whole.allocate(handles, stored, false); rr < 0) return rr;
        if (ZelResult rr = anchor->Get(kZelTypeString, whole.data(), stored, "Anchor_Label"); rr < 0) return rr;
        std::memcpy(a.label, whole.data(), kLabelCapacity - 1);
    }
    a.label[kLabelCapacity - 1] = '\0';
    a.labelSize = static_cast<uint32_t>(std::strlen(a.label)) + 1;
    // Zero after the text, whatever the host left there: the pad byte comes from here.
    std::memset(a.label + a.labelSize, 0, kLabelCapacity - a.labelSize);
    return kResultOk;
}

[[nodiscard]] ZelResult readAnchor(IZelDictionary* list, uint32_t index, HandleMemory& memory, Anchor& a) {
    IZelDictionary* anchor = nullptr;
    if (ZelResult r = anchorAt(list, index, anchor); r < 0) return r;
    if (ZelResult r = anchor->Get(kZelTypeInt32, &a.id, 4, "Anchor_Id"); r < 0) return r;
    if (ZelResult r = anchor->Get(kZelTypeInt32, &a.frameStart, 4, "Anchor_FrameStart"); r < 0) return r;
    if (ZelResult r = anchor->Get(kZelTypeInt32, &a.frameCount, 4, "Anchor_FrameCount"); r < 0) return r;
    return readLabel(anchor, memory, a);
}

/// Gives an anchor without an identifier its 1-based place in the list and one without a
/// length the length 1; the host's anchors keep these values.
[[nodiscard]] ZelResult normaliseAnchor(IZelDictionary* list, uint32_t index) {
    IZelDictionary* anchor = nullptr;
    if (ZelResult r = anchorAt(list, index, anchor); r < 0) return r;
    int32_t value = 0;
    ZelResult r = anchor->Get(kZelTypeInt32, &value, 4, "Anchor_Id");
    if (r == kResultKeyNotFound) {
        value = static_cast<int32_t>(index + 1);
        r = anchor->Put(kZelTypeInt32, &value, 4, "Anchor_Id");
    }
    if (r < 0) return r;
    r = anchor->Get(kZelTypeInt32, &value, 4, "Anchor_FrameCount");
    if (r == kResultKeyNotFound) {
        value = 1;
        r = anchor->Put(kZelTypeInt32, &value, 4, "Anchor_FrameCount");
    }
    return r < 0 ? r : kResultOk;
}

uint32_t labelChunkBytes(uint32_t labelSize) { return labelSize + (labelSize & 1u); }

/// Copies `size` bytes of the chain to the output. A source that ends early (it reports the
/// end, or a read delivers nothing) is padded with silence when uncompressed; compressed
/// data cannot be padded and the write fails.
[[nodiscard]] ZelResult copyData(IZelStream* chain, IZelStream* output, const SoundFormat& record, bool compressed,
                                 uint32_t size, HandleMemory& memory) {
    IZelHandleMemory* handles = nullptr;
    if (ZelResult r = memory.get(handles); r < 0) return r;
    LockedHandle buffer;
    if (ZelResult r = buffer.allocate(handles, size < kMaxCopyBuffer ? size : kMaxCopyBuffer, true); r < 0) return r;
    const bool sixteenBit = !compressed && record.iBitsPerSample == 16;

    uint32_t remaining = size;
    while (remaining > 0) {
        const uint32_t count = remaining < buffer.size() ? remaining : buffer.size();
        uint32_t actual = 0;
        const ZelResult r = readPatiently(chain, buffer.data(), count, actual);
        if (r < 0 && r != kResultEndOfStream) return r;
        if (actual > count) actual = count;
        const bool ended = r == kResultEndOfStream || actual == 0;
        if (ended && compressed) return kResultEndOfStream;
        // Whole 16-bit samples only.
        const uint32_t written = sixteenBit ? actual & ~1u : actual;
        if (ZelResult w = writeAll(output, buffer.data(), written); w < 0) return w;
        if (!ended) {
            remaining -= actual;
            continue;
        }
        remaining -= written;
        std::memset(buffer.data(), record.iBitsPerSample == 8 ? 0x80 : 0x00, buffer.size());
        while (remaining > 0) {
            const uint32_t piece = remaining < buffer.size() ? remaining : buffer.size();
            if (ZelResult w = writeAll(output, buffer.data(), piece); w < 0) return w;
            remaining -= piece;
        }
    }
    return kResultOk;
}

}  // namespace

ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary* anchorList, IZelStream* output) {
    if (!self || !callback || !soundStream || !formatDict || !output) return kResultInvalidArgument;
    ZelRef<IZelStream> heldOutput = ZelRef<IZelStream>::retain(output);
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    SoundFormat record{};
    if (ZelResult r = services->GetSoundFormat(formatDict, &record); r < 0) return r;
    ZelRef<IZelDictionary> settings;
    if (ZelResult r = self->GetSettings(settings.put()); r < 0) return r;
    // A writer whose settings were taken away exports with no preferences.
    if (!settings) {
        if (ZelResult r = services->NewDictionary(settings.put()); r < 0) return r;
    }

    ZelRef<IZelStream> chain;
    if (ZelResult r = services->BuildExportChain(&record, soundStream, &kClsWave, settings.get(), &record, chain.put());
        r < 0)
        return r;
    if (!chain) return kResultInvalidArgument;

    const bool compressed = !zelIsNull(record.iCompressionType);
    uint32_t formatTag = 1;
    uint32_t extension = 0;
    if (compressed) {
        // GetCompressorInfo succeeds without an answer when nothing is known of the codec; a
        // file with no format tag could not be read back, so that is refused.
        constexpr int32_t kNoTag = std::numeric_limits<int32_t>::min();
        int32_t tag = kNoTag;
        if (ZelResult r = services->GetCompressorInfo(&record.iCompressionType, &kClsWave, 0, nullptr, &tag); r < 0)
            return r;
        if (tag == kNoTag) return kResultFormatNotSupported;
        formatTag = static_cast<uint32_t>(tag) & 0xFFFFu;
        extension = loadU32(record.uPlatformData) & 0xFFFFu;
        if (extension > kExtensionCapacity) extension = kExtensionCapacity;
    }
    if (record.iSize < 0) return kResultFormatNotSupported;
    const uint32_t dataSize = static_cast<uint32_t>(record.iSize);

    HandleMemory memory(callback);
    uint32_t anchors = 0;
    if (anchorList) {
        if (ZelResult r = anchorList->Count(&anchors); r < 0) return r;
    }
    // Every anchor is read in full here, so a missing value fails the write before anything
    // has been written.
    uint64_t listBody = 4;
    for (uint32_t i = 0; i < anchors; ++i) {
        if (ZelResult r = normaliseAnchor(anchorList, i); r < 0) return r;
        Anchor a;
        if (ZelResult r = readAnchor(anchorList, i, memory, a); r < 0) return r;
        listBody += 40 + labelChunkBytes(a.labelSize);
    }
    const uint64_t cueBody = 24 * static_cast<uint64_t>(anchors) + 4;
    const bool loop = record.iLoopStart != 0 || record.iLoopEnd != 0;
    // 50: "WAVE", the whole "fact" chunk, the "fmt " header and fixed body, the "data" header.
    // An odd extension leaves the format chunk odd-sized, and a pad byte must follow it, or
    // every reader loses its way at the next chunk.
    const uint32_t extensionPad = extension & 1u;
    const uint64_t riffSize = 50 + extension + extensionPad + static_cast<uint64_t>(dataSize) +
                              (anchors > 0 ? cueBody + 8 + listBody + 8 : 0) + (loop ? 68 : 0);
    if (riffSize > std::numeric_limits<uint32_t>::max()) return kResultFormatNotSupported;

    IZelStream* out = heldOutput.get();
    if (ZelResult r = Piece().u32(kIdRiff).u32(static_cast<uint32_t>(riffSize)).u32(kIdWave).writeTo(out); r < 0)
        return r;
    if (ZelResult r = Piece().u32(kIdFact).u32(4).u32(static_cast<uint32_t>(record.iNumFrames)).writeTo(out); r < 0)
        return r;
    const uint32_t blockAlign = static_cast<uint32_t>(compressed ? record.iBytesPerBlock : record.iBytesPerFrame);
    if (ZelResult r = Piece()
                          .u32(kIdFmt)
                          .u32(18 + extension)
                          .u16(formatTag)
                          .u16(static_cast<uint32_t>(record.iNumChannels))
                          .u32(static_cast<uint32_t>(record.iFrameRate))
                          .u32(static_cast<uint32_t>(record.iByteRate))
                          .u16(blockAlign)
                          .u16(static_cast<uint32_t>(record.iBitsPerSample))
                          .u16(extension)
                          .writeTo(out);
        r < 0)
        return r;
    if (extension > 0) {
        if (ZelResult r = writeAll(out, record.uPlatformData + 4, extension); r < 0) return r;
    }
    if (extensionPad) {
        const uint8_t zero = 0;
        if (ZelResult r = writeAll(out, &zero, 1); r < 0) return r;
    }

    if (anchors > 0) {
        if (ZelResult r = Piece().u32(kIdCue).u32(static_cast<uint32_t>(cueBody)).u32(anchors).writeTo(out); r < 0)
            return r;
        for (uint32_t i = 0; i < anchors; ++i) {
            Anchor a;
            if (ZelResult r = readAnchor(anchorList, i, memory, a); r < 0) return r;
            const uint32_t start = static_cast<uint32_t>(a.frameStart);
            if (ZelResult r =
                    Piece().u32(static_cast<uint32_t>(a.id)).u32(start).u32(kIdData).u32(0).u32(0).u32(start).writeTo(
                        out);
                r < 0)
                return r;
        }
        if (ZelResult r = Piece().u32(kIdList).u32(static_cast<uint32_t>(listBody)).u32(kIdAdtl).writeTo(out); r < 0)
            return r;
        for (uint32_t i = 0; i < anchors; ++i) {
            Anchor a;
            if (ZelResult r = readAnchor(anchorList, i, memory, a); r < 0) return r;
            const uint32_t id = static_cast<uint32_t>(a.id);
            if (ZelResult r = Piece()
                                  .u32(kIdLtxt)
                                  .u32(20)
                                  .u32(id)
                                  .u32(static_cast<uint32_t>(a.frameCount))
                                  .u32(kIdRgn)
                                  .u32(0)
                                  .u32(0)
                                  .u32(kIdLabl)
                                  .u32(a.labelSize + 4)
                                  .u32(id)
                                  .writeTo(out);
                r < 0)
                return r;
            // The label buffer always has a zero after the text, which doubles as the pad.
            if (ZelResult r = writeAll(out, a.label, labelChunkBytes(a.labelSize)); r < 0) return r;
        }
    }

    if (loop) {
        // The sample period in nanoseconds; a sound without a rate has none.
        const uint32_t period = record.iFrameRate > 0 ? 1000000000u / static_cast<uint32_t>(record.iFrameRate) : 0;
        if (ZelResult r = Piece()
                              .u32(kIdSmpl)
                              .u32(60)
                              .u32(0)
                              .u32(0)
                              .u32(period)
                              .u32(60)  // MIDI unity note
                              .u32(0)
                              .u32(0)
                              .u32(0)
                              .u32(1)  // one loop
                              .u32(0)
                              .u32(0)
                              .u32(0)
                              .u32(static_cast<uint32_t>(record.iLoopStartFrame))
                              .u32(static_cast<uint32_t>(record.iLoopEndFrame))
                              .u32(0)
                              .u32(0)
                              .writeTo(out);
            r < 0)
            return r;
    }

    if (ZelResult r = Piece().u32(kIdData).u32(dataSize).writeTo(out); r < 0) return r;
    if (dataSize == 0) return kResultOk;
    return copyData(chain.get(), out, record, compressed, dataSize, memory);
}

}  // namespace zel::wave
