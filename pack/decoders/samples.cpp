// The conversions behind the pack's decoders.
#include "decoders/samples.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "zelcore/bytes.h"
#include "zelcore/rounding.h"

namespace zel::pack {
namespace {

void storeLE16(uint8_t* p, int16_t v) { bytes::storeLE16(p, static_cast<uint16_t>(v)); }

/// The stored sample's bytes as an unsigned number, most significant first.
uint64_t load(const uint8_t* p, uint32_t bytes, bool bigEndian) {
    uint64_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) v = v << 8 | p[bigEndian ? k : bytes - 1 - k];
    return v;
}

}  // namespace

bool decodable(const SampleLayout& layout) {
    switch (layout.encoding) {
        case Encoding::Linear:
            return layout.bytes >= 1 && layout.bytes <= 8;
        case Encoding::Float:
            return layout.bytes == 4 || layout.bytes == 8;
        case Encoding::ALaw:
        case Encoding::MuLaw:
            return layout.bytes == 1;
    }
    return false;
}

uint32_t outputBytes(const SampleLayout& layout) {
    switch (layout.encoding) {
        case Encoding::Linear:
            return layout.bytes < 4 ? layout.bytes : 4;
        case Encoding::Float:
            return 4;
        case Encoding::ALaw:
        case Encoding::MuLaw:
            break;
    }
    return 2;
}

int16_t alawToLinear(uint8_t code) {
    // Even bits are stored inverted; a set sign bit is a positive sample. The segment doubles the
    // step of the quantiser, and every code decodes to the middle of its interval.
    const uint32_t a = code ^ 0x55u;
    const uint32_t segment = (a >> 4) & 7;
    uint32_t magnitude = ((a & 0x0F) << 4) + 8;
    if (segment > 0) magnitude = (magnitude + 0x100) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? int32_t(magnitude) : -int32_t(magnitude));
}

int16_t mulawToLinear(uint8_t code) {
    // Every bit is stored inverted; a set sign bit is a negative sample. The magnitude is biased
    // by 132 (33 at 14-bit resolution), which is taken off after the shift.
    const uint32_t u = ~uint32_t{code} & 0xFF;
    const uint32_t biased = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    const int32_t magnitude = int32_t(biased) - 0x84;
    return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

int16_t floatToLinear(double x) {
    if (std::isnan(x)) return 0;
    const double v = x * 32768.0;  // exact: a power of two
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    // Rounded by hand rather than through the floating-point environment, which a host may
    // have set to another rounding mode.
    double whole = zel::floored(v);
    const double fraction = v - whole;  // exact in this range
    if (fraction > 0.5 || (fraction == 0.5 && static_cast<int32_t>(whole) % 2 != 0)) whole += 1.0;
    return static_cast<int16_t>(whole);
}

int32_t floatToLinear32(double x) {
    if (std::isnan(x)) return 0;
    const double v = x * 2147483648.0;  // exact: a power of two
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    double whole = zel::floored(v);
    const double fraction = v - whole;  // exact: |v| < 2^31 leaves the fraction its bits
    if (fraction > 0.5 || (fraction == 0.5 && static_cast<int64_t>(whole) % 2 != 0)) whole += 1.0;
    return static_cast<int32_t>(whole);
}

void convert(const SampleLayout& layout, const uint8_t* in, uint32_t count, uint8_t* out) {
    const uint32_t step = layout.bytes;
    switch (layout.encoding) {
        case Encoding::Linear:
            if (step == 1) {
                const uint8_t flip = layout.signed8 ? 0x80 : 0x00;
                for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(in[i] ^ flip);
                return;
            }
            if (step > 4) {
                // The top 32 bits, as ffmpeg reads such samples into 32 bits: the most
                // significant four bytes, little-endian.
                for (uint32_t i = 0; i < count; ++i, in += step, out += 4)
                    for (uint32_t k = 0; k < 4; ++k) out[k] = in[layout.bigEndian ? 3 - k : step - 4 + k];
                return;
            }
            // Wider samples keep every byte, little-endian in a container of the same width.
            if (!layout.bigEndian) {
                std::memcpy(out, in, size_t{count} * step);
                return;
            }
            for (uint32_t i = 0; i < count; ++i, in += step, out += step)
                for (uint32_t k = 0; k < step; ++k) out[k] = in[step - 1 - k];
            return;
        case Encoding::Float:
            for (uint32_t i = 0; i < count; ++i, in += step, out += 4) {
                const uint64_t bits = load(in, step, layout.bigEndian);
                const double x = step == 4 ? double(std::bit_cast<float>(uint32_t(bits))) : std::bit_cast<double>(bits);
                const auto v = static_cast<uint32_t>(floatToLinear32(x));
                for (uint32_t k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(v >> (8 * k));
            }
            return;
        case Encoding::ALaw:
            for (uint32_t i = 0; i < count; ++i, out += 2) storeLE16(out, alawToLinear(in[i]));
            return;
        case Encoding::MuLaw:
            for (uint32_t i = 0; i < count; ++i, out += 2) storeLE16(out, mulawToLinear(in[i]));
            return;
    }
}

namespace {

/// The segment of a magnitude: the first of the eight ends it does not exceed, 8 past them.
uint32_t segmentOf(int32_t magnitude, const int32_t (&ends)[8]) {
    uint32_t s = 0;
    while (s < 8 && magnitude > ends[s]) ++s;
    return s;
}

/// The stored bits of `v` in `bytes` bytes, most significant first or last.
void storeBytes(uint8_t* p, uint64_t v, uint32_t bytes, bool bigEndian) {
    for (uint32_t k = 0; k < bytes; ++k) p[bigEndian ? bytes - 1 - k : k] = static_cast<uint8_t>(v >> (8 * k));
}

/// A host sample as a signed value of its full width: 8-bit samples are unsigned.
int64_t loadHost(const uint8_t* p, uint32_t bytes) {
    if (bytes == 1) return int64_t{p[0]} - 128;
    if (bytes == 0 || bytes > 8) return 0;  // no such samples reach here
    const uint64_t u = load(p, bytes, false);
    const uint32_t shift = 64 - 8 * bytes;
    return static_cast<int64_t>(u << shift) >> shift;
}

}  // namespace

uint8_t linearToAlaw(int16_t sample) {
    static constexpr int32_t kEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    // Rounded to 13 bits (half a step up), as sox makes the codes; a truncating encoder would
    // give a quarter of all samples the code below.
    int32_t v = (int32_t{sample} + 4) >> 3;
    if (v > 4095) v = 4095;
    uint8_t mask = 0xD5;  // a set sign bit is a positive sample; even bits inverted
    if (v < 0) {
        mask = 0x55;
        v = -v - 1;
    }
    const uint32_t segment = segmentOf(v, kEnds);
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    const uint32_t step = segment < 2 ? (uint32_t(v) >> 1) & 0x0F : (uint32_t(v) >> segment) & 0x0F;
    return static_cast<uint8_t>((segment << 4 | step) ^ mask);
}

uint8_t linearToMulaw(int16_t sample) {
    static constexpr int32_t kEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    int32_t v = (int32_t{sample} + 2) >> 2;  // rounded to 14 bits, as for A-law
    uint8_t mask = 0xFF;                     // every bit inverted; a set sign bit is a negative sample
    if (v < 0) {
        v = -v;
        mask = 0x7F;
    }
    if (v > 8159) v = 8159;
    v += 0x21;  // the bias, 132 at 16 bits
    const uint32_t segment = segmentOf(v, kEnds);
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    return static_cast<uint8_t>((segment << 4 | ((uint32_t(v) >> (segment + 1)) & 0x0F)) ^ mask);
}

void encode(const SampleLayout& layout, const uint8_t* in, uint32_t count, const SampleLayout& target, uint8_t* out) {
    const uint32_t step = layout.bytes;
    const uint32_t bits = 8 * step;
    const double scale = 1.0 / double(int64_t{1} << (bits - 1));  // a power of two: exact
    for (uint32_t i = 0; i < count; ++i, in += step) {
        const int64_t v = loadHost(in, step);
        switch (target.encoding) {
            case Encoding::Float: {
                const double x = double(v) * scale;
                if (target.bytes == 4) {
                    storeBytes(out, std::bit_cast<uint32_t>(static_cast<float>(x)), 4, target.bigEndian);
                } else {
                    storeBytes(out, std::bit_cast<uint64_t>(x), 8, target.bigEndian);
                }
                out += target.bytes;
                break;
            }
            case Encoding::ALaw:
            case Encoding::MuLaw: {
                // The top 16 bits, rounded toward minus infinity as a shift does.
                const auto s16 = static_cast<int16_t>(bits >= 16 ? v >> (bits - 16) : v * 256);
                *out++ = target.encoding == Encoding::ALaw ? linearToAlaw(s16) : linearToMulaw(s16);
                break;
            }
            case Encoding::Linear:
                storeBytes(out, static_cast<uint64_t>(v), target.bytes, target.bigEndian);
                out += target.bytes;
                break;
        }
    }
}

void restore(const SampleLayout& from, const uint8_t* in, uint32_t count, const SampleLayout& to, uint8_t* out) {
    const uint32_t step = from.bytes;
    if (from.bigEndian == to.bigEndian || step == 1) {
        std::memcpy(out, in, size_t{count} * step);
        return;
    }
    for (uint32_t i = 0; i < count; ++i, in += step, out += step)
        for (uint32_t k = 0; k < step; ++k) out[k] = in[step - 1 - k];
}

}  // namespace zel::pack
