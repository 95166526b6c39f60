// The tool's own sample path: every depth, rate and channel change the tool makes, of linear
// samples of 8 to 32 bits and of 32- and 64-bit floats, with dither and the hq resampler. Samples
// travel as doubles (full scale at -1..1, floats as they are, beyond it included), through a
// channel mix, a rate change (linear or hq) and a depth change (rounded or dithered, clipped
// only into integers), and come out as linear samples or as floats in the little-endian layout
// of a WAVE file, which the module's writers take as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/transfer.h"

namespace zelsound {

/// One of the host's linear samples of `kBytes` bytes at `p` as a double, full scale at -1..1:
/// 8-bit samples unsigned, wider ones signed and little-endian (exact: the scale is a power of two).
template <size_t kBytes>
inline double hostSample(const uint8_t* p) {
    if constexpr (kBytes == 1) {
        return (static_cast<double>(p[0]) - 128.0) / 128.0;
    } else if constexpr (kBytes == 2) {
        return static_cast<double>(static_cast<int16_t>(p[0] | p[1] << 8)) / 32768.0;
    } else if constexpr (kBytes == 3) {
        const auto u =
            static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 24;
        return static_cast<double>(static_cast<int32_t>(u)) / 2147483648.0;
    } else {
        const uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        return static_cast<double>(static_cast<int32_t>(u)) / 2147483648.0;
    }
}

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
