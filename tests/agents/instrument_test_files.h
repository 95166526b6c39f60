// Instrument chunks and regions built in memory: WAVE's "smpl" with every field, "inst" and
// "ltxt", and AIFF's instrument chunk with every field.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/agents/aiff_test_files.h"
#include "tests/agents/wave_test_files.h"

namespace zeltest::instrumentfiles {

namespace wf = wavefiles;
namespace af = aifffiles;

/// A sampler chunk with every header field and loops of a type and play count each.
struct SamplerLoop {
    uint32_t start, end, type, playCount;
};
inline wf::Chunk sampler(uint32_t note, uint32_t fraction, uint32_t smpteFormat, uint32_t smpteOffset,
                         const std::vector<SamplerLoop>& loops, int64_t storedCount = -1) {
    wf::Bytes b;
    b.u32(0).u32(0).u32(125000).u32(note).u32(fraction).u32(smpteFormat).u32(smpteOffset);
    b.u32(storedCount >= 0 ? static_cast<uint32_t>(storedCount) : static_cast<uint32_t>(loops.size())).u32(0);
    for (const SamplerLoop& l : loops) b.u32(9).u32(l.type).u32(l.start).u32(l.end).u32(0).u32(l.playCount);
    return {"smpl", b.b};
}

inline wf::Chunk instChunk(uint8_t note, int8_t fine, int8_t gain, uint8_t lowNote, uint8_t highNote, uint8_t lowVel,
                           uint8_t highVel) {
    return {"inst", wf::Bytes()
                        .u8(note)
                        .u8(static_cast<uint8_t>(fine))
                        .u8(static_cast<uint8_t>(gain))
                        .u8(lowNote)
                        .u8(highNote)
                        .u8(lowVel)
                        .u8(highVel)
                        .b};
}

inline wf::Chunk ltxt(uint32_t id, uint32_t length) {
    return {"ltxt", wf::Bytes().u32(id).u32(length).tag("rgn ").u16(0).u16(0).u16(0).u16(0).b};
}

/// An AIFF instrument chunk with every field.
inline af::Chunk instrumentChunk(uint8_t note, int8_t detune, uint8_t lowNote, uint8_t highNote, uint8_t lowVel,
                                 uint8_t highVel, int16_t gain, uint32_t sustainMode, uint32_t sustainBegin,
                                 uint32_t sustainEnd, uint32_t releaseMode, uint32_t releaseBegin,
                                 uint32_t releaseEnd) {
    aiffchunks::Bytes b;
    b.u8(note).u8(static_cast<uint8_t>(detune)).u8(lowNote).u8(highNote).u8(lowVel).u8(highVel);
    b.u16(static_cast<uint16_t>(gain)).u16(sustainMode).u16(sustainBegin).u16(sustainEnd);
    b.u16(releaseMode).u16(releaseBegin).u16(releaseEnd);
    return {"INST", b.b};
}

}  // namespace zeltest::instrumentfiles
