// The adpcm class: the IMA ADPCM decompressor for WAVE data (format tag 17), its registry
// entry and its views of a format before and after decoding.
#include <cstdint>

#include "zelcore/buffered_decoder.h"
#include "zelcore/class_table.h"
#include "zelcore/format_views.h"
#include "zelcore/ima_adpcm.h"
#include "zelcore/ima_formats.h"

namespace zel {
namespace {

using ima::kWaveImaTag;

class adpcm_IZelRegister final : public ima::Registration<adpcm_IZelRegister, kIidSoundDecompress> {};

// A format view that cannot be expressed (no valid block layout, or a figure beyond 32 bits) is
// refused.

/// A decoded 16-bit format as IMA ADPCM blocks of f.iBytesPerBlock bytes. The frame count is
/// what the whole blocks hold, so it agrees with the data size.
ZelResult compressedView(SoundFormat& f) {
    const int32_t blockBytes = f.iBytesPerBlock;
    const int32_t channels = f.iNumChannels;
    if (!ima::validLayout(blockBytes, channels) || f.iSize < 0) return kResultFormatNotSupported;
    const int64_t decodedBlock = 4 * int64_t{blockBytes} - 14 * int64_t{channels};  // > 0 for valid layouts
    const int64_t bits = f.iBitsPerSample / 4;
    const int64_t blocks = f.iSize / decodedBlock;
    const int64_t size = blocks * blockBytes;
    const int64_t frames = blocks * int64_t{ima::samplesPerChannel(uint32_t(blockBytes), uint32_t(channels))};
    // Loop bytes at bits / 8 bytes per sample, truncated toward zero.
    const int64_t loopStart = int64_t{f.iLoopStartFrame} * channels * bits / 8;
    const int64_t loopEnd = int64_t{f.iLoopEndFrame} * channels * bits / 8;
    if (!fitsInt32(size) || !fitsInt32(frames) || !fitsInt32(loopStart) || !fitsInt32(loopEnd))
        return kResultFormatNotSupported;
    ima::setBlockFigures(f, int32_t(size), int32_t(frames), int32_t(loopStart), int32_t(loopEnd));
    f.iCompressionType = kClsAdpcm;
    f.iBitsPerSample = int32_t(bits);
    f.iBytesPerSample = int32_t(bits / 8);
    f.iBytesPerFrame = int32_t(channels * bits / 8);
    return kResultOk;
}

class adpcm_IZelCompressionInfo final : public ima::CompressionInfo<adpcm_IZelCompressionInfo, compressedView> {};

/// The decoder. Blocks are decoded in pieces that fit the two fixed buffers: a block header,
/// then runs of code bytes (one channel) or 8-byte groups (two channels). The position inside
/// the current block and both channels' predictor and step index live in the object, so a block
/// may be larger than either buffer and may straddle any number of input refills. Fewer bytes
/// than one piece left at the end of the input buffer move to its start before the refill.
class adpcm_IZelSoundDecompress final : public BufferedDecoder<adpcm_IZelSoundDecompress, 32768, 8192> {
public:
    // Blocks the decoder cannot walk (no valid layout) are refused here already, so that an
    // import fails when the file is parsed rather than halfway through the sound.
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        if (!formatDict) return kResultInvalidArgument;
        if (ZelResult r = acceptCodecKey(formatDict, isWave, kWaveImaTag); r != kResultOk) return r;
        int32_t channels = 0, blockBytes = 0;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &blockBytes, 4, "SoundFormat_iBytesPerBlock"); r < 0) return r;
        return ima::validLayout(blockBytes, channels) ? kResultOk : kResultBadSoundFile;
    }

    // The class's own operations, after FlushOutput.

    /// One channel: a 4-byte header, then code bytes of two samples each.
    virtual ZelResult ZEL_CALL DecodeMonoBlocks(IZelStream* input) {
        for (;;) {
            const bool header = blockLeft_ == 0;
            if (ZelResult r = makeRoom(header ? 1 : 2); r != kResultOk) return settle(r);
            if (ZelResult r = need(input, header ? ima::kHeaderBytes : 1); r != kResultOk) return settle(r);
            if (header) {
                const uint8_t* h = consume(ima::kHeaderBytes);
                blockLeft_ = blockBytes_ - ima::kHeaderBytes;
                skipping_ = !ima::readHeader(h, left_);
                if (skipping_) return kResultInvalidArgument;
                *outputEnd() = int16_t(left_.predictor);
                commit(1);
                continue;
            }
            uint32_t n = min3(blockLeft_, available(), outputRoom() / 2);
            if (skipping_) n = blockLeft_ < available() ? blockLeft_ : available();
            const uint8_t* data = consume(n);
            blockLeft_ -= n;
            if (skipping_) continue;
            // A run that ends its block goes side by side with the start of the next block,
            // when that block's header and some codes are in the buffer and fit the output.
            // The loop would take them next without a read or a flush, so the streams see the
            // same calls; a bad header is left to the loop, which reports it. A run shorter than
            // half a block goes alone: the next block then pairs with the one after it, and
            // less of it is left to finish alone.
            ima::MonoRun run{left_, data, n, outputEnd()};
            const uint32_t room = outputRoom() - 2 * n;
            ima::MonoRun next{};
            if (blockLeft_ == 0 && 2 * n >= blockBytes_ - ima::kHeaderBytes && available() > ima::kHeaderBytes &&
                room >= 3 && ima::readHeader(peek(), next.channel)) {
                (void)consume(ima::kHeaderBytes);
                next.out = run.out + size_t{2} * n;
                *next.out++ = int16_t(next.channel.predictor);
                next.bytes = min3(blockBytes_ - ima::kHeaderBytes, available(), (room - 1) / 2);
                next.data = consume(next.bytes);
                ima::decodeMonoRuns(run, next);
                left_ = next.channel;
                blockLeft_ = blockBytes_ - ima::kHeaderBytes - next.bytes;
                commit(2 * n + 1 + 2 * next.bytes);
                continue;
            }
            ima::decodeMonoBytes(left_, data, n, outputEnd());
            commit(2 * n);
        }
    }

    /// Two channels: both 4-byte headers, then groups of 8 bytes holding 8 samples of each.
    virtual ZelResult ZEL_CALL DecodeStereoBlocks(IZelStream* input) {
        for (;;) {
            const bool header = blockLeft_ == 0;
            if (ZelResult r = makeRoom(header ? 2 : ima::kStereoGroupSamples); r != kResultOk) return settle(r);
            if (ZelResult r = need(input, header ? 2 * ima::kHeaderBytes : ima::kStereoGroupBytes); r != kResultOk)
                return settle(r);
            if (header) {
                const uint8_t* h = consume(2 * ima::kHeaderBytes);
                blockLeft_ = blockBytes_ - 2 * ima::kHeaderBytes;  // a multiple of 8 by the layout check
                skipping_ = !ima::readHeader(h, left_) || !ima::readHeader(h + ima::kHeaderBytes, right_);
                if (skipping_) return kResultInvalidArgument;
                int16_t* out = outputEnd();
                out[0] = int16_t(left_.predictor);
                out[1] = int16_t(right_.predictor);
                commit(2);
                continue;
            }
            const uint32_t groups = min3(blockLeft_, available(), outputRoom() / 2) / 8;
            const uint8_t* data = consume(groups * ima::kStereoGroupBytes);
            blockLeft_ -= groups * ima::kStereoGroupBytes;
            if (skipping_) continue;
            // As for one channel: the start of the next block goes side by side with this run.
            ima::StereoRun run{left_, right_, data, groups, outputEnd()};
            const uint32_t room = outputRoom() - groups * ima::kStereoGroupSamples;
            ima::StereoRun next{};
            const uint8_t* h = peek();
            if (blockLeft_ == 0 && 2 * groups * ima::kStereoGroupBytes >= blockBytes_ - 2 * ima::kHeaderBytes &&
                available() >= 2 * ima::kHeaderBytes + ima::kStereoGroupBytes && room >= 2 + ima::kStereoGroupSamples &&
                ima::readHeader(h, next.left) && ima::readHeader(h + ima::kHeaderBytes, next.right)) {
                (void)consume(2 * ima::kHeaderBytes);
                next.out = run.out + size_t{groups} * ima::kStereoGroupSamples;
                *next.out++ = int16_t(next.left.predictor);
                *next.out++ = int16_t(next.right.predictor);
                next.groups = min3(blockBytes_ - 2 * ima::kHeaderBytes, available(), (room - 2) / 2) / 8;
                next.data = consume(next.groups * ima::kStereoGroupBytes);
                ima::decodeStereoRuns(run, next);
                left_ = next.left;
                right_ = next.right;
                blockLeft_ = blockBytes_ - 2 * ima::kHeaderBytes - next.groups * ima::kStereoGroupBytes;
                commit(groups * ima::kStereoGroupSamples + 2 + next.groups * ima::kStereoGroupSamples);
                continue;
            }
            ima::decodeStereoGroups(left_, right_, data, groups, outputEnd());
            commit(groups * ima::kStereoGroupSamples);
        }
    }

private:
    friend BufferedDecoder;

    static bool isWave(const ZelId& sampleType) { return sampleType == kClsWave; }

    static uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
        uint32_t m = a < b ? a : b;
        return m < c ? m : c;
    }

    /// Channels and block size come from the output format, which keeps both; the budget is
    /// the whole data window.
    ZelResult setUp(IZelDictionary* inputDict, IZelDictionary* outputDict, uint32_t& budget) {
        int32_t size = 0;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        int32_t channels = 0, blockBytes = 0;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &blockBytes, 4, "SoundFormat_iBytesPerBlock"); r < 0) return r;
        if (size < 0 || !ima::validLayout(blockBytes, channels)) return kResultBadSoundFile;
        budget = uint32_t(size);
        channels_ = channels;
        blockBytes_ = uint32_t(blockBytes);
        blockLeft_ = 0;
        skipping_ = false;
        return kResultOk;
    }

    ZelResult decode(IZelStream* input) { return channels_ == 1 ? DecodeMonoBlocks(input) : DecodeStereoBlocks(input); }

    bool skipping_ = false;  // the current block's header was refused; its codes are dropped
    int32_t channels_ = 0;
    uint32_t blockBytes_ = 0;
    uint32_t blockLeft_ = 0;  // code bytes of the current block still to come; 0: a header is next
    ima::Channel left_, right_;
};

constexpr InterfaceEntry kAdpcmInterfaces[] = {
    {&kIidRegister, adpcm_IZelRegister::create},
    {&kIidCompressionInfo, adpcm_IZelCompressionInfo::create},
    {&kIidSoundDecompress, adpcm_IZelSoundDecompress::create},
};

}  // namespace

extern const ClassEntry kAdpcmClass;
constexpr ClassEntry kAdpcmClass = plainClass(kClsAdpcm, kAdpcmInterfaces);

#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit Windows host allocates instances of these sizes; they are fixed.
static_assert(kAdpcmClass.instanceSize == 24);
#elif defined(_WIN64)
// A 64-bit Windows host allocates them at its own width: the header is six 8-byte words.
static_assert(kAdpcmClass.instanceSize == 48);
#endif

}  // namespace zel
