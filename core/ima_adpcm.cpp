/*
 * Turns IMA ADPCM codes into 16-bit samples, for one channel or two interleaved. The block
 * decoders check sizes, start each channel from its header, emit the header's sample first and
 * pass the codes to the piecewise decoders. Those copy the channel state into chains, run step()
 * code by code and store the state back, so a later call can continue where the last one stopped.
 * The run decoders advance two independent blocks in one loop, then finish the longer one through
 * the same helpers.
 */
#include "zelcore/ima_adpcm.h"

#include <cstddef>

#include "zelcore/bytes.h"

namespace zel::ima {

bool readHeader(const uint8_t* header, Channel& channel) {
    // Checked before anything is stored, because step() indexes its tables without a check: index
    // 89 would start at row 1424, just past the last entry.
    if (header[2] > kMaxStepIndex) return false;
    // The cast restores the sign: bytes FF FF load as 65535 and become -1.
    channel.predictor = static_cast<int16_t>(bytes::loadLE16(header));
    channel.index = header[2];
    return true;
}

namespace {

using bytes::loadLE32;

// The loops work on local copies of the channel state, which stay in registers: through the
// references every step would store and reload it, and the reload's latency would sit in the
// chain of dependent steps.

void monoBytes(Chain& c, const uint8_t* data, uint32_t bytes, int16_t* out) {
    for (uint32_t k = 0; k < bytes; ++k, out += 2) {
        out[0] = step(c, data[k]);
        // The byte 0x3A gives code 10 first, then 3; step() masks the upper bits itself.
        out[1] = step(c, uint32_t{data[k]} >> 4);
    }
}

// Both channels' chains in one loop: they do not depend on each other, so the processor runs
// them side by side.
void stereoGroups(Chain& a, Chain& b, const uint8_t* data, uint32_t groups, int16_t* out) {
    for (uint32_t g = 0; g < groups; ++g, data += kStereoGroupBytes, out += kStereoGroupSamples) {
        uint32_t l = loadLE32(data);
        uint32_t r = loadLE32(data + 4);
        // Each shift brings the next code into the low four bits, so bytes 21 43 decode as 1, 2,
        // 3, 4.
        for (size_t k = 0; k < 8; ++k, l >>= 4, r >>= 4) {
            out[2 * k] = step(a, l);
            out[2 * k + 1] = step(b, r);
        }
    }
}

}  // namespace

void decodeMonoBytes(Channel& channel, const uint8_t* data, uint32_t bytes, int16_t* out) {
    Chain c = Chain::of(channel);
    monoBytes(c, data, bytes, out);
    channel = c.channel();
}

void decodeStereoGroups(Channel& left, Channel& right, const uint8_t* data, uint32_t groups, int16_t* out) {
    Chain a = Chain::of(left), b = Chain::of(right);
    stereoGroups(a, b, data, groups, out);
    left = a.channel();
    right = b.channel();
}

// Two chains for one channel, four for two: as many independent steps in flight as the
// processor has room for.
void decodeMonoRuns(MonoRun& a, MonoRun& b) {
    Chain ca = Chain::of(a.channel), cb = Chain::of(b.channel);
    // With 10 and 6 bytes, six of each go side by side and four of the first remain.
    const uint32_t both = a.bytes < b.bytes ? a.bytes : b.bytes;
    const uint8_t* da = a.data;
    const uint8_t* db = b.data;
    int16_t* oa = a.out;
    int16_t* ob = b.out;
    for (uint32_t k = 0; k < both; ++k, oa += 2, ob += 2) {
        oa[0] = step(ca, da[k]);
        ob[0] = step(cb, db[k]);
        oa[1] = step(ca, uint32_t{da[k]} >> 4);
        ob[1] = step(cb, uint32_t{db[k]} >> 4);
    }
    // The loop moved the output pointers but not the data pointers, hence the offset here. At
    // least one of the two calls gets 0 bytes and does nothing.
    monoBytes(ca, da + both, a.bytes - both, oa);
    monoBytes(cb, db + both, b.bytes - both, ob);
    // Only the state is updated; the run's data, bytes and out keep their old values.
    a.channel = ca.channel();
    b.channel = cb.channel();
}

void decodeStereoRuns(StereoRun& a, StereoRun& b) {
    Chain la = Chain::of(a.left), ra = Chain::of(a.right), lb = Chain::of(b.left), rb = Chain::of(b.right);
    const uint32_t both = a.groups < b.groups ? a.groups : b.groups;
    const uint8_t* da = a.data;
    const uint8_t* db = b.data;
    int16_t* oa = a.out;
    int16_t* ob = b.out;
    for (uint32_t g = 0; g < both;
         ++g, da += kStereoGroupBytes, db += kStereoGroupBytes, oa += kStereoGroupSamples, ob += kStereoGroupSamples) {
        uint32_t w0 = loadLE32(da), w1 = loadLE32(da + 4), w2 = loadLE32(db), w3 = loadLE32(db + 4);
        for (size_t k = 0; k < 8; ++k, w0 >>= 4, w1 >>= 4, w2 >>= 4, w3 >>= 4) {
            oa[2 * k] = step(la, w0);
            oa[2 * k + 1] = step(ra, w1);
            ob[2 * k] = step(lb, w2);
            ob[2 * k + 1] = step(rb, w3);
        }
    }
    // Here the loop moved the data pointers too, so no offset is added.
    stereoGroups(la, ra, da, a.groups - both, oa);
    stereoGroups(lb, rb, db, b.groups - both, ob);
    a.left = la.channel();
    a.right = ra.channel();
    b.left = lb.channel();
    b.right = rb.channel();
}

ZelResult decodeMonoBlock(const uint8_t* block, uint32_t size, int16_t* out, uint32_t capacity, uint32_t* samplesOut) {
    // Set first, so that every refusal below reports 0 samples.
    if (samplesOut) *samplesOut = 0;
    if (!block || !out || size < kHeaderBytes) return kResultBadSoundFile;
    // Cannot wrap, since size is at least the header's. A capacity of 9 admits 4 bytes: 1 + 2 x 4
    // samples.
    const uint32_t bytes = size - kHeaderBytes;
    // 1 + 2 x bytes, compared without forming it: sizes near 2^32 would wrap.
    if (capacity == 0 || bytes > (capacity - 1) / 2) return kResultBadSoundFile;
    Channel channel;
    if (!readHeader(block, channel)) return kResultInvalidArgument;
    out[0] = static_cast<int16_t>(channel.predictor);
    decodeMonoBytes(channel, block + kHeaderBytes, bytes, out + 1);
    if (samplesOut) *samplesOut = 1 + 2 * bytes;
    return kResultOk;
}

ZelResult decodeStereoBlock(const uint8_t* block, uint32_t size, int16_t* out, uint32_t capacity,
                            uint32_t* samplesOut) {
    if (samplesOut) *samplesOut = 0;
    if (!block || !out || size < 2 * kHeaderBytes) return kResultBadSoundFile;
    // The division drops an incomplete last group: 30 bytes give 2 groups, and the last 6 bytes
    // are ignored.
    const uint32_t groups = (size - 2 * kHeaderBytes) / kStereoGroupBytes;
    if (capacity < 2 || groups > (capacity - 2) / kStereoGroupSamples) return kResultBadSoundFile;
    Channel left, right;
    // Both headers must pass before the first sample is written, so a refusal leaves the output
    // untouched.
    if (!readHeader(block, left) || !readHeader(block + kHeaderBytes, right)) return kResultInvalidArgument;
    out[0] = static_cast<int16_t>(left.predictor);
    out[1] = static_cast<int16_t>(right.predictor);
    decodeStereoGroups(left, right, block + size_t{2} * kHeaderBytes, groups, out + 2);
    // Counts both channels together: 2 groups make 34 samples, 17 per channel.
    if (samplesOut) *samplesOut = 2 + kStereoGroupSamples * groups;
    return kResultOk;
}

}  // namespace zel::ima
