// IMA ADPCM as WAVE files store it: pure decoding functions, bytes in and samples out, with no
// streams, dictionaries or buffers of their own. The adpcm filter object drives them piece by
// piece; the whole-block decoders serve callers that hold complete blocks.
//
// Block layout (B bytes, C channels, little-endian): per channel a 4-byte header (first sample
// as signed 16 bits, step index 0..88, one reserved byte), then the codes. One channel: each
// byte holds two codes, low nibble first. Two channels: groups of 8 bytes, 4 for the left and 4
// for the right channel, each read as a 32-bit word whose nibbles from the lowest up are eight
// successive codes; samples come out interleaved left, right.
#pragma once

#include <cstdint>

#include "zel/results.h"

namespace zel::ima {

/// Step index change per 4-bit code.
inline constexpr int16_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

/// Quantiser step per step index; 89 entries, 7 to 32767.
inline constexpr int16_t kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

inline constexpr int32_t kMaxStepIndex = 88;

/// The frames a block of `blockBytes` bytes holds for `channels` channels: each channel's header
/// gives one, every byte after the headers two codes; 0 for a block no larger than its headers.
inline constexpr uint64_t blockFrames(uint64_t blockBytes, uint64_t channels) {
    return channels == 0 || blockBytes <= 4 * channels ? 0 : 1 + (blockBytes - 4 * channels) * 2 / channels;
}

inline constexpr uint32_t kHeaderBytes = 4;       ///< per channel
inline constexpr uint32_t kStereoGroupBytes = 8;  ///< 4 bytes of codes per channel
inline constexpr uint32_t kStereoGroupSamples = 16;

/// The signed difference each code adds to the predictor, per step index: the sum of step/8
/// and the step's shifted copies the three magnitude bits select, negated by the sign bit. A
/// look-up in place of three branches on bits that follow the sound, which no branch predictor
/// guesses. 89 rows of 16 codes, 5.7 KB; a row starts at 16 x the step index.
struct DiffTable {
    int32_t at[(kMaxStepIndex + 1) * 16];
};
inline constexpr DiffTable kDiffTable = [] {
    DiffTable t{};
    for (int32_t index = 0; index <= kMaxStepIndex; ++index) {
        for (int32_t code = 0; code < 16; ++code) {
            const int32_t step = kStepTable[index];
            int32_t diff = step >> 3;
            if (code & 4) diff += step;
            if (code & 2) diff += step >> 1;
            if (code & 1) diff += step >> 2;
            t.at[index * 16 + code] = (code & 8) ? -diff : diff;
        }
    }
    return t;
}();

/// The row of the next step index, limited to 0..88, for each row and code: the index update
/// as one look-up, with its limits already applied.
struct RowTable {
    uint16_t at[(kMaxStepIndex + 1) * 16];
};
inline constexpr RowTable kNextRow = [] {
    RowTable t{};
    for (int32_t index = 0; index <= kMaxStepIndex; ++index) {
        for (int32_t code = 0; code < 16; ++code) {
            int32_t next = index + kIndexTable[code];
            next = next < 0 ? 0 : next > kMaxStepIndex ? kMaxStepIndex : next;
            t.at[index * 16 + code] = static_cast<uint16_t>(next * 16);
        }
    }
    return t;
}();

/// The decoder state of one channel; it lives only inside one block.
struct Channel {
    int32_t predictor = 0;  ///< the last sample, -32768..32767
    int32_t index = 0;      ///< 0..88
};

/// A channel's state as the decoding loops keep it: the step index as its table row.
struct Chain {
    int32_t predictor;
    int32_t row;  ///< 16 x the step index

    static Chain of(const Channel& c) { return {c.predictor, c.index * 16}; }
    Channel channel() const { return {predictor, row / 16}; }
};

/// One step: decodes a 4-bit code (only its low four bits count) and returns the new sample.
/// Both table look-ups hang off the row, so the only work in the chain from one step to the
/// next is an addition and a load; the predictor's limits are a branch that real sound almost
/// never takes (a sum that leaves 16 bits), where bit tests on the codes would be guessed wrong
/// about half the time.
inline int16_t step(Chain& c, uint32_t code) {
    const int32_t at = c.row + static_cast<int32_t>(code & 0xF);
    // |diff| stays below 2 x 32767, so the sum cannot leave 32 bits.
    int32_t p = c.predictor + kDiffTable.at[at];
    if (static_cast<uint32_t>(p + 32768) > 65535u) [[unlikely]]
        p = p < 0 ? -32768 : 32767;
    c.predictor = p;
    c.row = kNextRow.at[at];
    return static_cast<int16_t>(p);
}

/// Decodes one 4-bit code (only its low four bits count) and returns the new sample.
inline int16_t decodeCode(Channel& channel, uint32_t code) {
    Chain c = Chain::of(channel);
    const int16_t sample = step(c, code);
    channel = c.channel();
    return sample;
}

/// Starts a channel from its 4-byte block header. Returns false, leaving `channel` alone, when
/// the header's step index is above 88. The header's sample is `channel.predictor` afterwards.
[[nodiscard]] bool readHeader(const uint8_t* header, Channel& channel);

/// One channel: decodes `bytes` code bytes into 2 x `bytes` samples.
void decodeMonoBytes(Channel& channel, const uint8_t* data, uint32_t bytes, int16_t* out);

/// Two channels: decodes `groups` 8-byte groups into 16 x `groups` interleaved samples.
void decodeStereoGroups(Channel& left, Channel& right, const uint8_t* data, uint32_t groups, int16_t* out);

/// A run of one channel's codes: its state (updated by the decoding), bytes and output.
struct MonoRun {
    Channel channel;
    const uint8_t* data;
    uint32_t bytes;
    int16_t* out;
};
/// A run of two channels' 8-byte groups.
struct StereoRun {
    Channel left, right;
    const uint8_t* data;
    uint32_t groups;
    int16_t* out;
};

/// Decodes two runs of different blocks, `a` and `b`, each as decodeMonoBytes or
/// decodeStereoGroups would on its own. Blocks do not depend on each other, so the runs' chains
/// go side by side as far as both reach, and the longer one finishes alone.
void decodeMonoRuns(MonoRun& a, MonoRun& b);
void decodeStereoRuns(StereoRun& a, StereoRun& b);

/// Whether blocks of `blockBytes` bytes with `channels` channels can be decoded: one or two
/// channels, room for every header, and for two channels codes in whole 8-byte groups.
constexpr bool validLayout(int32_t blockBytes, int32_t channels) {
    if (channels == 1) return blockBytes >= 4;
    if (channels == 2) return blockBytes >= 8 && (blockBytes - 8) % 8 == 0;
    return false;
}

/// Samples per channel that a whole block holds; the layout must be valid.
constexpr uint32_t samplesPerChannel(uint32_t blockBytes, uint32_t channels) {
    return channels == 1 ? 1 + 2 * (blockBytes - 4) : 1 + (blockBytes - 8);
}

/// Decodes one block of `size` bytes (the last block of a stream may be shorter than its
/// layout's block size: it is decoded as far as its bytes go, whole 8-byte groups for two
/// channels). `out` has room for `capacity` samples; `samplesOut` receives how many were made.
/// kResultBadSoundFile when `size` is too small for the headers or `capacity` for the samples,
/// kResultInvalidArgument for a step index above 88.
[[nodiscard]] ZelResult decodeMonoBlock(const uint8_t* block, uint32_t size, int16_t* out, uint32_t capacity,
                                        uint32_t* samplesOut);
[[nodiscard]] ZelResult decodeStereoBlock(const uint8_t* block, uint32_t size, int16_t* out, uint32_t capacity,
                                          uint32_t* samplesOut);

}  // namespace zel::ima
