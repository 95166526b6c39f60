// 80-bit IEEE extended numbers, as AIFF and 'snd ' headers store sample rates: sign, a 15-bit
// exponent biased by 16383, and a 64-bit significand with an explicit integer bit, big-endian.
#pragma once

#include <cmath>
#include <cstdint>

#include "zelcore/rounding.h"

namespace zel::extended {

inline constexpr uint32_t kExtendedBytes = 10;

/// An 80-bit extended number (sign, 15-bit exponent biased by 16383, 64-bit significand with
/// an explicit integer bit) as the nearest double. Infinities and non-numbers come out as such.
inline double extendedToDouble(const uint8_t* b) {
    const bool negative = (b[0] & 0x80) != 0;
    const int exponent = (b[0] & 0x7F) << 8 | b[1];
    uint64_t significand = 0;
    for (int k = 2; k < 10; ++k) significand = significand << 8 | b[k];
    double v;
    if (exponent == 0x7FFF)
        v = significand << 1 == 0 ? HUGE_VAL : NAN;
    else
        v = zel::scaledByPowerOfTwo(static_cast<double>(significand), exponent - 16383 - 63);
    return negative ? -v : v;
}

/// An integer as an 80-bit extended number, exactly.
inline void int32ToExtended(int32_t value, uint8_t* out) {
    for (uint32_t k = 0; k < kExtendedBytes; ++k) out[k] = 0;
    if (value == 0) return;
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    int top = 63;
    while (!(magnitude >> top & 1u)) --top;
    const uint32_t exponent = 16383u + static_cast<uint32_t>(top);
    magnitude <<= 63 - top;
    out[0] = static_cast<uint8_t>((value < 0 ? 0x80 : 0) | (exponent >> 8 & 0x7F));
    out[1] = static_cast<uint8_t>(exponent);
    for (int k = 0; k < 8; ++k) out[2 + k] = static_cast<uint8_t>(magnitude >> (56 - 8 * k));
}

}  // namespace zel::extended
