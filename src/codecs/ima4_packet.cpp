#include "codecs/ima4_packet.h"

namespace zel::ima4 {

PacketHeader readHeader(const uint8_t* packet) {
    const int32_t h = static_cast<int16_t>(static_cast<uint16_t>(packet[0] << 8 | packet[1]));
    int32_t predictor = h & ~0x7F;
    if (predictor < 0) predictor += 0x7F;
    int32_t index = h & 0x7F;
    if (index > ima::kMaxStepIndex) index = ima::kMaxStepIndex;
    return {predictor, index};
}

void decodePacket(const uint8_t* packet, ima::Channel& channel, bool fromHeader, int16_t* out, uint32_t stride) {
    const PacketHeader header = readHeader(packet);
    if (fromHeader) channel.predictor = header.predictor;
    channel.index = header.index;
    const uint8_t* codes = packet + kHeaderBytes;
    for (uint32_t k = 0; k < kPacketBytes - kHeaderBytes; ++k) {
        *out = ima::decodeCode(channel, codes[k]);
        out += stride;
        *out = ima::decodeCode(channel, codes[k] >> 4);
        out += stride;
    }
}

}  // namespace zel::ima4
