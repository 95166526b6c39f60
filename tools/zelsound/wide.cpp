#include "tools/zelsound/wide.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The AVX2 forms are chosen at run time, where the CPU has it; the 32-bit Windows build keeps
// its SSE2 baseline.
#define ZEL_WIDE_AVX2 1
#endif

#include "core/zelcore/rounding.h"
#include "host/names.h"
#include "tools/zelsound/rate_stage.h"
#include "zel/pack_ids.h"

namespace zelsound {
namespace {

/// Samples held in one of the path's double buffers at most: the frames of a block shrink as the
/// channels grow, so a header that declares 65535 channels costs what one of 4 does (a block is
/// at least one frame).
constexpr size_t kBudgetSamples = size_t{1} << 11;
/// Frames read from the source, and frames the rate stage gives, at a time for sound of few
/// channels: long enough runs for the resampler, short enough to stay in the cache.
constexpr size_t kBlockFrames = 512;
/// Reads in a row that deliver nothing after which the source is taken to have ended.
constexpr int kMostStalls = 16;
/// Bytes of output kept behind the read position, so that a read ahead and the read that
/// follows it, or a short step back, find their bytes again.
constexpr size_t kKeptBytes = size_t{16} << 10;

/// −3 dB: the share of a centre or surround channel in each side of a downmix.
constexpr double kSide = 0.70710678118654752;

/// The downmix of `in` channels into `out` (1 or 2), as rows of `in` coefficients, one per output
/// channel. Channels 1 and 2 are front left and right, 3 the centre, 4 the low-frequency channel
/// (left out), 5 on alternate sides; each row is scaled so that its coefficients sum to 1 and a
/// full-scale sound stays in range. Mono from stereo is the mean; stereo from mono the copy.
/// None when the channels stay as they are: a square matrix of 65535 channels would take 34 GB.
std::vector<std::vector<double>> mixMatrix(size_t in, size_t out) {
    if (in == out) return {};
    std::vector<std::vector<double>> rows(out, std::vector<double>(in, 0.0));
    if (in == 1) {
        for (auto& row : rows) row[0] = 1.0;
        return rows;
    }
    // Stereo first, then mono as the mean of its two sides.
    std::vector<std::vector<double>> stereo(2, std::vector<double>(in, 0.0));
    stereo[0][0] = stereo[1][1] = 1.0;
    for (size_t c = 2; c < in; ++c) {
        if (c == 2) {
            stereo[0][c] = stereo[1][c] = kSide;
        } else if (c >= 4) {
            stereo[(c - 4) % 2][c] = kSide;
        }
    }
    for (auto& row : stereo) {
        double sum = 0;
        for (double k : row) sum += k;
        for (double& k : row) k /= sum;
    }
    if (out == 2) return stereo;
    for (size_t c = 0; c < in; ++c) rows[0][c] = (stereo[0][c] + stereo[1][c]) / 2;
    return rows;
}

/// No rate change: frames pass through.
class SameRate final : public RateStage {
public:
    explicit SameRate(size_t channels) : channels_(channels) {}
    bool process(const double* in, size_t frames, size_t /*inPlane*/, size_t& used, double* out, size_t room,
                 size_t /*outPlane*/, size_t& made) override {
        used = made = 0;
        if (!in) return true;
        made = used = std::min(frames, room);
        std::memcpy(out, in, used * channels_ * sizeof(double));
        return true;
    }

private:
    size_t channels_;
};

/// Linear interpolation between the two input frames around each output frame's position (the
/// last frame held past the end). Positions are exact fractions, so nothing drifts over hours.
class LinearRate final : public RateStage {
public:
    LinearRate(uint64_t from, uint64_t to, size_t channels)
        : to_(to),
          wholeStep_(from / to),
          partStep_(from % to),
          gcd_(std::gcd(from, to)),
          channels_(channels),
          prev_(channels, 0.0) {
        // The fraction of an output frame's position is a multiple of gcd / to: where there are
        // few of them (160 from 44.1 to 48 kHz), each is worked out once, by the same division.
        const uint64_t cycle = to / gcd_;
        if (cycle > kMostFractions) return;
        fractions_.resize(static_cast<size_t>(cycle));
        for (uint64_t k = 0; k < cycle; ++k)
            fractions_[static_cast<size_t>(k)] = static_cast<double>(k * gcd_) / static_cast<double>(to);
    }
    bool process(const double* in, size_t frames, size_t /*inPlane*/, size_t& used, double* out, size_t room,
                 size_t /*outPlane*/, size_t& made) override {
        used = made = 0;
        if (in) {
            // Both frames of each output frame inside the block: the run that takes the time.
            switch (channels_) {
                case 1:
                    made = runInside<1>(in, frames, out, room);
                    break;
                case 2:
                    made = runInside<2>(in, frames, out, room);
                    break;
                default:
                    break;
            }
        }
        while (made < room) {
            // Output frame n lies at n * from / to input frames: at_ whole frames and part_ / to_.
            const double frac = static_cast<double>(part_) / static_cast<double>(to_);
            const double* a = nullptr;
            const double* b = nullptr;
            if (!in) {
                // The input is over: the last frame stands for everything after it.
                a = b = prev_.data();
            } else {
                a = frame(at_, in, frames);
                b = frame(at_ + 1, in, frames);
                if (!a || !b) break;
            }
            double* o = out + made * channels_;
            if (part_ == 0) {
                for (size_t c = 0; c < channels_; ++c) o[c] = a[c];
            } else {
                for (size_t c = 0; c < channels_; ++c) o[c] = a[c] + frac * (b[c] - a[c]);
            }
            ++made;
            at_ += wholeStep_;
            part_ += partStep_;
            if (part_ >= to_) {
                part_ -= to_;
                ++at_;
            }
        }
        if (in && made < room && frames > 0) {
            // Every frame of the block was needed or passed: the last one is kept for the next.
            std::memcpy(prev_.data(), in + (frames - 1) * channels_, channels_ * sizeof(double));
            base_ += frames;
            used = frames;
        }
        return true;
    }

private:
    /// The output frames whose two input frames are both in the block, from the next one on, for
    /// `kChannels` channels; the same values as the loop that takes every case. The position
    /// is held in locals for the run, and its fraction taken from fractions_ where there is one.
    template <size_t kChannels>
    size_t runInside(const double* in, size_t frames, double* out, size_t room) {
        if (at_ < base_) return 0;
        // With a table the part is counted in units of gcd_, its index in the table.
        const double* fractions = fractions_.empty() ? nullptr : fractions_.data();
        const uint64_t unit = fractions ? gcd_ : 1;
        uint64_t at = at_ - base_;  // within the block
        uint64_t part = part_ / unit;
        const uint64_t to = to_ / unit;
        const uint64_t whole = wholeStep_;
        const uint64_t step = partStep_ / unit;
        const double scale = static_cast<double>(to_);
        size_t made = 0;
        for (; made < room && at + 1 < frames; ++made) {
            const double* a = in + at * kChannels;
            double* o = out + made * kChannels;
            // On an input frame the frame itself, whatever its neighbour (an infinite one would
            // make 0 * inf a NaN).
            if (part == 0) {
                for (size_t c = 0; c < kChannels; ++c) o[c] = a[c];
            } else {
                const double frac = fractions ? fractions[part] : static_cast<double>(part) / scale;
                for (size_t c = 0; c < kChannels; ++c) o[c] = a[c] + frac * (a[kChannels + c] - a[c]);
            }
            at += whole;
            part += step;
            if (part >= to) {
                part -= to;
                ++at;
            }
        }
        at_ = at + base_;
        part_ = part * unit;
        return made;
    }

    /// Frame k of all the input so far: prev_ for base_ - 1 (and before the start, the first
    /// frame), else in the block; null past it.
    const double* frame(uint64_t k, const double* in, size_t frames) const {
        if (k < base_) return prev_.data();
        return k - base_ < frames ? in + (k - base_) * channels_ : nullptr;
    }

    /// The most fractions worked out ahead: a table of 32 KB.
    static constexpr uint64_t kMostFractions = 4096;

    uint64_t to_;
    uint64_t wholeStep_;             ///< from / to
    uint64_t partStep_;              ///< from % to
    uint64_t gcd_;                   ///< of from and to, which divides every position's part
    std::vector<double> fractions_;  ///< k * gcd / to for each k below to / gcd, where few
    size_t channels_;
    std::vector<double> prev_;  ///< the input frame before the current block
    uint64_t base_ = 0;         ///< the index of the current block's first frame
    uint64_t at_ = 0;           ///< the whole input frames before the next output frame
    uint64_t part_ = 0;         ///< and the rest, in parts of 1 / to_
};

/// A generator of TPDF dither: the sum of two uniform variables of one step each. Seeded the
/// same every time, so the same input gives the same output.
class Dither {
public:
    double next() {
        const double a = static_cast<double>(step() >> 11) * 0x1p-53;
        const double b = static_cast<double>(step() >> 11) * 0x1p-53;
        return a - b;
    }

private:
    uint64_t step() {
        // xorshift64*
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

/// The value of a full-scale sample of `kBytes` bytes.
template <size_t kBytes>
constexpr double fullScale() {
    return static_cast<double>(uint64_t{1} << (8 * kBytes - 1));
}

/// floor(x + 0.5) held to the range of a sample of `kBytes` bytes (counted in `counts` when it
/// is beyond it); not a number gives 0.
template <size_t kBytes>
int32_t rounded(double x, WideCounts& counts) {
    constexpr double kFull = fullScale<kBytes>();
    if (std::isnan(x)) {
        ++counts.notNumbers;
        return 0;
    }
    const double r = zel::floored(x + 0.5);
    if (r < -kFull || r > kFull - 1) {
        ++counts.clipped;
        return r < 0 ? static_cast<int32_t>(-kFull) : static_cast<int32_t>(kFull - 1);
    }
    return static_cast<int32_t>(r);
}

#if defined(__SSE2__)
/// rounded() of in[0..3] times full scale, four at a time: held first (the bounds are whole, so it
/// comes to the same), then floored by truncation less one where that went up.
template <size_t kBytes>
[[gnu::always_inline]] inline __m128i rounded4(const double* in, WideCounts& counts) {
    const __m128d full = _mm_set1_pd(fullScale<kBytes>());
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d low = _mm_set1_pd(-fullScale<kBytes>());
    const __m128d high = _mm_set1_pd(fullScale<kBytes>() - 1);
    const __m128d one = _mm_set1_pd(1.0);
    auto two = [&](const double* at) {
        __m128d y = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(at), full), half);
        // Not a number becomes 0 (and is counted); a value whose floor is past either bound is
        // clipped (and counted).
        const __m128d nan = _mm_cmpunord_pd(y, y);
        y = _mm_or_pd(_mm_andnot_pd(nan, y), _mm_and_pd(nan, half));
        const int clips = _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(y, low), _mm_cmpge_pd(y, full)));
        if ((clips | _mm_movemask_pd(nan)) != 0) {
            counts.clipped += static_cast<uint64_t>((clips & 1) + (clips >> 1));
            const int nans = _mm_movemask_pd(nan);
            counts.notNumbers += static_cast<uint64_t>((nans & 1) + (nans >> 1));
        }
        y = _mm_min_pd(_mm_max_pd(y, low), high);
        const __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(y));
        return _mm_cvttpd_epi32(_mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, y), one)));
    };
    return _mm_unpacklo_epi64(two(in), two(in + 2));
}

/// Stores the eight samples of `a` and `b`, in that order, at `p` as packAs does.
template <size_t kBytes>
[[gnu::always_inline]] inline void storeEight(uint8_t* p, __m128i a, __m128i b) {
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
    if constexpr (kBytes == 1) {
        const __m128i bias = _mm_set1_epi32(128);
        const __m128i words = _mm_packs_epi32(_mm_add_epi32(a, bias), _mm_add_epi32(b, bias));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
    } else if constexpr (kBytes == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(a, b));
    } else if constexpr (kBytes == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), b);
    } else {
        alignas(16) int32_t v[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 4), b);
        for (size_t k = 0; k < 8; ++k) {
            const auto u = static_cast<uint32_t>(v[k]);
            p[3 * k] = static_cast<uint8_t>(u);
            p[3 * k + 1] = static_cast<uint8_t>(u >> 8);
            p[3 * k + 2] = static_cast<uint8_t>(u >> 16);
        }
    }
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
}

/// Packs the samples of `in` eight at a time into `p` as packAs does, returning how many it
/// packed; packAs does the rest.
template <size_t kBytes>
size_t packRuns(const double* in, uint8_t* p, size_t samples, WideCounts& counts) {
    size_t i = 0;
    for (; i + 8 <= samples; i += 8, in += 8, p += 8 * kBytes)
        storeEight<kBytes>(p, rounded4<kBytes>(in, counts), rounded4<kBytes>(in + 4, counts));
    return i;
}

/// The same for two channels in planes of their own, interleaved as they are packed.
template <size_t kBytes>
size_t packPairs(const double* left, const double* right, uint8_t* p, size_t samples, WideCounts& counts) {
    size_t i = 0;
    for (size_t f = 0; i + 8 <= samples; i += 8, f += 4, p += 8 * kBytes) {
        const __m128i l = rounded4<kBytes>(left + f, counts);
        const __m128i r = rounded4<kBytes>(right + f, counts);
        storeEight<kBytes>(p, _mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
    }
    return i;
}

/// Four 32-bit samples as doubles at `to`, times `scale` (the same values as one at a time: the
/// scale is a power of two).
[[gnu::always_inline]] inline void storeFour(double* to, __m128i v, double scale) {
    const __m128d by = _mm_set1_pd(scale);
    _mm_storeu_pd(to, _mm_mul_pd(_mm_cvtepi32_pd(v), by));
    _mm_storeu_pd(to + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), by));
}
/// Four 32-bit samples of 16-bit range as doubles in -1..1 at `to`.
[[gnu::always_inline]] inline void storeFour16(double* to, __m128i v) { storeFour(to, v, 1.0 / 32768.0); }

/// The 24-bit samples at p, p + gap, p + 2 gap and p + 3 gap, each in the top three bytes of a
/// 32-bit sample. It reads the byte after the last of them: the caller's buffer has it.
[[gnu::always_inline]] inline __m128i loadFour24(const uint8_t* p, size_t gap) {
    uint32_t w[4];
    for (size_t k = 0; k < 4; ++k) std::memcpy(&w[k], p + k * gap, 4);
    const __m128i v = _mm_set_epi32(static_cast<int32_t>(w[3]), static_cast<int32_t>(w[2]), static_cast<int32_t>(w[1]),
                                    static_cast<int32_t>(w[0]));
    return _mm_slli_epi32(v, 8);
}

/// 24-bit samples as doubles in -1..1, in the order they come, four at a time; returns how many
/// it did. The bytes of `samples` samples and one more are readable at `p`.
inline size_t unpackRun24(const uint8_t* p, double* out, size_t samples) {
    size_t i = 0;
    for (; i + 4 <= samples; i += 4, p += 12) storeFour(out + i, loadFour24(p, 3), 1.0 / 2147483648.0);
    return i;
}

/// Frames of two channels of 24-bit samples as doubles in -1..1 in a plane each, four frames at a
/// time; returns how many it did. As unpackRun24, a byte past the frames is readable.
inline size_t unpackPairs24(const uint8_t* p, double* left, double* right, size_t frames) {
    size_t f = 0;
    for (; f + 4 <= frames; f += 4, p += 24) {
        storeFour(left + f, loadFour24(p, 6), 1.0 / 2147483648.0);
        storeFour(right + f, loadFour24(p + 3, 6), 1.0 / 2147483648.0);
    }
    return f;
}

/// 16-bit samples as doubles in -1..1, in the order they come, eight at a time; returns how many
/// it did.
inline size_t unpackRun16(const uint8_t* p, double* out, size_t samples) {
    size_t i = 0;
    for (; i + 8 <= samples; i += 8, p += 16) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        storeFour16(out + i, _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
        storeFour16(out + i + 4, _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
    }
    return i;
}

/// Frames of two channels of 16-bit samples as doubles in -1..1 in a plane each, four frames at a
/// time; returns how many it did.
inline size_t unpackPairs16(const uint8_t* p, double* left, double* right, size_t frames) {
    size_t f = 0;
    for (; f + 4 <= frames; f += 4, p += 16) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        storeFour16(left + f, _mm_srai_epi32(_mm_slli_epi32(v, 16), 16));
        storeFour16(right + f, _mm_srai_epi32(v, 16));
    }
    return f;
}

#if defined(ZEL_WIDE_AVX2)
// NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
/// rounded4() of in[0..3] in one AVX register: the same steps, so the same numbers.
template <size_t kBytes>
[[gnu::always_inline, gnu::target("avx2")]] inline __m128i rounded4Avx(const double* in, WideCounts& counts) {
    const __m256d full = _mm256_set1_pd(fullScale<kBytes>());
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d low = _mm256_set1_pd(-fullScale<kBytes>());
    const __m256d high = _mm256_set1_pd(fullScale<kBytes>() - 1);
    __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(in), full), half);
    const __m256d nan = _mm256_cmp_pd(y, y, _CMP_UNORD_Q);
    y = _mm256_blendv_pd(y, half, nan);
    const int clips =
        _mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(y, low, _CMP_LT_OQ), _mm256_cmp_pd(y, full, _CMP_GE_OQ)));
    if (const int nans = _mm256_movemask_pd(nan); (clips | nans) != 0) {
        counts.clipped += static_cast<uint64_t>(__builtin_popcount(static_cast<unsigned>(clips)));
        counts.notNumbers += static_cast<uint64_t>(__builtin_popcount(static_cast<unsigned>(nans)));
    }
    y = _mm256_min_pd(_mm256_max_pd(y, low), high);
    return _mm256_cvtpd_epi32(_mm256_floor_pd(y));
}

template <size_t kBytes>
[[gnu::target("avx2")]] size_t packRunsAvx2(const double* in, uint8_t* p, size_t samples, WideCounts& counts) {
    size_t i = 0;
    for (; i + 8 <= samples; i += 8, in += 8, p += 8 * kBytes)
        storeEight<kBytes>(p, rounded4Avx<kBytes>(in, counts), rounded4Avx<kBytes>(in + 4, counts));
    return i;
}

template <size_t kBytes>
[[gnu::target("avx2")]] size_t packPairsAvx2(const double* left, const double* right, uint8_t* p, size_t samples,
                                             WideCounts& counts) {
    size_t i = 0;
    for (size_t f = 0; i + 8 <= samples; i += 8, f += 4, p += 8 * kBytes) {
        const __m128i l = rounded4Avx<kBytes>(left + f, counts);
        const __m128i r = rounded4Avx<kBytes>(right + f, counts);
        storeEight<kBytes>(p, _mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
    }
    return i;
}

/// Eight 24-bit samples at `p`, each in the top three bytes of a 32-bit sample: four from each
/// half of 24 bytes. It reads 4 bytes past them.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i loadEight24(const uint8_t* p) {
    const __m256i bytes =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i spread = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                            -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    return _mm256_shuffle_epi8(bytes, spread);
}

/// Four 32-bit samples as doubles at `to`, times 2^-31.
[[gnu::always_inline, gnu::target("avx2")]] inline void storeFour32(double* to, __m128i v) {
    _mm256_storeu_pd(to, _mm256_mul_pd(_mm256_cvtepi32_pd(v), _mm256_set1_pd(1.0 / 2147483648.0)));
}

/// unpackRun24 eight at a time; it stops two samples short of the end, for the bytes it reads past.
[[gnu::target("avx2")]] size_t unpackRun24Avx2(const uint8_t* p, double* out, size_t samples) {
    size_t i = 0;
    for (; i + 10 <= samples; i += 8, p += 24) {
        const __m256i v = loadEight24(p);
        storeFour32(out + i, _mm256_castsi256_si128(v));
        storeFour32(out + i + 4, _mm256_extracti128_si256(v, 1));
    }
    return i + unpackRun24(p, out + i, samples - i);
}

/// unpackPairs24 the same way; it stops a frame short of the end.
[[gnu::target("avx2")]] size_t unpackPairs24Avx2(const uint8_t* p, double* left, double* right, size_t frames) {
    size_t f = 0;
    for (; f + 5 <= frames; f += 4, p += 24) {
        // Left, right, left, right in each half: the left ones first, then the right.
        const __m256i v = _mm256_permutevar8x32_epi32(loadEight24(p), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
        storeFour32(left + f, _mm256_castsi256_si128(v));
        storeFour32(right + f, _mm256_extracti128_si256(v, 1));
    }
    return f + unpackPairs24(p, left + f, right + f, frames - f);
}
// NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
#endif
#else
template <size_t kBytes>
size_t packRuns(const double*, uint8_t*, size_t, WideCounts&) {
    return 0;
}
template <size_t kBytes>
size_t packPairs(const double*, const double*, uint8_t*, size_t, WideCounts&) {
    return 0;
}
inline size_t unpackRun16(const uint8_t*, double*, size_t) { return 0; }
inline size_t unpackPairs16(const uint8_t*, double*, double*, size_t) { return 0; }
inline size_t unpackRun24(const uint8_t*, double*, size_t) { return 0; }
inline size_t unpackPairs24(const uint8_t*, double*, double*, size_t) { return 0; }
#endif

#if defined(ZEL_WIDE_AVX2)
/// Whether the wider vector forms run: where the CPU has AVX2, unless ZELSOUND_VECTORS=sse2 holds
/// the path to its baseline (both give the same bytes, which the tests compare).
bool wideVectors() {
    static const bool wider = [] {
        const char* asked = std::getenv("ZELSOUND_VECTORS");
        return (asked == nullptr || std::strcmp(asked, "sse2") != 0) &&
               static_cast<bool>(__builtin_cpu_supports("avx2"));
    }();
    return wider;
}
#endif

/// The pack's and the 24-bit unpack's forms, the widest the CPU runs.
template <size_t kBytes>
size_t packRunsAny(const double* in, uint8_t* p, size_t samples, WideCounts& counts) {
#if defined(ZEL_WIDE_AVX2)
    if (wideVectors()) return packRunsAvx2<kBytes>(in, p, samples, counts);
#endif
    return packRuns<kBytes>(in, p, samples, counts);
}
template <size_t kBytes>
size_t packPairsAny(const double* left, const double* right, uint8_t* p, size_t samples, WideCounts& counts) {
#if defined(ZEL_WIDE_AVX2)
    if (wideVectors()) return packPairsAvx2<kBytes>(left, right, p, samples, counts);
#endif
    return packPairs<kBytes>(left, right, p, samples, counts);
}
size_t unpackRun24Any(const uint8_t* p, double* out, size_t samples) {
#if defined(ZEL_WIDE_AVX2)
    if (wideVectors()) return unpackRun24Avx2(p, out, samples);
#endif
    return unpackRun24(p, out, samples);
}
size_t unpackPairs24Any(const uint8_t* p, double* left, double* right, size_t frames) {
#if defined(ZEL_WIDE_AVX2)
    if (wideVectors()) return unpackPairs24Avx2(p, left, right, frames);
#endif
    return unpackPairs24(p, left, right, frames);
}

/// The sound through the wide path, made as it is read. Reads go forward (the writers copy the
/// data once, from the start); a read before the bytes kept fails with kResultIoError. A read that
/// has room for a whole piece of output gets it packed straight into its buffer; what a shorter
/// one leaves over, and the last bytes handed over, wait in held_.
class WideStream final : public zelhost::StreamBase {
public:
    WideStream(zelhost::LiveCounts& counts, IZelStream* source, const SoundFormat& in, const SoundFormat& out,
               std::unique_ptr<RateStage> rate, bool dither, WideCounts* told)
        : StreamBase(counts, nullptr),
          source_(ZelRef<IZelStream>::retain(source)),
          rate_(std::move(rate)),
          inChannels_(static_cast<size_t>(in.iNumChannels)),
          outChannels_(static_cast<size_t>(out.iNumChannels)),
          inFloat_(floatForm(in)),
          inBytes_(static_cast<size_t>(inFloat_.bits > 0 ? inFloat_.bits / 8 : (in.iBitsPerSample + 7) / 8)),
          outFloat_(!zelIsNull(out.iCompressionType)),
          outBytes_(static_cast<size_t>(out.iBitsPerSample / 8)),
          dither_(dither && !outFloat_ && out.iBitsPerSample < (inFloat_.bits > 0 ? 32 : in.iBitsPerSample)),
          told_(told),
          planar_(rate_->planar()),
          matrix_(mixMatrix(inChannels_, outChannels_)),
          chunk_(std::clamp<size_t>(kBudgetSamples / inChannels_, 1, kBlockFrames)),
          room_(std::clamp<size_t>(kBudgetSamples / outChannels_, 1, kBlockFrames)),
          piece_(room_ * outChannels_ * outBytes_),
          sourceLeft_(in.iSize > 0 ? static_cast<uint64_t>(in.iSize) : 0),
          total_(out.iSize > 0 ? static_cast<uint64_t>(out.iSize) : 0) {
        // Every buffer is sized here, once: nothing grows while the sound is made.
        const size_t inFrame = inChannels_ * inBytes_;
        raw_.resize(chunk_ * inFrame + inFrame);
        input_.resize(chunk_ * inChannels_);
        if (!matrix_.empty()) mixed_.resize(chunk_ * outChannels_);
        output_.resize(room_ * outChannels_);
        held_.reserve(2 * kKeptBytes + piece_);
    }

private:
    ZelResult doOpen(int32_t mode) override { return mode == zelhost::kModeRead ? kResultOk : kResultInvalidArgument; }
    ZelResult doClose() override { return kResultOk; }
    ZelResult doWrite(uint32_t, const void*, uint32_t) override { return kResultInvalidArgument; }
    ZelResult doEnd(uint32_t& end) override {
        end = static_cast<uint32_t>(total_);
        return kResultOk;
    }

    ZelResult doRead(uint32_t position, void* buffer, uint32_t count, uint32_t& got) override {
        got = 0;
        if (position >= total_) return kResultOk;
        if (position < heldAt_) return kResultIoError;
        auto* to = static_cast<uint8_t*>(buffer);
        const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(position) + count, total_);
        uint64_t at = position;
        while (at < end) {
            if (at < produced_) {
                const auto n = static_cast<size_t>(std::min(produced_, end) - at);
                std::memcpy(to + (at - position), held_.data() + (at - heldAt_), n);
                at += n;
                continue;
            }
            if (at == produced_ && end - at >= piece_) {
                // The reader is at the front with room for a whole piece: it goes straight there.
                if (ZelResult r = step(to + (at - position)); r < 0) return r;
                at = produced_;
                continue;
            }
            catchUp(to, position);
            forget(at);
            if (ZelResult r = step(nullptr); r < 0) return r;
        }
        catchUp(to, position);
        got = static_cast<uint32_t>(end - position);
        return kResultOk;
    }

    /// Lets go of held bytes well behind `reader`, so that held_ stays within what it reserved
    /// (twice what is kept, and a piece).
    void forget(uint64_t reader) {
        if (reader - heldAt_ <= 2 * kKeptBytes) return;
        const auto drop = static_cast<size_t>(std::min<uint64_t>(reader - kKeptBytes - heldAt_, held_.size()));
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
        heldAt_ += drop;
    }

    /// Where this read (its buffer `to`, from `position`) was given pieces straight, held_ takes
    /// the last of them up to kKeptBytes, so that it ends where the output does again and a read
    /// that steps back a little still finds its bytes.
    void catchUp(const uint8_t* to, uint64_t position) {
        const uint64_t heldEnd = heldAt_ + held_.size();
        if (heldEnd == produced_) return;
        // Pieces go straight into a read only once held_ has caught up with it, so everything
        // from heldEnd on is in `to`; the bytes kept are the last ones before produced_, from
        // held_ and `to` alike, earlier reads' included.
        const uint64_t from = produced_ - std::min<uint64_t>(produced_ - heldAt_, kKeptBytes);
        if (from >= heldEnd) {
            held_.clear();
            heldAt_ = from;
        } else if (from > heldAt_) {
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(from - heldAt_));
            heldAt_ = from;
        }
        const uint64_t at = heldAt_ + held_.size();
        held_.insert(held_.end(), to + (at - position), to + (produced_ - position));
    }

    /// Makes the next piece of output (at most piece_ bytes) into `to`, or onto held_ where `to`
    /// is null: converted samples while the source lasts, the rate stage's tail after it, and
    /// silence should both together come out short. A step may make nothing (it read a part frame,
    /// or the source stalled) but never fails to move on.
    ZelResult step(uint8_t* to) {
        if (mixedAt_ < mixedFrames_) {
            const double* in = (matrix_.empty() ? input_ : mixed_).data() + mixedAt_ * (planar_ ? 1 : outChannels_);
            size_t used = 0;
            const uint64_t mark = produced_;
            if (ZelResult e = run(in, mixedFrames_ - mixedAt_, &used, to); e < 0) return e;
            // The stage takes input or gives output on every call; should it do neither, it
            // would never finish.
            if (used == 0 && produced_ == mark) return kResultIoError;
            mixedAt_ += used;
            return kResultOk;
        }
        if (sourceLeft_ > 0) return readSource();
        if (!flushed_) {
            // The input is over: what the rate stage still holds comes out now.
            const uint64_t mark = produced_;
            if (ZelResult e = run(nullptr, 0, nullptr, to); e < 0) return e;
            flushed_ = produced_ == mark || produced_ >= total_;
            return kResultOk;
        }
        // The record says how long the sound is; a stage that gives fewer frames is made up with
        // silence, as the writers pad a short source, a piece at a time.
        const auto pad = static_cast<size_t>(std::min<uint64_t>(total_ - produced_, piece_));
        std::memset(place(to, pad), outBytes_ == 1 ? 128 : 0, pad);
        produced_ += pad;
        return kResultOk;
    }

    /// Where `bytes` of output go: `to`, or the end of held_.
    uint8_t* place(uint8_t* to, size_t bytes) {
        if (to) return to;
        const size_t at = held_.size();
        held_.resize(at + bytes);
        return held_.data() + at;
    }

    /// Reads up to a block of source frames and makes them the input of the next steps.
    ZelResult readSource() {
        const size_t frameBytes = inChannels_ * inBytes_;
        // A read may end inside a frame (a pull stream returns what it has); the part frame
        // waits at the front of raw_ for the rest of it.
        const auto want = static_cast<size_t>(std::min<uint64_t>(sourceLeft_, chunk_ * frameBytes));
        uint32_t read = 0;
        ZelResult r = source_->Read(raw_.data() + pending_, static_cast<uint32_t>(want), &read);
        if (r < 0 && r != kResultEndOfStream) return r;
        // A source that ends early ends the input here; the rest is the rate stage's tail.
        // One that delivers nothing for a while without saying it has ended is taken to have.
        stalls_ = read == 0 ? stalls_ + 1 : 0;
        sourceLeft_ = r == kResultEndOfStream || stalls_ >= kMostStalls ? 0 : sourceLeft_ - read;
        const size_t bytes = pending_ + read;
        const size_t frames = bytes / frameBytes;
        unpackAndMix(frames);
        pending_ = bytes - frames * frameBytes;
        std::memmove(raw_.data(), raw_.data() + frames * frameBytes, pending_);
        mixedAt_ = 0;
        mixedFrames_ = frames;
        return kResultOk;
    }

    /// The first `frames` frames of raw_ as doubles in -1..1, mixed to the output's channels, laid
    /// out as the rate stage takes them: interleaved, or a plane of chunk_ frames per channel.
    void unpackAndMix(size_t frames) {
        const bool mixing = !matrix_.empty();
        // Where sample c of frame f goes: the mix takes interleaved frames.
        const size_t channelStep = planar_ && !mixing ? chunk_ : 1;
        const size_t frameStep = planar_ && !mixing ? 1 : inChannels_;
        if (inFloat_.bits > 0) {
            unpackFloats(frames, channelStep, frameStep);
        } else {
            unpackLinear(frames, channelStep, frameStep);
        }
        if (!mixing) return;
        const size_t outChannelStep = planar_ ? chunk_ : 1;
        const size_t outFrameStep = planar_ ? 1 : outChannels_;
        if (inChannels_ == 1) {
            // Every channel the copy of the one, -0.0 and all.
            for (size_t f = 0; f < frames; ++f)
                for (size_t o = 0; o < outChannels_; ++o) mixed_[o * outChannelStep + f * outFrameStep] = input_[f];
            return;
        }
        if (inChannels_ == 2 && outChannels_ == 1) {
            // Mono from stereo, the most common mix, is the mean.
            const double* in = input_.data();
            for (size_t f = 0; f < frames; ++f) mixed_[f] = 0.5 * (in[2 * f] + in[2 * f + 1]);
            return;
        }
        for (size_t f = 0; f < frames; ++f) {
            const double* in = input_.data() + f * inChannels_;
            for (size_t o = 0; o < outChannels_; ++o) {
                const std::vector<double>& row = matrix_[o];
                double v = 0;
                for (size_t c = 0; c < inChannels_; ++c) v += row[c] * in[c];
                mixed_[o * outChannelStep + f * outFrameStep] = v;
            }
        }
    }
    /// Linear samples in the host's conventions: 8-bit unsigned, wider signed little-endian.
    void unpackLinear(size_t frames, size_t channelStep, size_t frameStep) {
        size_t first = 0;  // frames already unpacked
        switch (inBytes_) {
            case 1:
                unpackAs(first, frames, channelStep, frameStep, 1, [](const uint8_t* p) { return hostSample<1>(p); });
                break;
            case 2:
                if (channelStep == chunk_ && inChannels_ == 2)
                    first = unpackPairs16(raw_.data(), input_.data(), input_.data() + chunk_, frames);
                else if (channelStep == 1 && frameStep == inChannels_)
                    first = unpackRun16(raw_.data(), input_.data(), frames * inChannels_) / inChannels_;
                unpackAs(first, frames, channelStep, frameStep, 2, [](const uint8_t* p) { return hostSample<2>(p); });
                break;
            case 3:
                // raw_ holds a frame more than a block: the byte after the last sample is there.
                if (channelStep == chunk_ && inChannels_ == 2)
                    first = unpackPairs24Any(raw_.data(), input_.data(), input_.data() + chunk_, frames);
                else if (channelStep == 1 && frameStep == inChannels_)
                    first = unpackRun24Any(raw_.data(), input_.data(), frames * inChannels_) / inChannels_;
                unpackAs(first, frames, channelStep, frameStep, 3, [](const uint8_t* p) { return hostSample<3>(p); });
                break;
            default:
                unpackAs(first, frames, channelStep, frameStep, 4, [](const uint8_t* p) { return hostSample<4>(p); });
                break;
        }
    }

    /// Floats as stored, in the byte order of their file type, taken as they are: nothing beyond
    /// full scale is cut here.
    void unpackFloats(size_t frames, size_t channelStep, size_t frameStep) {
        const bool big = inFloat_.bigEndian;
        if (inBytes_ == 4) {
            unpackAs(0, frames, channelStep, frameStep, 4, [big](const uint8_t* p) {
                uint32_t u = 0;
                for (size_t k = 0; k < 4; ++k) u |= static_cast<uint32_t>(p[big ? 3 - k : k]) << (8 * k);
                float v = 0;
                std::memcpy(&v, &u, 4);
                return static_cast<double>(v);
            });
        } else {
            unpackAs(0, frames, channelStep, frameStep, 8, [big](const uint8_t* p) {
                uint64_t u = 0;
                for (size_t k = 0; k < 8; ++k) u |= static_cast<uint64_t>(p[big ? 7 - k : k]) << (8 * k);
                double v = 0;
                std::memcpy(&v, &u, 8);
                return v;
            });
        }
    }
    template <typename Sample>
    void unpackAs(size_t first, size_t frames, size_t channelStep, size_t frameStep, size_t bytes, Sample sample) {
        const uint8_t* p = raw_.data() + first * inChannels_ * bytes;
        double* input = input_.data();
        for (size_t f = first; f < frames; ++f) {
            double* at = input + f * frameStep;
            for (size_t c = 0; c < inChannels_; ++c, p += bytes) at[c * channelStep] = sample(p);
        }
    }

    /// One call of the rate stage; its output is packed into `to` (or onto held_), cut at the
    /// record's length.
    ZelResult run(const double* in, size_t frames, size_t* used, uint8_t* to) {
        size_t outFrames = 0;
        size_t took = 0;
        if (!rate_->process(in, frames, chunk_, took, output_.data(), room_, room_, outFrames)) return kResultIoError;
        if (used) *used = took;
        const auto room = static_cast<size_t>((total_ - produced_) / outBytes_);
        const size_t samples = std::min(outFrames * outChannels_, room);
        pack(place(to, samples * outBytes_), samples);
        produced_ += samples * outBytes_;
        // Input taken but no room left for output: the rest of the input is not needed.
        if (used && samples < outFrames * outChannels_) *used = frames;
        return kResultOk;
    }

    /// The first `samples` of output_, rounded to the nearest step of the output's size (halves
    /// upward) or dithered, clipped, at `p` in the host's conventions.
    void pack(uint8_t* p, size_t samples) {
        if (outFloat_) {
            packFloats(p, samples);
        } else {
            packLinear(p, samples);
        }
        if (told_) *told_ = counts_;
    }
    void packLinear(uint8_t* p, size_t samples) {
        switch (outBytes_ * 2 + (dither_ ? 1 : 0)) {
            case 2:
                return packAs<1, false>(p, samples);
            case 3:
                return packAs<1, true>(p, samples);
            case 4:
                return packAs<2, false>(p, samples);
            case 5:
                return packAs<2, true>(p, samples);
            case 6:
                return packAs<3, false>(p, samples);
            case 7:
                return packAs<3, true>(p, samples);
            case 8:
                return packAs<4, false>(p, samples);
            default:
                return packAs<4, true>(p, samples);
        }
    }
    /// Floats, little-endian: doubles as they are, or rounded to the nearest 32-bit float.
    void packFloats(uint8_t* p, size_t samples) {
        const double* out = output_.data();
        const bool planes = planar_ && outChannels_ > 1;
        for (size_t i = 0, f = 0, c = 0; i < samples; ++i) {
            const double x = planes ? out[c * room_ + f] : out[i];
            if (++c == outChannels_) c = 0, ++f;
            if (outBytes_ == 4) {
                const auto v = static_cast<float>(x);
                uint32_t u = 0;
                std::memcpy(&u, &v, 4);
                for (size_t k = 0; k < 4; ++k) *p++ = static_cast<uint8_t>(u >> (8 * k));
            } else {
                uint64_t u = 0;
                std::memcpy(&u, &x, 8);
                for (size_t k = 0; k < 8; ++k) *p++ = static_cast<uint8_t>(u >> (8 * k));
            }
        }
    }
    template <size_t kBytes, bool kDither>
    void packAs(uint8_t* p, size_t samples) {
        const double* out = output_.data();
        const bool planes = planar_ && outChannels_ > 1;
        size_t i = 0;
        if constexpr (!kDither) {
            if (!planes) {
                i = packRunsAny<kBytes>(out, p, samples, counts_);
            } else if (outChannels_ == 2) {
                i = packPairsAny<kBytes>(out, out + room_, p, samples, counts_);
            }
        }
        // The rest one at a time, in the order of the interleaved samples.
        size_t f = i / outChannels_;
        size_t c = i % outChannels_;
        for (p += i * kBytes; i < samples; ++i) {
            double x = (planes ? out[c * room_ + f] : out[i]) * fullScale<kBytes>();
            if (++c == outChannels_) c = 0, ++f;
            if constexpr (kDither) x += noise_.next();
            const int32_t v = rounded<kBytes>(x, counts_);
            if constexpr (kBytes == 1) {
                *p++ = static_cast<uint8_t>(v + 128);
            } else {
                const auto u = static_cast<uint32_t>(v);
                for (size_t k = 0; k < kBytes; ++k) *p++ = static_cast<uint8_t>(u >> (8 * k));
            }
        }
    }

    ZelRef<IZelStream> source_;
    std::unique_ptr<RateStage> rate_;
    size_t inChannels_;
    size_t outChannels_;
    FloatForm inFloat_;  ///< floats in, as stored; bits 0 for linear samples
    size_t inBytes_;     ///< linear: 1 unsigned, 2 to 4 signed little-endian, as the host has them
    bool outFloat_;      ///< floats out, little-endian, of outBytes_ bytes
    size_t outBytes_;    ///< linear out: as inBytes_
    bool dither_;
    WideCounts* told_;  ///< where counts_ is given, if anywhere
    WideCounts counts_;
    bool planar_;  ///< the rate stage takes and gives a plane per channel
    Dither noise_;
    std::vector<std::vector<double>> matrix_;  ///< empty where the channels stay as they are
    size_t chunk_;                             ///< source frames read at a time
    size_t room_;                              ///< output frames the rate stage gives at a time
    size_t piece_;                             ///< the most bytes one step makes
    uint64_t sourceLeft_;
    uint64_t total_;
    uint64_t produced_ = 0;  ///< bytes made so far; held_ ends there
    uint64_t heldAt_ = 0;    ///< the position of held_'s first byte
    bool flushed_ = false;
    size_t pending_ = 0;      ///< bytes of a part frame at the front of raw_
    int stalls_ = 0;          ///< reads in a row that delivered nothing
    size_t mixedAt_ = 0;      ///< frames of the input block the rate stage has taken
    size_t mixedFrames_ = 0;  ///< frames in the input block
    std::vector<uint8_t> held_;
    std::vector<uint8_t> raw_;
    std::vector<double> input_;
    std::vector<double> mixed_;
    std::vector<double> output_;
};

}  // namespace

FloatForm floatForm(const SoundFormat& f) {
    FloatForm form;
    const ZelId& c = f.iCompressionType;
    if (c == zel::pack::kClsFl32) {
        form.bits = 32;
    } else if (c == zel::pack::kClsFl64) {
        form.bits = 64;
    } else if (c == zel::pack::kClsExtensible && (f.iBitsPerSample == 32 || f.iBitsPerSample == 64)) {
        // The extension's sub-format: its first two bytes are the format tag of the samples, and
        // the other fourteen are always these.
        static constexpr uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        constexpr size_t kSubFormatAt = 4 + 6;
        const uint8_t* p = f.uPlatformData;
        const uint32_t length = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        const uint8_t* id = p + kSubFormatAt;
        if (length >= 22 && id[0] == 3 && id[1] == 0 && std::memcmp(id + 2, kTail, sizeof(kTail)) == 0)
            form.bits = f.iBitsPerSample;
    }
    // An AIFF-C file keeps its floats big-endian; a WAVE file, and the host, little-endian.
    form.bigEndian = form.bits > 0 && f.SampleType == zel::kClsAiff;
    return form;
}

bool wideTakes(const SoundFormat& f) {
    if (f.iNumChannels < 1) return false;
    if (floatForm(f).bits > 0) return true;
    if (!zelIsNull(f.iCompressionType) || f.iBitsPerSample < 8 || f.iBitsPerSample > 32) return false;
    // 12- and 20-bit samples fill whole bytes; their record may count the frame truncated.
    const int64_t bytes = (f.iBitsPerSample + 7) / 8;
    return int64_t{f.iBytesPerFrame} == bytes * f.iNumChannels ||
           int64_t{f.iBytesPerFrame} == int64_t{f.iBitsPerSample} * f.iNumChannels / 8;
}

int64_t rescaledFrames(int64_t frames, int32_t from, int32_t to) {
    if (from <= 0 || to <= 0 || from == to) return frames;
    // Below 2^31 frames and 2^31 Hz, the product stays within 63 bits.
    const auto f = static_cast<uint64_t>(std::max<int64_t>(frames, 0));
    const auto a = static_cast<uint64_t>(to);
    const auto b = static_cast<uint64_t>(from);
    return static_cast<int64_t>((2 * f * a + b) / (2 * b));
}

namespace {

/// The output's frames and frame size in bytes, as wideFormat works them out.
struct WideShape {
    int32_t channels;
    int32_t bits;
    int32_t frame;
    int64_t frames;
};

WideShape wideShape(const SoundFormat& format, const WideTarget& target, const SoundFormat& rescaled) {
    WideShape s{};
    const FloatForm in = floatForm(format);
    s.channels = target.channels > 0 ? target.channels : format.iNumChannels;
    // 12 and 20 bits travel in whole bytes and come out at 16 and 24; floats come out as floats
    // only where asked, else as 32-bit samples.
    const int32_t inBits = in.bits > 0 ? 32 : format.iBitsPerSample;
    s.bits = target.floatBits > 0 ? target.floatBits : ((target.bits > 0 ? target.bits : inBits) + 7) / 8 * 8;
    s.frame = s.channels * (s.bits / 8);
    const int64_t inFrame =
        int64_t{format.iNumChannels} * (in.bits > 0 ? in.bits / 8 : (format.iBitsPerSample + 7) / 8);
    s.frames = std::max<int32_t>(format.iSize, 0) / std::max<int64_t>(inFrame, 1);
    if (rescaled.iFrameRate != format.iFrameRate)
        s.frames = rescaledFrames(s.frames, format.iFrameRate, rescaled.iFrameRate);
    return s;
}

}  // namespace

uint64_t wideDataBytes(const SoundFormat& format, const WideTarget& target) {
    const SoundFormat rescaled = target.rate > 0 ? rescaledFormat(format, target.rate) : format;
    const WideShape s = wideShape(format, target, rescaled);
    return static_cast<uint64_t>(s.frames) * static_cast<uint64_t>(std::max(s.frame, 0));
}

SoundFormat wideFormat(const SoundFormat& format, const WideTarget& target) {
    SoundFormat out = target.rate > 0 ? rescaledFormat(format, target.rate) : format;
    const WideShape s = wideShape(format, target, out);
    const int32_t channels = s.channels;
    const int32_t bits = s.bits;
    const int32_t frame = s.frame;
    const int64_t frames = std::min<int64_t>(s.frames, 0x7FFFFFFF / std::max(frame, 1));
    auto bytesAt = [&](int32_t frameIndex) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{frameIndex} * frame, INT32_MIN, INT32_MAX));
    };
    out.iSize = static_cast<int32_t>(frames * frame);
    out.iNumFrames = static_cast<int32_t>(std::min<int64_t>(out.iNumFrames, frames));
    // Loop and playback ends, and anchors, stay inside the sound.
    out.iLoopEndFrame = std::min(out.iLoopEndFrame, static_cast<int32_t>(frames));
    out.iLoopStartFrame = std::min(out.iLoopStartFrame, out.iLoopEndFrame);
    out.iPlaybackEndFrame = std::min(out.iPlaybackEndFrame, static_cast<int32_t>(frames));
    out.iPlaybackStartFrame = std::min(out.iPlaybackStartFrame, out.iPlaybackEndFrame);
    out.iPlaybackStart = bytesAt(out.iPlaybackStartFrame);
    out.iPlaybackEnd = bytesAt(out.iPlaybackEndFrame);
    out.iLoopStart = bytesAt(out.iLoopStartFrame);
    out.iLoopEnd = bytesAt(out.iLoopEndFrame);
    out.iByteRate = static_cast<int32_t>(std::min<int64_t>(int64_t{frame} * out.iFrameRate, INT32_MAX));
    const bool floatsIn = floatForm(format).bits > 0;
    out.iBitsPerSample = bits;
    out.iBytesPerSample = bits / 8;
    out.iNumChannels = channels;
    out.iBytesPerFrame = frame;
    // A decoded record keeps the block of the data it came from, which an encoder that writes
    // the same compression again takes up; a new frame makes it the frame, and so do floats,
    // whose block a WAVE file states (a resource's record has none).
    if (channels != format.iNumChannels || bits != format.iBitsPerSample || floatsIn || target.floatBits > 0)
        out.iBytesPerBlock = frame;
    if (target.floatBits > 0) {
        // Floats in a WAVE file's layout, which every writer of floats takes: as it is into WAVE,
        // restored to big-endian into AIFF-C.
        out.iCompressionType = target.floatBits == 64 ? zel::pack::kClsFl64 : zel::pack::kClsFl32;
        out.SampleType = zel::kClsWave;
    } else {
        out.iCompressionType = kNullId;
    }
    // An extension of the source (an extensible format's, say) describes other data.
    if (floatsIn || target.floatBits > 0) std::memset(out.uPlatformData, 0, sizeof(out.uPlatformData));
    return out;
}

bool convertWide(zelhost::Host& host, SoundFormat& format, ZelRef<IZelStream>& stream, const WideTarget& target,
                 std::string& error, WideCounts* counts) {
    if (!wideTakes(format)) {
        error = "the tool's conversion takes linear samples of 8 to 32 bits and floats; this sound has " +
                std::to_string(format.iBitsPerSample) + "-bit samples in frames of " +
                std::to_string(format.iBytesPerFrame) + " bytes";
        return false;
    }
    const SoundFormat out = wideFormat(format, target);
    const bool rateChanges = out.iFrameRate != format.iFrameRate;
    if (rateChanges && format.iFrameRate <= 0) {
        error = "the sound has no frame rate to convert from";
        return false;
    }
    std::unique_ptr<RateStage> rate;
    const auto channels = static_cast<size_t>(out.iNumChannels);
    if (!rateChanges) {
        rate = std::make_unique<SameRate>(channels);
    } else if (target.hq) {
        rate = makeHqStage(format.iFrameRate, out.iFrameRate, out.iNumChannels, error);
        if (!rate) return false;
    } else {
        rate = std::make_unique<LinearRate>(static_cast<uint64_t>(format.iFrameRate),
                                            static_cast<uint64_t>(out.iFrameRate), channels);
    }
    auto wide = zelhost::makeHostObject<WideStream>(host.counts(), stream.get(), format, out, std::move(rate),
                                                    target.dither, counts);
    if (wide->Open(zelhost::kModeRead, 0) < 0) {
        error = "the converted stream cannot be opened";
        return false;
    }
    stream = ZelRef<IZelStream>::adopt(wide.detach());
    format = out;
    return true;
}

bool decodeInHost(zelhost::Host& host, zelhost::ImportedSound& sound, std::string& error) {
    if (zelIsNull(sound.format.iCompressionType)) return true;
    ZelRef<IZelSoundServices> services;
    SoundFormat decoded{};
    ZelRef<IZelStream> stream;
    ZelResult r = host.create(zel::kClsSoundServices, services);
    if (r >= 0)
        r = services->OpenDecodedStream(&sound.format.iCompressionType, &sound.format, sound.stream.get(), 0, &decoded,
                                        stream.put());
    if (r >= 0) r = stream->Open(zelhost::kModeRead, 0);
    if (r < 0) {
        error = "cannot decode the sound: " + zelhost::resultText(r);
        return false;
    }
    decoded.iCompressionType = kNullId;
    sound.format = decoded;
    sound.stream = std::move(stream);
    return true;
}

}  // namespace zelsound
