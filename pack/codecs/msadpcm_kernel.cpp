/*
 * Converts MS ADPCM blocks to and from 16-bit samples, on buffers the caller owns and sizes. For
 * decoding, readLayout checks a record once, and the later steps rely on its limits; readHeader
 * then loads each channel's state from a block, and decodeMono or decodeStereo advances it code by
 * code through step. For encoding, bestStart picks a predictor and delta by trial, writeHeader
 * stores them and sets the state, and encode yields the codes. Both directions move the state
 * through the same step, so the encoder predicts from the samples a decoder will rebuild, not from
 * its input.
 */
#include "codecs/msadpcm_kernel.h"

#include <cstring>

#include "zelcore/bytes.h"

namespace zel::pack::msadpcm {
namespace {

using bytes::loadLE16;
int16_t loadSigned16(const uint8_t* p) { return int16_t(loadLE16(p)); }
void store16(uint8_t* p, int32_t v) { bytes::storeLE16(p, uint32_t(v)); }

/// Deltas a block may start from: 16 and on by half octaves, to the largest 16 bits hold.
constexpr uint32_t kStartDeltas = 23;
// k = 1 gives 16 * 362 / 256 = 22 and k = 21 gives 23168; k = 22 reaches 32768, one past the
// signed 16-bit header field, hence the cap.
constexpr int32_t startDelta(uint32_t k) {
    const int32_t octave = kMinDelta << (k / 2);
    const int32_t d = k % 2 ? octave * 362 / 256 : octave;  // 362 / 256: the square root of 2
    return d > 32767 ? 32767 : d;
}

/// The predictors the encoder chooses from: their products are multiples of 256.
constexpr uint32_t kExactPredictors = 3;

}  // namespace

bool readLayout(const SoundFormat& f, Layout& out) {
    if (f.iBitsPerSample != 4 || !validBlock(f.iBytesPerBlock, f.iNumChannels)) return false;
    const uint32_t kept = bytes::loadLE32(f.uPlatformData);
    if (kept < 4 || kept > sizeof(f.uPlatformData) - 4) return false;
    const uint8_t* ext = f.uPlatformData + 4;
    const uint32_t channels = uint32_t(f.iNumChannels);
    const uint32_t blockBytes = uint32_t(f.iBytesPerBlock);
    const uint32_t blockFrames = loadLE16(ext);
    const uint32_t count = loadLE16(ext + 2);
    // validBlock has already shown that the block holds its headers, so the unsigned subtraction
    // in capacity cannot wrap.
    if (blockFrames < 2 || blockFrames > capacity(blockBytes, channels)) return false;
    if (count == 0 || count > kMaxCoefficients || 4 + 4 * count > kept) return false;
    out.channels = f.iNumChannels;
    out.blockBytes = blockBytes;
    out.blockFrames = blockFrames;
    out.coefficientCount = count;
    for (size_t k = 0; k < count; ++k) {
        out.coefficients[k][0] = loadSigned16(ext + 4 + 4 * k);
        out.coefficients[k][1] = loadSigned16(ext + 6 + 4 * k);
    }
    return true;
}

uint64_t framesOf(const Layout& layout, uint64_t dataBytes) {
    const uint64_t frames = dataBytes / layout.blockBytes * layout.blockFrames;
    const uint64_t tail = dataBytes % layout.blockBytes;
    const uint64_t headers = uint64_t{kHeaderBytes} * uint32_t(layout.channels);
    if (tail < headers) return frames;
    // A stereo tail of 20 bytes leaves 6 after its 14 header bytes: 12 codes, 6 per channel, so 8
    // frames. The cap matters when a block states fewer frames than its bytes could hold.
    const uint64_t inTail = 2 + (tail - headers) * 2 / uint32_t(layout.channels);
    return frames + (inTail < layout.blockFrames ? inTail : layout.blockFrames);
}

bool readHeader(const Layout& layout, const uint8_t* header, Channel* state, int16_t* out) {
    const size_t channels = uint32_t(layout.channels);
    // All indices are checked before anything is stored, so a refusal leaves state and out
    // untouched.
    for (size_t ch = 0; ch < channels; ++ch)
        if (header[ch] >= layout.coefficientCount) return false;
    for (size_t ch = 0; ch < channels; ++ch) {
        Channel& c = state[ch];
        c.coefficient1 = layout.coefficients[header[ch]][0];
        c.coefficient2 = layout.coefficients[header[ch]][1];
        c.delta = loadSigned16(header + channels + 2 * ch);
        c.sample1 = loadSigned16(header + 3 * channels + 2 * ch);
        c.sample2 = loadSigned16(header + 5 * channels + 2 * ch);
        out[ch] = int16_t(c.sample2);
        out[channels + ch] = int16_t(c.sample1);
    }
    return true;
}

void decodeMono(Channel& c, const uint8_t* data, uint32_t samples, int16_t* out) {
    uint32_t k = 0;
    for (; k + 2 <= samples; k += 2) {
        const uint32_t byte = data[k / 2];
        out[k] = step(c, byte >> 4);
        out[k + 1] = step(c, byte);
    }
    // An odd count ends on a high nibble; the low one is padding and must not move the state.
    if (k < samples) out[k] = step(c, uint32_t(data[k / 2]) >> 4);
}

void decodeStereo(Channel& left, Channel& right, const uint8_t* data, uint32_t bytes, int16_t* out) {
    for (size_t k = 0; k < bytes; ++k) {
        out[2 * k] = step(left, uint32_t(data[k]) >> 4);
        out[2 * k + 1] = step(right, data[k]);
    }
}

uint32_t encode(Channel& c, int32_t sample) {
    const int32_t error = sample - predict(c);
    // Rounds to the nearest step, halves away from zero: with delta 16, an error of 24 gives (24 +
    // 8) / 16 = 2. Delta must be positive here.
    const int32_t magnitude = ((error < 0 ? -error : error) + c.delta / 2) / c.delta;
    int32_t q = error < 0 ? -magnitude : magnitude;
    // With delta 11000, -8 would adapt it to 768 * 11000 >> 8 = 33000, so the loop below settles
    // on -7, which gives 26382.
    q = q < -8 ? -8 : q > 7 ? 7 : q;
    // A delta past 16 bits is where decoders part ways; a smaller step keeps it inside.
    while (q != 0 && kAdaptation[uint32_t(q) & 0xF] * c.delta >> 8 > 32767) q += q < 0 ? 1 : -1;
    const uint32_t code = uint32_t(q) & 0xF;
    (void)step(c, code);
    return code;
}

Start bestStart(int16_t first, int16_t second, const int16_t* samples, uint32_t count, uint32_t stride) {
    auto cost = [&](uint32_t predictor, int32_t delta) {
        Channel trial{second, first, delta, kStandardCoefficients[predictor][0], kStandardCoefficients[predictor][1]};
        uint64_t sum = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const int32_t s = samples[size_t{k} * stride];
            (void)encode(trial, s);
            // encode has moved the trial on, so sample1 is the decoded sample, with the drift of
            // earlier codes included.
            const int64_t e = int64_t{s} - trial.sample1;
            sum += uint64_t(e * e);
        }
        return sum;
    };
    Start best;
    uint64_t bestCost = UINT64_MAX;
    for (uint32_t p = 0; p < kExactPredictors; ++p) {
        for (uint32_t k = 0; k < kStartDeltas; ++k) {
            const uint64_t c = cost(p, startDelta(k));
            // The strict comparison keeps the earliest of equal starts: silence, or a count of
            // zero, gives predictor 0 and delta 16.
            if (c < bestCost) {
                best = {p, startDelta(k)};
                bestCost = c;
            }
        }
    }
    return best;
}

void writeHeader(size_t channels, const Start* starts, const int16_t* first, const int16_t* second, Channel* state,
                 uint8_t* out) {
    for (size_t ch = 0; ch < channels; ++ch) {
        const Start& s = starts[ch];
        out[ch] = uint8_t(s.predictor);
        store16(out + channels + 2 * ch, s.delta);
        store16(out + 3 * channels + 2 * ch, second[ch]);
        store16(out + 5 * channels + 2 * ch, first[ch]);
        state[ch] = Channel{second[ch], first[ch], s.delta, kStandardCoefficients[s.predictor][0],
                            kStandardCoefficients[s.predictor][1]};
    }
}

void writeExtension(uint32_t blockFrames, uint8_t* platformData) {
    // Clears the whole field, so platformData must point to all of it; the length, 32, then needs
    // only the low byte of its 32-bit word.
    std::memset(platformData, 0, sizeof(SoundFormat::uPlatformData));
    platformData[0] = uint8_t(kStandardExtensionBytes);
    uint8_t* ext = platformData + 4;
    store16(ext, int32_t(blockFrames));
    store16(ext + 2, int32_t(kStandardCount));
    for (size_t k = 0; k < kStandardCount; ++k) {
        store16(ext + 4 + 4 * k, kStandardCoefficients[k][0]);
        store16(ext + 6 + 4 * k, kStandardCoefficients[k][1]);
    }
}

}  // namespace zel::pack::msadpcm
