// The rate stage of the tool's sample path (wide.h): the interface every rate change has, the
// limits of the high-quality resampler of `--resample hq` (resample.cpp), and how frame counts
// and a record's positions move with the rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/transfer.h"

namespace zelsound {

/// A rate change over frames of doubles, one call at a time: takes input, gives output, or both.
class RateStage {
public:
    virtual ~RateStage() = default;
    /// Takes up to `frames` frames of `in` (`used` says how many; null `in` says the input is over,
    /// and what the stage still holds comes out) and writes up to `room` frames to `out` (`made`).
    /// Frames are interleaved, or, for a planar stage, each channel c has a plane of its own at
    /// in + c * inPlane and out + c * outPlane. False when the stage fails.
    virtual bool process(const double* in, size_t frames, size_t inPlane, size_t& used, double* out, size_t room,
                         size_t outPlane, size_t& made) = 0;
    /// Whether the stage takes and gives its channels in planes rather than interleaved.
    [[nodiscard]] virtual bool planar() const { return false; }
};

/// The most channels the hq resampler is given: its state grows with every channel, and no file
/// may take more than a few tens of MB whatever its header says.
inline constexpr int kHqMostChannels = 64;

/// The hq resampler changes a rate by less than this factor, up or down: at 2^19 the library
/// never finishes.
inline constexpr int64_t kHqMostRatio = int64_t{1} << 19;
/// The most the hq resampler's state may take, whatever the channels and the ratio ask.
inline constexpr uint64_t kHqBudgetBytes = uint64_t{256} << 20;

/// About how many bytes the hq resampler's state takes for `channels` channels from `from` Hz
/// to `to` Hz, rounded up.
uint64_t hqStateBytes(int32_t from, int32_t to, int channels);
/// Why the hq resampler refuses this change (too many channels, too large a ratio, more state
/// than kHqBudgetBytes), naming the way out; empty when it takes it.
std::string hqRefusal(int32_t from, int32_t to, int channels);

/// The hq resampler (see resample.cpp), or null with `error` set where there is none or
/// hqRefusal refuses.
std::unique_ptr<RateStage> makeHqStage(int32_t from, int32_t to, int channels, std::string& error);

/// The frames `frames` become at `to` from `from`: rounded to the nearest, halves up, in exact
/// integer arithmetic, so that every build counts the same.
int64_t rescaledFrames(int64_t frames, int32_t from, int32_t to);

/// Whether this build of the tool has the high-quality resampler (the Windows build has not).
bool hqResamplerAvailable();

/// The record of `format` at `rate`: frame counts, playback and loop points multiplied by the
/// ratio and rounded to the nearest frame (rescaledFrames), byte positions those of whole frames.
SoundFormat rescaledFormat(const SoundFormat& format, int32_t rate);

}  // namespace zelsound
