/*
 * Turns the text frames of an ID3 tag in memory into text tags. readKept copies the stored tag out
 * of the dictionary into handle memory and passes it to readFrames, which checks the tag header,
 * walks the frames and gives each recognised, plainly stored one to putFrame for decoding.
 * Positions are byte offsets from the start of the tag, and a frame's size is checked against the
 * tag's end before its body is touched. Malformed or unsupported data ends the reading with
 * kResultOk, so an error code comes from the host calls or from `found`, not from the tag's
 * content.
 */
#include "agents/id3.h"

#include <cstring>

namespace zel::id3 {
namespace {

constexpr uint32_t kHeaderBytes = 10;
constexpr uint32_t kMostText = 4096;

struct FrameKey {
    const char* v3;  ///< the identifier in versions 2.3 and 2.4
    const char* v2;  ///< in version 2.2
    const char* key;
};

// "TYE" stands in two rows because 2.3 and 2.4 name the date differently; keyOf takes the first
// match, and both rows give kDate.
constexpr FrameKey kFrames[] = {
    {"TIT2", "TT2", soundtags::kTitle},     {"TPE1", "TP1", soundtags::kArtist}, {"COMM", "COM", soundtags::kComment},
    {"TCOP", "TCR", soundtags::kCopyright}, {"TDRC", "TYE", soundtags::kDate},   {"TYER", "TYE", soundtags::kDate},
    {"TSSE", "TSS", soundtags::kSoftware},  {"TALB", "TAL", soundtags::kAlbum},  {"TCON", "TCO", soundtags::kGenre},
    {"TRCK", "TRK", soundtags::kTrack},
};

// Seven bits count in each byte and the top one is dropped: 00 00 02 01 gives 2 * 128 + 1 = 257.
// The result stays below 2^28, so adding a header size to it cannot wrap.
uint32_t syncsafe(const uint8_t* p) {
    return uint32_t{p[0] & 0x7Fu} << 21 | uint32_t{p[1] & 0x7Fu} << 14 | uint32_t{p[2] & 0x7Fu} << 7 | (p[3] & 0x7Fu);
}

uint32_t be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

const char* keyOf(const uint8_t* id, int version) {
    for (const FrameKey& f : kFrames) {
        const char* name = version == 2 ? f.v2 : f.v3;
        // The caller has already made sure that a whole frame header lies at `id`, so three or
        // four bytes can be compared.
        if (std::memcmp(id, name, version == 2 ? 3 : 4) == 0) return f.key;
    }
    return nullptr;
}

/// Appends the UTF-8 form of code point `c` to `out` (room for four more bytes is checked).
void putUtf8(uint32_t c, char* out, uint32_t& n) {
    // A character that might not fit is dropped whole, so a cut never splits a UTF-8 sequence. At
    // n = 4091 four bytes still fit; from 4092 on nothing more is added.
    if (n + 4 >= kMostText) return;
    if (c < 0x80) {
        out[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        out[n++] = static_cast<char>(0xC0 | c >> 6);
        out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out[n++] = static_cast<char>(0xE0 | c >> 12);
        out[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out[n++] = static_cast<char>(0xF0 | c >> 18);
        out[n++] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out[n++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// UTF-16 text (with a byte order mark, or big-endian without one) as UTF-8, up to its first
/// zero unit; a lone surrogate becomes U+FFFD.
uint32_t fromUtf16(const uint8_t* p, uint32_t size, bool bigEndian, char* out) {
    uint32_t at = 0, n = 0;
    if (size >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        // A mark overrides the order the caller passed and is not part of the text.
        bigEndian = p[0] == 0xFE;
        at = 2;
    }
    auto unit = [&](uint32_t i) { return bigEndian ? uint32_t{p[i]} << 8 | p[i + 1] : uint32_t{p[i + 1]} << 8 | p[i]; };
    // An odd last byte cannot form a unit and is left out.
    for (; at + 1 < size; at += 2) {
        uint32_t c = unit(at);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && at + 3 < size && unit(at + 2) >= 0xDC00 && unit(at + 2) < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step passes the low
            // half, which would otherwise be read again as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        putUtf8(c, out, n);
    }
    return n;
}

/// Where a zero-terminated string of encoding `encoding` that starts at `at` ends, its
/// terminator passed over; `size` when it has none.
uint32_t afterString(const uint8_t* p, uint32_t at, uint32_t size, uint8_t encoding) {
    const bool wide = encoding == 1 || encoding == 2;
    // Wide text is tested in whole units, so the two middle zeros of 41 00 00 01 are not taken for
    // a terminator.
    for (; wide ? at + 1 < size : at < size; at += wide ? 2 : 1) {
        if (p[at] == 0 && (!wide || p[at + 1] == 0)) return at + (wide ? 2 : 1);
    }
    return size;
}

// The first body byte gives the encoding: 1 and 2 are converted from UTF-16, and any other value
// has its bytes copied unchanged.
[[nodiscard]] ZelResult putFrame(const uint8_t* body, uint32_t size, const char* key, tags::Found& found) {
    if (size < 1) return kResultOk;
    const uint8_t encoding = body[0];
    uint32_t at = 1;
    // A comment has a language and a short description before its text.
    if (key == soundtags::kComment) {
        // One encoding byte and three of language come first, so the description starts at 4. If
        // it has no terminator, afterString returns `size` and the text is empty.
        if (size < 4) return kResultOk;
        at = afterString(body, 4, size, encoding);
    }
    char text[kMostText];
    uint32_t n = 0;
    if (encoding == 1 || encoding == 2) {
        n = fromUtf16(body + at, size - at, encoding == 2, text);
    } else {
        n = tags::textLength(body + at, size - at < kMostText - 1 ? size - at : kMostText - 1);
        std::memcpy(text, body + at, n);
    }
    return found.putTextIfNew(key, text, n);
}

}  // namespace

ZelResult readFrames(const uint8_t* bytes, uint32_t size, tags::Found& found) {
    if (size < kHeaderBytes || std::memcmp(bytes, "ID3", 3) != 0) return kResultOk;
    const int version = bytes[3];
    const uint8_t flags = bytes[5];
    if (version < 2 || version > 4 || (flags & 0x80) != 0) return kResultOk;
    uint32_t end = kHeaderBytes + syncsafe(bytes + 6);
    // A tag that claims more than the buffer holds is read as far as the bytes go.
    if (end > size) end = size;
    uint32_t at = kHeaderBytes;
    if (version >= 3 && (flags & 0x40) != 0 && at + 4 <= end) {
        // The extended header's size counts itself in 2.4 and not in 2.3.
        const uint32_t extended = version == 4 ? syncsafe(bytes + at) : be(bytes + at, 4) + 4;
        if (extended > end - at) return kResultOk;
        at += extended;
    }
    const uint32_t frameHeader = version == 2 ? 6 : 10;
    // A zero where an identifier should start marks the padding after the last frame. The room
    // test also keeps the subtraction in the size check below from wrapping.
    while (at + frameHeader <= end && bytes[at] != 0) {
        const uint8_t* h = bytes + at;
        // The same four bytes mean different sizes: 00 00 01 7F is 255 in 2.4 and 383 in 2.3.
        const uint32_t frameSize = version == 2 ? be(h + 3, 3) : version == 4 ? syncsafe(h + 4) : be(h + 4, 4);
        if (frameSize > end - at - frameHeader) break;
        // Compressed or encrypted frames (2.3: 0x0080, 0x0040; 2.4: 0x0008, 0x0004) are passed over.
        const uint32_t frameFlags = version == 2 ? 0 : be(h + 8, 2);
        // The 2.4 mask also covers 0x0002 (unsynchronised) and 0x0001 (a length placed before the
        // data), since either would put something other than plain text in the body.
        const bool plain = (frameFlags & (version == 3 ? 0x00C0u : 0x000Fu)) == 0;
        if (const char* key = keyOf(h, version); key && plain) {
            if (ZelResult r = putFrame(h + frameHeader, frameSize, key, found); r < 0) return r;
        }
        // Frames that were not used are stepped over too, and the header alone moves the walk on
        // when a frame is empty.
        at += frameHeader + frameSize;
    }
    return kResultOk;
}

ZelResult readKept(tags::Found& found) {
    IZelDictionary* dict = found.dict();
    uint32_t size = 0;
    // A failed size query counts as having no tag, while a failure after this point is returned.
    if (!dict || dict->GetValueSize(0, &size, soundtags::kId3) < 0 || size == 0) return kResultOk;
    IZelHandleMemory* memory = nullptr;
    if (ZelResult r = found.memory().get(memory); r < 0) return r;
    exportio::LockedHandle tag;
    if (ZelResult r = tag.allocate(memory, size, false); r < 0) return r;
    if (ZelResult r = dict->Get(kZelTypeBlock, tag.data(), size, soundtags::kId3); r < 0) return r;
    return readFrames(tag.data(), size, found);
}

}  // namespace zel::id3
