// The rounding the tool and the module do without the maths library gives the C library's
// answers bit for bit: halves, negative zeros, the edges of the exact range, not-a-number,
// infinities, and scaling into overflow and through the subnormal range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/zelcore/rounding.h"

namespace zeltest {
namespace {

uint64_t bitsOf(double x) {
    uint64_t b = 0;
    std::memcpy(&b, &x, sizeof(b));
    return b;
}

const std::vector<double>& values() {
    static const std::vector<double> v = [] {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        std::vector<double> out = {0.0,
                                   -0.0,
                                   0.5,
                                   -0.5,
                                   1.5,
                                   -1.5,
                                   2.5,
                                   -2.5,
                                   0.3,
                                   -0.3,
                                   1e-310,
                                   -1e-310,
                                   44100.49999,
                                   -32768.5,
                                   2147483647.5,
                                   0x1p52 - 0.5,
                                   -(0x1p52 - 0.5),
                                   0x1p52,
                                   0x1p52 + 1,
                                   0x1p63,
                                   -0x1p63,
                                   0x1p63 - 1024,
                                   1e300,
                                   -1e300,
                                   kInf,
                                   -kInf};
        for (double x = -4; x <= 4; x += 0.125) out.push_back(x);
        return out;
    }();
    return v;
}

TEST(RoundingTest, WholeNumbersAreTheCLibrarys) {
    for (const double x : values()) {
        SCOPED_TRACE(x);
        EXPECT_EQ(bitsOf(zel::truncated(x)), bitsOf(std::trunc(x)));
        EXPECT_EQ(bitsOf(zel::floored(x)), bitsOf(std::floor(x)));
        EXPECT_EQ(bitsOf(zel::ceiled(x)), bitsOf(std::ceil(x)));
        EXPECT_EQ(bitsOf(zel::roundedHalfAway(x)), bitsOf(std::round(x)));
        if (std::fabs(x) < 0x1p63) {
            EXPECT_EQ(zel::roundedToInteger(x), std::llround(x));
        }
    }
    // The double below a half is nearer zero. A C runtime that adds a half and truncates (the
    // 64-bit Windows one) says 1; the tool says 0 everywhere.
    EXPECT_EQ(bitsOf(zel::roundedHalfAway(0.49999999999999994)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(zel::roundedHalfAway(-0.49999999999999994)), bitsOf(-0.0));
    EXPECT_EQ(zel::roundedToInteger(0.49999999999999994), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(zel::floored(nan)) && std::isnan(zel::ceiled(nan)) && std::isnan(zel::roundedHalfAway(nan)));
    // What no long long holds gives the smallest one.
    EXPECT_EQ(zel::roundedToInteger(nan), std::numeric_limits<long long>::min());
    EXPECT_EQ(zel::roundedToInteger(1e300), std::numeric_limits<long long>::min());
}

TEST(RoundingTest, ScalingByPowersOfTwoIsTheCLibrarys) {
    // As the 80-bit rates are read: a 64-bit significand, and exponents far past a double's.
    const std::vector<double> significands = {0.0,
                                              1.0,
                                              -1.0,
                                              3.0,
                                              static_cast<double>(UINT64_C(0xAC44000000000000)),
                                              static_cast<double>(UINT64_C(0xFFFFFFFFFFFFFFFF)),
                                              static_cast<double>(UINT64_C(0x8000000000000001)),
                                              0x1.fffffffffffffp0,
                                              0x1.8000000000001p0};
    for (const double s : significands)
        for (int n = -16500; n <= 16400; n += (n > -1200 && n < 1100) ? 1 : 97) {
            SCOPED_TRACE(testing::Message() << s << " * 2^" << n);
            ASSERT_EQ(bitsOf(zel::scaledByPowerOfTwo(s, n)), bitsOf(std::ldexp(s, n)));
        }
}

}  // namespace
}  // namespace zeltest
