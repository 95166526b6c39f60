// MS ADPCM WAVE files built byte by byte, for the module suite, the tool suite and the fuzz
// seeds: a format chunk with the extension (samples per block, the pairs), a fact chunk and
// the blocks as given.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/agents/wave_test_files.h"

namespace zeltest::msadpcmfiles {

using Pair = std::pair<int, int>;

inline const std::vector<Pair>& standardPairs() {
    static const std::vector<Pair> p = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    return p;
}

/// What a file states; the defaults make a well-formed one.
struct Header {
    uint32_t channels = 1;
    uint32_t blockAlign = 256;
    int64_t samplesPerBlock = -1;  // -1: what a block holds
    std::vector<Pair> pairs = standardPairs();
    int64_t extensionSize = -1;  // -1: the extension's own size
    uint32_t bits = 4;
    uint32_t rate = 8000;
    bool extension = true;
};

inline uint32_t blockFrames(uint32_t blockAlign, uint32_t channels) {
    return 2 + (blockAlign - 7 * channels) * 2 / channels;
}

inline std::vector<uint8_t> file(const Header& h, const std::vector<uint8_t>& data, uint32_t factFrames = 0) {
    using namespace wavefiles;
    const uint32_t spb = h.samplesPerBlock >= 0 ? uint32_t(h.samplesPerBlock) : blockFrames(h.blockAlign, h.channels);
    Bytes ext;
    ext.u16(spb).u16(uint32_t(h.pairs.size()));
    for (const Pair& p : h.pairs) ext.u16(uint32_t(p.first) & 0xFFFF).u16(uint32_t(p.second) & 0xFFFF);
    Bytes f;
    f.u16(2).u16(h.channels).u32(h.rate).u32(h.rate * h.blockAlign / (spb ? spb : 1)).u16(h.blockAlign).u16(h.bits);
    if (h.extension) f.u16(h.extensionSize >= 0 ? uint32_t(h.extensionSize) : uint32_t(ext.b.size())).raw(ext.b);
    return riff({{"fmt ", f.b}, fact(factFrames), {"data", data}});
}

/// A block header of one channel.
inline std::vector<uint8_t> monoHeader(uint32_t predictor, int delta, int sample1, int sample2) {
    return wavefiles::Bytes()
        .u8(predictor)
        .u16(uint32_t(delta) & 0xFFFF)
        .u16(uint32_t(sample1) & 0xFFFF)
        .u16(uint32_t(sample2) & 0xFFFF)
        .b;
}

/// Blocks of `blockAlign` bytes with valid headers and codes from a fixed pseudo-random run:
/// every code, every predictor of the standard seven, deltas small and large.
inline std::vector<uint8_t> noiseBlocks(uint32_t channels, uint32_t blockAlign, uint32_t blocks, uint32_t seed) {
    std::vector<uint8_t> out;
    uint32_t x = seed;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    for (uint32_t b = 0; b < blocks; ++b) {
        wavefiles::Bytes h;
        for (uint32_t c = 0; c < channels; ++c) h.u8(next() % 7);
        for (uint32_t c = 0; c < channels; ++c) h.u16(16 + next() % 3000);
        for (uint32_t c = 0; c < 2 * channels; ++c) h.u16(next() & 0xFFFF);
        out.insert(out.end(), h.b.begin(), h.b.end());
        for (uint32_t k = 7 * channels; k < blockAlign; ++k) out.push_back(uint8_t(next()));
    }
    return out;
}

}  // namespace zeltest::msadpcmfiles
