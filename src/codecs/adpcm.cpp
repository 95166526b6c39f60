// The adpcm class: the IMA ADPCM decompressor for WAVE data (format tag 17), its registry
// entry and its views of a format before and after decoding.
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/ima_adpcm.h"
#include "frame/class_table.h"
#include "services/sound_services.h"

namespace zel {
namespace {

constexpr int32_t kWaveImaTag = 17;

[[nodiscard]] bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

class adpcm_IZelRegister final : public ZelObject<adpcm_IZelRegister, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        if (!registry) return kResultInvalidArgument;
        IZelDictionary* entry = nullptr;  // borrowed
        if (ZelResult r = registry->GetEntryDictionary(registration, &kClsAdpcm, &kIidSoundDecompress, &entry);
            r < 0)
            return r;
        if (!entry) return kResultInvalidArgument;
        if (ZelResult r = entry->Put(kZelTypeId, &kClsWave, sizeof(ZelId), "CompressorFormat"); r < 0) return r;
        if (ZelResult r = entry->Put(kZelTypeString, "IMA ADPCM", 0, "CompressorName"); r < 0) return r;
        const int32_t id = kWaveImaTag;
        return entry->Put(kZelTypeInt32, &id, 4, "CompressorID");
    }
};

/// Both format views read the dictionary into a record, rewrite it and write it back. A view
/// that cannot be expressed (no valid block layout, or a figure beyond 32 bits) is refused with
/// kResultFormatNotSupported and leaves the dictionary alone.
class adpcm_IZelCompressionInfo final : public ZelObject<adpcm_IZelCompressionInfo, IZelCompressionInfo> {
public:
    ZelResult ZEL_CALL GetCompressedFormat(IZelDictionary* formatDict) override {
        return rewrite(formatDict, compressedView);
    }

    ZelResult ZEL_CALL GetDecompressedFormat(IZelDictionary* formatDict) override {
        return rewrite(formatDict, decompressedView);
    }

    // The registry entry names the compression; there is nothing to add per sample type.
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId*, uint32_t, char*, int32_t*) override {
        return kResultNotImplemented;
    }

private:
    using View = ZelResult (*)(SoundFormat& f);

    ZelResult rewrite(IZelDictionary* dict, View view) {
        if (!dict) return kResultInvalidArgument;
        ZelRef<IZelSoundServices> services;
        if (ZelResult r = getSoundServices(callback(), services); r < 0) return r;
        SoundFormat f;
        std::memset(&f, 0, sizeof(f));
        if (ZelResult r = services->GetSoundFormat(dict, &f); r < 0) return r;
        if (ZelResult r = view(f); r < 0) return r;
        IZelDictionary* target = dict;  // not null, so PutSoundFormat writes into it
        return services->PutSoundFormat(&f, &target);
    }

    /// A decoded 16-bit format as IMA ADPCM blocks of f.iBytesPerBlock bytes. The frame count
    /// is what the whole blocks hold, so it agrees with the data size.
    static ZelResult compressedView(SoundFormat& f) {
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
        f.iSize = int32_t(size);
        f.iNumFrames = f.iPlaybackEndFrame = int32_t(frames);
        f.iLoopStart = int32_t(loopStart);
        f.iLoopEnd = int32_t(loopEnd);
        f.iPlaybackStart = f.iPlaybackStartFrame = 0;
        f.iPlaybackEnd = f.iSize;
        f.iCompressionType = kClsAdpcm;
        f.iBitsPerSample = int32_t(bits);
        f.iBytesPerSample = int32_t(bits / 8);
        f.iBytesPerFrame = int32_t(channels * bits / 8);
        return kResultOk;
    }

    /// IMA ADPCM blocks as 16-bit samples: whole blocks only, each 4B - 14C decoded bytes. The
    /// byte rate is left as it was.
    static ZelResult decompressedView(SoundFormat& f) {
        if (f.iBitsPerSample != 4) return kResultFormatNotSupported;
        const int32_t blockBytes = f.iBytesPerBlock;
        const int32_t channels = f.iNumChannels;
        if (!ima::validLayout(blockBytes, channels) || f.iSize < 0) return kResultFormatNotSupported;
        const int64_t decodedBlock = 4 * int64_t{blockBytes} - 14 * int64_t{channels};
        const int64_t frameBytes = 2 * int64_t{channels};
        const int64_t size = decodedBlock * (f.iSize / blockBytes);
        const int64_t loopStart = f.iLoopStartFrame * frameBytes;
        const int64_t loopEnd = f.iLoopEndFrame * frameBytes;
        if (!fitsInt32(size) || !fitsInt32(loopStart) || !fitsInt32(loopEnd)) return kResultFormatNotSupported;
        f.iSize = int32_t(size);
        f.iNumFrames = f.iPlaybackEndFrame = int32_t(size / frameBytes);
        f.iLoopStart = int32_t(loopStart);
        f.iLoopEnd = int32_t(loopEnd);
        f.iPlaybackStart = f.iPlaybackStartFrame = 0;
        f.iPlaybackEnd = f.iSize;
        f.iCompressionType = kNullId;
        f.iBitsPerSample = 16;
        f.iBytesPerSample = 2;
        f.iBytesPerFrame = int32_t(frameBytes);
        return kResultOk;
    }
};

/// The decoder. Blocks are decoded in pieces that fit the two fixed buffers: a block header,
/// then runs of code bytes (one channel) or 8-byte groups (two channels). The position inside
/// the current block and both channels' predictor and step index live in the object, so a block
/// may be larger than either buffer and may straddle any number of input refills. Fewer bytes
/// than one piece left at the end of the input buffer move to its start before the refill.
class adpcm_IZelSoundDecompress final : public ZelObject<adpcm_IZelSoundDecompress, IZelSoundDecompress> {
public:
    static constexpr uint32_t kInputBytes = 32768;
    static constexpr uint32_t kOutputSamples = 4096;

    ~adpcm_IZelSoundDecompress() { (void)End(nullptr, nullptr); }

    // Blocks the decoder cannot walk (no valid layout) are refused here already, so that an
    // import fails when the file is parsed rather than halfway through the sound.
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        if (!formatDict) return kResultInvalidArgument;
        ZelId sampleType{};
        if (ZelResult r = formatDict->Get(kZelTypeId, &sampleType, sizeof(sampleType), "SoundFormat_SampleType");
            r < 0)
            return r;
        if (sampleType != kClsWave) return kResultFormatNotSupported;
        int32_t tag = 0;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &tag, 4, "SoundFormat_OutputFormatID"); r < 0) return r;
        if (tag != kWaveImaTag) return kResultFormatNotSupported;
        int32_t channels = 0, blockBytes = 0;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &blockBytes, 4, "SoundFormat_iBytesPerBlock"); r < 0)
            return r;
        return ima::validLayout(blockBytes, channels) ? kResultOk : kResultBadSoundFile;
    }

    // The budget is the compressed data: "SoundFormat_iSize" of the input format, the data
    // window. Decoding ends where it ends, or earlier where the input does. Channels and block
    // size come from the output format, which keeps both.
    ZelResult ZEL_CALL Begin(IZelDictionary* inputDict, IZelStream*, IZelDictionary* outputDict,
                             IZelStream*) override {
        if (!inputDict || !outputDict) return kResultInvalidArgument;
        ready_ = false;
        int32_t size = 0, channels = 0, blockBytes = 0;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &blockBytes, 4, "SoundFormat_iBytesPerBlock"); r < 0)
            return r;
        if (size < 0 || !ima::validLayout(blockBytes, channels)) return kResultBadSoundFile;
        toRead_ = uint32_t(size);
        channels_ = channels;
        blockBytes_ = uint32_t(blockBytes);
        inFilled_ = inAvailable_ = 0;
        blockLeft_ = 0;
        skipping_ = false;
        outCount_ = outSkip_ = 0;
        ready_ = true;
        return kResultOk;
    }

    ZelResult ZEL_CALL Seek(uint32_t, IZelStream*, IZelStream*, int32_t*) override { return kResultNotImplemented; }

    // kResultSourceExhausted only from a call that wrote nothing: the call that writes the
    // last samples returns 0, the one after it the end.
    ZelResult ZEL_CALL Process(IZelStream* input, IZelStream* output) override {
        if (!input || !output) return kResultInvalidArgument;
        if (!ready_) return kResultInvalidArgument;
        output_ = ZelRef<IZelStream>::retain(output);
        wrote_ = false;
        ZelResult r = kResultOk;
        if (outCount_ > 0) r = FlushOutput();
        if (r >= 0 && outCount_ == 0) {
            r = channels_ == 1 ? DecodeMonoBlocks(input) : DecodeStereoBlocks(input);
            if (r == kResultEndOfStream) r = (outCount_ > 0 || wrote_) ? kResultOk : kResultSourceExhausted;
        }
        output_.reset();
        return r;
    }

    ZelResult ZEL_CALL End(IZelStream*, IZelStream*) override {
        output_.reset();
        return kResultOk;
    }

    ZelResult ZEL_CALL Stop() override { return End(nullptr, nullptr); }

    // The class's own operations, after the interface's.

    /// Writes the pending samples to the current output. Bytes the output takes are gone from
    /// the buffer even when it then fails; a sample taken only in part is finished first next
    /// time, so an output that accepts odd byte counts still receives every byte once.
    virtual ZelResult ZEL_CALL FlushOutput() {
        if (outCount_ == 0) return kResultOk;
        if (!output_) return kResultInvalidArgument;
        const uint32_t bytes = 2 * outCount_ - outSkip_;
        uint32_t written = 0;
        ZelResult r = output_->Write(reinterpret_cast<const uint8_t*>(out_) + outSkip_, bytes, &written);
        if (written > bytes) written = bytes;
        if (written > 0) wrote_ = true;
        const uint32_t done = outSkip_ + written;
        const uint32_t samples = done / 2;
        outSkip_ = done % 2;
        outCount_ -= samples;
        if (samples > 0 && outCount_ > 0) std::memmove(out_, out_ + samples, 2 * outCount_);
        return r < 0 ? r : kResultOk;
    }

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
                out_[outCount_] = int16_t(left_.predictor);
                commit(1);
                continue;
            }
            uint32_t n = min3(blockLeft_, inAvailable_, (kOutputSamples - outCount_) / 2);
            if (skipping_) n = blockLeft_ < inAvailable_ ? blockLeft_ : inAvailable_;
            const uint8_t* data = consume(n);
            blockLeft_ -= n;
            if (skipping_) continue;
            ima::decodeMonoBytes(left_, data, n, out_ + outCount_);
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
                out_[outCount_] = int16_t(left_.predictor);
                out_[outCount_ + 1] = int16_t(right_.predictor);
                commit(2);
                continue;
            }
            const uint32_t groups = min3(blockLeft_, inAvailable_, (kOutputSamples - outCount_) / 2) / 8;
            const uint8_t* data = consume(groups * ima::kStereoGroupBytes);
            blockLeft_ -= groups * ima::kStereoGroupBytes;
            if (skipping_) continue;
            ima::decodeStereoGroups(left_, right_, data, groups, out_ + outCount_);
            commit(groups * ima::kStereoGroupSamples);
        }
    }

private:
    /// need() found the input without new bytes for now (a refill of 0 bytes), or makeRoom()
    /// the output still holding samples: the call ends with 0 and is taken up again later.
    static constexpr ZelResult kWaitInput = 1;
    static constexpr ZelResult kWaitOutput = 2;

    static ZelResult settle(ZelResult r) { return r > 0 ? kResultOk : r; }

    static uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
        uint32_t m = a < b ? a : b;
        return m < c ? m : c;
    }

    const uint8_t* consume(uint32_t bytes) {
        const uint8_t* p = input_ + (inFilled_ - inAvailable_);
        inAvailable_ -= bytes;
        return p;
    }

    /// Counts the `n` samples just decoded at the end of the pending ones, in the
    /// little-endian order in which they go out, whatever the machine's.
    void commit(uint32_t n) {
        if constexpr (std::endian::native == std::endian::big) {
            for (int16_t* s = out_ + outCount_; s != out_ + outCount_ + n; ++s)
                *s = int16_t(std::rotl(uint16_t(*s), 8));
        }
        outCount_ += n;
    }

    /// Room for `samples` more samples, flushing when the buffer is too full. While samples are
    /// still pending after the flush, nothing more is decoded in this call.
    ZelResult makeRoom(uint32_t samples) {
        if (kOutputSamples - outCount_ >= samples) return kResultOk;
        if (ZelResult r = FlushOutput(); r < 0) return r;
        return outCount_ == 0 ? kResultOk : kWaitOutput;
    }

    /// At least `bytes` (at most 8) undecoded bytes in the input buffer. Reads never go past
    /// the budget, so the decoder stops with the data even when the input goes on.
    ZelResult need(IZelStream* input, uint32_t bytes) {
        while (inAvailable_ < bytes) {
            // The unused tail is shorter than one piece; it goes to the start, the refill after it.
            std::memmove(input_, input_ + (inFilled_ - inAvailable_), inAvailable_);
            inFilled_ = inAvailable_;
            if (toRead_ == 0) return kResultEndOfStream;
            const uint32_t room = kInputBytes - inFilled_;
            const uint32_t ask = toRead_ < room ? toRead_ : room;
            uint32_t got = 0;
            const ZelResult r = input->Read(input_ + inFilled_, ask, &got);
            if (got > ask) got = ask;
            inFilled_ += got;
            inAvailable_ += got;
            toRead_ -= got;
            if (r == kResultEndOfStream) {
                toRead_ = 0;  // the input ended before the budget did
                if (got == 0) return kResultEndOfStream;
            } else if (r < 0) {
                return r;
            } else if (got == 0) {
                return kWaitInput;
            }
        }
        return kResultOk;
    }

    ZelRef<IZelStream> output_;  // the output of the current Process call, held during it
    bool ready_ = false;         // Begin succeeded
    bool wrote_ = false;         // the current Process call wrote something
    bool skipping_ = false;      // the current block's header was refused; its codes are dropped
    int32_t channels_ = 0;
    uint32_t blockBytes_ = 0;
    uint32_t toRead_ = 0;        // bytes of the data not yet read from the input
    uint32_t inFilled_ = 0;      // bytes in the input buffer
    uint32_t inAvailable_ = 0;   // of those, not yet decoded; the next is at inFilled_ - inAvailable_
    uint32_t blockLeft_ = 0;     // code bytes of the current block still to come; 0: a header is next
    ima::Channel left_, right_;
    uint32_t outCount_ = 0;      // pending samples
    uint32_t outSkip_ = 0;       // bytes of the first pending sample already written (0 or 1)
    uint8_t input_[kInputBytes];
    int16_t out_[kOutputSamples];
};

}  // namespace

namespace create {
ZelResult adpcm_IZelRegister(void* i, void** o) { return zel::adpcm_IZelRegister::create(i, o); }
ZelResult adpcm_IZelCompressionInfo(void* i, void** o) { return zel::adpcm_IZelCompressionInfo::create(i, o); }
ZelResult adpcm_IZelSoundDecompress(void* i, void** o) { return zel::adpcm_IZelSoundDecompress::create(i, o); }
}  // namespace create

}  // namespace zel
