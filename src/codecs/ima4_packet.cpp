/*
 * Turns packets of 4-bit codes into 16-bit samples, for one channel or two interleaved. Both
 * decoders build a starting state from the packet header and the caller's channel, run the codes
 * through it and write it back, so a channel's packets must be passed in stream order.
 */
#include "codecs/ima4_packet.h"

#include "zelcore/bytes.h"

namespace zel::ima4 {

PacketHeader readHeader(const uint8_t* packet) {
    // The cast sign-extends the header: 0xFF85 becomes -123, which gives predictor -128 + 127 = -1
    // and index 5. Without it the negative branch below would never run.
    const int32_t h = static_cast<int16_t>(bytes::loadBE16(packet));
    int32_t predictor = h & ~0x7F;
    if (predictor < 0) predictor += 0x7F;
    int32_t index = h & 0x7F;
    if (index > ima::kMaxStepIndex) index = ima::kMaxStepIndex;
    return {predictor, index};
}

namespace {

ima::Channel start(const uint8_t* packet, const ima::Channel& channel, bool fromHeader) {
    const PacketHeader header = readHeader(packet);
    return {fromHeader ? header.predictor : channel.predictor, header.index};
}

}  // namespace

// The state is a local copy while decoding, kept in registers rather than stored and reloaded
// through the reference at every step.
void decodePacket(const uint8_t* packet, ima::Channel& channel, bool fromHeader, int16_t* out, uint32_t stride) {
    ima::Channel c = start(packet, channel, fromHeader);
    const uint8_t* codes = packet + kHeaderBytes;
    for (uint32_t k = 0; k < kPacketBytes - kHeaderBytes; ++k) {
        *out = ima::decodeCode(c, codes[k]);
        out += stride;
        *out = ima::decodeCode(c, uint32_t{codes[k]} >> 4);
        out += stride;
    }
    channel = c;
}

void decodePacketPair(const uint8_t* left, const uint8_t* right, ima::Channel (&channels)[2],
                      const bool (&fromHeader)[2], int16_t* out) {
    ima::Channel a = start(left, channels[0], fromHeader[0]);
    ima::Channel b = start(right, channels[1], fromHeader[1]);
    const uint8_t* l = left + kHeaderBytes;
    const uint8_t* r = right + kHeaderBytes;
    for (uint32_t k = 0; k < kPacketBytes - kHeaderBytes; ++k, out += 4) {
        // The byte goes in with its high nibble still set, so this relies on decodeCode using only
        // the low four bits.
        out[0] = ima::decodeCode(a, l[k]);
        out[1] = ima::decodeCode(b, r[k]);
        out[2] = ima::decodeCode(a, uint32_t{l[k]} >> 4);
        out[3] = ima::decodeCode(b, uint32_t{r[k]} >> 4);
    }
    // The next pair carries on from these predictors; its headers replace the indexes.
    channels[0] = a;
    channels[1] = b;
}

}  // namespace zel::ima4
