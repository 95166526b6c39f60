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
extern const int16_t kIndexTable[16];
/// Quantiser step per step index; 89 entries, 7 to 32767.
extern const int16_t kStepTable[89];

inline constexpr int32_t kMaxStepIndex = 88;
inline constexpr uint32_t kHeaderBytes = 4;       ///< per channel
inline constexpr uint32_t kStereoGroupBytes = 8;  ///< 4 bytes of codes per channel
inline constexpr uint32_t kStereoGroupSamples = 16;

/// The decoder state of one channel; it lives only inside one block.
struct Channel {
    int32_t predictor = 0;  ///< the last sample, -32768..32767
    int32_t index = 0;      ///< 0..88
};

/// Decodes one 4-bit code (only its low four bits count) and returns the new sample.
int16_t decodeCode(Channel& channel, uint32_t code);

/// Starts a channel from its 4-byte block header. Returns false, leaving `channel` alone, when
/// the header's step index is above 88. The header's sample is `channel.predictor` afterwards.
[[nodiscard]] bool readHeader(const uint8_t* header, Channel& channel);

/// One channel: decodes `bytes` code bytes into 2 x `bytes` samples.
void decodeMonoBytes(Channel& channel, const uint8_t* data, uint32_t bytes, int16_t* out);

/// Two channels: decodes `groups` 8-byte groups into 16 x `groups` interleaved samples.
void decodeStereoGroups(Channel& left, Channel& right, const uint8_t* data, uint32_t groups, int16_t* out);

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
