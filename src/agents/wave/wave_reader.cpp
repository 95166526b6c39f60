// Reading RIFF WAVE files: the chunk walk, the format chunk, cue points, labels and the first
// sampler loop. The same walk reads the form's relatives: RIFX (every number big-endian) and
// RF64/BW64 (sizes past 32 bits kept in a "ds64" chunk), and files whose writer stopped before
// it went back to fix its sizes.
#include <cstdio>
#include <cstring>
#include <limits>

#include "agents/chunks.h"
#include "agents/container_bytes.h"
#include "agents/wave/wave_bytes.h"
#include "agents/wave/wave_format.h"
#include "agents/wave/wave_parse.h"
#include "agents/wave/wave_tags.h"
#include "services/sound_services.h"
#include "zelcore/ima_adpcm.h"

namespace zel::wave {
namespace {

constexpr uint32_t kChunkHeader = kChunkHeaderBytes;

using chunks::chunkBodyBytes;
using chunks::decimalKey;
using chunks::kKeyCapacity;
using chunks::readExact;
using chunks::truncSaturated;

using bytes::Order;

[[nodiscard]] ZelResult readU32(IZelStream* stream, Order order, uint32_t& value) {
    return chunks::readU32(stream, order, value);
}

uint16_t load16(const uint8_t* p, Order order) { return order == Order::Little ? loadLE16(p) : bytes::loadBE16(p); }
uint32_t load32(const uint8_t* p, Order order) { return order == Order::Little ? loadLE32(p) : bytes::loadBE32(p); }
uint64_t load64(const uint8_t* p, Order order) {
    const uint64_t lo = load32(order == Order::Little ? p : p + 4, order);
    const uint64_t hi = load32(order == Order::Little ? p + 4 : p, order);
    return hi << 32 | lo;
}

uint32_t swap32(uint32_t v) { return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24; }

inline constexpr uint16_t kTagImaAdpcm = 17;
inline constexpr uint16_t kTagFloat = 3;
inline constexpr uint16_t kTagALaw = 6;
inline constexpr uint16_t kTagMuLaw = 7;
inline constexpr uint16_t kTagExtensible = 0xFFFE;

inline constexpr uint32_t kIdRifx = fourcc("RIFX");
inline constexpr uint32_t kIdRf64 = fourcc("RF64");
inline constexpr uint32_t kIdBw64 = fourcc("BW64");
inline constexpr uint32_t kIdDs64 = fourcc("ds64");

/// A size a writer leaves in place of the true one until it is done: 0, or all ones (which the
/// 64-bit forms also use for "see ds64").
bool unfinishedSize(uint32_t size) { return size == 0 || size == 0xFFFFFFFFu; }

/// Whether the 8 bytes at `at` read as a chunk header: four printable characters and a size that
/// fits in the file. Sample bytes after an unfinished data chunk hardly ever do.
[[nodiscard]] ZelResult looksLikeChunk(IZelStream* stream, uint32_t at, uint32_t end, Order order, bool& looks) {
    looks = false;
    if (static_cast<uint64_t>(at) + kChunkHeader > end) return kResultOk;
    if (ZelResult r = stream->SetPosition(at); r < 0) return r;
    uint8_t h[kChunkHeader];
    if (ZelResult r = readExact(stream, h, sizeof(h)); r < 0) return r;
    for (int k = 0; k < 4; ++k) {
        if (h[k] < 0x20 || h[k] > 0x7E) return kResultOk;
    }
    looks = static_cast<uint64_t>(at) + kChunkHeader + load32(h + 4, order) <= end;
    return kResultOk;
}

/// The body of "fmt ". Only the first format chunk of a file is read, extension included.
[[nodiscard]] ZelResult readFormat(IZelStream* stream, Order order, uint32_t size, FormatChunk& fmt,
                                   SoundFormat* record) {
    if (size < kFormatFixedBytes) return kResultBadSoundFile;
    uint8_t b[kFormatFixedBytes];
    if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
    fmt.tag = load16(b, order);
    fmt.channels = load16(b + 2, order);
    fmt.rate = load32(b + 4, order);
    fmt.byteRate = load32(b + 8, order);
    fmt.blockAlign = load16(b + 12, order);
    fmt.bits = load16(b + 14, order);
    std::memset(record->uPlatformData, 0, sizeof(record->uPlatformData));
    if (size == kFormatFixedBytes) return kResultOk;
    uint8_t n[kExtensionLengthBytes];
    if (ZelResult r = readExact(stream, n, sizeof(n)); r < 0) return r;
    // The record keeps at most 248 extension bytes, and never more than the chunk holds; the
    // stored length is the number kept, so whoever reads the record reads only real bytes.
    uint32_t kept = load16(n, order);
    const uint32_t inChunk = size >= kFormatBodyBytes ? size - kFormatBodyBytes : 0;
    if (kept > inChunk) kept = inChunk;
    if (kept > kExtensionCapacity) kept = kExtensionCapacity;
    storeLE32(record->uPlatformData, kept);
    if (kept == 0) return kResultOk;
    return readExact(stream, record->uPlatformData + 4, kept);
}

/// The body of "labl", read into `text`: the identifier of its cue point and up to 255
/// characters of its label (a longer label keeps its first 255). False when the chunk holds no
/// label: it is too short for the identifier, or it runs past the end of the file or of its LIST
/// (`whole` false), whose text is cut, and the anchor keeps no label rather than a part of one.
[[nodiscard]] ZelResult readLabel(IZelStream* stream, Order order, uint32_t size, bool whole, int32_t& id,
                                  char (&text)[kLabelCapacity], bool& found) {
    found = false;
    if (!whole || size < kLabelIdBytes) return kResultOk;
    uint32_t stored = 0;
    if (ZelResult r = readU32(stream, order, stored); r < 0) return r;
    id = static_cast<int32_t>(stored);
    uint32_t length = size - kLabelIdBytes;
    if (length > kLabelCapacity - 1) length = kLabelCapacity - 1;
    if (ZelResult r = readExact(stream, text, length); r < 0) return r;
    text[length] = '\0';
    found = true;
    return kResultOk;
}

/// Gives the anchor under `key` (its cue point's identifier) the label `text`. A label whose
/// cue point is unknown names nothing and is skipped.
[[nodiscard]] ZelResult labelAnchor(IZelDictionary* markers, const char* key, const char* text) {
    IZelDictionary* anchor = nullptr;  // borrowed from the marker dictionary
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
    ZelResult r = markers->Get(kZelTypeDictionary, &anchor, sizeof(anchor), key);
    if (r == kResultKeyNotFound) return kResultOk;
    if (r < 0) return r;
    if (!anchor) return kResultOk;
    return anchor->Put(kZelTypeString, text, 0, "Anchor_Label");
}

/// A label met before any "cue " chunk waits in `early` (made on first use, keyed by its cue
/// point as an anchor is) for the cue points it names: writers put LIST "adtl" before or after
/// "cue " as they like. At most as many wait as a file may give anchors; a later label for the
/// same cue point replaces an earlier one, as it does on an anchor.
[[nodiscard]] ZelResult keepEarlyLabel(IZelCallback* callback, ZelRef<IZelDictionary>& early, const char* key,
                                       const char* text) {
    if (!early) {
        ZelRef<IZelSoundServices> services;
        if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
        if (ZelResult r = services->NewDictionary(early.put()); r < 0) return r;
    }
    uint32_t waiting = 0;
    if (ZelResult r = early->Count(&waiting); r < 0) return r;
    if (waiting >= kZelMostFileAnchors) {
        uint32_t bytes = 0;
        if (early->GetValueSize(0, &bytes, key) == kResultKeyNotFound) return kResultOk;
    }
    return early->Put(kZelTypeString, text, 0, key);
}

/// Gives the cue points just read the labels that came before them.
[[nodiscard]] ZelResult applyEarlyLabels(IZelDictionary* early, IZelDictionary* markers) {
    uint32_t count = 0;
    if (ZelResult r = early->Count(&count); r < 0) return r;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        uint32_t bytes = 0;
        const char* key = nullptr;
        if (ZelResult r = early->GetEntryAt(i, &type, &bytes, &key); r < 0) return r;
        char text[kLabelCapacity];
        if (ZelResult r = early->Get(kZelTypeString, text, sizeof(text), key); r < 0) return r;
        if (ZelResult r = labelAnchor(markers, key, text); r < 0) return r;
    }
    return kResultOk;
}

/// The body of "cue " in the file's byte order, the stream at the count.
[[nodiscard]] ZelResult readMarkersIn(IZelCallback* callback, IZelStream* stream, Order order,
                                      IZelDictionary** markerDictOut) {
    if (!markerDictOut) return kResultOk;
    *markerDictOut = nullptr;
    if (!callback || !stream) return kResultInvalidArgument;
    uint32_t bodyBytes = 0;
    if (ZelResult r = chunkBodyBytes(stream, order, bodyBytes); r < 0) return r;

    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    if (ZelResult r = services->NewDictionary(markerDictOut); r < 0) return r;
    IZelDictionary* markers = *markerDictOut;

    uint32_t stored = 0;
    if (ZelResult r = readU32(stream, order, stored); r < 0) return r;
    // A count the chunk cannot hold is read only as far as the chunk goes (and the file: a
    // chunk cut short keeps its whole points), and never past the anchors a file may give.
    const int32_t count = static_cast<int32_t>(stored);
    uint32_t room = bodyBytes >= kCueCountBytes ? (bodyBytes - kCueCountBytes) / kCuePointBytes : 0;
    if (room > kZelMostFileAnchors) room = kZelMostFileAnchors;
    const uint32_t points = count <= 0 ? 0 : static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;

    for (uint32_t i = 0; i < points; ++i) {
        uint8_t b[kCuePointBytes];
        if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
        const int32_t id = static_cast<int32_t>(load32(b, order));
        // The point is placed by its sample offset, where other readers place it: the
        // position field counts frames in the order of play, which only a playlist ("plst")
        // makes differ from the order of the data, and the offset counts them in the data.
        // The chunk and block starts are not added, as the others add neither (both are 0 for
        // the one data chunk of a file of linear samples).
        const int32_t offset = static_cast<int32_t>(load32(b + 20, order));
        // Two cue points with one identifier make one anchor: the later one replaces the
        // earlier. Labels come from their own chunks.
        if (ZelResult r = chunks::addAnchor(markers, id, offset, nullptr); r < 0) return r;
    }
    return kResultOk;
}

/// The body of "smpl" in the file's byte order.
[[nodiscard]] ZelResult readLoopsIn(IZelCallback* callback, IZelStream* stream, Order order,
                                    IZelDictionary** loopDictOut) {
    if (!loopDictOut) return kResultOk;
    *loopDictOut = nullptr;
    if (!callback || !stream) return kResultInvalidArgument;
    uint32_t bodyBytes = 0;
    if (ZelResult r = chunkBodyBytes(stream, order, bodyBytes); r < 0) return r;
    // A chunk too short for its header, or for the one loop read, has no loop.
    if (bodyBytes < kSamplerHeaderBytes) return kResultOk;
    uint8_t header[kSamplerHeaderBytes];
    if (ZelResult r = readExact(stream, header, sizeof(header)); r < 0) return r;
    const int32_t loopCount = static_cast<int32_t>(load32(header + 28, order));
    if (loopCount <= 0 || bodyBytes < kSamplerHeaderBytes + kSamplerLoopBytes) return kResultOk;

    // Only the first loop counts; the others are not read.
    uint8_t b[kSamplerLoopBytes];
    if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
    const int32_t id = static_cast<int32_t>(load32(b, order));
    const int32_t start = static_cast<int32_t>(load32(b + 8, order));
    // The length is taken modulo 2^32, so adding the start back gives the file's end frame.
    const int32_t length = static_cast<int32_t>(load32(b + 12, order) - load32(b + 8, order));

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

/// The format tag named by a big-endian file's extensible format, or 0 when it names none.
/// The extension kept in the record holds the valid bits (2 bytes), the channel mask (4) and
/// the sub-format identifier (16): the tag in its first two bytes, in the file's byte order as
/// every number of the file is, then fourteen bytes every such identifier ends with, the same
/// bytes as in a little-endian file.
uint16_t bigEndianSubFormat(const SoundFormat& record) {
    constexpr uint32_t kAt = 4 + 6, kBytes = 22;
    constexpr uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const uint8_t* id = record.uPlatformData + kAt;
    if (loadLE32(record.uPlatformData) < kBytes || std::memcmp(id + 2, kTail, sizeof(kTail)) != 0) return 0;
    return bytes::loadBE16(id);
}

/// The codec key under which the decoders take a big-endian file's compressed data of format
/// tag `tag` (an extensible format's sub-format), or false for data they would decode in the
/// wrong order. Floats are to a decoder what AIFF-C calls "fl32" and "fl64", the same bytes in
/// the same order; A-law and mu-law bytes have no order; wide linear samples keep their tag.
bool bigEndianCodecKey(uint16_t tag, uint16_t bits, int32_t& key) {
    if (tag == kTagFloat && (bits == 32 || bits == 64)) {
        key = static_cast<int32_t>(bits == 32 ? bytes::fourccBE("fl32") : bytes::fourccBE("fl64"));
    } else if ((tag == kTagALaw || tag == kTagMuLaw) && bits == 8) {
        key = static_cast<int32_t>(tag == kTagALaw ? bytes::fourccBE("alaw") : bytes::fourccBE("ulaw"));
    } else if (tag == 1) {
        key = 1;
    } else {
        return false;
    }
    return true;
}

/// What the first chunk says of the file: its byte order and whether it is one of the 64-bit
/// forms, whose true sizes are in "ds64".
void readFormOf(const uint8_t (&head)[4], WaveParse& p) {
    const uint32_t id = loadLE32(head);
    if (id == kIdRifx) p.order = Order::Big;
    if (id == kIdRf64 || id == kIdBw64) p.wide = true;
}

[[nodiscard]] ZelResult readForm(WaveParse& p, Chunk& c) {
    uint32_t form4 = 0;
    if (ZelResult r = readU32(p.stream, Order::Little, form4); r < 0) return r;
    if (form4 == kIdWave) p.formSeen = true;
    // A writer that stopped before it went back to its header leaves 0 or all ones here (the
    // 64-bit forms always do): the chunks then go as far as the file.
    p.riffSize = unfinishedSize(c.size) ? p.end : c.size;
    c.skip = 4;
    return kResultOk;
}

[[nodiscard]] ZelResult readWideSizes(WaveParse& p, Chunk& c) {
    if (!p.wide || c.size < kWideSizesBytes) return kResultOk;
    uint8_t b[kWideSizesBytes];
    if (ZelResult r = readExact(p.stream, b, sizeof(b)); r < 0) return r;
    p.wideDataSize = load64(b + 8, p.order);
    p.wideSizes = true;
    return kResultOk;
}

[[nodiscard]] ZelResult readFormatChunk(WaveParse& p, Chunk& c) {
    // A second format chunk is not read, wherever it is: the first describes the data, as
    // other readers take it.
    if (p.formatSeen) return kResultOk;
    if (ZelResult r = readFormat(p.stream, p.order, c.size, p.fmt, p.record); r < 0) return r;
    p.formatSeen = true;
    return kResultOk;
}

[[nodiscard]] ZelResult readData(WaveParse& p, Chunk& c) {
    uint64_t claimed = c.size;
    bool toEnd = false;
    if (p.wide && c.size == 0xFFFFFFFFu && p.wideSizes) {
        // The record counts its bytes in 31 bits; a larger sound cannot be described.
        if (p.wideDataSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return kResultSoundTooLarge;
        claimed = p.wideDataSize;
    } else if (unfinishedSize(c.size)) {
        // An unfinished recording: its samples run to the end of the file, unless what follows
        // is plainly a chunk (an empty sound with chunks after it).
        bool chunkFollows = false;
        if (c.size == 0) {
            if (ZelResult r = looksLikeChunk(p.stream, c.body, p.end, p.order, chunkFollows); r < 0) return r;
        }
        toEnd = !chunkFollows;
    }
    // A data chunk that claims more than the file holds is taken for what is there, so a
    // cut-off recording still plays as far as it goes.
    const uint32_t available = p.end > c.body ? p.end - c.body : 0;
    uint64_t dataBytes = toEnd || claimed > available ? available : claimed;
    if (dataBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        dataBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    p.record->iOffset = static_cast<int32_t>(c.body);
    p.record->iSize = static_cast<int32_t>(dataBytes);
    p.dataSeen = true;
    if (toEnd) c.skip = available;
    return kResultOk;
}

[[nodiscard]] ZelResult readFact(WaveParse& p, Chunk& c) {
    // A count the chunk or the file does not hold is no count.
    if (c.size < 4 || !c.whole) return kResultOk;
    uint32_t count = 0;
    if (ZelResult r = readU32(p.stream, p.order, count); r < 0) return r;
    p.factCount = static_cast<int32_t>(count);
    return kResultOk;
}

[[nodiscard]] ZelResult readCue(WaveParse& p, Chunk&) {
    if (ZelResult r = p.order == Order::Little ? p.self->ReadMarkers(p.stream, p.markers.put())
                                               : readMarkersIn(p.callback, p.stream, p.order, p.markers.put());
        r < 0)
        return r;
    if (p.earlyLabels && p.markers) {
        if (ZelResult r = applyEarlyLabels(p.earlyLabels.get(), p.markers.get()); r < 0) return r;
        p.earlyLabels.reset();
    }
    return kResultOk;
}

[[nodiscard]] ZelResult readList(WaveParse& p, Chunk& c) {
    // The list type is passed over and the sub-chunks walked like chunks of the form. A LIST
    // inside a LIST is walked into the same way, within the outer one's size. A size too small
    // for the list type still has the type passed over and the chunk after the type read next,
    // as stored files of that kind are read.
    c.skip = 4;
    if (c.whole && c.size >= 4) {
        // Text tags are read as one list, and the walk goes on after it.
        uint32_t type = 0;
        if (ZelResult r = readU32(p.stream, Order::Little, type); r < 0) return r;
        if (type == kIdInfo) {
            c.skip = c.size;
            return readInfoList(p, c);
        }
    }
    if (!p.inList && c.whole && c.size >= 4) {
        p.listBody = c.body;
        p.listSize = c.size;
        p.listEnd = c.body + c.size;  // within the file, so within 32 bits
        p.inList = true;
    }
    return kResultOk;
}

[[nodiscard]] ZelResult readLabelChunk(WaveParse& p, Chunk& c) {
    int32_t labelId = 0;
    char text[kLabelCapacity];
    bool found = false;
    if (ZelResult r = readLabel(p.stream, p.order, c.size, c.whole, labelId, text, found); r < 0) return r;
    if (!found) return kResultOk;
    char key[kKeyCapacity];
    decimalKey(key, labelId);
    return p.markers ? labelAnchor(p.markers.get(), key, text) : keepEarlyLabel(p.callback, p.earlyLabels, key, text);
}

[[nodiscard]] ZelResult readSampler(WaveParse& p, Chunk& c) {
    if (ZelResult r = p.order == Order::Little ? p.self->ReadLoops(p.stream, p.loops.put())
                                               : readLoopsIn(p.callback, p.stream, p.order, p.loops.put());
        r < 0)
        return r;
    return readSamplerRest(p, c);
}

struct ChunkEntry {
    uint32_t id;
    ChunkReader read;
};

/// The chunks the reader reads; every other chunk is stepped over.
constexpr ChunkEntry kChunkReaders[] = {
    {kIdRiff, readForm},           {kIdRifx, readForm},       {kIdRf64, readForm},
    {kIdBw64, readForm},           {kIdDs64, readWideSizes},  {kIdFmt, readFormatChunk},
    {kIdData, readData},           {kIdFact, readFact},       {kIdCue, readCue},
    {kIdList, readList},           {kIdLabl, readLabelChunk}, {kIdSmpl, readSampler},
    {kIdInst, readInstrumentBody}, {kIdLtxt, readRegionBody}, {fourcc("bext"), readBroadcast},
    {fourcc("id3 "), readId3},     {fourcc("ID3 "), readId3},
};

[[nodiscard]] ZelResult readChunkBody(WaveParse& p, Chunk& c) {
    for (const ChunkEntry& e : kChunkReaders) {
        if (e.id == c.id) return e.read(p, c);
    }
    return kResultOk;
}

/// Reads the header of the chunk at `start` into `c`. Identifiers are characters in every form;
/// only the sizes follow the byte order.
[[nodiscard]] ZelResult readChunkHeader(WaveParse& p, uint32_t start, Chunk& c) {
    c.start = start;
    if (ZelResult r = chunks::readHeader(p.stream, Order::Little, start, c.id, c.size, c.body); r < 0) return r;
    if (p.order == Order::Big) c.size = swap32(c.size);
    c.skip = c.size;
    if (p.inList && start >= p.listEnd) p.inList = false;
    // A chunk that runs past the end of the file was cut short, or its size is wrong; so was a
    // sub-chunk that runs past the end of its LIST.
    c.whole = static_cast<uint64_t>(c.body) + c.size <= (p.inList ? p.listEnd : p.end);
    return kResultOk;
}

/// Where the walk goes after `c`, or false where it ends.
bool stepAfter(WaveParse& p, const Chunk& c, uint32_t& next) {
    // The walk of a LIST's body ends where the LIST does. A sub-chunk that runs past it has a
    // wrong size, or the body is not a run of sub-chunks (an odd-sized string without its pad
    // byte puts every header after it out of step; some lists hold no sub-chunks at all); so,
    // too, when what is left of the LIST is too short for another header. The walk then goes
    // on after the LIST, as a reader that steps over whole LIST chunks does, and the sound
    // after it is still found.
    uint32_t stepFrom = c.body;
    uint32_t skip = c.skip;
    if (p.inList && (!c.whole || static_cast<uint64_t>(c.body) + skip + (skip & 1u) + kChunkHeader > p.listEnd)) {
        stepFrom = p.listBody;
        skip = p.listSize;
    }
    if (chunks::nextChunk(c.start, stepFrom, skip, p.riffSize, p.end, next)) return true;
    // A RIFF size smaller than the chunks it holds (a header written before the data and never
    // fixed) ends the walk before the sound is found: the file's chunks go on.
    return p.formSeen && (!p.formatSeen || !p.dataSeen) && p.riffSize < p.end &&
           chunks::nextChunk(c.start, stepFrom, skip, p.end, p.end, next);
}

[[nodiscard]] ZelResult walkChunks(WaveParse& p) {
    // The first four bytes say how every number after them reads.
    if (p.end < kChunkHeader) return kResultOk;
    uint8_t head[4];
    if (ZelResult r = p.stream->SetPosition(0); r < 0) return r;
    if (ZelResult r = readExact(p.stream, head, sizeof(head)); r < 0) return r;
    readFormOf(head, p);
    uint32_t chunkStart = 0;
    bool more = true;
    while (more) {
        Chunk c;
        if (ZelResult r = readChunkHeader(p, chunkStart, c); r < 0) return r;
        if (ZelResult r = readChunkBody(p, c); r < 0) return r;
        more = stepAfter(p, c, chunkStart);
    }
    return kResultOk;
}

/// How the data found is read: as linear samples, or by a decoder under `codecKey`.
struct DataKind {
    bool linear = false;
    int32_t codecKey = 0;
};

/// Whether what the walk found describes a sound that can be read, and how it reads.
[[nodiscard]] ZelResult checkSound(const WaveParse& p, DataKind& kind) {
    const FormatChunk& fmt = p.fmt;
    const Order order = p.order;
    if (!p.formSeen || !p.formatSeen || !p.dataSeen) return kResultBadSoundFile;
    // The frame computations below divide by the frame size, and decoders by the block size.
    // Compressed data may give no sample size (GSM 6.10 and MPEG files often do): its decoder
    // counts its frames.
    const bool sized = fmt.tag == 1 || fmt.tag == kTagExtensible;
    if (fmt.channels == 0 || (fmt.bits == 0 && sized) || (fmt.tag != 1 && fmt.blockAlign == 0))
        return kResultBadSoundFile;
    // The record's rate is a signed 32-bit number, and a sound without one cannot be played.
    if (fmt.rate == 0 || fmt.rate > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return kResultBadSoundFile;
    // The decoders read an extensible format's sub-format in little-endian files only; a
    // big-endian one is read here, and its samples go as those of the tag it names.
    const uint16_t tag = order == Order::Big && fmt.tag == kTagExtensible ? bigEndianSubFormat(*p.record) : fmt.tag;
    // Linear samples wider than 32 bits (ffmpeg writes 64-bit ones) go to a decoder as
    // compressed data under their format tag; past 64 bits they are no samples at all.
    if (tag == 1 && fmt.bits > 64) return kResultBadSoundFile;
    const bool linear = tag == 1 && fmt.bits <= container::kMaxLinearBits;
    int32_t codecKey = fmt.tag;
    if (!linear && order == Order::Big && !bigEndianCodecKey(tag, fmt.bits, codecKey)) return kResultFormatNotSupported;
    kind.linear = linear;
    kind.codecKey = codecKey;
    return kResultOk;
}

/// Fills the record's figures from what the walk found, for data read as `linear` says.
void fillRecord(const WaveParse& p, bool linear) {
    const FormatChunk& fmt = p.fmt;
    const Order order = p.order;
    SoundFormat* record = p.record;
    // Linear samples fill whole bytes (12 bits take 2, 20 bits 3): every byte size follows the
    // container, whatever the file's own block alignment and byte rate say. Compressed data
    // keeps the file's figures, which its decoder reads.
    const double bytesPerFrame = linear ? static_cast<double>(container::frameBytes(fmt.channels, fmt.bits))
                                        : static_cast<double>(fmt.channels) * fmt.bits * 0.125;
    const double bytesPerSample = linear ? container::sampleBytes(fmt.bits) : fmt.bits * 0.125;
    record->iNumChannels = fmt.channels;
    record->iBitsPerSample = fmt.bits;
    record->iNumFrames = bytesPerFrame > 0 ? truncSaturated(record->iSize / bytesPerFrame) : 0;
    if (p.factCount > 0) record->iNumFrames = p.factCount;
    // IMA ADPCM blocks hold a known number of frames each: a "fact" beyond what the blocks
    // there can hold (a file cut short) counts frames that do not exist.
    if (fmt.tag == kTagImaAdpcm && p.factCount > 0 && fmt.blockAlign > 4u * fmt.channels) {
        const uint64_t blockFrames = ima::blockFrames(fmt.blockAlign, fmt.channels);
        const uint64_t blocks = (static_cast<uint64_t>(record->iSize) + fmt.blockAlign - 1) / fmt.blockAlign;
        if (static_cast<uint64_t>(p.factCount) > blocks * blockFrames)
            record->iNumFrames = static_cast<int32_t>(blocks * blockFrames);
    }
    record->iPlaybackStart = 0;
    record->iPlaybackStartFrame = 0;
    record->iLoopStart = truncSaturated(record->iLoopStartFrame * bytesPerFrame);
    record->iLoopEnd = truncSaturated(record->iLoopEndFrame * bytesPerFrame);
    record->iPlaybackEnd = record->iSize;
    record->iPlaybackEndFrame = record->iNumFrames;
    record->iFrameRate = static_cast<int32_t>(fmt.rate);
    record->iByteRate =
        linear ? truncSaturated(static_cast<double>(fmt.rate) * bytesPerFrame) : static_cast<int32_t>(fmt.byteRate);
    record->iCompressionType = kNullId;
    record->iBytesPerSample = static_cast<int32_t>(bytesPerSample);
    record->iBytesPerFrame = static_cast<int32_t>(bytesPerFrame);
    // Big-endian samples of two bytes or more, with 8-bit ones unsigned: the conventions of the
    // 'snd ' agent. Samples of one byte have no byte order and keep WAVE's.
    record->SampleType = order == Order::Big && !container::inByteContainer(fmt.bits) ? kClsSndAgent : kClsWave;
    if (!linear && order == Order::Big) record->SampleType = kClsAiff;
    record->iBytesPerBlock = linear ? record->iBytesPerFrame : fmt.blockAlign;

    // Only compressed data counts its frames in "fact"; the end frame above keeps the fact
    // count all the same, as stored files expect.
    if (linear) record->iNumFrames = truncSaturated(record->iSize / bytesPerFrame);
}

[[nodiscard]] ZelResult describe(WaveParse& p, IZelReceptorAnchor* anchorReceptor) {
    DataKind kind;
    if (ZelResult r = checkSound(p, kind); r < 0) return r;
    if (ZelResult r = p.self->ApplyLoops(p.record, p.markers.get(), p.loops.get()); r < 0) return r;
    if (ZelResult r = p.regions.apply(p.markers.get()); r < 0) return r;
    if (p.markers && anchorReceptor) {
        if (ZelResult r = p.self->SendAnchors(anchorReceptor, p.markers.get()); r < 0) return r;
    }
    if (ZelResult r = tagsFromId3(p); r < 0) return r;
    if (ZelResult r = p.found->send(anchorReceptor); r < 0) return r;
    fillRecord(p, kind.linear);
    // Loops past a linear sound's frames are dropped, as the record's loop is; compressed
    // frames are known to the decoder only.
    instrument::keepLoopsInside(p.instrument, kind.linear ? p.record->iNumFrames : -1);
    if (ZelResult r = instrument::send(p.callback, anchorReceptor, p.instrument); r < 0) return r;
    if (kind.linear) return kResultOk;
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(p.callback, services); r < 0) return r;
    return services->FindDecompressor(nullptr, kind.codecKey, p.record, &p.record->iCompressionType);
}

}  // namespace

ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record) {
    if (!self || !callback || !stream || !record) return kResultInvalidArgument;
    ZelRef<IZelStream> held = ZelRef<IZelStream>::retain(stream);
    std::memset(record->uPlatformData, 0, sizeof(record->uPlatformData));
    tags::Found found(callback);
    WaveParse p;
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
    return readMarkersIn(callback, stream, Order::Little, markerDictOut);
}

ZelResult readLoops(IZelStreamReader*, IZelCallback* callback, IZelStream* stream, IZelDictionary** loopDictOut) {
    return readLoopsIn(callback, stream, Order::Little, loopDictOut);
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
