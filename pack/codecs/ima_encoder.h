// IMA ADPCM encoding: pure functions on samples and codes, shared by the WAVE block compressor
// and the IMA 4:1 packet compressor. Codes follow the standard IMA rule: the sign, then the
// step, half the step and a quarter of it taken off the difference in turn. The state then moves
// on exactly as the decoder's does (the main module's decoding function itself), so encoder
// and decoder never drift apart.
#pragma once

#include <cstdint>

#include "zelcore/ima_adpcm.h"

namespace zel::pack::imaenc {

/// The code for `sample` from `channel`'s state; the state becomes what a decoder makes of it.
uint32_t encodeCode(ima::Channel& channel, int32_t sample);

/// The step index (0..88) from which `count` samples, `stride` apart, encode with the least
/// squared error when the predictor starts at `predictor`. `preferred` wins ties.
int32_t bestStepIndex(int32_t predictor, const int16_t* samples, uint32_t count, uint32_t stride, int32_t preferred);

}  // namespace zel::pack::imaenc
