// Reading AIFF and AIFF-C files: the chunk walk, the common chunk with its 80-bit rate and
// compression type, the sound data, markers and the sustain loop of the instrument chunk.
#include <cstring>
#include <limits>

#include "agents/aiff/aiff_format.h"
#include "agents/aiff/aiff_instrument.h"
#include "agents/aiff/aiff_parse.h"
#include "agents/aiff/aiff_tags.h"
#include "agents/chunks.h"
#include "agents/id3.h"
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

/// The AIFF-C types of linear samples, read by a decompressor as plain data.
bool isLinearType(uint32_t type) { return type == fourcc("NONE") || type == fourcc("twos") || type == fourcc("sowt"); }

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

[[nodiscard]] ZelResult readForm(AiffParse& p, Chunk& c) {
    // The form type is not looked at: any form holding the chunks reads alike.
    p.formSize = c.size;
    c.skip = 4;
    return kResultOk;
}

[[nodiscard]] ZelResult readCommonChunk(AiffParse& p, Chunk& c) {
    if (ZelResult r = readCommon(p.stream, c.size, p.comm); r < 0) return r;
    p.commSeen = true;
    return kResultOk;
}

[[nodiscard]] ZelResult readSoundData(AiffParse& p, Chunk& c) {
    if (c.size < kSsndHeader) return kResultBadSoundFile;
    // The offset field says how far into the sample data the first frame begins (writers that
    // align their frames to blocks put padding there); the block size says nothing the data
    // needs. A file cut before the fields holds no data whatever they say. A chunk that claims
    // more than the file holds is taken for what is there, so a cut-off recording still imports
    // as far as it goes.
    uint32_t offset = 0;
    if (uint64_t{c.body} + 4 <= p.end) {
        uint8_t field[4];
        if (ZelResult r = readExact(p.stream, field, sizeof(field)); r < 0) return r;
        offset = loadBE32(field);
    }
    if (offset > c.size - kSsndHeader) return kResultBadSoundFile;
    const uint64_t start = static_cast<uint64_t>(c.body) + kSsndHeader + offset;
    const uint64_t available = p.end > start ? p.end - start : 0;
    uint64_t bytes = c.size - kSsndHeader - offset;
    if (bytes > available) bytes = available;
    if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        bytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (start > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return kResultBadSoundFile;
    p.dataStart = static_cast<uint32_t>(start);
    p.dataSize = static_cast<uint32_t>(bytes);
    p.ssndSeen = true;
    return kResultOk;
}

[[nodiscard]] ZelResult readMarkerChunk(AiffParse& p, Chunk&) {
    // A later marker chunk replaces an earlier one.
    return p.self->ReadMarkers(p.stream, p.markers.put());
}

/// The whole chunk is kept for after the walk; its sustain loop's markers are taken now. A chunk
/// cut before its sustain loop's fields (the file ends there) has no loop.
[[nodiscard]] ZelResult readInstrumentChunk(AiffParse& p, Chunk& c) {
    if (ZelResult r = readInstChunk(p.stream, c.size, c.body, p.end, p.inst); r < 0) return r;
    p.inst.sustainLoop(p.loopBegin, p.loopEnd);
    return kResultOk;
}

struct ChunkEntry {
    uint32_t id;
    ChunkReader read;
};

/// The chunks the reader reads; every other chunk is stepped over.
constexpr ChunkEntry kChunkReaders[] = {
    {kIdForm, readForm},
    {kIdComm, readCommonChunk},
    {kIdSsnd, readSoundData},
    {kIdMark, readMarkerChunk},
    {kIdInst, readInstrumentChunk},
    {fourcc("NAME"), readTextChunk},
    {fourcc("AUTH"), readTextChunk},
    {fourcc("(c) "), readTextChunk},
    {fourcc("ANNO"), readTextChunk},
    {fourcc("COMT"), readComments},
    {fourcc("ID3 "), readId3},
};

[[nodiscard]] ZelResult readChunkBody(AiffParse& p, Chunk& c) {
    for (const ChunkEntry& e : kChunkReaders) {
        if (e.id == c.id) return e.read(p, c);
    }
    return kResultOk;
}

[[nodiscard]] ZelResult walkChunks(AiffParse& p) {
    uint32_t chunkStart = 0;
    bool more = p.end >= chunks::kHeaderBytes;
    while (more) {
        Chunk c;
        c.start = chunkStart;
        if (ZelResult r = chunks::readHeader(p.stream, bytes::Order::Big, chunkStart, c.id, c.size, c.body); r < 0)
            return r;
        c.skip = c.size;
        if (ZelResult r = readChunkBody(p, c); r < 0) return r;
        more = chunks::nextChunk(c.start, c.body, c.skip, p.formSize, p.end, chunkStart);
    }
    return kResultOk;
}

/// The figures of the data the walk found.
struct Layout {
    bool linear = false;
    double exactSampleBytes = 0;
    int32_t bytesPerSample = 0;
    int32_t bytesPerFrame = 0;
    int64_t frames = 0;
    /// The frames a loop may reach, in sample frames; -1 where only the decompressor knows.
    int64_t loopBound = -1;
};

[[nodiscard]] ZelResult layoutOf(const AiffParse& p, Layout& l) {
    const Common& comm = p.comm;
    if (!p.commSeen || !p.ssndSeen) return kResultBadSoundFile;
    // Everything below divides by the rate, the channel count or the sample size, and a rate
    // must fit the record.
    if (comm.channels <= 0 || comm.sampleSize <= 0) return kResultBadSoundFile;
    if (!(comm.rate >= 1.0 && comm.rate < 2147483648.0)) return kResultBadSoundFile;

    const int32_t bits = comm.sampleSize;
    const int32_t channels = comm.channels;
    l.linear = comm.compression == 0;
    // Linear samples wider than 32 bits have no sample stream that carries them: such a file
    // would come out as garbled data, so it is refused as the malformed file it is. The
    // AIFF-C types of linear data are held to the same bound; float types have their own.
    if (bits > 32 && (l.linear || isLinearType(comm.compression))) return kResultBadSoundFile;
    // Linear samples sit in whole bytes, the container their size needs (a 12-bit point takes
    // two), so every byte figure follows the data. Compressed data keeps the stated size's
    // truncated figures, which its decompressor rewrites.
    // IMA 4:1 samples are 4 bits whatever the common chunk says (some writers state the decoded
    // samples' 16 bits there), so its figures are those of the compressed form either way.
    l.exactSampleBytes = (comm.compression == kIma4 ? kIma4SampleBits : bits) * 0.125;
    l.bytesPerSample = l.linear ? (bits + 7) / 8 : static_cast<int32_t>(l.exactSampleBytes);
    l.bytesPerFrame = l.linear ? channels * l.bytesPerSample : static_cast<int32_t>(channels * l.exactSampleBytes);
    l.frames = comm.frames;
    if (l.linear) {
        // Frames count what the data holds, so a common chunk that promises more than the
        // sound data has cannot send a reader past it.
        if (l.frames > int64_t{p.dataSize} / l.bytesPerFrame) l.frames = int64_t{p.dataSize} / l.bytesPerFrame;
        l.loopBound = l.frames;
    } else if (comm.compression == kIma4) {
        // IMA 4:1 frames are packets of 34 bytes per channel: as many as the data holds whole.
        const int64_t packetBytes = kIma4PacketBytes * int64_t{channels};
        if (l.frames > p.dataSize / packetBytes) l.frames = p.dataSize / packetBytes;
        l.loopBound = l.frames * kIma4PacketFrames;
    }
    return kResultOk;
}

void fillRecord(const AiffParse& p, const Layout& l) {
    SoundFormat* record = p.record;
    record->iBitsPerSample = p.comm.sampleSize;
    record->iNumChannels = p.comm.channels;
    record->iBytesPerFrame = l.bytesPerFrame;
    record->iNumFrames = saturate(l.frames);
    record->iFrameRate = static_cast<int32_t>(p.comm.rate);
    record->iPlaybackStart = 0;
    record->iPlaybackStartFrame = 0;
    // Loop positions in bytes use the exact frame size of compressed data, as the WAVE
    // reader's do: with the truncated one, a loop in 4-bit mono data (half a byte per frame)
    // would be at byte 0.
    const double exactFrameBytes = l.linear ? l.bytesPerFrame : p.comm.channels * l.exactSampleBytes;
    record->iLoopStart = chunks::truncSaturated(record->iLoopStartFrame * exactFrameBytes);
    record->iLoopEnd = chunks::truncSaturated(record->iLoopEndFrame * exactFrameBytes);
    record->iPlaybackEndFrame = record->iNumFrames;
    record->iPlaybackEnd = saturate(int64_t{record->iNumFrames} * l.bytesPerFrame);
    record->iByteRate = saturate(int64_t{l.bytesPerFrame} * record->iFrameRate);
    record->iCompressionType = kNullId;
    record->iBytesPerSample = l.bytesPerSample;
    record->SampleType = kClsAiff;
    std::memset(record->uPlatformData, 0, sizeof(record->uPlatformData));
    record->iBytesPerBlock = 0;
    record->iOffset = static_cast<int32_t>(p.dataStart);
    record->iSize = static_cast<int32_t>(p.dataSize);
}

[[nodiscard]] ZelResult describe(AiffParse& p, IZelReceptorAnchor* anchorReceptor) {
    Layout l;
    if (ZelResult r = layoutOf(p, l); r < 0) return r;
    instrument::Instrument instrument;
    bool release = false;
    if (ZelResult r = findReleaseLoop(p.markers.get(), p.inst, l.loopBound, instrument, release); r < 0) return r;
    if (ZelResult r = applySustainLoop(p.markers.get(), p.loopBegin, p.loopEnd, l.loopBound, p.record); r < 0) return r;
    if (release) {
        if (ZelResult r = removeReleaseMarkers(p.markers.get(), p.inst); r < 0) return r;
    }
    if (ZelResult r = pairRegions(p.markers.get()); r < 0) return r;
    p.inst.fields(instrument);
    // A play mode without a loop that plays says nothing.
    if (p.record->iLoopStartFrame == 0 && p.record->iLoopEndFrame == 0) instrument.loopMode = instrument::Field{};
    if (ZelResult r = instrument::send(p.callback, anchorReceptor, instrument); r < 0) return r;
    if (p.markers && anchorReceptor) {
        if (ZelResult r = p.self->SendAnchors(anchorReceptor, p.markers.get()); r < 0) return r;
    }
    if (ZelResult r = id3::readKept(*p.found); r < 0) return r;
    if (ZelResult r = p.found->send(anchorReceptor); r < 0) return r;
    fillRecord(p, l);
    if (p.comm.compression == 0) return kResultOk;
    // Every other type, "NONE" and "sowt" included, is read only by a decompressor that
    // accepts it.
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(p.callback, services); r < 0) return r;
    return services->FindDecompressor(nullptr, static_cast<int32_t>(p.comm.compression), p.record,
                                      &p.record->iCompressionType);
}

}  // namespace

ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record) {
    if (!self || !callback || !stream || !record) return kResultInvalidArgument;
    ZelRef<IZelStream> held = ZelRef<IZelStream>::retain(stream);
    tags::Found found(callback);
    AiffParse p;
    p.found = &found;
    p.self = self;
    p.callback = callback;
    p.stream = stream;
    p.record = record;
    if (ZelResult r = stream->GetEnd(&p.end); r < 0) return r;
    if (ZelResult r = walkChunks(p); r < 0) return r;
    return describe(p, anchorReceptor);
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
