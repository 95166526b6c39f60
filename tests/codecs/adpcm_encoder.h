// IMA ADPCM test data: blocks made by the test encoder from a busy signal, with the samples a
// correct decoder must give back (the encoder's own reconstruction).
#pragma once

#include <cmath>

#include "tests/support/adpcm_encoder.h"

namespace adpcmtest {

using zeltest::adpcm::Encoded;
using zeltest::adpcm::EncoderChannel;
using zeltest::adpcm::framesPerBlock;
using zeltest::adpcm::Signal;

/// A loud, busy test signal: two tones, noise and hard jumps, so that codes of every size occur
/// and the predictor meets both clamps.
inline int busySignal(int channel, uint32_t frame) {
    const double t = frame / 22050.0;
    uint32_t h = (frame + 1) * 2654435761u ^ uint32_t(channel + 1) * 40503u;
    h ^= h >> 13;
    const int noise = int(h % 12001) - 6000;
    const int jump = ((frame / 700) % 5 == 0) ? (channel ? -32768 : 32767) : 0;
    const double tone = 14000 * std::sin(2 * 3.14159265358979 * (440 + 220 * channel) * t) +
                        6000 * std::sin(2 * 3.14159265358979 * 3100 * t);
    return std::clamp(int(tone) + noise + jump, -32768, 32767);
}

/// `blocks` whole blocks of `signal`, starting at frame `firstFrame`.
inline Encoded encodeBlocks(int channels, uint32_t blockBytes, uint32_t blocks, const Signal& signal = busySignal,
                            uint32_t firstFrame = 0) {
    return zeltest::adpcm::encodeBlocks(channels, blockBytes, blocks, signal, firstFrame);
}

/// Samples (all channels) that the first `bytes` bytes of a block decode to: whole bytes for
/// one channel, whole 8-byte groups for two, nothing without the headers.
inline size_t samplesInCutBlock(int channels, uint32_t bytes) {
    if (channels == 1) return bytes < 4 ? 0 : 1 + 2 * size_t(bytes - 4);
    return bytes < 8 ? 0 : 2 * (1 + 8 * size_t((bytes - 8) / 8));
}

}  // namespace adpcmtest
