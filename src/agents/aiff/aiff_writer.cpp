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
#include "agents/aiff/aiff_instrument.h"
#include "agents/aiff/aiff_tags.h"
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
constexpr char kReleaseBegin[] = "beg release";
constexpr char kReleaseEnd[] = "end release";

/// A pstring's bytes: count, text, and a zero pad when the count is even.
uint32_t pstringBytes(uint32_t length) { return 1 + length + (length % 2 == 0 ? 1 : 0); }

/// One anchor as a marker: its position and its label, empty when it has none; a region's
/// end, when it is one.
struct Marker {
    int32_t position = 0;
    exportio::Label label;
    bool region = false;
    int32_t end = 0;
};

[[nodiscard]] ZelResult readMarker(IZelDictionary* list, uint32_t index, HandleMemory& memory, Marker& m) {
    IZelDictionary* anchor = nullptr;
    if (ZelResult r = exportio::anchorAt(list, index, anchor); r < 0) return r;
    if (ZelResult r = anchor->Get(kZelTypeInt32, &m.position, 4, "Anchor_FrameStart"); r < 0) return r;
    if (ZelResult r = exportio::readLabel(anchor, memory, m.label); r < 0) return r;
    return regionOf(anchor, m.position, m.region, m.end);
}

[[nodiscard]] ZelResult writeMarker(IZelStream* out, uint32_t id, int32_t position, const char* text, uint32_t length) {
    if (ZelResult r = Piece().u16(id).u32(static_cast<uint32_t>(position)).u8(length).writeTo(out); r < 0) return r;
    // The text buffers are zero after the text, which gives the pad byte.
    return writeAll(out, text, pstringBytes(length) - 1);
}

uint64_t markerBytes(uint32_t nameLength) { return kMarkerFieldBytes + pstringBytes(nameLength); }

/// The form type, FVER and COMM; the compression's name follows the fixed fields in AIFF-C.
constexpr uint32_t kAiffHeaderBytes = kFormTypeBytes + kChunkHeaderBytes + kCommBytes;
constexpr uint32_t kAifcHeaderBytes =
    kFormTypeBytes + kChunkHeaderBytes + kVersionBodyBytes + kChunkHeaderBytes + kCommTypeBytes;
static_assert(kAiffHeaderBytes == 30 && kAifcHeaderBytes == 46);

/// What the chunks say, worked out before the first byte is written.
struct Layout {
    bool compressed = false;
    char compressionName[exportio::kLabelCapacity] = {};
    uint32_t nameLength = 0;
    uint32_t compressionCode = 0;
    uint32_t dataSize = 0;
    uint32_t anchors = 0;
    uint32_t regions = 0;  ///< anchors with an end marker of their own
    bool loop = false;
    bool release = false;  ///< a release loop, the first loop after the record's
    bool instrumentChunk = false;
    uint32_t markerCount = 0;
    uint64_t markerBytes = 0;  ///< the marker records, without the count
    uint32_t tagBytes = 0;     ///< the text and ID3 chunks, headers included
    uint32_t formSize = 0;
    instrument::Instrument instrument;
};

/// The compression's name and code. The name is cut to what a pstring holds, the same way for
/// the size and the bytes. A compressor that gives no name or no code could only produce a file
/// that names no compression, so it is refused.
[[nodiscard]] ZelResult planCompression(const SoundFormat& record, IZelSoundServices* services, Layout& layout) {
    layout.compressed = !zelIsNull(record.iCompressionType);
    if (!layout.compressed) return kResultOk;
    char* name = layout.compressionName;
    constexpr uint32_t kNameBuffer = sizeof(Layout::compressionName);
    constexpr int32_t kNoCode = std::numeric_limits<int32_t>::min();
    int32_t code = kNoCode;
    if (ZelResult r = services->GetCompressorInfo(&record.iCompressionType, &kClsAiff, kNameBuffer, name, &code); r < 0)
        return r;
    name[kNameBuffer - 1] = '\0';
    layout.nameLength = static_cast<uint32_t>(std::strlen(name));
    std::memset(name + layout.nameLength, 0, kNameBuffer - layout.nameLength);
    if (code == kNoCode || code == 0 || layout.nameLength == 0) return kResultFormatNotSupported;
    layout.compressionCode = static_cast<uint32_t>(code);
    return kResultOk;
}

/// The markers' bytes. Every anchor is read in full here, so a missing position fails the write
/// before anything has been written.
[[nodiscard]] ZelResult planMarkers(IZelDictionary* anchorList, HandleMemory& memory, Layout& layout) {
    if (anchorList) {
        if (ZelResult r = anchorList->Count(&layout.anchors); r < 0) return r;
    }
    if (layout.anchors > kMaxMarkers) return kResultInvalidArgument;
    for (uint32_t i = 0; i < layout.anchors; ++i) {
        Marker m;
        if (ZelResult r = readMarker(anchorList, i, memory, m); r < 0) return r;
        layout.markerBytes += markerBytes(m.label.length);
        if (!m.region) continue;
        exportio::Label name;
        regionEndName(m.label, name);
        layout.markerBytes += markerBytes(name.length);
        ++layout.regions;
    }
    layout.markerCount = layout.anchors + layout.regions + (layout.loop ? 2 : 0) + (layout.release ? 2 : 0);
    if (layout.markerCount > kMaxMarkers) return kResultInvalidArgument;
    if (layout.loop) layout.markerBytes += uint64_t{2} * markerBytes(sizeof(kLoopBegin) - 1);
    if (layout.release) layout.markerBytes += uint64_t{2} * markerBytes(sizeof(kReleaseBegin) - 1);
    return kResultOk;
}

/// The form size, or kResultFormatNotSupported when the file would pass 4 GiB.
[[nodiscard]] ZelResult planFormSize(Layout& layout) {
    const uint64_t header = layout.compressed ? kAifcHeaderBytes + pstringBytes(layout.nameLength) : kAiffHeaderBytes;
    const uint64_t markChunk = layout.markerBytes != 0 ? kChunkHeaderBytes + kMarkerCountBytes + layout.markerBytes : 0;
    const uint64_t formSize = header + kChunkHeaderBytes + kSoundHeaderBytes + uint64_t{layout.dataSize} +
                              (layout.instrumentChunk ? kChunkHeaderBytes + kInstBodyBytes : 0) + markChunk +
                              layout.tagBytes;
    if (formSize > std::numeric_limits<uint32_t>::max()) return kResultFormatNotSupported;
    layout.formSize = static_cast<uint32_t>(formSize);
    return kResultOk;
}

[[nodiscard]] ZelResult writeFormHeader(IZelStream* out, const Layout& layout) {
    return Piece().u32(kIdForm).u32(layout.formSize).u32(layout.compressed ? kIdAifc : kIdAiff).writeTo(out);
}

[[nodiscard]] ZelResult writeVersion(IZelStream* out) {
    return Piece().u32(kIdFver).u32(kVersionBodyBytes).u32(kAifcVersion).writeTo(out);
}

[[nodiscard]] ZelResult writeCommon(IZelStream* out, const SoundFormat& record, const Layout& layout) {
    uint8_t rate[kExtendedBytes];
    int32ToExtended(record.iFrameRate, rate);
    Piece comm;
    comm.u32(kIdComm)
        .u32(layout.compressed ? kCommTypeBytes + pstringBytes(layout.nameLength) : kCommBytes)
        .u16(static_cast<uint32_t>(record.iNumChannels))
        .u32(static_cast<uint32_t>(record.iNumFrames))
        .u16(static_cast<uint32_t>(record.iBitsPerSample))
        .raw(rate, sizeof(rate));
    if (layout.compressed) comm.u32(layout.compressionCode).u8(layout.nameLength);
    if (ZelResult r = comm.writeTo(out); r < 0) return r;
    if (!layout.compressed) return kResultOk;
    return writeAll(out, layout.compressionName, pstringBytes(layout.nameLength) - 1);
}

/// The end markers of the regions, numbered on from the anchors, in their order.
[[nodiscard]] ZelResult writeRegionEnds(IZelStream* out, IZelDictionary* anchorList, HandleMemory& memory,
                                        const Layout& layout) {
    uint32_t id = layout.anchors + 1;
    for (uint32_t i = 0; i < layout.anchors; ++i) {
        Marker m;
        if (ZelResult r = readMarker(anchorList, i, memory, m); r < 0) return r;
        if (!m.region) continue;
        exportio::Label name;
        regionEndName(m.label, name);
        if (ZelResult r = writeMarker(out, id++, m.end, name.text, name.length); r < 0) return r;
    }
    return kResultOk;
}

/// MARK: the anchors numbered from 1, the ends of the regions, then the loops' markers.
[[nodiscard]] ZelResult writeMarkers(IZelStream* out, const SoundFormat& record, IZelDictionary* anchorList,
                                     HandleMemory& memory, const Layout& layout) {
    if (ZelResult r = Piece()
                          .u32(kIdMark)
                          .u32(static_cast<uint32_t>(layout.markerBytes + kMarkerCountBytes))
                          .u16(layout.markerCount)
                          .writeTo(out);
        r < 0)
        return r;
    for (uint32_t i = 0; i < layout.anchors; ++i) {
        Marker m;
        if (ZelResult r = readMarker(anchorList, i, memory, m); r < 0) return r;
        if (ZelResult r = writeMarker(out, i + 1, m.position, m.label.text, m.label.length); r < 0) return r;
    }
    if (layout.regions > 0) {
        if (ZelResult r = writeRegionEnds(out, anchorList, memory, layout); r < 0) return r;
    }
    // The fixed names come with their own terminator, which is the pad byte.
    const uint32_t loopMarker = layout.anchors + layout.regions + 1;
    if (layout.loop) {
        if (ZelResult r = writeMarker(out, loopMarker, record.iLoopStartFrame, kLoopBegin, sizeof(kLoopBegin) - 1);
            r < 0)
            return r;
        if (ZelResult r = writeMarker(out, loopMarker + 1, record.iLoopEndFrame, kLoopEnd, sizeof(kLoopEnd) - 1); r < 0)
            return r;
    }
    if (!layout.release) return kResultOk;
    const instrument::Loop& release = layout.instrument.loops[0];
    const uint32_t releaseMarker = loopMarker + (layout.loop ? 2 : 0);
    if (ZelResult r = writeMarker(out, releaseMarker, release.start, kReleaseBegin, sizeof(kReleaseBegin) - 1); r < 0)
        return r;
    const int32_t releaseEnd =
        static_cast<int32_t>(static_cast<uint32_t>(release.start) + static_cast<uint32_t>(release.count));
    return writeMarker(out, releaseMarker + 1, releaseEnd, kReleaseEnd, sizeof(kReleaseEnd) - 1);
}

/// INST: without instrument data middle C, every note and velocity, and a forward sustain
/// loop between the two loop markers.
[[nodiscard]] ZelResult writeInstrument(IZelStream* out, const Layout& layout) {
    const uint32_t loopMarker = layout.anchors + layout.regions + 1;
    return writeInstChunk(out, layout.instrument, layout.loop, loopMarker, loopMarker + (layout.loop ? 2 : 0));
}

/// SSND and the samples.
[[nodiscard]] ZelResult writeSoundData(IZelStream* out, IZelStream* chain, const SoundFormat& record,
                                       HandleMemory& memory, const Layout& layout) {
    if (ZelResult r = Piece().u32(kIdSsnd).u32(layout.dataSize + kSoundHeaderBytes).u32(0).u32(0).writeTo(out); r < 0)
        return r;
    exportio::CopyPlan plan;
    plan.size = layout.dataSize;
    plan.compressed = layout.compressed;
    // The file holds signed, big-endian samples; the host gives them unsigned and little-endian.
    plan.conversion =
        layout.compressed ? exportio::Conversion::None : exportio::bigEndianConversion(record.iBitsPerSample, true);
    plan.silence = 0;  // zero bytes are silence in signed samples of any size
    return exportio::copySamples(chain, out, plan, memory);
}

}  // namespace

ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary* anchorList, IZelStream* output) {
    exportio::ExportStart start;
    if (ZelResult r = exportio::startExport(self, callback, soundStream, formatDict, output, kClsAiff, start); r < 0)
        return r;
    const SoundFormat& record = start.record;

    Layout layout;
    if (ZelResult r = planCompression(record, start.services.get(), layout); r < 0) return r;
    // A sound without a rate, with more channels or bits than the signed 16-bit fields hold, or
    // linear samples wider than 32 bits, has no AIFF form: the reader refuses such a file, so the
    // writer does not make one.
    if (record.iSize < 0 || record.iFrameRate <= 0 ||
        !exportio::headerHolds(record, 32767, layout.compressed ? 32767 : 32))
        return kResultFormatNotSupported;
    layout.dataSize = static_cast<uint32_t>(record.iSize);
    layout.loop = hasLoop(record);
    if (ZelResult r = instrument::read(formatDict, layout.instrument); r < 0) return r;
    layout.release = layout.instrument.loopCount > 0;
    layout.instrumentChunk = writesInstrument(layout.instrument, layout.loop);
    HandleMemory memory(callback);
    if (ZelResult r = planMarkers(anchorList, memory, layout); r < 0) return r;
    AiffTags tags;
    if (ZelResult r = planTags(formatDict, memory, tags); r < 0) return r;
    layout.tagBytes = tags.bytes;
    if (ZelResult r = planFormSize(layout); r < 0) return r;

    IZelStream* out = start.output.get();
    if (ZelResult r = writeFormHeader(out, layout); r < 0) return r;
    if (layout.compressed) {
        if (ZelResult r = writeVersion(out); r < 0) return r;
    }
    if (ZelResult r = writeCommon(out, record, layout); r < 0) return r;
    if (layout.markerBytes != 0) {
        if (ZelResult r = writeMarkers(out, record, anchorList, memory, layout); r < 0) return r;
    }
    if (layout.instrumentChunk) {
        if (ZelResult r = writeInstrument(out, layout); r < 0) return r;
    }
    if (ZelResult r = writeTags(out, tags); r < 0) return r;
    return writeSoundData(out, start.chain.get(), record, memory, layout);
}

}  // namespace zel::aiff
