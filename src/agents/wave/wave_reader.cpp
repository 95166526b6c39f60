// Reading RIFF WAVE files: the chunk walk, the format chunk, cue points, labels and the first
// sampler loop.
#include <cstdio>
#include <cstring>
#include <limits>

#include "agents/chunks.h"
#include "agents/wave/wave_bytes.h"
#include "agents/wave/wave_format.h"
#include "services/sound_services.h"

namespace zel::wave {
namespace {

constexpr uint32_t kChunkHeader = chunks::kHeaderBytes;
constexpr uint32_t kCuePointBytes = 24;
constexpr uint32_t kSamplerHeaderBytes = 36;
constexpr uint32_t kSamplerLoopBytes = 24;

using chunks::chunkBodyBytes;
using chunks::decimalKey;
using chunks::kKeyCapacity;
using chunks::readExact;
using chunks::truncSaturated;

[[nodiscard]] ZelResult readU32(IZelStream* stream, uint32_t& value) {
    return chunks::readU32(stream, bytes::Order::Little, value);
}

struct FormatChunk {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

/// The body of "fmt ". The last format chunk of a file wins, extension included.
[[nodiscard]] ZelResult readFormat(IZelStream* stream, uint32_t size, FormatChunk& fmt, SoundFormat* record) {
    if (size < 16) return kResultBadSoundFile;
    uint8_t b[16];
    if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
    fmt.tag = loadLE16(b);
    fmt.channels = loadLE16(b + 2);
    fmt.rate = loadLE32(b + 4);
    fmt.byteRate = loadLE32(b + 8);
    fmt.blockAlign = loadLE16(b + 12);
    fmt.bits = loadLE16(b + 14);
    std::memset(record->uPlatformData, 0, sizeof(record->uPlatformData));
    if (size == 16) return kResultOk;
    uint8_t n[2];
    if (ZelResult r = readExact(stream, n, sizeof(n)); r < 0) return r;
    // The record keeps at most 248 extension bytes, and never more than the chunk holds; the
    // stored length is the number kept, so whoever reads the record reads only real bytes.
    uint32_t kept = loadLE16(n);
    const uint32_t inChunk = size >= 18 ? size - 18 : 0;
    if (kept > inChunk) kept = inChunk;
    if (kept > kExtensionCapacity) kept = kExtensionCapacity;
    storeLE32(record->uPlatformData, kept);
    if (kept == 0) return kResultOk;
    return readExact(stream, record->uPlatformData + 4, kept);
}

/// The body of "labl": the label goes to the anchor of its cue point. A label whose cue point
/// is unknown (or that comes before any "cue " chunk) names nothing and is skipped.
[[nodiscard]] ZelResult readLabel(IZelStream* stream, uint32_t size, IZelDictionary* markers) {
    if (!markers || size < 4) return kResultOk;
    uint32_t id = 0;
    if (ZelResult r = readU32(stream, id); r < 0) return r;
    char key[kKeyCapacity];
    decimalKey(key, static_cast<int32_t>(id));
    IZelDictionary* anchor = nullptr;  // borrowed from the marker dictionary
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
    ZelResult r = markers->Get(kZelTypeDictionary, &anchor, sizeof(anchor), key);
    if (r == kResultKeyNotFound) return kResultOk;
    if (r < 0) return r;
    if (!anchor) return kResultOk;
    // A longer label keeps its first 255 characters.
    char text[kLabelCapacity];
    uint32_t length = size - 4;
    if (length > kLabelCapacity - 1) length = kLabelCapacity - 1;
    if (ZelResult rr = readExact(stream, text, length); rr < 0) return rr;
    text[length] = '\0';
    return anchor->Put(kZelTypeString, text, 0, "Anchor_Label");
}

}  // namespace

ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record) {
    if (!self || !callback || !stream || !record) return kResultInvalidArgument;
    ZelRef<IZelStream> held = ZelRef<IZelStream>::retain(stream);
    std::memset(record->uPlatformData, 0, sizeof(record->uPlatformData));

    uint32_t end = 0;
    if (ZelResult r = stream->GetEnd(&end); r < 0) return r;

    ZelRef<IZelDictionary> markers;
    ZelRef<IZelDictionary> loops;
    FormatChunk fmt;
    bool formSeen = false, formatSeen = false, dataSeen = false;
    int32_t factCount = 0;
    uint32_t riffSize = 0;
    uint32_t chunkStart = 0;
    bool more = end >= kChunkHeader;
    while (more) {
        uint32_t id = 0, size = 0, body = 0;
        if (ZelResult r = chunks::readHeader(stream, bytes::Order::Little, chunkStart, id, size, body); r < 0) return r;
        uint32_t skip = size;

        switch (id) {
            case kIdRiff: {
                uint32_t form = 0;
                if (ZelResult r = readU32(stream, form); r < 0) return r;
                if (form == kIdWave) formSeen = true;
                riffSize = size;
                skip = 4;
                break;
            }
            case kIdFmt:
                if (ZelResult r = readFormat(stream, size, fmt, record); r < 0) return r;
                formatSeen = true;
                break;
            case kIdData: {
                // A data chunk that claims more than the file holds is taken for what is
                // there, so a cut-off recording still plays as far as it goes.
                uint32_t available = end > body ? end - body : 0;
                uint32_t dataBytes = size < available ? size : available;
                if (dataBytes > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
                    dataBytes = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
                record->iOffset = static_cast<int32_t>(body);
                record->iSize = static_cast<int32_t>(dataBytes);
                dataSeen = true;
                break;
            }
            case kIdFact: {
                uint32_t count = 0;
                if (ZelResult r = readU32(stream, count); r < 0) return r;
                factCount = static_cast<int32_t>(count);
                break;
            }
            case kIdCue:
                if (ZelResult r = self->ReadMarkers(stream, markers.put()); r < 0) return r;
                break;
            case kIdList:
                // The list type is passed over and the sub-chunks walked like chunks of the form.
                skip = 4;
                break;
            case kIdLabl:
                if (ZelResult r = readLabel(stream, size, markers.get()); r < 0) return r;
                break;
            case kIdSmpl:
                if (ZelResult r = self->ReadLoops(stream, loops.put()); r < 0) return r;
                break;
            default:
                break;
        }
        more = chunks::nextChunk(chunkStart, body, skip, riffSize, end, chunkStart);
    }

    if (!formSeen || !formatSeen || !dataSeen) return kResultBadSoundFile;
    // The frame computations below divide by the frame size, and decoders by the block size.
    if (fmt.channels == 0 || fmt.bits == 0 || (fmt.tag != 1 && fmt.blockAlign == 0)) return kResultBadSoundFile;

    if (ZelResult r = self->ApplyLoops(record, markers.get(), loops.get()); r < 0) return r;
    if (markers && anchorReceptor) {
        if (ZelResult r = self->SendAnchors(anchorReceptor, markers.get()); r < 0) return r;
    }

    const double bytesPerFrame = static_cast<double>(fmt.channels) * fmt.bits * 0.125;
    const double bytesPerSample = fmt.bits * 0.125;
    record->iNumChannels = fmt.channels;
    record->iBitsPerSample = fmt.bits;
    record->iNumFrames = truncSaturated(record->iSize / bytesPerFrame);
    if (factCount > 0) record->iNumFrames = factCount;
    record->iPlaybackStart = 0;
    record->iPlaybackStartFrame = 0;
    record->iLoopStart = truncSaturated(record->iLoopStartFrame * bytesPerFrame);
    record->iLoopEnd = truncSaturated(record->iLoopEndFrame * bytesPerFrame);
    record->iPlaybackEnd = record->iSize;
    record->iPlaybackEndFrame = record->iNumFrames;
    record->iFrameRate = static_cast<int32_t>(fmt.rate);
    record->iByteRate = static_cast<int32_t>(fmt.byteRate);
    record->iCompressionType = kNullId;
    record->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
    record->iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
    record->SampleType = kClsWave;
    record->iBytesPerBlock = fmt.blockAlign;

    if (fmt.tag == 1) {
        // Only compressed data counts its frames in "fact"; the end frame above keeps the
        // fact count all the same, as stored files expect.
        record->iNumFrames = truncSaturated(record->iSize / bytesPerFrame);
        return kResultOk;
    }
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    return services->FindDecompressor(nullptr, fmt.tag, record, &record->iCompressionType);
}

ZelResult readMarkers(IZelStreamReader*, IZelCallback* callback, IZelStream* stream, IZelDictionary** markerDictOut) {
    if (!markerDictOut) return kResultOk;
    *markerDictOut = nullptr;
    if (!callback || !stream) return kResultInvalidArgument;
    uint32_t bodyBytes = 0;
    if (ZelResult r = chunkBodyBytes(stream, bytes::Order::Little, bodyBytes); r < 0) return r;

    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    if (ZelResult r = services->NewDictionary(markerDictOut); r < 0) return r;
    IZelDictionary* markers = *markerDictOut;

    uint32_t stored = 0;
    if (ZelResult r = readU32(stream, stored); r < 0) return r;
    // A count the chunk cannot hold is read only as far as the chunk goes.
    const int32_t count = static_cast<int32_t>(stored);
    const uint32_t room = bodyBytes >= 4 ? (bodyBytes - 4) / kCuePointBytes : 0;
    const uint32_t points = count <= 0 ? 0 : static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;

    for (uint32_t i = 0; i < points; ++i) {
        uint8_t b[kCuePointBytes];
        if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
        const int32_t id = loadI32(b);
        const int32_t position = loadI32(b + 4);
        // Two cue points with one identifier make one anchor: the later one replaces the
        // earlier. Labels come later, from their own chunks.
        if (ZelResult r = chunks::addAnchor(markers, id, position, nullptr); r < 0) return r;
    }
    return kResultOk;
}

ZelResult readLoops(IZelStreamReader*, IZelCallback* callback, IZelStream* stream, IZelDictionary** loopDictOut) {
    if (!loopDictOut) return kResultOk;
    *loopDictOut = nullptr;
    if (!callback || !stream) return kResultInvalidArgument;
    uint32_t bodyBytes = 0;
    if (ZelResult r = chunkBodyBytes(stream, bytes::Order::Little, bodyBytes); r < 0) return r;
    // A chunk too short for its header, or for the one loop read, has no loop.
    if (bodyBytes < kSamplerHeaderBytes) return kResultOk;
    uint8_t header[kSamplerHeaderBytes];
    if (ZelResult r = readExact(stream, header, sizeof(header)); r < 0) return r;
    const int32_t loopCount = loadI32(header + 28);
    if (loopCount <= 0 || bodyBytes < kSamplerHeaderBytes + kSamplerLoopBytes) return kResultOk;

    // Only the first loop counts; the others are not read.
    uint8_t b[kSamplerLoopBytes];
    if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
    const int32_t id = loadI32(b);
    const int32_t start = loadI32(b + 8);
    // The length is taken modulo 2^32, so adding the start back gives the file's end frame.
    const int32_t length = static_cast<int32_t>(loadLE32(b + 12) - loadLE32(b + 8));

    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    if (ZelResult r = services->NewDictionary(loopDictOut); r < 0) return r;
    char key[kKeyCapacity];
    decimalKey(key, id);
    IZelDictionary* loop = nullptr;  // borrowed
    if (ZelResult r = (*loopDictOut)->CreateSubDictionary(&loop, key); r < 0) return r;
    if (ZelResult r = loop->Put(kZelTypeInt32, &id, 4, "Anchor_Id"); r < 0) return r;
    if (ZelResult r = loop->Put(kZelTypeInt32, &start, 4, "Anchor_FrameStart"); r < 0) return r;
    return loop->Put(kZelTypeInt32, &length, 4, "Anchor_FrameCount");
}

ZelResult applyLoops(IZelStreamReader*, IZelCallback*, SoundFormat* record, IZelDictionary* markerDict,
                     IZelDictionary* loopDict) {
    if (!loopDict) return kResultOk;
    if (!record) return kResultInvalidArgument;
    int32_t type = 0;
    const char* key = nullptr;
    if (ZelResult r = loopDict->GetEntryAt(0, &type, nullptr, &key); r < 0) return r;
    IZelDictionary* loop = nullptr;  // borrowed
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
    if (ZelResult r = loopDict->Get(kZelTypeDictionary, &loop, sizeof(loop), key); r < 0) return r;
    if (!loop) return kResultInvalidArgument;
    if (ZelResult r = loop->Get(kZelTypeInt32, &record->iLoopStartFrame, 4, "Anchor_FrameStart"); r < 0) return r;
    if (ZelResult r = loop->Get(kZelTypeInt32, &record->iLoopEndFrame, 4, "Anchor_FrameCount"); r < 0) return r;
    record->iLoopEndFrame = static_cast<int32_t>(static_cast<uint32_t>(record->iLoopEndFrame) +
                                                 static_cast<uint32_t>(record->iLoopStartFrame));
    // The loop's cue point is the loop, not a marker of its own.
    if (markerDict) {
        if (ZelResult r = markerDict->Remove(key); r < 0 && r != kResultKeyNotFound) return r;
    }
    return kResultOk;
}

}  // namespace zel::wave
