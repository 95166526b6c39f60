// Reading AIFF and AIFF-C files: the chunk walk, the common chunk with its 80-bit rate and
// compression type, the sound data, markers and the sustain loop of the instrument chunk.
#include <cstring>
#include <limits>

#include "agents/aiff/aiff_format.h"
#include "agents/aiff/aiff_instrument.h"
#include "agents/chunks.h"
#include "services/sound_services.h"

namespace zel::aiff {
namespace {

using bytes::loadBE16;
using bytes::loadBE32;
using chunks::decimalKey;
using chunks::kKeyCapacity;
using chunks::readExact;

constexpr uint32_t kSsndHeader = kSoundHeaderBytes;
constexpr uint32_t kMarkerFixed = kMarkerFieldBytes + 1;  // and the name's count byte
constexpr uint32_t kNameCapacity = 256;
constexpr int16_t kNoMarker = -1;

/// The AIFF-C types of linear samples, read by a decompressor as plain data.
bool isLinearType(uint32_t type) { return type == fourcc("NONE") || type == fourcc("twos") || type == fourcc("sowt"); }

struct Common {
    int16_t channels = 0;
    uint32_t frames = 0;
    int16_t sampleSize = 0;
    double rate = 0;
    uint32_t compression = 0;
};

[[nodiscard]] ZelResult readCommon(IZelStream* stream, uint32_t size, Common& c) {
    // A shorter chunk would take its fields from whatever follows it.
    if (size < kCommBytes) return kResultBadSoundFile;
    uint8_t b[kCommTypeBytes];
    // The type is read only when the chunk holds all four of its bytes: a chunk of 19 to 21
    // bytes would take the rest of it from the next chunk.
    const bool typed = size >= kCommTypeBytes;
    if (ZelResult r = readExact(stream, b, typed ? kCommTypeBytes : kCommBytes); r < 0) return r;
    c.channels = static_cast<int16_t>(loadBE16(b));
    c.frames = loadBE32(b + 2);
    c.sampleSize = static_cast<int16_t>(loadBE16(b + 6));
    c.rate = extendedToDouble(b + 8);
    // A common chunk of the plain AIFF size holds no compression type, also in an AIFF-C form.
    c.compression = typed ? loadBE32(b + kCommBytes) : 0;
    return kResultOk;
}

/// The marker under `id`'s key, borrowed, or null when there is none.
[[nodiscard]] ZelResult findMarker(IZelDictionary* markers, int16_t id, IZelDictionary*& marker) {
    marker = nullptr;
    char key[kKeyCapacity];
    decimalKey(key, id);
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
    ZelResult r = markers->Get(kZelTypeDictionary, &marker, sizeof(marker), key);
    if (r == kResultKeyNotFound) {
        marker = nullptr;
        return kResultOk;
    }
    return r;
}

/// The sustain loop becomes the record's loop, and its markers stop being anchors. Both
/// markers are looked up before either is removed, since a loop may begin and end at one
/// marker. A loop that names a marker the file does not have, or that does not lie inside the
/// sound's `frames` (-1: not known here), is dropped: the sound still imports, with every
/// marker as an anchor.
[[nodiscard]] ZelResult applySustainLoop(IZelDictionary* markers, int16_t begin, int16_t end, int64_t frames,
                                         SoundFormat* record) {
    if (!markers || begin == kNoMarker || end == kNoMarker) return kResultOk;
    IZelDictionary* first = nullptr;
    IZelDictionary* last = nullptr;
    if (ZelResult r = findMarker(markers, begin, first); r < 0) return r;
    if (ZelResult r = findMarker(markers, end, last); r < 0) return r;
    if (!first || !last) return kResultOk;
    int32_t start = 0, stop = 0;
    if (ZelResult r = first->Get(kZelTypeInt32, &start, 4, "Anchor_FrameStart"); r < 0) return r;
    if (ZelResult r = last->Get(kZelTypeInt32, &stop, 4, "Anchor_FrameStart"); r < 0) return r;
    if (!loopInsideSound(start, stop, frames)) return kResultOk;
    record->iLoopStartFrame = start;
    record->iLoopEndFrame = stop;
    char key[kKeyCapacity];
    decimalKey(key, begin);
    if (ZelResult r = markers->Remove(key); r < 0 && r != kResultKeyNotFound) return r;
    decimalKey(key, end);
    if (ZelResult r = markers->Remove(key); r < 0 && r != kResultKeyNotFound) return r;
    return kResultOk;
}

using chunks::saturate;

}  // namespace

ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record) {
    if (!self || !callback || !stream || !record) return kResultInvalidArgument;
    ZelRef<IZelStream> held = ZelRef<IZelStream>::retain(stream);

    uint32_t end = 0;
    if (ZelResult r = stream->GetEnd(&end); r < 0) return r;

    ZelRef<IZelDictionary> markers;
    Common comm;
    bool commSeen = false, ssndSeen = false;
    uint32_t dataStart = 0, dataSize = 0;
    int16_t loopBegin = kNoMarker, loopEnd = kNoMarker;
    InstChunk inst;
    uint32_t formSize = 0;
    uint32_t chunkStart = 0;
    bool more = end >= chunks::kHeaderBytes;
    while (more) {
        uint32_t id = 0, size = 0, body = 0;
        if (ZelResult r = chunks::readHeader(stream, bytes::Order::Big, chunkStart, id, size, body); r < 0) return r;
        uint32_t skip = size;

        switch (id) {
            case kIdForm:
                // The form type is not looked at: any form holding the chunks reads alike.
                formSize = size;
                skip = 4;
                break;
            case kIdComm:
                if (ZelResult r = readCommon(stream, size, comm); r < 0) return r;
                commSeen = true;
                break;
            case kIdSsnd: {
                if (size < kSsndHeader) return kResultBadSoundFile;
                // The offset field says how far into the sample data the first frame begins
                // (writers that align their frames to blocks put padding there); the block
                // size says nothing the data needs. A file cut before the fields holds no data
                // whatever they say. A chunk that claims more than the file holds is taken for
                // what is there, so a cut-off recording still imports as far as it goes.
                uint32_t offset = 0;
                if (uint64_t{body} + 4 <= end) {
                    uint8_t field[4];
                    if (ZelResult r = readExact(stream, field, sizeof(field)); r < 0) return r;
                    offset = loadBE32(field);
                }
                if (offset > size - kSsndHeader) return kResultBadSoundFile;
                const uint64_t start = static_cast<uint64_t>(body) + kSsndHeader + offset;
                const uint64_t available = end > start ? end - start : 0;
                uint64_t bytes = size - kSsndHeader - offset;
                if (bytes > available) bytes = available;
                if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
                    bytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
                if (start > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return kResultBadSoundFile;
                dataStart = static_cast<uint32_t>(start);
                dataSize = static_cast<uint32_t>(bytes);
                ssndSeen = true;
                break;
            }
            case kIdMark:
                // A later marker chunk replaces an earlier one.
                if (ZelResult r = self->ReadMarkers(stream, markers.put()); r < 0) return r;
                break;
            case kIdInst:
                if (ZelResult r = readInstChunk(stream, size, body, end, inst); r < 0) return r;
                inst.sustainLoop(loopBegin, loopEnd);
                break;
            default:
                break;
        }
        more = chunks::nextChunk(chunkStart, body, skip, formSize, end, chunkStart);
    }

    if (!commSeen || !ssndSeen) return kResultBadSoundFile;
    // Everything below divides by the rate, the channel count or the sample size, and a rate
    // must fit the record.
    if (comm.channels <= 0 || comm.sampleSize <= 0) return kResultBadSoundFile;
    if (!(comm.rate >= 1.0 && comm.rate < 2147483648.0)) return kResultBadSoundFile;

    const int32_t bits = comm.sampleSize;
    const int32_t channels = comm.channels;
    const bool linear = comm.compression == 0;
    // Linear samples wider than 32 bits have no sample stream that carries them: such a file
    // would come out as garbled data, so it is refused as the malformed file it is. The
    // AIFF-C types of linear data are held to the same bound; float types have their own.
    if (bits > 32 && (linear || isLinearType(comm.compression))) return kResultBadSoundFile;
    // Linear samples sit in whole bytes, the container their size needs (a 12-bit point takes
    // two), so every byte figure follows the data. Compressed data keeps the stated size's
    // truncated figures, which its decompressor rewrites.
    // IMA 4:1 samples are 4 bits whatever the common chunk says (some writers state the decoded
    // samples' 16 bits there), so its figures are those of the compressed form either way.
    const double exactSampleBytes = (comm.compression == kIma4 ? kIma4SampleBits : bits) * 0.125;
    const int32_t bytesPerSample = linear ? (bits + 7) / 8 : static_cast<int32_t>(exactSampleBytes);
    const int32_t bytesPerFrame =
        linear ? channels * bytesPerSample : static_cast<int32_t>(channels * exactSampleBytes);
    int64_t frames = comm.frames;
    // The frames a loop may reach, in sample frames; -1 where only the decompressor knows.
    int64_t loopBound = -1;
    if (linear) {
        // Frames count what the data holds, so a common chunk that promises more than the
        // sound data has cannot send a reader past it.
        if (frames > int64_t{dataSize} / bytesPerFrame) frames = int64_t{dataSize} / bytesPerFrame;
        loopBound = frames;
    } else if (comm.compression == kIma4) {
        // IMA 4:1 frames are packets of 34 bytes per channel: as many as the data holds whole.
        const int64_t packetBytes = kIma4PacketBytes * int64_t{channels};
        if (frames > dataSize / packetBytes) frames = dataSize / packetBytes;
        loopBound = frames * kIma4PacketFrames;
    }

    instrument::Instrument instrument;
    bool release = false;
    if (ZelResult r = findReleaseLoop(markers.get(), inst, loopBound, instrument, release); r < 0) return r;
    if (ZelResult r = applySustainLoop(markers.get(), loopBegin, loopEnd, loopBound, record); r < 0) return r;
    if (release) {
        if (ZelResult r = removeReleaseMarkers(markers.get(), inst); r < 0) return r;
    }
    if (ZelResult r = pairRegions(markers.get()); r < 0) return r;
    inst.fields(instrument);
    if (record->iLoopStartFrame == 0 && record->iLoopEndFrame == 0) instrument.loopMode = instrument::Field{};
    if (ZelResult r = instrument::send(callback, anchorReceptor, instrument); r < 0) return r;
    if (markers && anchorReceptor) {
        if (ZelResult r = self->SendAnchors(anchorReceptor, markers.get()); r < 0) return r;
    }

    record->iBitsPerSample = bits;
    record->iNumChannels = channels;
    record->iBytesPerFrame = bytesPerFrame;
    record->iNumFrames = saturate(frames);
    record->iFrameRate = static_cast<int32_t>(comm.rate);
    record->iPlaybackStart = 0;
    record->iPlaybackStartFrame = 0;
    // Loop positions in bytes use the exact frame size of compressed data, as the WAVE
    // reader's do: with the truncated one, a loop in 4-bit mono data (half a byte per frame)
    // would be at byte 0.
    const double exactFrameBytes = linear ? bytesPerFrame : channels * exactSampleBytes;
    record->iLoopStart = chunks::truncSaturated(record->iLoopStartFrame * exactFrameBytes);
    record->iLoopEnd = chunks::truncSaturated(record->iLoopEndFrame * exactFrameBytes);
    record->iPlaybackEndFrame = record->iNumFrames;
    record->iPlaybackEnd = saturate(int64_t{record->iNumFrames} * bytesPerFrame);
    record->iByteRate = saturate(int64_t{bytesPerFrame} * record->iFrameRate);
    record->iCompressionType = kNullId;
    record->iBytesPerSample = bytesPerSample;
    record->SampleType = kClsAiff;
    std::memset(record->uPlatformData, 0, sizeof(record->uPlatformData));
    record->iBytesPerBlock = 0;
    record->iOffset = static_cast<int32_t>(dataStart);
    record->iSize = static_cast<int32_t>(dataSize);

    if (comm.compression == 0) return kResultOk;
    // Every other type, "NONE" and "sowt" included, is read only by a decompressor that
    // accepts it.
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    return services->FindDecompressor(nullptr, static_cast<int32_t>(comm.compression), record,
                                      &record->iCompressionType);
}

ZelResult readMarkers(IZelStreamReader*, IZelCallback* callback, IZelStream* stream, IZelDictionary** markerDictOut) {
    if (!markerDictOut) return kResultOk;
    *markerDictOut = nullptr;
    if (!callback || !stream) return kResultInvalidArgument;
    ZelRef<IZelStream> held = ZelRef<IZelStream>::retain(stream);
    uint32_t room = 0;
    if (ZelResult r = chunks::chunkBodyBytes(stream, bytes::Order::Big, room); r < 0) return r;

    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    ZelRef<IZelDictionary> markers;
    if (ZelResult r = services->NewDictionary(markers.put()); r < 0) return r;

    // Records are read only as far as the chunk goes, whatever count it states. The count's 16
    // bits hold no more than the anchors a file may give.
    static_assert(kZelMostFileAnchors >= 0xFFFF);
    uint32_t count = 0;
    if (room >= kMarkerCountBytes) {
        uint8_t n[kMarkerCountBytes];
        if (ZelResult r = readExact(stream, n, sizeof(n)); r < 0) return r;
        count = loadBE16(n);
        room -= kMarkerCountBytes;
    }
    for (uint32_t i = 0; i < count && room >= kMarkerFixed; ++i) {
        uint8_t b[kMarkerFixed];
        if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
        room -= kMarkerFixed;
        const int32_t id = static_cast<int16_t>(loadBE16(b));
        const int32_t position = static_cast<int32_t>(loadBE32(b + 2));
        const uint32_t length = b[6];
        if (length > room) break;
        char name[kNameCapacity];
        if (ZelResult r = readExact(stream, name, length); r < 0) return r;
        name[length] = '\0';
        room -= length;
        // Count byte and text take an even number of bytes; a last pad the chunk lacks is not
        // looked for.
        if (length % 2 == 0 && room > 0) {
            uint8_t pad = 0;
            if (ZelResult r = readExact(stream, &pad, 1); r < 0) return r;
            room -= 1;
        }
        // Two markers with one id make one anchor: the later replaces the earlier.
        if (ZelResult r = chunks::addAnchor(markers.get(), id, position, name); r < 0) return r;
    }
    *markerDictOut = markers.detach();
    return kResultOk;
}

}  // namespace zel::aiff
