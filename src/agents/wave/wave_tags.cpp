/*
 * Moves descriptive data between a WAVE file's INFO, "bext" and ID3 chunks and the sound tag keys.
 * On reading, each chunk's reader puts what it finds into the parse's `found`, and a chunk that
 * runs past the file's end gives the part that is there. On writing, planTags loads the values
 * from the format dictionary into a WaveTags and works out each chunk's size, 0 meaning no chunk.
 * writeBroadcast and writeTextTags then work from that struct alone, so planTags must run first.
 * The bytes they write must match the planned sizes, because the caller puts those into the RIFF
 * size before writing anything.
 */
#include "agents/wave/wave_tags.h"

#include <cmath>
#include <cstring>

#include "agents/chunks.h"
#include "agents/id3.h"
#include "agents/wave/wave_bytes.h"
#include "zelcore/rounding.h"

namespace zel::wave {
namespace {

using Piece = exportio::Piece<bytes::Order::Little>;

inline constexpr uint32_t kIdId3Lower = fourcc("id3 ");

// Pairs a sub-chunk's identifier with its tag key. The reader searches the table by `id`; the
// writer goes by position, so entry i here belongs to WaveTags::info[i].
struct InfoTag {
    uint32_t id;
    const char* key;
};

/// The INFO sub-chunks read and written, in the order the writer puts them.
constexpr InfoTag kInfoTags[WaveTags::kInfoTags] = {
    {fourcc("INAM"), soundtags::kTitle},   {fourcc("IART"), soundtags::kArtist},
    {fourcc("ICMT"), soundtags::kComment}, {fourcc("ICOP"), soundtags::kCopyright},
    {fourcc("ICRD"), soundtags::kDate},    {fourcc("ISFT"), soundtags::kSoftware},
    {fourcc("IPRD"), soundtags::kAlbum},   {fourcc("IGNR"), soundtags::kGenre},
    {fourcc("ITRK"), soundtags::kTrack},   {fourcc("IENG"), soundtags::kEngineer},
    {fourcc("ISBJ"), soundtags::kSubject}, {fourcc("IKEY"), soundtags::kKeywords},
};

// The fixed part of "bext": its texts' widths, then where its numbers are.
struct BroadcastText {
    const char* key;
    // Offset from the start of the chunk's body, not from its header.
    uint32_t at;
    // A text that fills its width has no terminator, so the width must go along with the pointer.
    uint32_t width;
};
// One entry fewer than WaveTags::broadcast has: the last text there, index 5, is the coding
// history, which has no fixed width and follows the fixed part.
constexpr BroadcastText kBroadcastTexts[WaveTags::kBroadcastTexts - 1] = {
    {soundtags::kDescription, 0, 256},          {soundtags::kOriginator, 256, 32},
    {soundtags::kOriginatorReference, 288, 32}, {soundtags::kOriginationDate, 320, 10},
    {soundtags::kOriginationTime, 330, 8},
};
// The time reference is 64 bits in two little-endian halves, the low one at 338 and the high one
// at 342.
constexpr uint32_t kTimeReferenceAt = 338;
constexpr uint32_t kVersionAt = 346;
constexpr uint32_t kUmidAt = 348;
constexpr uint32_t kUmidBytes = 64;
constexpr uint32_t kLoudnessAt = 412;
// In the order of the 16-bit fields from kLoudnessAt on; WaveTags::loudness uses the same index.
constexpr const char* kLoudnessKeys[5] = {soundtags::kLoudnessValue, soundtags::kLoudnessRange,
                                          soundtags::kMaxTruePeakLevel, soundtags::kMaxMomentaryLoudness,
                                          soundtags::kMaxShortTermLoudness};
// The loudness fields end at 412 + 10 = 422; the bytes from there to 602 are reserved and written
// as zero.
constexpr uint32_t kBroadcastFixed = 602;
/// The largest time reference kept: a double holds every whole number below it.
constexpr double kMostTimeReference = 9007199254740992.0;

// RIFF chunks start at even offsets, so an odd body takes one more byte: 5 gives 6, 6 stays 6. The
// chunk's own size field leaves that byte out.
uint32_t padded(uint32_t n) { return n + (n & 1u); }

/// What of the chunk's body the file holds.
uint32_t inFile(const WaveParse& p, const Chunk& c) {
    // For a chunk cut short, the smaller of its size and what is left of the file: with the end at
    // 1000, a body at 900 and a size of 256, that is 100. A body at or past the end gives 0, which
    // also keeps the subtraction from wrapping.
    if (c.whole) return c.size;
    return p.end > c.body ? (p.end - c.body < c.size ? p.end - c.body : c.size) : 0;
}

// `b` must hold all kBroadcastFixed bytes. The time reference and version are put even when they
// are zero.
[[nodiscard]] ZelResult putBroadcastNumbers(tags::Found& found, const uint8_t* b) {
    // The high half is widened before the shift, or its bits would be lost: low 5 and high 1 give
    // 4294967301.
    const double reference =
        static_cast<double>(uint64_t{loadLE32(b + kTimeReferenceAt + 4)} << 32 | loadLE32(b + kTimeReferenceAt));
    if (ZelResult r = found.putDouble(soundtags::kTimeReference, reference); r < 0) return r;
    const int32_t version = loadLE16(b + kVersionAt);
    if (ZelResult r = found.putInt(soundtags::kVersion, version); r < 0) return r;
    bool umid = false;
    // A UMID of zeros alone counts as absent and gets no key.
    for (uint32_t i = 0; i < kUmidBytes; ++i) umid = umid || b[kUmidAt + i] != 0;
    if (umid) {
        if (ZelResult r = found.putBlock(soundtags::kUmid, b + kUmidAt, kUmidBytes); r < 0) return r;
    }
    // Before version 2 the loudness bytes are reserved, so they are not reported as values.
    if (version < 2) return kResultOk;
    for (uint32_t i = 0; i < 5; ++i) {
        // The fields are signed: going through int16_t turns 0xF6A0 into -2400 instead of 63136.
        const int32_t v = static_cast<int16_t>(loadLE16(b + kLoudnessAt + size_t{2} * i));
        if (ZelResult r = found.putInt(kLoudnessKeys[i], v); r < 0) return r;
    }
    return kResultOk;
}

}  // namespace

ZelResult readInfoList(WaveParse& p, const Chunk& list) {
    const uint32_t listEnd = list.body + list.size;  // the LIST lies in the file
    uint32_t at = list.body + kListTypeBytes;
    // Stops when less than a whole header is left. The sum is taken in 64 bits so that an offset
    // near 4 GiB cannot wrap and pass the test.
    while (uint64_t{at} + kChunkHeaderBytes <= listEnd) {
        uint32_t id = 0, size = 0, body = 0;
        if (ZelResult r = chunks::readHeader(p.stream, bytes::Order::Little, at, id, size, body); r < 0) return r;
        // A text that runs past its LIST keeps what the LIST holds of it.
        const uint32_t held = size < listEnd - body ? size : listEnd - body;
        for (const InfoTag& t : kInfoTags) {
            if (t.id != id) continue;
            if (ZelResult r = p.found->readText(p.stream, held, t.key, false); r < 0) return r;
        }
        // The text reached the end of the LIST, so no further header can follow.
        if (held < size) break;
        at = body + padded(size);
        // Some writers leave out the pad after an odd-sized text: a byte other than zero where
        // the pad would be is the next header's first.
        if (size & 1u && at <= listEnd) {
            // With a body at 100 and a size of 5, `at` is 106 and the byte looked at is 105. If
            // that is not zero, the next header is read from 105.
            uint8_t pad = 0;
            if (ZelResult r = p.stream->SetPosition(at - 1); r < 0) return r;
            if (ZelResult r = chunks::readExact(p.stream, &pad, 1); r < 0) return r;
            if (pad != 0) at -= 1;
        }
    }
    return kResultOk;
}

ZelResult readBroadcast(WaveParse& p, Chunk& c) {
    // A chunk cut short keeps the fields it holds; the rest read as zero.
    const uint32_t held = inFile(p, c);
    uint8_t b[kBroadcastFixed] = {};
    const uint32_t fixed = held < kBroadcastFixed ? held : kBroadcastFixed;
    // Leaves the stream just after the fixed part, where the coding history is read from below.
    if (ZelResult r = chunks::readExact(p.stream, b, fixed); r < 0) return r;
    for (const BroadcastText& t : kBroadcastTexts) {
        if (ZelResult r = p.found->putTextIfNew(t.key, reinterpret_cast<const char*>(b + t.at), t.width); r < 0)
            return r;
    }
    if (ZelResult r = putBroadcastNumbers(*p.found, b); r < 0) return r;
    if (held <= kBroadcastFixed) return kResultOk;
    return p.found->readText(p.stream, held - kBroadcastFixed, soundtags::kCodingHistory, false);
}

ZelResult readId3(WaveParse& p, Chunk& c) {
    const uint32_t held = inFile(p, c);
    // An empty or oversized ID3 chunk is passed over without an error, so the rest of the file
    // still loads.
    if (held == 0 || held > tags::kMostId3Bytes) return kResultOk;
    return p.found->readBlock(p.stream, held, soundtags::kId3);
}

ZelResult tagsFromId3(WaveParse& p) { return id3::readKept(*p.found); }

namespace {

// Leaves broadcastBytes at 0 when the dictionary has none of the keys. For the numbers it is the
// key's presence that counts, so a time reference of 0 still brings a chunk.
[[nodiscard]] ZelResult planBroadcast(IZelDictionary* formatDict, exportio::HandleMemory& memory, WaveTags& t) {
    bool any = false, found = false;
    for (uint32_t i = 0; i < WaveTags::kBroadcastTexts; ++i) {
        const char* key = i + 1 < WaveTags::kBroadcastTexts ? kBroadcastTexts[i].key : soundtags::kCodingHistory;
        if (ZelResult r = t.broadcast[i].load(formatDict, key, kZelTypeString, memory); r < 0) return r;
        any = any || !t.broadcast[i].empty();
    }
    if (ZelResult r = t.umid.load(formatDict, soundtags::kUmid, kZelTypeBlock, memory); r < 0) return r;
    if (ZelResult r = tags::getInt(formatDict, soundtags::kVersion, t.version, found); r < 0) return r;
    // The next call uses `found` again, so the version's answer is taken into `any` first.
    any = any || found || !t.umid.empty();
    if (ZelResult r = tags::getDouble(formatDict, soundtags::kTimeReference, t.timeReference, found); r < 0) return r;
    any = any || found;
    for (uint32_t i = 0; i < 5; ++i) {
        bool loud = false;
        if (ZelResult r = tags::getInt(formatDict, kLoudnessKeys[i], t.loudness[i], loud); r < 0) return r;
        // Loudness fields are a version 2 chunk's.
        if (loud && t.version < 2) t.version = 2;
        any = any || loud;
    }
    if (!any) return kResultOk;
    // A history of 5 bytes gives 8 + 602 + 6 = 616.
    const uint64_t bytes = uint64_t{kChunkHeaderBytes} + kBroadcastFixed + padded(t.broadcast[5].size());
    if (bytes > 0x7FFFFFFFu) return kResultFormatNotSupported;
    t.broadcastBytes = static_cast<uint32_t>(bytes);
    return kResultOk;
}

}  // namespace

ZelResult planTags(IZelDictionary* formatDict, exportio::HandleMemory& memory, WaveTags& t) {
    uint64_t info = 0;
    for (uint32_t i = 0; i < WaveTags::kInfoTags; ++i) {
        if (ZelResult r = t.info[i].load(formatDict, kInfoTags[i].key, kZelTypeString, memory); r < 0) return r;
        // Each text is written with its terminator, and a pad byte when that makes it odd.
        if (!t.info[i].empty()) info += kChunkHeaderBytes + padded(t.info[i].size() + 1);
    }
    // A single text of 4 characters takes 8 + 6 = 14 bytes, and the LIST header and type bring the
    // chunk to 26.
    if (info > 0) t.infoBytes = static_cast<uint32_t>(info + kChunkHeaderBytes + kListTypeBytes);
    if (ZelResult r = t.id3.load(formatDict, soundtags::kId3, kZelTypeBlock, memory); r < 0) return r;
    if (!t.id3.empty()) t.id3Bytes = kChunkHeaderBytes + padded(t.id3.size());
    if (ZelResult r = planBroadcast(formatDict, memory, t); r < 0) return r;
    // Summed in 64 bits so that the total cannot wrap before it is compared.
    return uint64_t{t.infoBytes} + t.id3Bytes + t.broadcastBytes > 0x7FFFFFFFu ? kResultFormatNotSupported : kResultOk;
}

ZelResult writeBroadcast(IZelStream* out, const WaveTags& t) {
    if (t.broadcastBytes == 0) return kResultOk;
    const tags::Held& history = t.broadcast[5];
    // Starts as zeros, which fill short texts, absent fields and the reserved bytes.
    uint8_t b[kChunkHeaderBytes + kBroadcastFixed] = {};
    storeLE32(b, fourcc("bext"));
    // Counts the history without its pad byte, while broadcastBytes includes it: 607 against 616
    // for a history of 5 bytes.
    storeLE32(b + 4, kBroadcastFixed + history.size());
    uint8_t* body = b + kChunkHeaderBytes;
    for (uint32_t i = 0; i + 1 < WaveTags::kBroadcastTexts; ++i) {
        const tags::Held& text = t.broadcast[i];
        // A text longer than its field is cut to the width, since more would run into the next
        // field.
        const uint32_t n = text.size() < kBroadcastTexts[i].width ? text.size() : kBroadcastTexts[i].width;
        if (n > 0) std::memcpy(body + kBroadcastTexts[i].at, text.data(), n);
    }
    double reference = t.timeReference;
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(reference >= 0)) reference = 0;
    if (reference >= kMostTimeReference) reference = kMostTimeReference - 1;
    const auto frames = static_cast<uint64_t>(zel::roundedToInteger(reference));
    storeLE32(body + kTimeReferenceAt, static_cast<uint32_t>(frames));
    storeLE32(body + kTimeReferenceAt + 4, static_cast<uint32_t>(frames >> 32));
    const int32_t version = t.version < 1 && !t.umid.empty() ? 1 : t.version;
    storeLE16(body + kVersionAt, static_cast<uint32_t>(version) & 0xFFFFu);
    // A shorter block is not copied, as the copy would read past its end; the field then stays
    // zero.
    if (t.umid.size() >= kUmidBytes) std::memcpy(body + kUmidAt, t.umid.data(), kUmidBytes);
    // The low 16 bits keep a negative value's sign for the reader: -2400 is stored as 0xF6A0.
    for (uint32_t i = 0; i < 5; ++i)
        storeLE16(body + kLoudnessAt + size_t{2} * i, static_cast<uint32_t>(t.loudness[i]) & 0xFFFFu);
    if (ZelResult r = exportio::writeAll(out, b, sizeof(b)); r < 0) return r;
    if (history.empty()) return kResultOk;
    if (ZelResult r = exportio::writeAll(out, history.data(), history.size()); r < 0) return r;
    const uint8_t zero = 0;
    return history.size() & 1u ? exportio::writeAll(out, &zero, 1) : kResultOk;
}

ZelResult writeTextTags(IZelStream* out, const WaveTags& t) {
    const uint8_t zeros[2] = {};
    if (t.infoBytes > 0) {
        // The size field leaves out the LIST's own header but counts the "INFO" type that follows
        // it.
        if (ZelResult r = Piece().u32(kIdList).u32(t.infoBytes - kChunkHeaderBytes).u32(kIdInfo).writeTo(out); r < 0)
            return r;
        for (uint32_t i = 0; i < WaveTags::kInfoTags; ++i) {
            const tags::Held& text = t.info[i];
            if (text.empty()) continue;
            if (ZelResult r = Piece().u32(kInfoTags[i].id).u32(text.size() + 1).writeTo(out); r < 0) return r;
            if (ZelResult r = exportio::writeAll(out, text.data(), text.size()); r < 0) return r;
            // Writes the terminator and any pad together: 2 zeros after a text of 4 characters, 1
            // after a text of 5.
            if (ZelResult r = exportio::writeAll(out, zeros, padded(text.size() + 1) - text.size()); r < 0) return r;
        }
    }
    if (t.id3Bytes == 0) return kResultOk;
    if (ZelResult r = Piece().u32(kIdId3Lower).u32(t.id3.size()).writeTo(out); r < 0) return r;
    if (ZelResult r = exportio::writeAll(out, t.id3.data(), t.id3.size()); r < 0) return r;
    return t.id3.size() & 1u ? exportio::writeAll(out, zeros, 1) : kResultOk;
}

}  // namespace zel::wave
