// The conversions behind the pack's decoders.
#include "decoders/samples.h"

#include <bit>
#include <cmath>

namespace zel::pack {
namespace {

void storeLE16(uint8_t* p, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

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
            return layout.bytes >= 1 && layout.bytes <= 4;
        case Encoding::Float:
            return layout.bytes == 4 || layout.bytes == 8;
        case Encoding::ALaw:
        case Encoding::MuLaw:
            return layout.bytes == 1;
    }
    return false;
}

uint32_t outputBytes(const SampleLayout& layout) {
    return layout.encoding == Encoding::Linear && layout.bytes == 1 ? 1 : 2;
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
    double whole = std::floor(v);
    const double fraction = v - whole;  // exact in this range
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    return static_cast<int16_t>(whole);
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
            // Wider samples keep their two most significant bytes: the value divided by a power
            // of two and rounded toward minus infinity.
            for (uint32_t i = 0; i < count; ++i, in += step, out += 2) {
                const uint32_t hi = layout.bigEndian ? 0 : step - 1;
                const uint32_t lo = layout.bigEndian ? 1 : step - 2;
                out[0] = in[lo];
                out[1] = in[hi];
            }
            return;
        case Encoding::Float:
            for (uint32_t i = 0; i < count; ++i, in += step, out += 2) {
                const uint64_t bits = load(in, step, layout.bigEndian);
                const double x = step == 4 ? double(std::bit_cast<float>(uint32_t(bits))) : std::bit_cast<double>(bits);
                storeLE16(out, floatToLinear(x));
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

}  // namespace zel::pack
