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

}  // namespace

ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary* anchorList, IZelStream* output) {
    if (!self || !callback || !soundStream || !formatDict || !output) return kResultInvalidArgument;
    ZelRef<IZelStream> heldOutput = ZelRef<IZelStream>::retain(output);
    exportio::ExportStart start;
    if (ZelResult r = exportio::startExport(self, callback, soundStream, formatDict, kClsWave, start); r < 0) return r;
    SoundFormat& record = start.record;
    IZelSoundServices* services = start.services.get();
    ZelRef<IZelStream>& chain = start.chain;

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
        extension = loadLE32(record.uPlatformData) & 0xFFFFu;
        if (extension > kExtensionCapacity) extension = kExtensionCapacity;
    }
    // The format chunk's 16-bit fields must hold the channels and bits, or the file would name
    // others (or none) and its reader refuse it.
    if (record.iSize < 0 || !exportio::headerHolds(record, 0xFFFF, 0xFFFF)) return kResultFormatNotSupported;
    const uint32_t dataSize = static_cast<uint32_t>(record.iSize);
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
    const uint32_t frames = compressed || blockAlign == 0 ? static_cast<uint32_t>(record.iNumFrames)
                                                          : dataSize / static_cast<uint32_t>(blockAlign);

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
    if (ZelResult r = Piece().u32(kIdFact).u32(4).u32(frames).writeTo(out); r < 0) return r;
    if (ZelResult r = Piece()
                          .u32(kIdFmt)
                          .u32(18 + extension)
                          .u16(formatTag)
                          .u16(static_cast<uint32_t>(record.iNumChannels))
                          .u32(static_cast<uint32_t>(record.iFrameRate))
                          .u32(static_cast<uint32_t>(byteRate))
                          .u16(static_cast<uint32_t>(blockAlign))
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
            const uint32_t frame = static_cast<uint32_t>(a.frameStart);
            if (ZelResult r = Piece()
                                  .u32(static_cast<uint32_t>(a.id))
                                  .u32(frame)
                                  .u32(kIdData)
                                  .u32(0)
                                  .u32(0)
                                  .u32(frame)
                                  .writeTo(out);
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
            if (ZelResult r = writeAll(out, a.label.text, labelChunkBytes(a.labelSize)); r < 0) return r;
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
    exportio::CopyPlan plan;
    plan.size = dataSize;
    plan.compressed = compressed;
    // The host's sample conventions are WAVE's: the bytes pass as they are.
    plan.silence =
        !compressed && container::inByteContainer(static_cast<uint32_t>(record.iBitsPerSample)) ? 0x80 : 0x00;
    return exportio::copySamples(chain.get(), out, plan, memory);
}

}  // namespace zel::wave
