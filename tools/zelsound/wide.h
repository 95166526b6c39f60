// The tool's own sample path: every depth, rate and channel change the tool makes, of linear
// samples of 8 to 32 bits and of 32- and 64-bit floats, with dither and the hq resampler. Samples
// travel as doubles (full scale at -1..1, floats as they are, beyond it included), through a
// channel mix, a rate change (linear or hq) and a depth change (rounded or dithered, clipped
// only into integers), and come out as linear samples or as floats in the little-endian layout
// of a WAVE file, which the module's writers take as they are.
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

/// How a record's samples are stored when they are floats: 32 or 64 bits, in the byte order of
/// its file type (an AIFF-C file's big-endian, a WAVE file's little-endian); bits 0 when they
/// are not floats.
struct FloatForm {
    int32_t bits = 0;
    bool bigEndian = false;
};

/// The float form of `f`: WAVE format 3 and extensible float, AIFF-C fl32 and fl64.
FloatForm floatForm(const SoundFormat& f);

/// What the wide path makes of a sound.
struct WideTarget {
    int32_t rate = 0;       ///< 0: keep
    int32_t channels = 0;   ///< 0: keep; otherwise 1 or 2
    int32_t bits = 0;       ///< 0: keep (8, 16, 24 or 32 after decoding; 32 from floats)
    int32_t floatBits = 0;  ///< 32 or 64: float samples out, and `bits` is not looked at
    bool hq = false;        ///< the rate changes through the hq resampler, else by linear interpolation
    bool dither = false;    ///< TPDF dither where the depth falls
};

/// What the wide path did that the user is told of: samples beyond full scale clipped into an
/// integer sample, and not-a-number samples written as silence.
struct WideCounts {
    uint64_t clipped = 0;
    uint64_t notNumbers = 0;
};

/// The record of the sound `format` describes once it has gone through the wide path to `target`.
SoundFormat wideFormat(const SoundFormat& format, const WideTarget& target);

/// The bytes of sample data wideFormat gives, before it is held to what a record can say.
uint64_t wideDataBytes(const SoundFormat& format, const WideTarget& target);

/// Whether the wide path takes the samples of this record: linear ones (8-bit unsigned, 9 to 32
/// bits signed little-endian, as the host has them, in whole bytes) or floats as stored.
bool wideTakes(const SoundFormat& format);

/// The frames `frames` become at `to` from `from`: rounded to the nearest, halves up, in exact
/// integer arithmetic, so that every build counts the same.
int64_t rescaledFrames(int64_t frames, int32_t from, int32_t to);

/// Replaces `stream` (the samples `format` describes, which wideTakes) with a stream of the same
/// sound as `target` asks, read through fixed buffers, and `format` with wideFormat. `counts`,
/// when given, is kept up to date while the stream is read and must outlive it. False with
/// `error` set when it cannot be done.
bool convertWide(zelhost::Host& host, SoundFormat& format, ZelRef<IZelStream>& stream, const WideTarget& target,
                 std::string& error, WideCounts* counts = nullptr);

/// Decodes compressed data in the host so that what follows sees linear samples. False with
/// `error` set when no decoder takes it.
bool decodeInHost(zelhost::Host& host, zelhost::ImportedSound& sound, std::string& error);

}  // namespace zelsound
