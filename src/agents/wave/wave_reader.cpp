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
#include "agents/wave/wave_instrument.h"
#include "services/sound_services.h"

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

struct FormatChunk {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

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
struct Form {
    Order order = Order::Little;
    bool wide = false;
};

Form formOf(const uint8_t (&head)[4]) {
    const uint32_t id = loadLE32(head);
    Form f;
    if (id == kIdRifx) f.order = Order::Big;
    if (id == kIdRf64 || id == kIdBw64) f.wide = true;
    return f;
}

}  // namespace

ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record) {
    if (!self || !callback || !stream || !record) return kResultInvalidArgument;
    ZelRef<IZelStream> held = ZelRef<IZelStream>::retain(stream);
    std::memset(record->uPlatformData, 0, sizeof(record->uPlatformData));

    uint32_t end = 0;
    if (ZelResult r = stream->GetEnd(&end); r < 0) return r;

    // The first four bytes say how every number after them reads.
    Form form;
    if (end >= kChunkHeader) {
        uint8_t head[4];
        if (ZelResult r = stream->SetPosition(0); r < 0) return r;
        if (ZelResult r = readExact(stream, head, sizeof(head)); r < 0) return r;
        form = formOf(head);
    }
    const Order order = form.order;

    ZelRef<IZelDictionary> markers;
    ZelRef<IZelDictionary> loops;
    FormatChunk fmt;
    bool formSeen = false, formatSeen = false, dataSeen = false;
    int32_t factCount = 0;
    uint32_t riffSize = 0;
    uint64_t wideDataSize = 0;
    bool wideSizes = false;  // a "ds64" chunk was read
    // The LIST chunk the walk is in, when the whole of it lies in the file: its sub-chunks are
    // walked as chunks of the form, within the LIST's own size.
    uint32_t listBody = 0, listSize = 0, listEnd = 0;
    bool inList = false;
    ZelRef<IZelDictionary> earlyLabels;
    instrument::Instrument instrument;
    Regions regions;
    uint32_t chunkStart = 0;
    bool more = end >= kChunkHeader;
    while (more) {
        uint32_t id = 0, size = 0, body = 0;
        if (ZelResult r = chunks::readHeader(stream, Order::Little, chunkStart, id, size, body); r < 0) return r;
        // Identifiers are characters in every form; only the sizes follow the byte order.
        if (order == Order::Big) size = swap32(size);
        uint32_t skip = size;
        if (inList && chunkStart >= listEnd) inList = false;
        // A chunk that runs past the end of the file was cut short, or its size is wrong; so
        // was a sub-chunk that runs past the end of its LIST.
        const bool whole = static_cast<uint64_t>(body) + size <= (inList ? listEnd : end);
        // What of the body the file holds.
        const uint32_t inFile = whole ? size : end > body ? end - body : 0;

        switch (id) {
            case kIdRiff:
            case kIdRifx:
            case kIdRf64:
            case kIdBw64: {
                uint32_t form4 = 0;
                if (ZelResult r = readU32(stream, Order::Little, form4); r < 0) return r;
                if (form4 == kIdWave) formSeen = true;
                // A writer that stopped before it went back to its header leaves 0 or all ones
                // here (the 64-bit forms always do): the chunks then go as far as the file.
                riffSize = unfinishedSize(size) ? end : size;
                skip = 4;
                break;
            }
            case kIdDs64: {
                if (!form.wide || size < kWideSizesBytes) break;
                uint8_t b[kWideSizesBytes];
                if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
                wideDataSize = load64(b + 8, order);
                wideSizes = true;
                break;
            }
            case kIdFmt:
                // A second format chunk is not read, wherever it is: the first describes the
                // data, as other readers take it.
                if (formatSeen) break;
                if (ZelResult r = readFormat(stream, order, size, fmt, record); r < 0) return r;
                formatSeen = true;
                break;
            case kIdData: {
                uint64_t claimed = size;
                bool toEnd = false;
                if (form.wide && size == 0xFFFFFFFFu && wideSizes) {
                    // The record counts its bytes in 31 bits; a larger sound cannot be described.
                    if (wideDataSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
                        return kResultSoundTooLarge;
                    claimed = wideDataSize;
                } else if (unfinishedSize(size)) {
                    // An unfinished recording: its samples run to the end of the file, unless
                    // what follows is plainly a chunk (an empty sound with chunks after it).
                    bool chunkFollows = false;
                    if (size == 0) {
                        if (ZelResult r = looksLikeChunk(stream, body, end, order, chunkFollows); r < 0) return r;
                    }
                    toEnd = !chunkFollows;
                }
                // A data chunk that claims more than the file holds is taken for what is
                // there, so a cut-off recording still plays as far as it goes.
                const uint32_t available = end > body ? end - body : 0;
                uint64_t dataBytes = toEnd || claimed > available ? available : claimed;
                if (dataBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
                    dataBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
                record->iOffset = static_cast<int32_t>(body);
                record->iSize = static_cast<int32_t>(dataBytes);
                dataSeen = true;
                if (toEnd) skip = available;
                break;
            }
            case kIdFact: {
                // A count the chunk or the file does not hold is no count.
                if (size < 4 || !whole) break;
                uint32_t count = 0;
                if (ZelResult r = readU32(stream, order, count); r < 0) return r;
                factCount = static_cast<int32_t>(count);
                break;
            }
            case kIdCue:
                if (ZelResult r = order == Order::Little ? self->ReadMarkers(stream, markers.put())
                                                         : readMarkersIn(callback, stream, order, markers.put());
                    r < 0)
                    return r;
                if (earlyLabels && markers) {
                    if (ZelResult r = applyEarlyLabels(earlyLabels.get(), markers.get()); r < 0) return r;
                    earlyLabels.reset();
                }
                break;
            case kIdList:
                // The list type is passed over and the sub-chunks walked like chunks of the form.
                // A LIST inside a LIST is walked into the same way, within the outer one's size.
                // A size too small for the list type still has the type passed over and the
                // chunk after the type read next, as stored files of that kind are read.
                skip = 4;
                if (!inList && whole && size >= 4) {
                    listBody = body;
                    listSize = size;
                    listEnd = body + size;  // within the file, so within 32 bits
                    inList = true;
                }
                break;
            case kIdLabl: {
                int32_t labelId = 0;
                char text[kLabelCapacity];
                bool found = false;
                if (ZelResult r = readLabel(stream, order, size, whole, labelId, text, found); r < 0) return r;
                if (!found) break;
                char key[kKeyCapacity];
                decimalKey(key, labelId);
                if (ZelResult r = markers ? labelAnchor(markers.get(), key, text)
                                          : keepEarlyLabel(callback, earlyLabels, key, text);
                    r < 0)
                    return r;
                break;
            }
            case kIdSmpl:
                if (ZelResult r = order == Order::Little ? self->ReadLoops(stream, loops.put())
                                                         : readLoopsIn(callback, stream, order, loops.put());
                    r < 0)
                    return r;
                if (ZelResult r = readSamplerData(stream, order, body, inFile, instrument); r < 0) return r;
                break;
            case kIdInst:
                if (ZelResult r = readInstrumentChunk(stream, inFile, instrument); r < 0) return r;
                break;
            case kIdLtxt:
                if (ZelResult r = regions.read(callback, stream, order, whole ? size : 0); r < 0) return r;
                break;
            default:
                break;
        }
        // The walk of a LIST's body ends where the LIST does. A sub-chunk that runs past it has
        // a wrong size, or the body is not a run of sub-chunks (an odd-sized string without its
        // pad byte puts every header after it out of step; some lists hold no sub-chunks at
        // all); so, too, when what is left of the LIST is too short for another header. The
        // walk then goes on after the LIST, as a reader that steps over whole LIST chunks does,
        // and the sound after it is still found.
        uint32_t stepFrom = body;
        if (inList && (!whole || static_cast<uint64_t>(body) + skip + (skip & 1u) + kChunkHeader > listEnd)) {
            stepFrom = listBody;
            skip = listSize;
        }
        more = chunks::nextChunk(chunkStart, stepFrom, skip, riffSize, end, chunkStart);
        // A RIFF size smaller than the chunks it holds (a header written before the data and
        // never fixed) ends the walk before the sound is found: the file's chunks go on.
        if (!more && formSeen && (!formatSeen || !dataSeen) && riffSize < end)
            more = chunks::nextChunk(chunkStart, stepFrom, skip, end, end, chunkStart);
    }

    if (!formSeen || !formatSeen || !dataSeen) return kResultBadSoundFile;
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
    const uint16_t tag = order == Order::Big && fmt.tag == kTagExtensible ? bigEndianSubFormat(*record) : fmt.tag;
    // Linear samples wider than 32 bits (ffmpeg writes 64-bit ones) go to a decoder as
    // compressed data under their format tag; past 64 bits they are no samples at all.
    if (tag == 1 && fmt.bits > 64) return kResultBadSoundFile;
    const bool linear = tag == 1 && fmt.bits <= container::kMaxLinearBits;
    int32_t codecKey = fmt.tag;
    if (!linear && order == Order::Big && !bigEndianCodecKey(tag, fmt.bits, codecKey)) return kResultFormatNotSupported;

    if (ZelResult r = self->ApplyLoops(record, markers.get(), loops.get()); r < 0) return r;
    if (ZelResult r = regions.apply(markers.get()); r < 0) return r;
    if (markers && anchorReceptor) {
        if (ZelResult r = self->SendAnchors(anchorReceptor, markers.get()); r < 0) return r;
    }

    // Linear samples fill whole bytes (12 bits take 2, 20 bits 3): every byte size follows the
    // container, whatever the file's own block alignment and byte rate say. Compressed data
    // keeps the file's figures, which its decoder reads.
    const double bytesPerFrame = linear ? static_cast<double>(container::frameBytes(fmt.channels, fmt.bits))
                                        : static_cast<double>(fmt.channels) * fmt.bits * 0.125;
    const double bytesPerSample = linear ? container::sampleBytes(fmt.bits) : fmt.bits * 0.125;
    record->iNumChannels = fmt.channels;
    record->iBitsPerSample = fmt.bits;
    record->iNumFrames = bytesPerFrame > 0 ? truncSaturated(record->iSize / bytesPerFrame) : 0;
    if (factCount > 0) record->iNumFrames = factCount;
    // IMA ADPCM blocks hold a known number of frames each: a "fact" beyond what the blocks
    // there can hold (a file cut short) counts frames that do not exist.
    if (fmt.tag == kTagImaAdpcm && factCount > 0 && fmt.blockAlign > 4u * fmt.channels) {
        const uint64_t blockFrames = 1 + (fmt.blockAlign - 4u * fmt.channels) * 2u / fmt.channels;
        const uint64_t blocks = (static_cast<uint64_t>(record->iSize) + fmt.blockAlign - 1) / fmt.blockAlign;
        if (static_cast<uint64_t>(factCount) > blocks * blockFrames)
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

    instrument::keepLoopsInside(instrument,
                                linear && bytesPerFrame > 0 ? truncSaturated(record->iSize / bytesPerFrame) : -1);
    if (ZelResult r = instrument::send(callback, anchorReceptor, instrument); r < 0) return r;
    if (linear) {
        // Only compressed data counts its frames in "fact"; the end frame above keeps the
        // fact count all the same, as stored files expect.
        record->iNumFrames = truncSaturated(record->iSize / bytesPerFrame);
        return kResultOk;
    }
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    return services->FindDecompressor(nullptr, codecKey, record, &record->iCompressionType);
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
