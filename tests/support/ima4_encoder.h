// An IMA 4:1 encoder in the packet layout of AIFF-C files and 'snd ' resources, for making test
// data, example files and benchmark input. It shares the per-code encoder of the WAVE block encoder,
// which is written apart from the module's decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/adpcm_encoder.h"

namespace zeltest::ima4 {

using adpcm::Encoded;
using adpcm::EncoderChannel;
using adpcm::Signal;

inline constexpr uint32_t kPacketBytes = 34;
inline constexpr uint32_t kPacketSamples = 64;

/// The 2-byte header of a packet that starts from `state`: the predictor's top nine bits and
/// the step index, big-endian.
inline void putHeader(const EncoderChannel& state, std::vector<uint8_t>& bytes) {
    const uint16_t header = uint16_t((uint16_t(int16_t(state.predictor)) & 0xFF80) | state.index);
    bytes.push_back(uint8_t(header >> 8));
    bytes.push_back(uint8_t(header));
}

/// `groups` x 64 frames of `signal` from frame `firstFrame`: per group one packet per channel,
/// left first. The encoder starts from silence at step index 0, as encoders do, so the first
/// headers are 0x0000; after that each channel's state runs on from packet to packet, and
/// `decoded` (interleaved) is what a decoder that carries its predictors on gives back.
inline Encoded encodePackets(int channels, uint32_t groups, const Signal& signal, uint32_t firstFrame = 0) {
    Encoded e;
    EncoderChannel state[2];
    const auto width = static_cast<size_t>(channels);
    e.decoded.resize(size_t(groups) * kPacketSamples * width);
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t frame = firstFrame + g * kPacketSamples;
        for (int c = 0; c < channels; ++c) {
            putHeader(state[c], e.bytes);
            int16_t* out = e.decoded.data() + size_t(g) * kPacketSamples * width + static_cast<size_t>(c);
            for (uint32_t k = 0; k < kPacketSamples; k += 2) {
                const unsigned lo = state[c].encode(signal(c, frame + k));
                out[size_t(k) * width] = int16_t(state[c].predictor);
                const unsigned hi = state[c].encode(signal(c, frame + k + 1));
                out[size_t(k + 1) * width] = int16_t(state[c].predictor);
                e.bytes.push_back(uint8_t(lo | hi << 4));
            }
        }
    }
    return e;
}

}  // namespace zeltest::ima4
