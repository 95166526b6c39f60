// IMA 4:1 as AIFF-C files and 'snd ' resources store it: pure decoding functions, bytes in and
// samples out, with no streams, dictionaries or buffers of their own. The ima4 filter object
// drives them one packet (one channel) or one pair of packets (two channels) at a time.
//
// A packet is 34 bytes and holds 64 samples of one channel: a big-endian 16-bit header (bits
// 15-7 the top of the predictor, bits 6-0 the step index), then 32 bytes of 4-bit codes, the
// low nibble of each byte first. Two channels alternate packet by packet, left first. The codes
// are those of IMA ADPCM, decoded with its tables.
#pragma once

#include <cstdint>

#include "zelcore/ima_adpcm.h"
#include "zelcore/ima_formats.h"

namespace zel::ima4 {

struct PacketHeader {
    int32_t predictor;  ///< where a channel's first packet of a pass starts from
    int32_t index;      ///< 0..88
};

/// Reads a packet header. The predictor is the header with its seven index bits cleared; when
/// that is negative the seven bits are set instead, so 0xFF80 starts at -1, not -128. That is
/// kept as this decoder has always read it: it moves a negative start by at most 127 (about
/// -48 dB), and only the first packet of each channel uses it. A step index above 88 (the field
/// goes up to 127) is limited to 88 rather than read outside the step table.
PacketHeader readHeader(const uint8_t* packet);

/// Decodes one packet's 64 codes into out[0], out[stride], ... out[63 x stride]. The step index
/// always comes from the packet's header; the predictor comes from it only when `fromHeader`,
/// and otherwise carries on from `channel`, which holds the channel's state afterwards.
void decodePacket(const uint8_t* packet, ima::Channel& channel, bool fromHeader, int16_t* out, uint32_t stride);

/// Decodes a left and a right packet as decodePacket does each, into interleaved samples
/// out[0] (left), out[1] (right), ... out[127]. The two channels' chains run in one loop, side
/// by side, where one packet after the other would wait out each step's latency twice.
void decodePacketPair(const uint8_t* left, const uint8_t* right, ima::Channel (&channels)[2],
                      const bool (&fromHeader)[2], int16_t* out);

}  // namespace zel::ima4
