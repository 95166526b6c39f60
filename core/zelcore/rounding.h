// Rounding to whole numbers and scaling by powers of two, giving exactly what the C library's
// trunc, floor, ceil, round, llround and ldexp give, in a few inline instructions. The tool and
// the main module need nothing else of the maths library, and loading it costs a short run of
// the tool (an `info`) about a tenth of its time.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zel {

/// `x` rounded toward zero; not a number and the infinities as they are, the sign of a zero kept.
inline double truncated(double x) {
    // From 2^52 on every double is whole.
    if (!(std::fabs(x) < 0x1p52)) return x;
    return std::copysign(static_cast<double>(static_cast<int64_t>(x)), x);
}

/// The largest whole number not above `x` (floor).
inline double floored(double x) {
    const double t = truncated(x);
    return t > x ? t - 1 : t;
}

/// The smallest whole number not below `x` (ceil).
inline double ceiled(double x) {
    const double t = truncated(x);
    return t < x ? t + 1 : t;
}

/// The nearest whole number, halves away from zero (round). x - t is exact below 2^52.
inline double roundedHalfAway(double x) {
    const double t = truncated(x);
    return std::fabs(x - t) >= 0.5 ? t + std::copysign(1.0, x) : t;
}

/// roundedHalfAway as a long long (llround); what no long long holds, not a number included,
/// gives the smallest one, as llround does on the processors this is built for.
inline long long roundedToInteger(double x) {
    const double r = roundedHalfAway(x);
    if (!(std::fabs(r) < 0x1p63)) return std::numeric_limits<long long>::min();
    return static_cast<long long>(r);
}

/// `x` times 2^n, rounded once (ldexp): an overflow gives an infinity and an underflow zero or
/// a subnormal, each as the exact product rounds. A product below the normal range is scaled to
/// just above it first, so that the last multiplication is the only one that rounds.
inline double scaledByPowerOfTwo(double x, int n) {
    if (n > 1023) {
        x *= 0x1p1023;
        n -= 1023;
        if (n > 1023) {
            x *= 0x1p1023;
            n = n - 1023 > 1023 ? 1023 : n - 1023;
        }
    } else if (n < -1022) {
        x *= 0x1p-1022 * 0x1p53;
        n += 1022 - 53;
        if (n < -1022) {
            x *= 0x1p-1022 * 0x1p53;
            n = n + 1022 - 53 < -1022 ? -1022 : n + 1022 - 53;
        }
    }
    const uint64_t bits = static_cast<uint64_t>(0x3FF + n) << 52;
    double power = 0;
    std::memcpy(&power, &bits, sizeof(power));
    return x * power;
}

}  // namespace zel
