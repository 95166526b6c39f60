// What the WAVE reader's chunk walk knows as it goes, and the shape of a chunk reader: the walk
// reads each chunk's header and hands the body to the reader listed for its identifier, so that
// a chunk the reader learns is one function and one line in the walk's table.
#pragma once

#include <cstdint>

#include "agents/instrument.h"
#include "agents/tags.h"
#include "agents/wave/wave_instrument.h"
#include "zel/zel.h"
#include "zelcore/bytes.h"

namespace zel::wave {

/// The body of the "fmt " chunk that describes the data.
struct FormatChunk {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

/// A chunk as the walk met it. The stream stands at `body` when its reader is called.
struct Chunk {
    uint32_t id = 0;
    uint32_t size = 0;   ///< as stored, in the file's byte order
    uint32_t start = 0;  ///< the header's position
    uint32_t body = 0;
    /// The body lies wholly in the file (and, for a sub-chunk, in its LIST).
    bool whole = false;
    /// How far the walk steps over the body; a reader of a chunk holding chunks (the form,
    /// LIST) sets it to the bytes before them.
    uint32_t skip = 0;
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
    instrument::Instrument instrument;  ///< from "smpl" and "inst"
    Regions regions;                    ///< from "ltxt"
};

/// Reads the body of one kind of chunk into the walk's state.
using ChunkReader = ZelResult (*)(WaveParse& p, Chunk& c);

/// The bytes of a chunk's body that the file holds.
inline uint32_t bodyInFile(const WaveParse& p, const Chunk& c) {
    return c.whole ? c.size : p.end > c.body ? p.end - c.body : 0;
}

// The readers of wave_instrument.cpp: "inst", "ltxt", and what ReadLoops leaves of "smpl".
[[nodiscard]] ZelResult readSamplerRest(WaveParse& p, Chunk& c);
[[nodiscard]] ZelResult readInstrumentBody(WaveParse& p, Chunk& c);
[[nodiscard]] ZelResult readRegionBody(WaveParse& p, Chunk& c);

}  // namespace zel::wave
