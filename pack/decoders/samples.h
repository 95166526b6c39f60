// Sample conversions of the pack's decoders: linear samples of any whole-byte width and either
// byte order, IEEE floating-point samples of 32 and 64 bits, and A-law and mu-law bytes, each to
// the host's samples: unsigned bytes where the data is 8-bit linear, signed little-endian linear
// samples of the stored width for wider linear data (so nothing of a 24- or 32-bit sample is
// lost), 32-bit ones for floats, and 16-bit ones for companded data, whatever the machine.
//
// Pure functions on whole samples: no state, no allocation, nothing read beyond `count` samples.
#pragma once

#include <cstdint>

namespace zel::pack {

enum class Encoding : uint8_t { Linear, Float, ALaw, MuLaw };

/// How one stored sample looks.
struct SampleLayout {
    Encoding encoding = Encoding::Linear;
    uint32_t bytes = 2;      // stored bytes per sample
    bool bigEndian = false;  // byte order of multi-byte samples
    bool signed8 = false;    // 8-bit linear samples are signed (AIFF) rather than unsigned (WAVE)
};

/// Whether the conversions handle `layout`: linear samples of 1 to 8 bytes, floats of 4 or 8
/// bytes, companded samples of 1 byte.
[[nodiscard]] bool decodable(const SampleLayout& layout);

/// Bytes of one converted sample: the stored width for linear data of up to 4 bytes, 4 for
/// wider linear data (its top 32 bits, as the host's samples are at most 32-bit) and for
/// floats, 2 for companded data.
[[nodiscard]] uint32_t outputBytes(const SampleLayout& layout);

/// Converts `count` samples at `in` (count x layout.bytes bytes) into `out` (count x
/// outputBytes(layout) bytes). `layout` must be decodable.
void convert(const SampleLayout& layout, const uint8_t* in, uint32_t count, uint8_t* out);

/// A-law and mu-law codes as 16-bit linear samples, by the expansion of the telephone standard:
/// A-law spans -32256 to 32256, mu-law -32124 to 32124.
[[nodiscard]] int16_t alawToLinear(uint8_t code);
[[nodiscard]] int16_t mulawToLinear(uint8_t code);

/// A floating-point sample as a 16-bit one: scaled by 32768, rounded to the nearest integer with
/// ties to even, clipped to -32768..32767. Not-a-number gives 0.
[[nodiscard]] int16_t floatToLinear(double x);

/// A floating-point sample as a 32-bit one: scaled by 2^31, rounded to the nearest integer with
/// ties to even, clipped to the 32-bit range. Not-a-number gives 0.
[[nodiscard]] int32_t floatToLinear32(double x);

/// 16-bit linear samples as A-law and mu-law codes by the telephone standard's compression: the
/// sample rounded to 13 (A-law) or 14 (mu-law) bits, half a step up, then segment and step.
[[nodiscard]] uint8_t linearToAlaw(int16_t sample);
[[nodiscard]] uint8_t linearToMulaw(int16_t sample);

/// The other way: `count` samples in the host's conventions (`in` as `layout` says, which must
/// be linear little-endian of 1 to 4 bytes, 1-byte samples unsigned) stored as `target`
/// (floats of 4 or 8 bytes, or 1-byte companded codes) into `out`. Floats are the sample over
/// its full scale, so that 16-, 24- and 32-bit samples come back exactly; companded codes are
/// made from the top 16 bits.
void encode(const SampleLayout& layout, const uint8_t* in, uint32_t count, const SampleLayout& target, uint8_t* out);

/// Stored samples of `from` restored as `to` (the same encoding and width, another byte order):
/// the bytes as they are, reversed when the orders differ.
void restore(const SampleLayout& from, const uint8_t* in, uint32_t count, const SampleLayout& to, uint8_t* out);

}  // namespace zel::pack
