// What the AIFF reader's chunk walk knows as it goes, and the shape of a chunk reader: the walk
// reads each chunk's header and hands the body to the reader listed for its identifier, so that
// a chunk the reader learns is one function and one line in the walk's table (chunks::readBody).
#pragma once

#include <cstdint>

#include "agents/chunks.h"
#include "agents/tags.h"
#include "zel/zel.h"

namespace zel::aiff {

using chunks::Chunk;

/// The common chunk's fields.
struct Common {
    int16_t channels = 0;
    uint32_t frames = 0;
    int16_t sampleSize = 0;
    double rate = 0;
    uint32_t compression = 0;
};

/// A loop's marker id that names no marker.
inline constexpr int16_t kNoMarker = -1;

/// Everything the chunks of one file have said so far.
struct AiffParse {
    IZelStreamReader* self = nullptr;
    IZelCallback* callback = nullptr;
    IZelStream* stream = nullptr;
    SoundFormat* record = nullptr;
    uint32_t end = 0;  ///< the stream's size

    ZelRef<IZelDictionary> markers;
    Common comm;
    bool commSeen = false, ssndSeen = false;
    uint32_t dataStart = 0, dataSize = 0;
    int16_t loopBegin = kNoMarker, loopEnd = kNoMarker;
    uint32_t formSize = 0;
    /// The tags found.
    tags::Found* found = nullptr;
};

}  // namespace zel::aiff
