// The pack's `ima4` class: the IMA 4:1 compressor for AIFF-C files and 'snd ' resources
// (compression type "ima4"), its registry entry and its views of a format before and after
// encoding.
//
// The class identifier is the main module's `ima4`, so what this class writes carries the
// compression type that the main module's decoder reads. Its views serve the whole class: the
// decoded view is the main module's to the letter, the encoded view keeps the sound's last
// partial packet.
#include <cstring>

#include "codecs/block_encoder.h"
#include "codecs/compressors.h"
#include "codecs/ima_encoder.h"
#include "zelcore/ima_formats.h"

namespace zel::pack {
namespace {

using ima4::kPacketBytes;
using ima4::kPacketSamples;

// The entry alone marks the class as a compressor.
class ima4_IZelRegister final : public ima4::Registration<ima4_IZelRegister, kIidSoundCompressor> {};

/// Linear 8- or 16-bit sound as packets: every 64 frames become one 34-byte packet per channel,
/// the last packets completed with silence. The frame count becomes packets per channel, as
/// AIFF-C counts ima4 frames; the byte rate and the loop are left as they were.
ZelResult compressedView(SoundFormat& f) {
    const int32_t channels = f.iNumChannels;
    if (!encodableInput(f.iBitsPerSample, channels) || f.iSize < 0) return kResultFormatNotSupported;
    const int64_t frameBytes = int64_t{channels} * (f.iBitsPerSample / 8);
    const int64_t groups = (f.iSize / frameBytes + kPacketSamples - 1) / kPacketSamples;
    const int64_t size = groups * channels * kPacketBytes;
    if (!fitsInt32(size)) return kResultFormatNotSupported;
    f.iSize = f.iPlaybackEnd = int32_t(size);
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(groups);
    f.iBitsPerSample = 4;
    f.iBytesPerSample = 0;
    // The frame size stays that of the decoded 16-bit frames, whatever the input had.
    f.iBytesPerFrame = 2 * channels;
    f.iCompressionType = kClsIma4;
    return kResultOk;
}

// The decoded view is the decoder's own, as for adpcm.
class ima4_IZelCompressionInfo final : public ima4::CompressionInfo<ima4_IZelCompressionInfo, compressedView> {};

/// The encoder. A unit is 64 frames: one packet per channel, left first. A packet is a
/// big-endian header (the predictor's top nine bits, the step index) and 32 bytes of codes,
/// low nibble first.
///
/// Each channel's predictor and step index run on from packet to packet, and every header
/// carries the state its packet starts from. That is what decoders of these files rely on:
/// those that carry their state on and those that take it from each header (where it agrees
/// with their own to within the seven bits the header drops) decode the same samples. The first
/// packet starts from a predictor the header holds exactly and that no decoder reads otherwise
/// (a multiple of 128, not negative, near the first sample) and from the step index that
/// encodes the packet best.
class ima4_IZelSoundCompressor final : public BlockEncoder<ima4_IZelSoundCompressor> {
public:
    static ZelResult compressedView(SoundFormat& f) { return pack::compressedView(f); }

    ZelResult setUpCodec(IZelDictionary*) {
        started_ = false;
        state_[0] = state_[1] = ima::Channel{};
        return kResultOk;
    }

    static uint32_t framesWanted() { return kPacketSamples; }

    void encodeUnit() {
        const uint32_t c = channels();
        int16_t packet[kPacketSamples];
        for (uint32_t ch = 0; ch < c; ++ch) {
            for (uint32_t k = 0; k < kPacketSamples; ++k) packet[k] = frame(k, ch);
            ima::Channel& s = state_[ch];
            if (!started_) {
                int32_t start = (int32_t{packet[0]} + 64) & ~0x7F;
                if (start < 0) start = 0;
                if (start > 32640) start = 32640;
                s.predictor = start;
                s.index = imaenc::bestStepIndex(start, packet, kPacketSamples, 1, 0);
            }
            const uint16_t header = uint16_t((uint16_t(int16_t(s.predictor)) & 0xFF80u) | uint16_t(s.index));
            put(uint8_t(header >> 8));
            put(uint8_t(header & 0xFF));
            for (uint32_t k = 0; k < kPacketSamples; k += 2) {
                const uint32_t lo = imaenc::encodeCode(s, packet[k]);
                const uint32_t hi = imaenc::encodeCode(s, packet[k + 1]);
                put(uint8_t(lo | hi << 4));
            }
        }
        started_ = true;
        consume(kPacketSamples);
    }

private:
    bool started_ = false;  // the first packets of the pass are written
    ima::Channel state_[2];
};

ZelResult createRegister(void* i, void** o) { return ima4_IZelRegister::create(i, o); }
ZelResult createInfo(void* i, void** o) { return ima4_IZelCompressionInfo::create(i, o); }
ZelResult createCompressor(void* i, void** o) { return ima4_IZelSoundCompressor::create(i, o); }

constexpr InterfaceEntry kInterfaces[] = {
    {&kIidRegister, createRegister},
    {&kIidCompressionInfo, createInfo},
    {&kIidSoundCompressor, createCompressor},
};

}  // namespace

constexpr ClassEntry kIma4CompressorClass = plainClass(kClsIma4, kInterfaces);

}  // namespace zel::pack
