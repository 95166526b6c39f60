// MS ADPCM as WAVE files store it (format tag 2): the block layout read from a record, and the
// pure decoding and encoding steps, bytes and samples in and out, with no streams of their own.
//
// Block layout (B bytes, C channels of one or two, little-endian): a header of C predictor
// indices (one byte each), then C deltas, C second samples and C first samples (signed 16 bits
// each), 7C bytes in all; then 4-bit codes, high nibble first, which for two channels alternate
// left, right. A block gives its two header samples (the first, then the second) and then one
// sample per code, up to the samples per block the format extension states.
//
// The format extension, as the WAVE reader keeps it in the record (its length as a 32-bit word,
// then its bytes): the samples per block and the number of coefficient pairs (16 bits each),
// then the pairs (two signed 16-bit numbers each).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zel/sound_format.h"

namespace zel::pack::msadpcm {

inline constexpr int32_t kWaveTag = 2;
inline constexpr char kName[] = "MS ADPCM";
inline constexpr int32_t kMaxChannels = 2;
inline constexpr uint32_t kHeaderBytes = 7;  ///< per channel
inline constexpr int32_t kMinDelta = 16;

/// The coefficient pairs every writer puts in the extension, and this one writes.
inline constexpr int32_t kStandardCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                        {240, 0}, {460, -208}, {392, -232}};
inline constexpr uint32_t kStandardCount = 7;
/// The extension this encoder writes: samples per block, count, the seven pairs.
inline constexpr uint32_t kStandardExtensionBytes = 4 + 4 * kStandardCount;

/// Pairs the record can hold: the extension kept is at most 248 bytes.
inline constexpr uint32_t kMaxCoefficients = (248 - 4) / 4;

/// A block layout as a record states it, checked.
struct Layout {
    int32_t channels = 0;
    uint32_t blockBytes = 0;
    uint32_t blockFrames = 0;  ///< samples per channel of a whole block, 2 or more
    uint32_t coefficientCount = 0;
    int16_t coefficients[kMaxCoefficients][2] = {};
};

/// Frames a block of `blockBytes` bytes can hold: its two header samples and one per code.
/// The bytes must hold the headers.
constexpr uint32_t capacity(uint32_t blockBytes, uint32_t channels) {
    return 2 + (blockBytes - kHeaderBytes * channels) * 2 / channels;
}

/// Whether `blockBytes` holds the headers of `channels` channels and a block's frames fit 16
/// bits, as the extension states them.
constexpr bool validBlock(int64_t blockBytes, int64_t channels) {
    return channels >= 1 && channels <= kMaxChannels && blockBytes >= int64_t{kHeaderBytes} * channels &&
           blockBytes <= 0xFFFF && capacity(uint32_t(blockBytes), uint32_t(channels)) <= 0xFFFF;
}

/// Reads and checks the layout of a WAVE record of MS ADPCM data: 4-bit samples of one or two
/// channels, a block alignment holding the headers, an extension holding the samples per block
/// (2 up to what a block holds) and at least one coefficient pair, every pair it counts kept.
[[nodiscard]] bool readLayout(const SoundFormat& f, Layout& out);

/// Frames that `dataBytes` of blocks decode to: every whole block's, and of a last block cut
/// short, its header samples and one per whole code (none when its headers are cut).
uint64_t framesOf(const Layout& layout, uint64_t dataBytes);

/// The decoder state of one channel inside a block.
struct Channel {
    int32_t sample1 = 0;  ///< the last sample
    int32_t sample2 = 0;  ///< the one before it
    int32_t delta = kMinDelta;
    int32_t coefficient1 = 256;
    int32_t coefficient2 = 0;
};

/// How the delta follows each code.
inline constexpr int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                            768, 614, 512, 409, 307, 230, 230, 230};

/// The prediction from the last two samples, rounded toward minus infinity. The sum is taken in
/// 64 bits: two products of 16-bit numbers can pass 31 bits.
inline int32_t predict(const Channel& c) {
    const int64_t sum = int64_t{c.sample1} * c.coefficient1 + int64_t{c.sample2} * c.coefficient2;
    return int32_t(sum >> 8);
}

/// The delta after `code`: adapted, held in 16 bits as the header stores it, and at least 16.
inline int32_t nextDelta(int32_t delta, uint32_t code) {
    const int32_t adapted = int16_t(kAdaptation[code] * delta >> 8);  // modulo 2^16
    return adapted < kMinDelta ? kMinDelta : adapted;
}

/// One step: decodes a 4-bit code (only its low four bits count) and returns the new sample.
inline int16_t step(Channel& c, uint32_t code) {
    code &= 0xF;
    const int32_t signedCode = int32_t(code ^ 8u) - 8;
    // |delta| < 2^15, so the sum stays far inside 32 bits.
    int32_t s = predict(c) + signedCode * c.delta;
    s = s < -32768 ? -32768 : s > 32767 ? 32767 : s;
    c.sample2 = c.sample1;
    c.sample1 = s;
    c.delta = nextDelta(c.delta, code);
    return int16_t(s);
}

/// Starts `channels` channels from a block header, writing its two frames (four samples for two
/// channels) to `out`. False, with nothing written, when a predictor index is past the
/// layout's pairs.
[[nodiscard]] bool readHeader(const Layout& layout, const uint8_t* header, Channel* state, int16_t* out);

/// Decodes the codes of `bytes` bytes: one channel, `samples` samples (2 x `bytes`, or one less
/// when the block's last byte carries one); two channels, one frame per byte.
void decodeMono(Channel& c, const uint8_t* data, uint32_t samples, int16_t* out);
void decodeStereo(Channel& left, Channel& right, const uint8_t* data, uint32_t bytes, int16_t* out);

// Encoding.

/// The code that takes `c` nearest `sample`, of those that keep the delta in 16 bits (so that
/// every decoder, whatever it holds the delta in, makes the same samples); `c` moves on as the
/// decoder's does.
uint32_t encode(Channel& c, int32_t sample);

/// The start of a block for one channel: the coefficient pair (of the first three, whose
/// predictions are whole numbers, so that decoders rounding them either way agree) and the
/// delta from which the `count` samples after the first two, `stride` apart, encode with the
/// least squared error.
struct Start {
    uint32_t predictor = 0;
    int32_t delta = kMinDelta;
};
Start bestStart(int16_t first, int16_t second, const int16_t* samples, uint32_t count, uint32_t stride);

/// Writes the header of a block whose channels start as `starts` from frames `first` and
/// `second`, and sets the channels' state to it.
void writeHeader(size_t channels, const Start* starts, const int16_t* first, const int16_t* second, Channel* state,
                 uint8_t* out);

/// The extension this encoder writes, in the record's form, for blocks of `blockFrames`.
void writeExtension(uint32_t blockFrames, uint8_t* platformData);

}  // namespace zel::pack::msadpcm
