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

#include "agents/container_bytes.h"
#include "agents/wave/wave_bytes.h"
#include "agents/wave/wave_format.h"
#include "agents/wave/wave_instrument.h"
#include "agents/wave/wave_tags.h"
#include "services/sound_services.h"

namespace zel::wave {
namespace {

using exportio::anchorAt;
using exportio::HandleMemory;
using exportio::writeAll;
using Piece = exportio::Piece<bytes::Order::Little>;

/// One anchor as it is written; `labelSize` counts the label's terminator.
struct Anchor {
    int32_t id = 0;
    int32_t frameStart = 0;
    int32_t frameCount = 0;
    exportio::Label label;
    uint32_t labelSize = 1;
};

[[nodiscard]] ZelResult readAnchor(IZelDictionary* list, uint32_t index, HandleMemory& memory, Anchor& a) {
    IZelDictionary* anchor = nullptr;
    if (ZelResult r = anchorAt(list, index, anchor); r < 0) return r;
    if (ZelResult r = anchor->Get(kZelTypeInt32, &a.id, 4, "Anchor_Id"); r < 0) return r;
    if (ZelResult r = anchor->Get(kZelTypeInt32, &a.frameStart, 4, "Anchor_FrameStart"); r < 0) return r;
    if (ZelResult r = anchor->Get(kZelTypeInt32, &a.frameCount, 4, "Anchor_FrameCount"); r < 0) return r;
    if (ZelResult r = exportio::readLabel(anchor, memory, a.label); r < 0) return r;
    a.labelSize = a.label.length + 1;
    return kResultOk;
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

/// The bytes of an anchor's "ltxt" and "labl" chunks, its label and pad included.
uint64_t anchorListBytes(uint32_t labelSize) {
    return kChunkHeaderBytes + kRegionBodyBytes + kChunkHeaderBytes + kLabelIdBytes + labelChunkBytes(labelSize);
}

/// Everything before the optional chunks: "WAVE", the "fact" chunk, the "fmt " chunk without its
/// extension, and the "data" header.
constexpr uint32_t kFixedRiffBytes =
    kFormTypeBytes + kChunkHeaderBytes + kFactBodyBytes + kChunkHeaderBytes + kFormatBodyBytes + kChunkHeaderBytes;
static_assert(kFixedRiffBytes == 50);

/// What the chunks say, worked out before the first byte is written.
struct Layout {
    bool compressed = false;
    uint32_t formatTag = 1;
    uint32_t extension = 0;
    uint32_t dataSize = 0;
    uint32_t blockAlign = 0;
    uint32_t byteRate = 0;
    uint32_t frames = 0;
    uint32_t anchors = 0;
    uint64_t cueBody = 0;
    uint64_t listBody = 0;
    bool loop = false;
    uint32_t samplerBytes = 0;     ///< "smpl", header included, or 0 when none is written
    uint32_t instrumentBytes = 0;  ///< "inst", likewise
    uint32_t tagBytes = 0;         ///< the tag and broadcast chunks, headers included
    uint32_t riffSize = 0;
};

/// The format chunk's figures and the data size, or kResultFormatNotSupported for a sound the
/// chunk cannot describe.
[[nodiscard]] ZelResult planFormat(const SoundFormat& record, IZelSoundServices* services, Layout& layout) {
    layout.compressed = !zelIsNull(record.iCompressionType);
    const bool compressed = layout.compressed;
    if (compressed) {
        // GetCompressorInfo succeeds without an answer when nothing is known of the codec; a
        // file with no format tag could not be read back, so that is refused.
        constexpr int32_t kNoTag = std::numeric_limits<int32_t>::min();
        int32_t tag = kNoTag;
        if (ZelResult r = services->GetCompressorInfo(&record.iCompressionType, &kClsWave, 0, nullptr, &tag); r < 0)
            return r;
        if (tag == kNoTag) return kResultFormatNotSupported;
        layout.formatTag = static_cast<uint32_t>(tag) & 0xFFFFu;
        layout.extension = loadLE32(record.uPlatformData) & 0xFFFFu;
        if (layout.extension > kExtensionCapacity) layout.extension = kExtensionCapacity;
    }
    // The format chunk's 16-bit fields must hold the channels and bits, or the file would name
    // others (or none) and its reader refuse it. Compressed data may give no sample size, as
    // GSM 6.10 and MPEG files do.
    SoundFormat sized = record;
    if (compressed && sized.iBitsPerSample == 0) sized.iBitsPerSample = 1;
    if (record.iSize < 0 || !exportio::headerHolds(sized, 0xFFFF, 0xFFFF)) return kResultFormatNotSupported;
    layout.dataSize = static_cast<uint32_t>(record.iSize);
    // Linear frames are whole containers (12-bit stereo takes 4 bytes, not 3), and the byte rate
    // and frame count follow from them; compressed data keeps its codec's figures. The block
    // alignment has 16 bits and the byte rate 32 in the format chunk: a wider frame cannot be
    // described, and a figure cut to fit would send every reader astray.
    const uint64_t blockAlign = compressed ? static_cast<uint64_t>(record.iBytesPerBlock)
                                           : container::frameBytes(static_cast<uint32_t>(record.iNumChannels),
                                                                   static_cast<uint32_t>(record.iBitsPerSample));
    const uint64_t byteRate = compressed
                                  ? static_cast<uint64_t>(record.iByteRate)
                                  : blockAlign * static_cast<uint32_t>(record.iFrameRate < 0 ? 0 : record.iFrameRate);
    if (record.iBytesPerBlock < 0 || record.iByteRate < 0 || blockAlign > 0xFFFF ||
        byteRate > std::numeric_limits<uint32_t>::max())
        return kResultFormatNotSupported;
    layout.blockAlign = static_cast<uint32_t>(blockAlign);
    layout.byteRate = static_cast<uint32_t>(byteRate);
    layout.frames =
        compressed || blockAlign == 0 ? static_cast<uint32_t>(record.iNumFrames) : layout.dataSize / layout.blockAlign;
    return kResultOk;
}

/// The sizes of "cue " and "LIST". Every anchor is read in full here, so a missing value fails
/// the write before anything has been written.
[[nodiscard]] ZelResult planAnchors(IZelDictionary* anchorList, HandleMemory& memory, Layout& layout) {
    if (anchorList) {
        if (ZelResult r = anchorList->Count(&layout.anchors); r < 0) return r;
    }
    layout.listBody = kListTypeBytes;
    for (uint32_t i = 0; i < layout.anchors; ++i) {
        if (ZelResult r = normaliseAnchor(anchorList, i); r < 0) return r;
        Anchor a;
        if (ZelResult r = readAnchor(anchorList, i, memory, a); r < 0) return r;
        layout.listBody += anchorListBytes(a.labelSize);
    }
    layout.cueBody = kCuePointBytes * static_cast<uint64_t>(layout.anchors) + kCueCountBytes;
    return kResultOk;
}

/// The RIFF size, or kResultFormatNotSupported when the file would pass 4 GiB.
[[nodiscard]] ZelResult planRiffSize(Layout& layout) {
    // An odd extension leaves the format chunk odd-sized, and a pad byte must follow it, or
    // every reader loses its way at the next chunk.
    const uint32_t extensionPad = layout.extension & 1u;
    const uint64_t anchorChunks =
        layout.anchors > 0 ? layout.cueBody + kChunkHeaderBytes + layout.listBody + kChunkHeaderBytes : 0;
    const uint64_t riffSize = kFixedRiffBytes + layout.extension + extensionPad + uint64_t{layout.dataSize} +
                              anchorChunks + layout.samplerBytes + layout.instrumentBytes + layout.tagBytes;
    if (riffSize > std::numeric_limits<uint32_t>::max()) return kResultFormatNotSupported;
    layout.riffSize = static_cast<uint32_t>(riffSize);
    return kResultOk;
}

[[nodiscard]] ZelResult writeRiffHeader(IZelStream* out, const Layout& layout) {
    return Piece().u32(kIdRiff).u32(layout.riffSize).u32(kIdWave).writeTo(out);
}

[[nodiscard]] ZelResult writeFact(IZelStream* out, const Layout& layout) {
    return Piece().u32(kIdFact).u32(kFactBodyBytes).u32(layout.frames).writeTo(out);
}

[[nodiscard]] ZelResult writeFormat(IZelStream* out, const SoundFormat& record, const Layout& layout) {
    if (ZelResult r = Piece()
                          .u32(kIdFmt)
                          .u32(kFormatBodyBytes + layout.extension)
                          .u16(layout.formatTag)
                          .u16(static_cast<uint32_t>(record.iNumChannels))
                          .u32(static_cast<uint32_t>(record.iFrameRate))
                          .u32(layout.byteRate)
                          .u16(layout.blockAlign)
                          .u16(static_cast<uint32_t>(record.iBitsPerSample))
                          .u16(layout.extension)
                          .writeTo(out);
        r < 0)
        return r;
    if (layout.extension > 0) {
        if (ZelResult r = writeAll(out, record.uPlatformData + 4, layout.extension); r < 0) return r;
    }
    if (layout.extension & 1u) {
        const uint8_t zero = 0;
        if (ZelResult r = writeAll(out, &zero, 1); r < 0) return r;
    }
    return kResultOk;
}

[[nodiscard]] ZelResult writeCue(IZelStream* out, IZelDictionary* anchorList, HandleMemory& memory,
                                 const Layout& layout) {
    if (ZelResult r = Piece().u32(kIdCue).u32(static_cast<uint32_t>(layout.cueBody)).u32(layout.anchors).writeTo(out);
        r < 0)
        return r;
    for (uint32_t i = 0; i < layout.anchors; ++i) {
        Anchor a;
        if (ZelResult r = readAnchor(anchorList, i, memory, a); r < 0) return r;
        const uint32_t frame = static_cast<uint32_t>(a.frameStart);
        if (ZelResult r =
                Piece().u32(static_cast<uint32_t>(a.id)).u32(frame).u32(kIdData).u32(0).u32(0).u32(frame).writeTo(out);
            r < 0)
            return r;
    }
    return kResultOk;
}

/// "LIST" "adtl": a region and a label for each anchor.
[[nodiscard]] ZelResult writeLabels(IZelStream* out, IZelDictionary* anchorList, HandleMemory& memory,
                                    const Layout& layout) {
    if (ZelResult r = Piece().u32(kIdList).u32(static_cast<uint32_t>(layout.listBody)).u32(kIdAdtl).writeTo(out); r < 0)
        return r;
    for (uint32_t i = 0; i < layout.anchors; ++i) {
        Anchor a;
        if (ZelResult r = readAnchor(anchorList, i, memory, a); r < 0) return r;
        const uint32_t id = static_cast<uint32_t>(a.id);
        if (ZelResult r = Piece()
                              .u32(kIdLtxt)
                              .u32(kRegionBodyBytes)
                              .u32(id)
                              .u32(static_cast<uint32_t>(a.frameCount))
                              .u32(kIdRgn)
                              .u32(0)
                              .u32(0)
                              .u32(kIdLabl)
                              .u32(a.labelSize + kLabelIdBytes)
                              .u32(id)
                              .writeTo(out);
            r < 0)
            return r;
        // The label buffer always has a zero after the text, which doubles as the pad.
        if (ZelResult r = writeAll(out, a.label.text, labelChunkBytes(a.labelSize)); r < 0) return r;
    }
    return kResultOk;
}

/// The "data" header and the samples.
[[nodiscard]] ZelResult writeData(IZelStream* out, IZelStream* chain, const SoundFormat& record, HandleMemory& memory,
                                  const Layout& layout) {
    if (ZelResult r = Piece().u32(kIdData).u32(layout.dataSize).writeTo(out); r < 0) return r;
    if (layout.dataSize == 0) return kResultOk;
    exportio::CopyPlan plan;
    plan.size = layout.dataSize;
    plan.compressed = layout.compressed;
    // The host's sample conventions are WAVE's: the bytes pass as they are.
    plan.silence =
        !layout.compressed && container::inByteContainer(static_cast<uint32_t>(record.iBitsPerSample)) ? 0x80 : 0x00;
    return exportio::copySamples(chain, out, plan, memory);
}

}  // namespace

ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary* anchorList, IZelStream* output) {
    exportio::ExportStart start;
    if (ZelResult r = exportio::startExport(self, callback, soundStream, formatDict, output, kClsWave, start); r < 0)
        return r;
    const SoundFormat& record = start.record;

    Layout layout;
    if (ZelResult r = planFormat(record, start.services.get(), layout); r < 0) return r;
    HandleMemory memory(callback);
    if (ZelResult r = planAnchors(anchorList, memory, layout); r < 0) return r;
    // Decided by the frames: a loop in 4-bit mono data from frame 0 to frame 1 has its byte
    // positions both at 0.
    layout.loop = hasLoop(record);
    // Without instrument data the sampler chunk holds the loop alone, with the note 60.
    instrument::Instrument instrument;
    if (ZelResult r = instrument::read(formatDict, instrument); r < 0) return r;
    if (writesSampler(instrument, layout.loop)) layout.samplerBytes = samplerChunkBytes(instrument, layout.loop);
    layout.instrumentBytes = instrumentChunkBytes(instrument);
    WaveTags tags;
    if (ZelResult r = planTags(formatDict, memory, tags); r < 0) return r;
    layout.tagBytes = tags.bytes();
    if (ZelResult r = planRiffSize(layout); r < 0) return r;

    IZelStream* out = start.output.get();
    if (ZelResult r = writeRiffHeader(out, layout); r < 0) return r;
    if (ZelResult r = writeFact(out, layout); r < 0) return r;
    if (ZelResult r = writeFormat(out, record, layout); r < 0) return r;
    if (ZelResult r = writeBroadcast(out, tags); r < 0) return r;
    if (layout.anchors > 0) {
        if (ZelResult r = writeCue(out, anchorList, memory, layout); r < 0) return r;
        if (ZelResult r = writeLabels(out, anchorList, memory, layout); r < 0) return r;
    }
    if (layout.samplerBytes > 0) {
        if (ZelResult r = writeSampler(out, record, instrument, layout.loop); r < 0) return r;
    }
    if (ZelResult r = writeInstrumentChunk(out, instrument); r < 0) return r;
    if (ZelResult r = writeTextTags(out, tags); r < 0) return r;
    return writeData(out, start.chain.get(), record, memory, layout);
}

}  // namespace zel::wave
