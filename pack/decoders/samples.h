// Sample conversions of the pack's decoders: linear samples of any whole-byte width and either
// byte order, IEEE floating-point samples of 32 and 64 bits, and A-law and mu-law bytes, each to
// the host's samples: unsigned bytes where the data is 8-bit linear, otherwise 16-bit signed
// little-endian words whatever the machine.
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

/// Whether the conversions handle `layout`: linear samples of 1 to 4 bytes, floats of 4 or 8
/// bytes, companded samples of 1 byte.
[[nodiscard]] bool decodable(const SampleLayout& layout);

/// Bytes of one converted sample: 1 for 8-bit linear data, 2 for everything else.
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

}  // namespace zel::pack
