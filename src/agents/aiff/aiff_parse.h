// What the AIFF reader's chunk walk knows as it goes, and the shape of a chunk reader: the walk
// reads each chunk's header and hands the body to the reader listed for its identifier, so that
// a chunk the reader learns is one function and one line in the walk's table.
#pragma once

#include <cstdint>

#include "agents/aiff/aiff_instrument.h"
#include "agents/tags.h"
#include "zel/zel.h"

namespace zel::aiff {

/// The common chunk's fields.
struct Common {
    int16_t channels = 0;
    uint32_t frames = 0;
    int16_t sampleSize = 0;
    double rate = 0;
    uint32_t compression = 0;
};

/// A chunk as the walk met it. The stream stands at `body` when its reader is called.
struct Chunk {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t start = 0;  ///< the header's position
    uint32_t body = 0;
    /// How far the walk steps over the body; the form's reader sets it to its type's bytes.
    uint32_t skip = 0;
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
    InstChunk inst;  ///< the instrument chunk, as far as the file holds it
    uint32_t formSize = 0;
    /// The tags found.
    tags::Found* found = nullptr;
};

/// Reads the body of one kind of chunk into the walk's state.
using ChunkReader = ZelResult (*)(AiffParse& p, Chunk& c);

}  // namespace zel::aiff
