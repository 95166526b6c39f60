/*
 * Moves text and ID3 tags between AIFF chunks and the program's tag keys. Each reader first limits
 * the chunk's body to what the file holds, then passes the text or block to the walk's found tags.
 * For writing, planTags loads the tags and totals their chunk bytes, and writeTags emits that same
 * AiffTags, so planning comes first. One table pairs identifiers with keys for both directions;
 * COMT is read but not written.
 */
#include "agents/aiff/aiff_tags.h"

#include "agents/aiff/aiff_format.h"
#include "agents/chunks.h"

namespace zel::aiff {
namespace {

using Piece = exportio::Piece<bytes::Order::Big>;

struct TextChunk {
    uint32_t id;
    const char* key;
};

/// The text chunks read and written, in the order the writer puts them.
constexpr TextChunk kTextChunks[AiffTags::kTexts] = {
    {fourcc("NAME"), soundtags::kTitle},
    {fourcc("AUTH"), soundtags::kArtist},
    {fourcc("(c) "), soundtags::kCopyright},
    {fourcc("ANNO"), soundtags::kComment},
};
constexpr uint32_t kIdAnno = fourcc("ANNO");
constexpr uint32_t kCommentHeaderBytes = 8;  ///< a comment's time stamp, marker id and text length

uint32_t padded(uint32_t n) { return n + (n & 1u); }

/// What of the chunk's body the file holds.
uint32_t inFile(const AiffParse& p, const Chunk& c) {
    // Testing the end first keeps the unsigned subtraction from wrapping. A body at 80 claiming
    // 100 bytes in a 120-byte file gives 40.
    return p.end > c.body ? (p.end - c.body < c.size ? p.end - c.body : c.size) : 0;
}

}  // namespace

ZelResult readTextChunk(AiffParse& p, Chunk& c) {
    for (const TextChunk& t : kTextChunks) {
        if (t.id == c.id) return p.found->readText(p.stream, inFile(p, c), t.key, c.id == kIdAnno);
    }
    return kResultOk;
}

ZelResult readComments(AiffParse& p, Chunk& c) {
    uint32_t room = inFile(p, c);
    if (room < 2) return kResultOk;
    uint8_t n[2];
    if (ZelResult r = chunks::readExact(p.stream, n, 2); r < 0) return r;
    room -= 2;
    const uint32_t count = bytes::loadBE16(n);
    uint32_t at = c.body + 2;
    for (uint32_t i = 0; i < count && room >= kCommentHeaderBytes; ++i) {
        uint8_t h[kCommentHeaderBytes];
        // Seeking to each record steps over the previous text's pad, wherever reading that text
        // left the stream.
        if (ZelResult r = p.stream->SetPosition(at); r < 0) return r;
        if (ZelResult r = chunks::readExact(p.stream, h, sizeof(h)); r < 0) return r;
        room -= kCommentHeaderBytes;
        const uint32_t length = bytes::loadBE16(h + 6);
        // A text claiming more than the chunk has left ends the list; comments already read stay.
        if (length > room) break;
        if (ZelResult r = p.found->readText(p.stream, length, soundtags::kComment, true); r < 0) return r;
        // The last pad may be absent: with length 5 and room 5 the step is 5, since 6 would wrap
        // room.
        const uint32_t step = padded(length) < room ? padded(length) : room;
        room -= step;
        at += kCommentHeaderBytes + step;
    }
    return kResultOk;
}

ZelResult readId3(AiffParse& p, Chunk& c) {
    const uint32_t held = inFile(p, c);
    // An empty or oversized block is passed over, and the sound still imports.
    if (held == 0 || held > tags::kMostId3Bytes) return kResultOk;
    return p.found->readBlock(p.stream, held, soundtags::kId3);
}

ZelResult planTags(IZelDictionary* formatDict, exportio::HandleMemory& memory, AiffTags& t) {
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < AiffTags::kTexts; ++i) {
        if (ZelResult r = t.text[i].load(formatDict, kTextChunks[i].key, kZelTypeString, memory); r < 0) return r;
        // Counts what writeChunk emits: an empty tag costs nothing, a 5-byte text 6 plus its
        // header.
        if (!t.text[i].empty()) bytes += kChunkHeaderBytes + padded(t.text[i].size());
    }
    if (ZelResult r = t.id3.load(formatDict, soundtags::kId3, kZelTypeBlock, memory); r < 0) return r;
    if (!t.id3.empty()) bytes += kChunkHeaderBytes + padded(t.id3.size());
    if (bytes > 0x7FFFFFFFu) return kResultFormatNotSupported;
    t.bytes = static_cast<uint32_t>(bytes);
    return kResultOk;
}

namespace {

[[nodiscard]] ZelResult writeChunk(IZelStream* out, uint32_t id, const tags::Held& body) {
    if (body.empty()) return kResultOk;
    // The stated size leaves out the pad byte, which the form size does include.
    if (ZelResult r = Piece().u32(id).u32(body.size()).writeTo(out); r < 0) return r;
    if (ZelResult r = exportio::writeAll(out, body.data(), body.size()); r < 0) return r;
    const uint8_t zero = 0;
    return body.size() & 1u ? exportio::writeAll(out, &zero, 1) : kResultOk;
}

}  // namespace

ZelResult writeTags(IZelStream* out, const AiffTags& t) {
    for (uint32_t i = 0; i < AiffTags::kTexts; ++i) {
        if (ZelResult r = writeChunk(out, kTextChunks[i].id, t.text[i]); r < 0) return r;
    }
    return writeChunk(out, fourcc("ID3 "), t.id3);
}

}  // namespace zel::aiff
