// An IMA ADPCM encoder in the block layout of WAVE files, for making test data, example files and
// benchmark input. It is written apart from the module's decoder, tables included.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace zeltest::adpcm {

inline constexpr int kIndexShift[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
inline constexpr int kSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

struct EncoderChannel {
    int predictor = 0;
    int index = 0;

    /// The code for `sample`; the predictor becomes what a decoder makes of that code.
    unsigned encode(int sample) {
        int step = kSteps[index];
        int diff = sample - predictor;
        unsigned code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        int delta = step >> 3;
        if (diff >= step) {
            code |= 4;
            diff -= step;
            delta += step;
        }
        if (diff >= step >> 1) {
            code |= 2;
            diff -= step >> 1;
            delta += step >> 1;
        }
        if (diff >= step >> 2) {
            code |= 1;
            delta += step >> 2;
        }
        predictor = std::clamp(code & 8 ? predictor - delta : predictor + delta, -32768, 32767);
        index = std::clamp(index + kIndexShift[code], 0, 88);
        return code;
    }
};

/// Sample `frame` of channel `channel`.
using Signal = std::function<int(int channel, uint32_t frame)>;

struct Encoded {
    std::vector<uint8_t> bytes;
    std::vector<int16_t> decoded;  ///< interleaved
};

/// Frames one block holds.
inline uint32_t framesPerBlock(int channels, uint32_t blockBytes) {
    return channels == 1 ? 1 + 2 * (blockBytes - 4) : 1 + (blockBytes - 8);
}

/// `blocks` whole blocks of `signal`, starting at frame `firstFrame`.
inline Encoded encodeBlocks(int channels, uint32_t blockBytes, uint32_t blocks, const Signal& signal,
                            uint32_t firstFrame = 0) {
    Encoded e;
    EncoderChannel state[2];
    uint32_t frame = firstFrame;
    // The step index runs on from block to block, as encoders do; the header carries it.
    for (uint32_t b = 0; b < blocks; ++b) {
        for (int c = 0; c < channels; ++c) {
            const int first = signal(c, frame);
            state[c].predictor = first;
            e.bytes.push_back(uint8_t(first & 0xFF));
            e.bytes.push_back(uint8_t((first >> 8) & 0xFF));
            e.bytes.push_back(uint8_t(state[c].index));
            e.bytes.push_back(0);
        }
        for (int c = 0; c < channels; ++c) e.decoded.push_back(int16_t(state[c].predictor));
        ++frame;
        if (channels == 1) {
            for (uint32_t k = 0; k < blockBytes - 4; ++k, frame += 2) {
                const unsigned lo = state[0].encode(signal(0, frame));
                e.decoded.push_back(int16_t(state[0].predictor));
                const unsigned hi = state[0].encode(signal(0, frame + 1));
                e.decoded.push_back(int16_t(state[0].predictor));
                e.bytes.push_back(uint8_t(lo | hi << 4));
            }
        } else {
            for (uint32_t g = 0; g < (blockBytes - 8) / 8; ++g, frame += 8) {
                uint32_t words[2] = {0, 0};
                for (uint32_t k = 0; k < 8; ++k) {
                    for (int c = 0; c < 2; ++c) {
                        words[c] |= state[c].encode(signal(c, frame + k)) << (4 * k);
                        e.decoded.push_back(int16_t(state[c].predictor));
                    }
                }
                for (uint32_t w : words)
                    for (int k = 0; k < 4; ++k) e.bytes.push_back(uint8_t(w >> (8 * k)));
            }
        }
    }
    return e;
}

}  // namespace zeltest::adpcm
