// The ima4 class: the IMA 4:1 decompressor for AIFF-C and 'snd ' data (compression type
// "ima4"), its registry entry and its views of a format before and after decoding.
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/ima4_packet.h"
#include "frame/class_table.h"
#include "services/sound_services.h"

namespace zel {
namespace {

constexpr int32_t kIma4Code = 0x696D6134;  // "ima4" as a big-endian four-character code
constexpr char kIma4Name[] = "IMA 16 bit 4-to-1";

[[nodiscard]] bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
[[nodiscard]] bool decodableChannels(int32_t channels) { return channels >= 1 && channels <= ima4::kMaxChannels; }
[[nodiscard]] bool servedSampleType(const ZelId& sampleType) {
    return sampleType == kClsAiff || sampleType == kClsSndAgent;
}

// The entry alone marks the class as a decompressor. Its name and code are not recorded: they
// depend on the file type, and GetFileFormatInfo gives them per sample type.
class ima4_IZelRegister final : public ZelObject<ima4_IZelRegister, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        if (!registry) return kResultInvalidArgument;
        IZelDictionary* entry = nullptr;  // borrowed
        return registry->GetEntryDictionary(registration, &kClsIma4, &kIidSoundDecompress, &entry);
    }
};

/// Both format views read the dictionary into a record, rewrite it and write it back. Sizes
/// count whole packets for every channel, which is what the decoder delivers. A view that
/// cannot be expressed (no channel layout the packets have, a negative size, a figure beyond
/// 32 bits) is refused with kResultFormatNotSupported and leaves the dictionary alone.
class ima4_IZelCompressionInfo final : public ZelObject<ima4_IZelCompressionInfo, IZelCompressionInfo> {
public:
    ZelResult ZEL_CALL GetCompressedFormat(IZelDictionary* formatDict) override {
        return rewrite(formatDict, compressedView);
    }

    ZelResult ZEL_CALL GetDecompressedFormat(IZelDictionary* formatDict) override {
        return rewrite(formatDict, decompressedView);
    }

    // The same name and code in AIFF-C and 'snd ' files; other file types do not hold ima4.
    // The name is copied as strncpy does: zero-filled up to the capacity, and unterminated when
    // the capacity leaves no room for the terminator.
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId* sampleType, uint32_t nameCapacity, char* nameOut,
                                         int32_t* idOut) override {
        if (!sampleType) return kResultInvalidArgument;
        if (!servedSampleType(*sampleType)) return kResultFormatNotSupported;
        if (nameOut) std::strncpy(nameOut, kIma4Name, nameCapacity);
        if (idOut) *idOut = kIma4Code;
        return kResultOk;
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

    /// A decoded 16-bit format as packets: 128 decoded bytes become one 34-byte packet, in
    /// whole packets for every channel. The frame count becomes packets per channel, as AIFF-C
    /// counts ima4 frames.
    static ZelResult compressedView(SoundFormat& f) {
        const int32_t channels = f.iNumChannels;
        if (!decodableChannels(channels) || f.iSize < 0) return kResultFormatNotSupported;
        const int64_t groups = f.iSize / (int64_t(2 * ima4::kPacketSamples) * channels);
        const int64_t size = groups * channels * ima4::kPacketBytes;  // below iSize: fits
        f.iSize = f.iPlaybackEnd = int32_t(size);
        f.iNumFrames = f.iPlaybackEndFrame = f.iNumFrames / int32_t(ima4::kPacketSamples);
        f.iBitsPerSample = 4;
        f.iBytesPerSample = 0;
        f.iCompressionType = kClsIma4;
        return kResultOk;
    }

    /// Packets as 16-bit samples: each whole packet for every channel gives 128 bytes, and each
    /// frame of the record (a packet per channel) 64 frames. The frame size and the loop's byte
    /// positions are those of 16-bit frames whatever sample size the file header gave: some
    /// writers put 4 there, which would leave a frame of less than a byte. The byte rate is
    /// left as it was.
    static ZelResult decompressedView(SoundFormat& f) {
        const int32_t channels = f.iNumChannels;
        if (!decodableChannels(channels) || f.iSize < 0) return kResultFormatNotSupported;
        const int64_t groups = f.iSize / (int64_t(ima4::kPacketBytes) * channels);
        const int64_t size = groups * channels * 2 * ima4::kPacketSamples;
        const int64_t frames = int64_t{f.iNumFrames} * int64_t(ima4::kPacketSamples);
        const int64_t frameBytes = 2 * int64_t{channels};
        const int64_t loopStart = f.iLoopStartFrame * frameBytes;
        const int64_t loopEnd = f.iLoopEndFrame * frameBytes;
        if (!fitsInt32(size) || !fitsInt32(frames) || !fitsInt32(loopStart) || !fitsInt32(loopEnd))
            return kResultFormatNotSupported;
        f.iSize = f.iPlaybackEnd = int32_t(size);
        f.iNumFrames = f.iPlaybackEndFrame = int32_t(frames);
        f.iBytesPerFrame = int32_t(frameBytes);
        f.iLoopStart = int32_t(loopStart);
        f.iLoopEnd = int32_t(loopEnd);
        f.iBitsPerSample = 16;
        f.iBytesPerSample = 2;
        f.iCompressionType = kNullId;
        return kResultOk;
    }
};

/// The decoder. It works in groups: one packet for one channel, a left and a right packet for
/// two, and it decodes a group only once all of its bytes are in the input buffer; fewer bytes
/// left at the end of the buffer move to its start before the next read. What it produces
/// therefore does not depend on how the input sizes its reads. Each channel's predictor runs
/// on for the whole pass: only the first packet of each channel starts from its header.
class ima4_IZelSoundDecompress final : public ZelObject<ima4_IZelSoundDecompress, IZelSoundDecompress> {
public:
    static constexpr uint32_t kInputBytes = 900 * ima4::kPacketBytes;  // whole groups for 1 and 2 channels
    static constexpr uint32_t kOutputSamples = 1024;                    // whole groups too

    ~ima4_IZelSoundDecompress() { (void)End(nullptr, nullptr); }

    // Container and codec key first: a format that is not ima4 data is someone else's to judge.
    // A channel count the packets cannot carry is refused as a bad file, so that an import
    // fails when the file is parsed rather than when it is decoded.
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        if (!formatDict) return kResultInvalidArgument;
        ZelId sampleType{};
        if (ZelResult r = formatDict->Get(kZelTypeId, &sampleType, sizeof(sampleType), "SoundFormat_SampleType");
            r < 0)
            return r;
        if (!servedSampleType(sampleType)) return kResultFormatNotSupported;
        int32_t code = 0;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &code, 4, "SoundFormat_OutputFormatID"); r < 0) return r;
        if (code != kIma4Code) return kResultFormatNotSupported;
        int32_t channels = 0;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (!decodableChannels(channels)) return kResultBadSoundFile;
        // The file header gives the decoded 16 bits; what is stored has 4 bits a sample.
        const int32_t bits = 4;
        return formatDict->Put(kZelTypeInt32, &bits, 4, "SoundFormat_iBitsPerSample");
    }

    // The budget is the compressed data: "SoundFormat_iSize" of the input format, the data
    // window, in whole packets for every channel. Decoding ends where it ends, or earlier where
    // the input does. The channel count comes from the output format, which keeps it.
    ZelResult ZEL_CALL Begin(IZelDictionary* inputDict, IZelStream*, IZelDictionary* outputDict,
                             IZelStream*) override {
        if (!inputDict || !outputDict) return kResultInvalidArgument;
        ready_ = false;
        int32_t size = 0, channels = 0;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (size < 0 || !decodableChannels(channels)) return kResultBadSoundFile;
        channels_ = uint32_t(channels);
        groupBytes_ = ima4::kPacketBytes * channels_;
        groupsLeft_ = uint32_t(size) / groupBytes_;
        toRead_ = groupsLeft_ * groupBytes_;
        inFilled_ = inAvailable_ = 0;
        outCount_ = outSkip_ = 0;
        for (bool& s : started_) s = false;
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
            r = DecodePackets(input, 1);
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

    /// Decodes groups until the budget, the input or the room for output runs out. Returns
    /// kResultEndOfStream when no whole group is left in the budget or the input, 0 when the
    /// input has nothing for now or the output still holds samples. `byteStep` is the distance
    /// between code bytes; packets are contiguous, so only 1 is meaningful.
    virtual ZelResult ZEL_CALL DecodePackets(IZelStream* input, int32_t byteStep) {
        if (!ready_ || !input || byteStep != 1) return kResultInvalidArgument;
        const uint32_t groupSamples = ima4::kPacketSamples * channels_;
        for (;;) {
            if (groupsLeft_ == 0) return kResultEndOfStream;
            if (ZelResult r = makeRoom(groupSamples); r != kResultOk) return settle(r);
            if (ZelResult r = need(input, groupBytes_); r != kResultOk) return settle(r);
            const uint8_t* group = input_ + (inFilled_ - inAvailable_);
            for (uint32_t c = 0; c < channels_; ++c) {
                ima4::decodePacket(group + c * ima4::kPacketBytes, state_[c], !started_[c], out_ + outCount_ + c,
                                   channels_);
                started_[c] = true;
            }
            inAvailable_ -= groupBytes_;
            --groupsLeft_;
            commit(groupSamples);
        }
    }

private:
    /// need() found the input without new bytes for now (a read of 0 bytes), or makeRoom()
    /// the output still holding samples: the call ends with 0 and is taken up again later.
    static constexpr ZelResult kWaitInput = 1;
    static constexpr ZelResult kWaitOutput = 2;

    static ZelResult settle(ZelResult r) { return r > 0 ? kResultOk : r; }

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

    /// At least `bytes` (one group) undecoded bytes in the input buffer. Reads never go past
    /// the budget, so the decoder stops with the data even when the input goes on; a group the
    /// input ends inside is never decoded.
    ZelResult need(IZelStream* input, uint32_t bytes) {
        while (inAvailable_ < bytes) {
            // The unused tail is shorter than one group; it goes to the start, the read after it.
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
    uint32_t channels_ = 1;
    uint32_t groupBytes_ = ima4::kPacketBytes;
    uint32_t groupsLeft_ = 0;    // groups of the budget not yet decoded
    uint32_t toRead_ = 0;        // bytes of those groups not yet read from the input
    uint32_t inFilled_ = 0;      // bytes in the input buffer
    uint32_t inAvailable_ = 0;   // of those, not yet decoded; the next is at inFilled_ - inAvailable_
    ima::Channel state_[ima4::kMaxChannels];
    bool started_[ima4::kMaxChannels] = {};  // the channel's first packet of the pass is done
    uint32_t outCount_ = 0;      // pending samples
    uint32_t outSkip_ = 0;       // bytes of the first pending sample already written (0 or 1)
    uint8_t input_[kInputBytes];
    int16_t out_[kOutputSamples];
};

}  // namespace

namespace create {
ZelResult ima4_IZelRegister(void* i, void** o) { return zel::ima4_IZelRegister::create(i, o); }
ZelResult ima4_IZelCompressionInfo(void* i, void** o) { return zel::ima4_IZelCompressionInfo::create(i, o); }
ZelResult ima4_IZelSoundDecompress(void* i, void** o) { return zel::ima4_IZelSoundDecompress::create(i, o); }
}  // namespace create

}  // namespace zel
