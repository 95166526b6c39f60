// The tool's own sample path for what the module's conversion chain does not do: depth changes
// among 8, 16, 24 and 32 bits, rate and channel changes of sound wider than 16 bits, downmixes
// of more than two channels, dither and the hq resampler. Samples travel as doubles in -1..1,
// through a channel mix, a rate change (linear or hq) and a depth change (rounded or dithered),
// and come out as linear samples the module's writers take as they are.
#pragma once

#include <cstddef>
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

/// The hq resampler (see resample.cpp), or null with `error` set where there is none.
std::unique_ptr<RateStage> makeHqStage(int32_t from, int32_t to, int channels, std::string& error);

/// What the wide path makes of a sound.
struct WideTarget {
    int32_t rate = 0;      ///< 0: keep
    int32_t channels = 0;  ///< 0: keep; otherwise 1 or 2
    int32_t bits = 0;      ///< 0: keep (8, 16, 24 or 32 after decoding)
    bool hq = false;       ///< the rate changes through the hq resampler, else by linear interpolation
    bool dither = false;   ///< TPDF dither where the depth falls
};

/// The record of the sound `format` describes once it has gone through the wide path to `target`.
SoundFormat wideFormat(const SoundFormat& format, const WideTarget& target);

/// The bytes of sample data wideFormat gives, before it is held to what a record can say.
uint64_t wideDataBytes(const SoundFormat& format, const WideTarget& target);

/// Whether the wide path takes linear samples of this record (8-bit unsigned, 9 to 32 bits
/// signed little-endian, as the host has them, in whole bytes).
bool wideTakes(const SoundFormat& format);

/// Replaces `stream` (linear samples described by `format`, which wideTakes) with a stream of the
/// same sound as `target` asks, read through fixed buffers, and `format` with wideFormat. False
/// with `error` set when it cannot be done.
bool convertWide(zelhost::Host& host, SoundFormat& format, ZelRef<IZelStream>& stream, const WideTarget& target,
                 std::string& error);

/// Decodes compressed data in the host so that what follows sees linear samples. False with
/// `error` set when no decoder takes it.
bool decodeInHost(zelhost::Host& host, zelhost::ImportedSound& sound, std::string& error);

}  // namespace zelsound
