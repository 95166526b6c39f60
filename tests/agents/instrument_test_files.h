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

/// 1000 frames at 8000 Hz with a region "verse" (frames 50 to 200), a point "hit", a loop from
/// 100 to 300 played twice, a second loop alternating from 400 to 600, the note 62 and the
/// instrument chunk's fields, and a SMPTE time code.
inline std::vector<uint8_t> sampledWave() {
    return wf::riff({wf::fmt(1, 1, 8000, 16, 2), wf::data(2000), wf::cue({{1, 50}, {2, 700}}),
                     wf::list("adtl", {wf::labl(1, "verse"), ltxt(1, 150), wf::labl(2, "hit")}),
                     sampler(62, 0, 25, 0x01020304, {{100, 300, 0, 2}, {400, 600, 1, 0}}),
                     instChunk(62, -5, 3, 10, 100, 1, 127)});
}

/// 1000 frames at 8000 Hz of AIFF with the region "verse" (frames 50 to 200) as a pair of
/// markers, a sustain loop from 100 to 300 and an alternating release loop from 400 to 600, the
/// base note 64 detuned by -10 cents, gain -3 dB, notes 5 to 90 and velocities 2 to 126.
inline std::vector<uint8_t> releaseAiff() {
    const std::vector<af::Marker> markers = {{1, 50, "verse"},  {2, 100, "beg"},   {3, 300, "end"},
                                             {4, 400, "rel a"}, {5, 600, "rel b"}, {6, 200, "verse end"}};
    return af::form({af::comm(1, 1000, 16, af::extended(8000)), af::ssnd(2000), af::mark(markers),
                     instrumentChunk(64, -10, 5, 90, 2, 126, -3, 1, 2, 3, 2, 4, 5)});
}

}  // namespace zeltest::instrumentfiles
