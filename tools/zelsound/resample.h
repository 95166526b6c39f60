// High-quality rate conversion in the host: the rate stage of the tool's wide sample path
// (wide.h) when `--resample hq` is asked for, so the module's export chain sees a sound already
// at the rate asked for.
#pragma once

#include <memory>
#include <string>

#include "host/transfer.h"
#include "tools/zelsound/wide.h"

namespace zelsound {

/// Whether this build of the tool has the high-quality resampler (the Windows build has not).
bool hqResamplerAvailable();

/// The record of `format` at `rate`: frame counts, playback and loop points multiplied by the
/// ratio and rounded to the nearest frame (rescaledFrames), byte positions those of whole frames.
SoundFormat rescaledFormat(const SoundFormat& format, int32_t rate);

}  // namespace zelsound
