// AIFF's text chunks (NAME, AUTH, '(c) ', ANNO, COMT) and ID3 chunk: their readers, which the
// chunk walk calls, and what the writer plans and writes of them.
#pragma once

#include <cstdint>

#include "agents/aiff/aiff_parse.h"
#include "agents/tags.h"

namespace zel::aiff {

/// NAME, AUTH, '(c) ' and ANNO: the tag each names (annotations after one another, a line each).
[[nodiscard]] ZelResult readTextChunk(AiffParse& p, Chunk& c);
/// COMT: the comments' texts, after the annotations, a line each.
[[nodiscard]] ZelResult readComments(AiffParse& p, Chunk& c);
[[nodiscard]] ZelResult readId3(AiffParse& p, Chunk& c);

/// What the writer writes of the tags in the format dictionary, planned before the first byte.
struct AiffTags {
    static constexpr uint32_t kTexts = 4;
    tags::Held text[kTexts];
    tags::Held id3;
    uint32_t bytes = 0;  ///< every chunk, headers and pads included
};

[[nodiscard]] ZelResult planTags(IZelDictionary* formatDict, exportio::HandleMemory& memory, AiffTags& tags);
/// The text chunks and the ID3 chunk, written before the sound data.
[[nodiscard]] ZelResult writeTags(IZelStream* out, const AiffTags& tags);

}  // namespace zel::aiff
