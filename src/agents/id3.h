// The common text frames of an ID3 tag (version 2.2, 2.3 or 2.4), read into the text tags, as a
// WAVE or AIFF file may hold one in a chunk of its own.
#pragma once

#include <cstdint>

#include "agents/tags.h"

namespace zel::id3 {

/// Puts the title, artist, comment, copyright, date, software, album, genre and track frames of
/// the tag in `bytes` into `found`, each only where `found` has no such tag yet. Texts in UTF-16
/// become UTF-8; the others are kept as their bytes. A tag this reader does not follow (another
/// version, unsynchronised frames) gives nothing.
[[nodiscard]] ZelResult readFrames(const uint8_t* bytes, uint32_t size, tags::Found& found);

/// readFrames over the ID3 tag `found` holds under soundtags::kId3, if any.
[[nodiscard]] ZelResult readKept(tags::Found& found);

}  // namespace zel::id3
