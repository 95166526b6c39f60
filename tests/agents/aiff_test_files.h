// Tiny AIFF and AIFF-C files built in memory for the reader and writer tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/agents/wave_test_files.h"
#include "tests/support/aiff_chunks.h"

namespace zeltest::aifffiles {

using wavefiles::Chunk;

using aiffchunks::Bytes;

inline uint32_t loadBE32(const std::vector<uint8_t>& b, size_t at) { return aiffchunks::be32(b, at); }
inline uint32_t loadBE16(const std::vector<uint8_t>& b, size_t at) { return aiffchunks::be16(b, at); }

// A storedSize of 0 or more replaces the true size in the header only: the body is still written
// whole, so a test can make the header lie. The pad byte follows the real body length and is not
// counted in the size, so 5 body bytes store size 5 and take 14 bytes in all.
inline std::vector<uint8_t> bigChunkBytes(const Chunk& c) {
    Bytes out;
    out.text(c.id.substr(0, 4))
        .u32(c.storedSize >= 0 ? static_cast<uint32_t>(c.storedSize) : static_cast<uint32_t>(c.body.size()));
    out.raw(c.body);
    if (c.body.size() % 2) out.u8(0);  // pad byte
    return out.b;
}

/// "FORM" around the chunks; formSize < 0 means the true size.
inline std::vector<uint8_t> form(const std::vector<Chunk>& chunks, int64_t formSize = -1, const char* type = "AIFF") {
    Bytes body;
    body.text(type);
    for (const Chunk& c : chunks) body.raw(bigChunkBytes(c));
    Bytes out;
    // The size covers the form type and the chunks but not the 8 bytes before it. With only an
    // 18-byte COMM it is 4 + 8 + 18 = 30.
    out.text("FORM").u32(formSize >= 0 ? static_cast<uint32_t>(formSize) : static_cast<uint32_t>(body.b.size()));
    out.raw(body.b);
    return out.b;
}

using aiffchunks::extended;

/// 44100 as an 80-bit extended number.
inline const std::vector<uint8_t> kRate44100 = extended(44100);

inline Chunk comm(uint32_t channels, uint32_t frames, uint32_t bits, const std::vector<uint8_t>& rate = kRate44100) {
    return {"COMM", Bytes().u16(channels).u32(frames).u16(bits).raw(rate).b};
}
/// The AIFF-C common chunk: a compression type and its name follow.
inline Chunk commC(uint32_t channels, uint32_t frames, uint32_t bits, const char (&type)[5], const std::string& name,
                   const std::vector<uint8_t>& rate = kRate44100) {
    return {"COMM", Bytes().u16(channels).u32(frames).u16(bits).raw(rate).text(type).pstring(name).b};
}

inline std::vector<uint8_t> ramp(size_t n) { return wavefiles::ramp(n); }
// The offset is only stored; no filler is inserted for it, so the caller must put any skipped
// bytes at the front of samples. The two leading words make the chunk 8 bytes larger than the
// samples.
inline Chunk ssnd(const std::vector<uint8_t>& samples, uint32_t offset = 0) {
    return {"SSND", Bytes().u32(offset).u32(0).raw(samples).b};
}
inline Chunk ssnd(size_t n) { return ssnd(ramp(n)); }

struct Marker {
    int32_t id;
    int32_t position;
    std::string name;
};
// A storedCount of 0 or more can disagree with the markers that follow.
inline Chunk mark(const std::vector<Marker>& markers, int64_t storedCount = -1) {
    Bytes b;
    b.u16(storedCount >= 0 ? static_cast<uint32_t>(storedCount) : static_cast<uint32_t>(markers.size()));
    for (const Marker& m : markers)
        b.u16(static_cast<uint32_t>(m.id)).u32(static_cast<uint32_t>(m.position)).pstring(m.name);
    return {"MARK", b.b};
}

// Begin and end are marker ids, not frames, so they mean something only beside a MARK chunk that
// defines them. The last three words leave the release loop empty.
inline Chunk inst(uint32_t playMode, uint32_t begin, uint32_t end) {
    Bytes b;
    b.u8(60).u8(0).u8(0).u8(127).u8(0).u8(127).u16(0);
    b.u16(playMode).u16(begin).u16(end);
    b.u16(0).u16(0).u16(0);
    return {"INST", b.b};
}

}  // namespace zeltest::aifffiles
