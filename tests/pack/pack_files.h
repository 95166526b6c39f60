// Small files in the sample formats the pack decodes, built in code, each with the samples a
// decoder must deliver for it: worked out by hand from the format's definition, not by running
// the decoder. Shared by the module suite and the tool suite.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/agents/wave_test_files.h"
#include "tests/support/aiff_chunks.h"

namespace zeltest::packfiles {

/// A file and what decoding it gives: `decoded`, the delivered bytes (linear samples at the
/// stored width, 32-bit ones for floats, 16-bit ones for companded data), and its top 16 bits
/// as `samples` (or bytes where the data is 8-bit linear), which is what a 16-bit conversion of
/// it gives.
struct KnownFile {
    std::string name;  // also the file name; the extension tells the reader
    std::vector<uint8_t> bytes;
    int32_t channels = 1;
    int32_t bits = 16;  // of the decoded samples
    std::vector<int16_t> samples;
    std::vector<uint8_t> bytes8;
    std::vector<uint8_t> decoded{};
};

inline std::vector<uint8_t> le(uint64_t v, int n) {
    std::vector<uint8_t> out;
    for (int k = 0; k < n; ++k) out.push_back(uint8_t(v >> (8 * k)));
    return out;
}
inline std::vector<uint8_t> be(uint64_t v, int n) {
    std::vector<uint8_t> out;
    for (int k = n - 1; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
    return out;
}
inline void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

/// A WAVE file with format tag `tag`, optionally the 22-byte extensible extension naming
/// `subFormat`, and `data`.
inline std::vector<uint8_t> wave(uint32_t tag, uint32_t channels, uint32_t bits, const std::vector<uint8_t>& data,
                                 int subFormat = -1) {
    using namespace wavefiles;
    const uint32_t blockAlign = channels * ((bits + 7) / 8);
    std::vector<uint8_t> ext;
    if (subFormat >= 0) {
        ext = Bytes()
                  .u16(bits)
                  .u32(0)
                  .u16(uint32_t(subFormat))
                  .raw({0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71})
                  .b;
    }
    std::vector<Chunk> chunks = {fmt(tag, channels, 8000, bits, blockAlign, subFormat >= 0 ? &ext : nullptr)};
    if (tag != 1) chunks.push_back(fact(uint32_t(data.size() / blockAlign)));
    chunks.push_back({"data", data});
    return riff(chunks);
}

/// An AIFF-C file of compression type `type` whose common chunk states `bits`.
inline std::vector<uint8_t> aifc(const std::string& type, uint32_t channels, uint32_t bits, uint32_t frames,
                                 const std::vector<uint8_t>& data) {
    using namespace aiffchunks;
    return join("AIFC",
                {{"FVER", Bytes().u32(0xA2805140).b}, comm(channels, frames, bits, 8000, type, ""), ssnd(data)});
}

/// Floats where rounding matters: ties go to the even neighbour, and what lies beyond full
/// scale clips.
inline const std::vector<double>& floatValues() {
    static const std::vector<double> v = {0.0, 0.5 / 32768, 1.5 / 32768, -1.5 / 32768, 2.5 / 32768, 0.75 / 32768,
                                          0.5, -0.25,       1.0,         -1.0,         1.5,         -2.0};
    return v;
}
inline const std::vector<int16_t>& floatSamples() {
    static const std::vector<int16_t> s = {0, 0, 2, -2, 2, 1, 16384, -8192, 32767, -32768, 32767, -32768};
    return s;
}

inline std::vector<uint8_t> floats(bool bigEndian, bool wide) {
    std::vector<uint8_t> out;
    for (double x : floatValues()) {
        const uint64_t bits = wide ? std::bit_cast<uint64_t>(x) : std::bit_cast<uint32_t>(float(x));
        append(out, bigEndian ? be(bits, wide ? 8 : 4) : le(bits, wide ? 8 : 4));
    }
    return out;
}

// Codes at both ends of the laws and near zero, and the linear values the standard gives them.
inline const std::vector<uint8_t> kALawCodes = {0xD5, 0x55, 0xAA, 0x2A, 0x00, 0xFE};
inline const std::vector<int16_t> kALawSamples = {8, -8, 32256, -32256, -5504, 880};
inline const std::vector<uint8_t> kMuLawCodes = {0xFF, 0x7E, 0x80, 0x00, 0xD5, 0x2A};
inline const std::vector<int16_t> kMuLawSamples = {0, -8, 32124, -32124, 716, -5372};

/// floatValues() as 32-bit samples: scaled by 2^31, rounded, clipped.
inline std::vector<uint8_t> floatSamples32() {
    static const std::vector<int64_t> v = {0,         32768,        98304,      -98304,       163840,     49152,
                                           1LL << 30, -(1LL << 29), 0x7FFFFFFF, -(1LL << 31), 0x7FFFFFFF, -(1LL << 31)};
    std::vector<uint8_t> out;
    for (int64_t x : v) append(out, le(uint64_t(x), 4));
    return out;
}

/// 24-bit samples 0x123456, -1, the most negative and the most positive, as two frames of two
/// channels; decoded they keep every bit, and their top 16 bits are k24Samples.
inline const std::vector<int32_t> k24 = {0x123456, -1, -0x800000, 0x7FFFFF};
inline const std::vector<int16_t> k24Samples = {0x1234, -1, -32768, 0x7FFF};
inline std::vector<uint8_t> pcm24(bool bigEndian) {
    std::vector<uint8_t> out;
    for (int32_t v : k24) append(out, bigEndian ? be(uint32_t(v), 3) : le(uint32_t(v), 3));
    return out;
}

inline std::vector<uint8_t> pcm16(const std::vector<int16_t>& s, bool bigEndian) {
    std::vector<uint8_t> out;
    for (int16_t v : s) append(out, bigEndian ? be(uint16_t(v), 2) : le(uint16_t(v), 2));
    return out;
}

/// 32-bit samples of the same kind, whose top 16 bits are k24Samples as well.
inline const std::vector<int32_t> k32 = {0x12345678, -1, INT32_MIN, INT32_MAX};
inline std::vector<uint8_t> pcm32(bool bigEndian) {
    std::vector<uint8_t> out;
    for (int32_t v : k32) append(out, bigEndian ? be(uint32_t(v), 4) : le(uint32_t(v), 4));
    return out;
}

/// 64-bit samples whose top 32 bits are k32: each of them below a low half that is no part of
/// what is read (all ones, all zeros, a pattern).
inline std::vector<uint8_t> pcm64(bool bigEndian) {
    static const uint64_t kLow[] = {0xFFFFFFFF, 0x9ABCDEF0, 0, 0x80000000};
    std::vector<uint8_t> out;
    for (size_t i = 0; i < k32.size(); ++i) {
        const uint64_t v = uint64_t(uint32_t(k32[i])) << 32 | kLow[i];
        append(out, bigEndian ? be(v, 8) : le(v, 8));
    }
    return out;
}

/// One file of every format the pack reads.
inline std::vector<KnownFile> knownFiles() {
    const std::vector<int16_t> s16 = {0, 1, -1, 32767, -32768, 0x1234};
    std::vector<KnownFile> files;
    const std::vector<uint8_t> f32 = floatSamples32(), s24 = pcm24(false);
    files.push_back({"float32.wav", wave(3, 1, 32, floats(false, false)), 1, 32, floatSamples(), {}, f32});
    files.push_back({"float64.wav", wave(3, 2, 64, floats(false, true)), 2, 32, floatSamples(), {}, f32});
    files.push_back({"alaw.wav", wave(6, 2, 8, kALawCodes), 2, 16, kALawSamples, {}});
    files.push_back({"ulaw.wav", wave(7, 1, 8, kMuLawCodes), 1, 16, kMuLawSamples, {}});
    files.push_back({"extensible-pcm24.wav", wave(0xFFFE, 2, 24, pcm24(false), 1), 2, 24, k24Samples, {}, s24});
    files.push_back({"extensible-pcm16-6ch.wav", wave(0xFFFE, 6, 16, pcm16(s16, false), 1), 6, 16, s16, {}});
    files.push_back({"extensible-pcm8.wav", wave(0xFFFE, 3, 8, {0x00, 0x80, 0xFF}, 1), 3, 8, {}, {0x00, 0x80, 0xFF}});
    files.push_back(
        {"extensible-float.wav", wave(0xFFFE, 1, 32, floats(false, false), 3), 1, 32, floatSamples(), {}, f32});
    files.push_back({"extensible-alaw.wav", wave(0xFFFE, 1, 8, kALawCodes, 6), 1, 16, kALawSamples, {}});
    files.push_back({"extensible-ulaw.wav", wave(0xFFFE, 2, 8, kMuLawCodes, 7), 2, 16, kMuLawSamples, {}});
    files.push_back({"none16.aifc", aifc("NONE", 2, 16, 3, pcm16(s16, true)), 2, 16, s16, {}});
    files.push_back({"twos24.aifc", aifc("twos", 2, 24, 2, pcm24(true)), 2, 24, k24Samples, {}, s24});
    // 8-bit AIFF samples are signed; the host's are unsigned.
    files.push_back({"none8.aifc", aifc("NONE", 1, 8, 3, {0x00, 0x80, 0x7F}), 1, 8, {}, {0x80, 0x00, 0xFF}});
    files.push_back({"sowt16.aifc", aifc("sowt", 1, 16, 6, pcm16(s16, false)), 1, 16, s16, {}});
    files.push_back({"sowt24.aifc", aifc("sowt", 2, 24, 2, pcm24(false)), 2, 24, k24Samples, {}, s24});
    files.push_back({"fl32.aifc", aifc("fl32", 1, 32, 12, floats(true, false)), 1, 32, floatSamples(), {}, f32});
    files.push_back({"FL32.aifc", aifc("FL32", 2, 32, 6, floats(true, false)), 2, 32, floatSamples(), {}, f32});
    files.push_back({"fl64.aifc", aifc("fl64", 1, 64, 12, floats(true, true)), 1, 32, floatSamples(), {}, f32});
    // Some writers state 16 bits for companded data: the data decides.
    files.push_back({"ulaw.aifc", aifc("ulaw", 1, 16, 6, kMuLawCodes), 1, 16, kMuLawSamples, {}});
    files.push_back({"alaw.aifc", aifc("alaw", 2, 8, 3, kALawCodes), 2, 16, kALawSamples, {}});
    // Linear samples wider than 32 bits are read as their top 32 bits, in either byte order.
    const std::vector<uint8_t> s32 = pcm32(false);
    files.push_back({"pcm64.wav", wave(1, 2, 64, pcm64(false)), 2, 32, k24Samples, {}, s32});
    files.push_back({"extensible-pcm64.wav", wave(0xFFFE, 1, 64, pcm64(false), 1), 1, 32, k24Samples, {}, s32});
    files.push_back({"rifx-pcm64.wav", wavefiles::rifx(1, 2, 8000, 64, 16, pcm64(true)), 2, 32, k24Samples, {}, s32});
    // A-law and mu-law bytes have no byte order: a big-endian file holds them as any other.
    files.push_back({"rifx-alaw.wav", wavefiles::rifx(6, 2, 8000, 8, 2, kALawCodes), 2, 16, kALawSamples, {}});
    files.push_back({"rifx-ulaw.wav", wavefiles::rifx(7, 1, 8000, 8, 1, kMuLawCodes), 1, 16, kMuLawSamples, {}});
    // The AIFF-C types that name their width take it whatever the common chunk states.
    files.push_back({"raw.aifc", aifc("raw ", 1, 8, 3, {0x00, 0x80, 0xFF}), 1, 8, {}, {0x00, 0x80, 0xFF}});
    files.push_back({"raw-stated-16.aifc", aifc("raw ", 3, 16, 1, {0x7F, 0x80, 0x01}), 3, 8, {}, {0x7F, 0x80, 0x01}});
    files.push_back({"in24.aifc", aifc("in24", 2, 24, 2, pcm24(true)), 2, 24, k24Samples, {}, s24});
    files.push_back({"in32.aifc", aifc("in32", 1, 32, 4, pcm32(true)), 1, 32, k24Samples, {}, s32});
    files.push_back({"42ni.aifc", aifc("42ni", 2, 20, 2, pcm24(false)), 2, 24, k24Samples, {}, s24});
    files.push_back({"23ni.aifc", aifc("23ni", 2, 32, 2, pcm32(false)), 2, 32, k24Samples, {}, s32});
    for (KnownFile& k : files)
        if (k.decoded.empty()) k.decoded = k.bits == 8 ? k.bytes8 : pcm16(k.samples, false);
    return files;
}

}  // namespace zeltest::packfiles
