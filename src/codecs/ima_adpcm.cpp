#include "codecs/ima_adpcm.h"

namespace zel::ima {

bool readHeader(const uint8_t* header, Channel& channel) {
    if (header[2] > kMaxStepIndex) return false;
    channel.predictor = static_cast<int16_t>(static_cast<uint16_t>(header[0] | (header[1] << 8)));
    channel.index = header[2];
    return true;
}

// The loops work on local copies of the channel state, which stay in registers: through the
// references every step would store and reload it, and the reload's latency would sit in the
// chain of dependent steps.
void decodeMonoBytes(Channel& channel, const uint8_t* data, uint32_t bytes, int16_t* out) {
    Channel c = channel;
    for (uint32_t k = 0; k < bytes; ++k) {
        out[0] = decodeCode(c, data[k]);
        out[1] = decodeCode(c, uint32_t{data[k]} >> 4);
        out += 2;
    }
    channel = c;
}

// Both channels' chains in one loop: they do not depend on each other, so the processor runs
// them side by side.
void decodeStereoGroups(Channel& left, Channel& right, const uint8_t* data, uint32_t groups, int16_t* out) {
    Channel a = left, b = right;
    for (uint32_t g = 0; g < groups; ++g, data += kStereoGroupBytes, out += kStereoGroupSamples) {
        uint32_t l = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
        uint32_t r = uint32_t{data[4]} | uint32_t{data[5]} << 8 | uint32_t{data[6]} << 16 | uint32_t{data[7]} << 24;
        for (int k = 0; k < 8; ++k, l >>= 4, r >>= 4) {
            out[2 * k] = decodeCode(a, l);
            out[2 * k + 1] = decodeCode(b, r);
        }
    }
    left = a;
    right = b;
}

ZelResult decodeMonoBlock(const uint8_t* block, uint32_t size, int16_t* out, uint32_t capacity, uint32_t* samplesOut) {
    if (samplesOut) *samplesOut = 0;
    if (!block || !out || size < kHeaderBytes) return kResultBadSoundFile;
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
    const uint32_t groups = (size - 2 * kHeaderBytes) / kStereoGroupBytes;
    if (capacity < 2 || groups > (capacity - 2) / kStereoGroupSamples) return kResultBadSoundFile;
    Channel left, right;
    if (!readHeader(block, left) || !readHeader(block + kHeaderBytes, right)) return kResultInvalidArgument;
    out[0] = static_cast<int16_t>(left.predictor);
    out[1] = static_cast<int16_t>(right.predictor);
    decodeStereoGroups(left, right, block + size_t{2} * kHeaderBytes, groups, out + 2);
    if (samplesOut) *samplesOut = 2 + kStereoGroupSamples * groups;
    return kResultOk;
}

}  // namespace zel::ima
