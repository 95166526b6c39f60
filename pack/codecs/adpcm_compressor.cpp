// The pack's `adpcm` class: the IMA ADPCM compressor for WAVE files (format tag 17), its
// registry entry and its views of a format before and after encoding.
//
// The class identifier is the main module's `adpcm`, so what this class writes carries the
// compression type that the main module's decoder reads. Its views serve the whole class: the
// decoded view is the main module's to the letter, the encoded view chooses a block size when
// the record has none of its own and keeps the sound's last partial block.
#include <cstring>

#include "codecs/block_encoder.h"
#include "codecs/compressors.h"
#include "codecs/ima_encoder.h"
#include "zelcore/ima_formats.h"

namespace zel::pack {
namespace {

/// Samples of a block's start that judge its step index.
constexpr uint32_t kSearchSamples = 64;

class adpcm_IZelRegister final : public ima::Registration<adpcm_IZelRegister, kIidSoundCompressor> {};

/// The block size for linear sound at `frameRate`: 256 bytes per channel up to 11025 Hz, 512 up
/// to 22050 Hz, 1024 above, as WAVE writers commonly choose.
int32_t usualBlockBytes(int32_t frameRate, int32_t channels) {
    const int32_t perChannel = frameRate <= 11025 ? 256 : frameRate <= 22050 ? 512 : 1024;
    return perChannel * channels;
}

/// The record's own block size when it is one IMA ADPCM can have and more than one frame (a
/// linear WAVE record carries its frame size there); the usual size for its rate otherwise.
int32_t blockBytesFor(const SoundFormat& f) {
    if (ima::validLayout(f.iBytesPerBlock, f.iNumChannels) && f.iBytesPerBlock > f.iBytesPerFrame)
        return f.iBytesPerBlock;
    return usualBlockBytes(f.iFrameRate, f.iNumChannels);
}

/// Linear 8- or 16-bit sound as IMA ADPCM blocks. Every frame of the data gets into a block:
/// the last one is completed with silence. The frame count stays the sound's own, which the
/// file's "fact" carries so that its readers trim the silence off; the byte rate becomes that
/// of the blocks.
ZelResult compressedView(SoundFormat& f) {
    const int32_t channels = f.iNumChannels;
    if (!encodableInput(f.iBitsPerSample, channels) || f.iSize < 0) return kResultFormatNotSupported;
    const int32_t blockBytes = blockBytesFor(f);
    const int64_t blockFrames = ima::samplesPerChannel(uint32_t(blockBytes), uint32_t(channels));
    const int64_t frameBytes = int64_t{channels} * (f.iBitsPerSample / 8);
    const int64_t dataFrames = f.iSize / frameBytes;
    const int64_t blocks = (dataFrames + blockFrames - 1) / blockFrames;
    const int64_t size = blocks * blockBytes;
    const int64_t frames = dataFrames;
    // The loop in bytes of 4-bit samples, truncated toward zero.
    const int64_t loopStart = int64_t{f.iLoopStartFrame} * channels * 4 / 8;
    const int64_t loopEnd = int64_t{f.iLoopEndFrame} * channels * 4 / 8;
    const int64_t byteRate = f.iFrameRate > 0 ? int64_t{f.iFrameRate} * blockBytes / blockFrames : f.iByteRate;
    if (!fitsInt32(size) || !fitsInt32(frames) || !fitsInt32(loopStart) || !fitsInt32(loopEnd) || !fitsInt32(byteRate))
        return kResultFormatNotSupported;
    ima::setBlockFigures(f, int32_t(size), int32_t(frames), int32_t(loopStart), int32_t(loopEnd));
    f.iByteRate = int32_t(byteRate);
    f.iCompressionType = kClsAdpcm;
    f.iBitsPerSample = 4;
    f.iBytesPerSample = 0;
    f.iBytesPerFrame = channels * 4 / 8;
    f.iBytesPerBlock = blockBytes;
    // The format chunk's extension as WAVE records keep it (its length, then its bytes): the
    // samples per block, which readers of these files require.
    std::memset(f.uPlatformData, 0, sizeof(f.uPlatformData));
    f.uPlatformData[0] = 2;
    f.uPlatformData[4] = uint8_t(blockFrames & 0xFF);
    f.uPlatformData[5] = uint8_t(blockFrames >> 8);
    return kResultOk;
}

// The decoded view is the decoder's own, so that the class describes decoded data alike in
// both modules.
class adpcm_IZelCompressionInfo final : public ima::CompressionInfo<adpcm_IZelCompressionInfo, compressedView> {};

/// The encoder. Units: a block's headers (one per channel: the block's first sample, its step
/// index, a zero byte), then code bytes (one channel: two samples each, low nibble first) or
/// 8-byte groups (two channels: four bytes of eight codes for the left, then the right). Each
/// block's step index is the one that encodes its first samples best, searched from the index
/// the previous block ended with.
class adpcm_IZelSoundCompressor final : public BlockEncoder<adpcm_IZelSoundCompressor> {
public:
    static ZelResult compressedView(SoundFormat& f) { return pack::compressedView(f); }

    ZelResult setUpCodec(IZelDictionary* outputDict) {
        int32_t blockBytes = 0;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &blockBytes, 4, "SoundFormat_iBytesPerBlock"); r < 0) return r;
        if (!ima::validLayout(blockBytes, int32_t(channels()))) return kResultFormatNotSupported;
        blockBytes_ = uint32_t(blockBytes);
        blockFrames_ = ima::samplesPerChannel(blockBytes_, channels());
        blockLeft_ = 0;
        state_[0] = state_[1] = ima::Channel{};
        return kResultOk;
    }

    uint32_t framesWanted() const {
        if (blockLeft_ == 0) return blockFrames_ < kSearchSamples + 1 ? blockFrames_ : kSearchSamples + 1;
        return channels() == 1 ? 2 : 8;
    }

    void encodeUnit() {
        const uint32_t c = channels();
        if (blockLeft_ == 0) {
            const uint32_t ahead = framesWanted() - 1;  // samples after the first that judge the index
            int16_t lookahead[2 * kSearchSamples];
            for (uint32_t k = 0; k < ahead; ++k)
                for (uint32_t ch = 0; ch < c; ++ch) lookahead[k * c + ch] = frame(k + 1, ch);
            for (uint32_t ch = 0; ch < c; ++ch) {
                const int16_t first = frame(0, ch);
                state_[ch].predictor = first;
                state_[ch].index = imaenc::bestStepIndex(first, lookahead + ch, ahead, c, state_[ch].index);
                put(uint8_t(uint16_t(first) & 0xFF));
                put(uint8_t(uint16_t(first) >> 8));
                put(uint8_t(state_[ch].index));
                put(0);
            }
            consume(1);
            blockLeft_ = blockBytes_ - ima::kHeaderBytes * c;
            return;
        }
        if (c == 1) {
            const uint32_t lo = imaenc::encodeCode(state_[0], frame(0, 0));
            const uint32_t hi = imaenc::encodeCode(state_[0], frame(1, 0));
            put(uint8_t(lo | hi << 4));
            consume(2);
            blockLeft_ -= 1;
            return;
        }
        uint32_t words[2] = {0, 0};
        for (uint32_t k = 0; k < 8; ++k)
            for (uint32_t ch = 0; ch < 2; ++ch) words[ch] |= imaenc::encodeCode(state_[ch], frame(k, ch)) << (4 * k);
        for (uint32_t w : words)
            for (uint32_t b = 0; b < 4; ++b) put(uint8_t(w >> (8 * b)));
        consume(8);
        blockLeft_ -= ima::kStereoGroupBytes;
    }

private:
    uint32_t blockBytes_ = 0;
    uint32_t blockFrames_ = 0;
    uint32_t blockLeft_ = 0;  // code bytes of the current block still to come; 0: headers next
    ima::Channel state_[2];
};

ZelResult createRegister(void* i, void** o) { return adpcm_IZelRegister::create(i, o); }
ZelResult createInfo(void* i, void** o) { return adpcm_IZelCompressionInfo::create(i, o); }
ZelResult createCompressor(void* i, void** o) { return adpcm_IZelSoundCompressor::create(i, o); }

constexpr InterfaceEntry kInterfaces[] = {
    {&kIidRegister, createRegister},
    {&kIidCompressionInfo, createInfo},
    {&kIidSoundCompressor, createCompressor},
};

}  // namespace

constexpr ClassEntry kAdpcmCompressorClass = plainClass(kClsAdpcm, kInterfaces);

}  // namespace zel::pack
