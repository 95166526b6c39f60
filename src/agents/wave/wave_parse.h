// What the WAVE reader's chunk walk knows as it goes, and the shape of a chunk reader: the walk
// reads each chunk's header and hands the body to the reader listed for its identifier, so that
// a chunk the reader learns is one function and one line in the walk's table (chunks::readBody).
#pragma once

#include <cstdint>

#include "agents/bytes.h"
#include "agents/chunks.h"
#include "agents/tags.h"
#include "zel/zel.h"

namespace zel::wave {

/// The body of the "fmt " chunk that describes the data.
using chunks::Chunk;

/// The body of the "fmt " chunk that describes the data.
struct FormatChunk {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

/// Everything the chunks of one file have said so far.
struct WaveParse {
    IZelStreamReader* self = nullptr;
    IZelCallback* callback = nullptr;
    IZelStream* stream = nullptr;
    SoundFormat* record = nullptr;
    bytes::Order order = bytes::Order::Little;
    bool wide = false;  ///< one of the 64-bit forms, whose true sizes are in "ds64"
    uint32_t end = 0;   ///< the stream's size

    ZelRef<IZelDictionary> markers;
    ZelRef<IZelDictionary> loops;
    FormatChunk fmt;
    bool formSeen = false, formatSeen = false, dataSeen = false;
    int32_t factCount = 0;
    uint32_t riffSize = 0;
    uint64_t wideDataSize = 0;
    bool wideSizes = false;  ///< a "ds64" chunk was read
    /// The LIST chunk the walk is in, when the whole of it lies in the file: its sub-chunks are
    /// walked as chunks of the form, within the LIST's own size.
    uint32_t listBody = 0, listSize = 0, listEnd = 0;
    bool inList = false;
    ZelRef<IZelDictionary> earlyLabels;
    /// The tags and broadcast data found.
    tags::Found* found = nullptr;
};

}  // namespace zel::wave
