// High-quality rate conversion in the host: the imported sound is resampled on its way to the
// writer, so the module's export chain sees a sound already at the rate asked for.
#pragma once

#include <string>

#include "host/dictionary.h"
#include "host/transfer.h"

namespace zelsound {

/// Whether this build of the tool has the high-quality resampler (the Windows build has not).
bool hqResamplerAvailable();

/// The record of `format` at `rate`, rescaled the way the module's own rate change rescales it:
/// sizes, playback and loop points and frame count multiplied by the ratio and truncated, byte
/// positions rounded down to a whole frame.
SoundFormat rescaledFormat(const SoundFormat& format, int32_t rate);

/// Replaces `stream`, linear samples described by `format` (8-bit unsigned, 16 to 32 bits
/// signed little-endian, as the host has them), with
/// a stream of the same samples at `rate`, and `format` with its record (rescaledFormat). The
/// new stream reads `stream` as it is read itself, through fixed buffers. False with `error`
/// set when the samples are of another kind or the resampler cannot be made.
bool resampleHq(zelhost::Host& host, SoundFormat& format, ZelRef<IZelStream>& stream, int32_t rate, std::string& error);

/// What `convert --resample hq` does between import and export when the rate changes:
/// compressed data is decoded first (and, when `keepCompression` and the module's chain would
/// have encoded it again for `target`, that compression is asked for in `options`, so both
/// modes write the same kind of data), then resampled to `rate`. The anchors are left to the
/// caller, who moves them as for the module's own rate change.
bool resampleForExport(zelhost::Host& host, zelhost::ImportedSound& sound, int32_t rate, const ZelId& target,
                       bool keepCompression, zelhost::Dictionary& options, std::string& error);

}  // namespace zelsound
