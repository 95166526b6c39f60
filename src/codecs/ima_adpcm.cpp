#include "codecs/ima_adpcm.h"

namespace zel::ima {

const int16_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const int16_t kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

int16_t decodeCode(Channel& channel, uint32_t code) {
    code &= 0xF;
    const int32_t step = kStepTable[channel.index];
    int32_t diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    if (code & 8) diff = -diff;
    // |diff| stays below 2 x 32767, so the sum cannot leave 32 bits.
    int32_t p = channel.predictor + diff;
    if (p > 32767) p = 32767;
    if (p < -32768) p = -32768;
    channel.predictor = p;
    int32_t i = channel.index + kIndexTable[code];
    if (i < 0) i = 0;
    if (i > kMaxStepIndex) i = kMaxStepIndex;
    channel.index = i;
    return static_cast<int16_t>(p);
}

bool readHeader(const uint8_t* header, Channel& channel) {
    if (header[2] > kMaxStepIndex) return false;
    channel.predictor = static_cast<int16_t>(static_cast<uint16_t>(header[0] | (header[1] << 8)));
    channel.index = header[2];
    return true;
}

void decodeMonoBytes(Channel& channel, const uint8_t* data, uint32_t bytes, int16_t* out) {
    for (uint32_t k = 0; k < bytes; ++k) {
        *out++ = decodeCode(channel, data[k]);
        *out++ = decodeCode(channel, data[k] >> 4);
    }
}

void decodeStereoGroups(Channel& left, Channel& right, const uint8_t* data, uint32_t groups, int16_t* out) {
    for (uint32_t g = 0; g < groups; ++g, data += kStereoGroupBytes) {
        uint32_t l = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
        uint32_t r = uint32_t{data[4]} | uint32_t{data[5]} << 8 | uint32_t{data[6]} << 16 | uint32_t{data[7]} << 24;
        for (int k = 0; k < 8; ++k, l >>= 4, r >>= 4) {
            *out++ = decodeCode(left, l);
            *out++ = decodeCode(right, r);
        }
    }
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
