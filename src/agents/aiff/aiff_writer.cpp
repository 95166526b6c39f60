// Writing AIFF files, or AIFF-C files when the data stays compressed: the common chunk with
// the rate as an 80-bit number, anchors as markers renumbered from 1, the loop as two more
// markers named by the instrument chunk's sustain loop, and the data copied through one buffer
// of host handle memory.
//
// Every size is worked out before the first byte is written, and nothing is patched
// afterwards, so the output stream need not be able to seek.
#include <cstring>
#include <limits>

#include "agents/aiff/aiff_format.h"
#include "agents/export_io.h"
#include "services/sound_services.h"

namespace zel::aiff {
namespace {

using exportio::HandleMemory;
using exportio::writeAll;
using Piece = exportio::Piece<bytes::Order::Big>;

/// Marker ids are positive 16-bit numbers: the anchors and the two loop markers share them.
constexpr uint32_t kMaxMarkers = 32767;

constexpr char kLoopBegin[] = "beg loop";
constexpr char kLoopEnd[] = "end loop";

/// A pstring's bytes: count, text, and a zero pad when the count is even.
uint32_t pstringBytes(uint32_t length) { return 1 + length + (length % 2 == 0 ? 1 : 0); }

/// One anchor as a marker: its position and its label, empty when it has none.
[[nodiscard]] ZelResult readMarker(IZelDictionary* list, uint32_t index, HandleMemory& memory, int32_t& position,
                                   exportio::Label& label) {
    IZelDictionary* anchor = nullptr;
    if (ZelResult r = exportio::anchorAt(list, index, anchor); r < 0) return r;
    if (ZelResult r = anchor->Get(kZelTypeInt32, &position, 4, "Anchor_FrameStart"); r < 0) return r;
    return exportio::readLabel(anchor, memory, label);
}

[[nodiscard]] ZelResult writeMarker(IZelStream* out, uint32_t id, int32_t position, const char* text, uint32_t length) {
    if (ZelResult r = Piece().u16(id).u32(static_cast<uint32_t>(position)).u8(length).writeTo(out); r < 0) return r;
    // The text buffers are zero after the text, which gives the pad byte.
    return writeAll(out, text, pstringBytes(length) - 1);
}

}  // namespace

ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary* anchorList, IZelStream* output) {
    if (!self || !callback || !soundStream || !formatDict || !output) return kResultInvalidArgument;
    ZelRef<IZelStream> heldOutput = ZelRef<IZelStream>::retain(output);
    exportio::ExportStart start;
    if (ZelResult r = exportio::startExport(self, callback, soundStream, formatDict, kClsAiff, start); r < 0) return r;
    SoundFormat& record = start.record;
    IZelSoundServices* services = start.services.get();
    ZelRef<IZelStream>& chain = start.chain;

    const bool compressed = !zelIsNull(record.iCompressionType);
    // The compression name is cut to what a pstring holds, the same way for the size and the
    // bytes. A compressor that gives no name or no code could only produce a file that names
    // no compression, so it is refused.
    char compressionName[exportio::kLabelCapacity] = {};
    uint32_t nameLength = 0;
    uint32_t compressionCode = 0;
    if (compressed) {
        constexpr int32_t kNoCode = std::numeric_limits<int32_t>::min();
        int32_t code = kNoCode;
        if (ZelResult r = services->GetCompressorInfo(&record.iCompressionType, &kClsAiff, sizeof(compressionName),
                                                      compressionName, &code);
            r < 0)
            return r;
        compressionName[sizeof(compressionName) - 1] = '\0';
        nameLength = static_cast<uint32_t>(std::strlen(compressionName));
        std::memset(compressionName + nameLength, 0, sizeof(compressionName) - nameLength);
        if (code == kNoCode || code == 0 || nameLength == 0) return kResultFormatNotSupported;
        compressionCode = static_cast<uint32_t>(code);
    }
    // A sound without a rate, with more channels or bits than the signed 16-bit fields hold, or
    // linear samples wider than 32 bits, has no AIFF form: the reader refuses such a file, so the
    // writer does not make one.
    if (record.iSize < 0 || record.iFrameRate <= 0 || !exportio::headerHolds(record, 32767, compressed ? 32767 : 32))
        return kResultFormatNotSupported;
    const uint32_t dataSize = static_cast<uint32_t>(record.iSize);

    // Every anchor is read in full here, so a missing position fails the write before anything
    // has been written.
    HandleMemory memory(callback);
    uint32_t anchors = 0;
    if (anchorList) {
        if (ZelResult r = anchorList->Count(&anchors); r < 0) return r;
    }
    const bool loop = hasLoop(record);
    const uint32_t markerCount = anchors + (loop ? 2 : 0);
    if (anchors > kMaxMarkers || markerCount > kMaxMarkers) return kResultInvalidArgument;
    uint64_t markerBytes = 0;
    for (uint32_t i = 0; i < anchors; ++i) {
        int32_t position = 0;
        exportio::Label label;
        if (ZelResult r = readMarker(anchorList, i, memory, position, label); r < 0) return r;
        markerBytes += 6 + pstringBytes(label.length);
    }
    if (loop) markerBytes += uint64_t{2} * (6 + pstringBytes(sizeof(kLoopBegin) - 1));

    const uint64_t header = compressed ? 46 + pstringBytes(nameLength) : 30;
    const uint64_t formSize =
        header + 16 + uint64_t{dataSize} + (loop ? 28 : 0) + (markerBytes != 0 ? 10 + markerBytes : 0);
    if (formSize > std::numeric_limits<uint32_t>::max()) return kResultFormatNotSupported;

    IZelStream* out = heldOutput.get();
    if (ZelResult r =
            Piece().u32(kIdForm).u32(static_cast<uint32_t>(formSize)).u32(compressed ? kIdAifc : kIdAiff).writeTo(out);
        r < 0)
        return r;
    if (compressed) {
        if (ZelResult r = Piece().u32(kIdFver).u32(4).u32(kAifcVersion).writeTo(out); r < 0) return r;
    }
    uint8_t rate[kExtendedBytes];
    int32ToExtended(record.iFrameRate, rate);
    Piece comm;
    comm.u32(kIdComm)
        .u32(compressed ? 22 + pstringBytes(nameLength) : 18)
        .u16(static_cast<uint32_t>(record.iNumChannels))
        .u32(static_cast<uint32_t>(record.iNumFrames))
        .u16(static_cast<uint32_t>(record.iBitsPerSample))
        .raw(rate, sizeof(rate));
    if (compressed) comm.u32(compressionCode).u8(nameLength);
    if (ZelResult r = comm.writeTo(out); r < 0) return r;
    if (compressed) {
        if (ZelResult r = writeAll(out, compressionName, pstringBytes(nameLength) - 1); r < 0) return r;
    }

    if (markerBytes != 0) {
        if (ZelResult r =
                Piece().u32(kIdMark).u32(static_cast<uint32_t>(markerBytes + 2)).u16(markerCount).writeTo(out);
            r < 0)
            return r;
        for (uint32_t i = 0; i < anchors; ++i) {
            int32_t position = 0;
            exportio::Label label;
            if (ZelResult r = readMarker(anchorList, i, memory, position, label); r < 0) return r;
            if (ZelResult r = writeMarker(out, i + 1, position, label.text, label.length); r < 0) return r;
        }
        if (loop) {
            // The fixed names come with their own terminator, which is the pad byte.
            if (ZelResult r = writeMarker(out, anchors + 1, record.iLoopStartFrame, kLoopBegin, sizeof(kLoopBegin) - 1);
                r < 0)
                return r;
            if (ZelResult r = writeMarker(out, anchors + 2, record.iLoopEndFrame, kLoopEnd, sizeof(kLoopEnd) - 1);
                r < 0)
                return r;
        }
    }
    if (loop) {
        if (ZelResult r = Piece()
                              .u32(kIdInst)
                              .u32(20)
                              .u8(60)  // base note: middle C
                              .u8(0)   // detune
                              .u8(0)   // low note
                              .u8(127)
                              .u8(0)  // low velocity
                              .u8(127)
                              .u16(0)  // gain
                              .u16(1)  // sustain loop: forward
                              .u16(anchors + 1)
                              .u16(anchors + 2)
                              .u16(0)  // release loop: none
                              .u16(0)
                              .u16(0)
                              .writeTo(out);
            r < 0)
            return r;
    }
    if (ZelResult r = Piece().u32(kIdSsnd).u32(dataSize + 8).u32(0).u32(0).writeTo(out); r < 0) return r;

    exportio::CopyPlan plan;
    plan.size = dataSize;
    plan.compressed = compressed;
    // The file holds signed, big-endian samples; the host gives them unsigned and little-endian.
    plan.conversion =
        compressed ? exportio::Conversion::None : exportio::bigEndianConversion(record.iBitsPerSample, true);
    plan.silence = 0;  // zero bytes are silence in signed samples of any size
    return exportio::copySamples(chain.get(), out, plan, memory);
}

}  // namespace zel::aiff
