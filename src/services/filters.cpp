// The four sound filters of CSoundServices: resample (bytes carried across; the pull stream
// does the interpolation), mix (two channels to one), split (one to two) and depth (8 <-> 16
// bits). Each interface object has its own buffers, so filters of one instance are independent.
#include <cstring>
#include <limits>

#include "services/sound_services.h"

namespace zel {
namespace {

constexpr uint32_t kInputBufferSize = 32768;
constexpr uint32_t kOutputBufferSize = 4096;

// Streams report counts; a stream that claims more than it was asked for must not move our
// offsets out of the buffer.
uint32_t atMost(uint32_t reported, uint32_t asked) { return reported < asked ? reported : asked; }

// Reads into `buffer`. The host's streams end a short final read with kResultEndOfStream while
// reporting the bytes they did deliver; those bytes are the end of the sound and are kept, the
// end itself is reported by the next read, which finds nothing.
ZelResult readBlock(IZelStream* input, uint8_t* buffer, uint32_t size, uint32_t& got) {
    got = 0;
    ZelResult r = input->Read(buffer, size, &got);
    got = atMost(got, size);
    if (r == kResultEndOfStream && got > 0) return kResultOk;
    if (r < 0) got = 0;
    return r;
}

[[nodiscard]] ZelResult getInt(IZelDictionary* dict, const char* key, int32_t& out) {
    if (!dict) return kResultInvalidArgument;
    return dict->Get(kZelTypeInt32, &out, 4, key);
}

/// The exact result of format arithmetic, refused when it does not fit the record's field.
[[nodiscard]] bool fits(int64_t v, int32_t& out) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(v);
    return true;
}

int16_t loadWord(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void storeWord(uint8_t* p, int32_t v) {
    const int16_t w = static_cast<int16_t>(v);
    std::memcpy(p, &w, 2);
}
int32_t clip(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

/// The bits of the container a sample is stored in: a 5-bit sample fills a byte as an 8-bit one
/// does, a 12-bit one a 16-bit word. 0 for a size that has none.
int32_t containerBits(int32_t bits) { return bits > 0 && bits <= 32 ? (bits + 7) / 8 * 8 : 0; }

// --- Resampler ---------------------------------------------------------------------------

class CSoundServices_IZelSoundResample final : public ZelObject<CSoundServices_IZelSoundResample, IZelSoundResample> {
public:
    ~CSoundServices_IZelSoundResample() { (void)End(nullptr, nullptr); }

    // The format arithmetic of a rate change belongs to whoever sets the rate ratio.
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary*) override { return kResultOk; }

    ZelResult ZEL_CALL Begin(IZelDictionary* inputDict, IZelStream*, IZelDictionary* outputDict, IZelStream*) override {
        int32_t bytesPerFrame = 0, inputRate = 0, outputRate = 0;
        if (ZelResult r = getInt(inputDict, "SoundFormat_iBytesPerFrame", bytesPerFrame); r < 0) return r;
        if (ZelResult r = getInt(inputDict, "SoundFormat_iFrameRate", inputRate); r < 0) return r;
        if (ZelResult r = getInt(outputDict, "SoundFormat_iFrameRate", outputRate); r < 0) return r;
        bytesPerFrame_ = static_cast<uint32_t>(bytesPerFrame);
        inputRate_ = inputRate;
        outputRate_ = outputRate;
        pending_ = 0;
        filled_ = 0;
        return kResultOk;
    }

    ZelResult ZEL_CALL Seek(uint32_t position, IZelStream* input, IZelStream*, int32_t*) override {
        if (!input) return kResultInvalidArgument;
        if (inputRate_ <= 0 || outputRate_ <= 0) return kResultFormatNotSupported;
        const double exact = static_cast<double>(position) * inputRate_ / outputRate_;
        // Downsampling maps late output positions beyond what a stream position can hold.
        if (!(exact < 4294967296.0)) return kResultInvalidArgument;
        uint64_t p = static_cast<uint64_t>(exact);
        // Round up to a whole frame, so that the input restarts on a frame boundary (for the
        // power-of-two frame sizes of 8- and 16-bit mono and stereo this is the usual
        // (p + n - 1) & ~(n - 1)).
        if (bytesPerFrame_ > 1) p = (p + bytesPerFrame_ - 1) / bytesPerFrame_ * bytesPerFrame_;
        if (p > std::numeric_limits<uint32_t>::max()) return kResultInvalidArgument;
        if (ZelResult r = input->SetPosition(static_cast<uint32_t>(p)); r < 0) return r;
        pending_ = 0;
        return kResultOk;
    }

    ZelResult ZEL_CALL Process(IZelStream* input, IZelStream* output) override {
        // The pull stream interpolates whole frames only, so less than a frame left over can
        // never be passed on alone: it moves to the front of the buffer and the next read goes
        // behind it, to complete it. At the end of the input it never is; it is dropped and the
        // end reported, instead of being offered again and again.
        if (pending_ == 0 || (pending_ < bytesPerFrame_ && pending_ < kInputBufferSize)) {
            if (!input) return kResultInvalidArgument;
            std::memmove(buffer_, buffer_ + (filled_ - pending_), pending_);
            filled_ = pending_;
            uint32_t got = 0;
            ZelResult r = readBlock(input, buffer_ + filled_, kInputBufferSize - filled_, got);
            if (r == kResultEndOfStream) {
                pending_ = filled_ = 0;
                return kResultSourceExhausted;
            }
            if (r < 0) return r;
            filled_ += got;
            pending_ = filled_;
        }
        if (pending_ == 0) return kResultOk;
        if (!output) return kResultInvalidArgument;
        uint32_t written = 0;
        if (ZelResult r = output->Write(buffer_ + (filled_ - pending_), pending_, &written); r < 0) return r;
        pending_ -= atMost(written, pending_);
        return kResultOk;
    }

    ZelResult ZEL_CALL End(IZelStream*, IZelStream*) override { return kResultOk; }
    ZelResult ZEL_CALL Stop() override { return End(nullptr, nullptr); }

private:
    uint32_t bytesPerFrame_ = 0;
    int32_t inputRate_ = 0;
    int32_t outputRate_ = 0;
    uint8_t buffer_[kInputBufferSize];
    uint32_t pending_ = 0;  // bytes of the buffer not yet passed on, ending at filled_
    uint32_t filled_ = 0;
};

// --- Mix, split and depth ----------------------------------------------------------------

/// The procedure the three sample filters share: pending output first, else read (when the
/// input buffer is empty) and convert one block. `Self` supplies the format change
/// (`reshape`), the input position of an output position (`inputPosition`) and the block
/// conversion (`convert`).
template <class Self, class Iface>
class BlockFilter : public ZelObject<Self, Iface> {
public:
    ~BlockFilter() { (void)BlockFilter::End(nullptr, nullptr); }  // the derived part is gone by now

    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        if (!formatDict) return kResultInvalidArgument;
        ZelResult found = kResultOk;
        auto services = query<IZelSoundServices>(this, &found);
        if (found < 0) return found;
        SoundFormat f;
        if (ZelResult r = services->GetSoundFormat(formatDict, &f); r < 0) return r;
        const int32_t container = containerBits(f.iBitsPerSample);
        if (container != 8 && container != 16) return kResultFormatNotSupported;
        if (ZelResult r = Self::reshape(f); r < 0) return r;
        return services->PutSoundFormat(&f, &formatDict);
    }

    ZelResult ZEL_CALL Begin(IZelDictionary*, IZelStream*, IZelDictionary* outputDict, IZelStream*) override {
        int32_t bits = 0;
        if (ZelResult r = getInt(outputDict, "SoundFormat_iBitsPerSample", bits); r < 0) return r;
        // The conversions work on containers; other sizes convert nothing.
        outputBits_ = containerBits(bits);
        inputAvailable_ = 0;
        inputFilled_ = 0;
        outputCount_ = 0;
        return kResultOk;
    }

    ZelResult ZEL_CALL Seek(uint32_t position, IZelStream* input, IZelStream*, int32_t*) override {
        uint32_t to = 0;
        if (ZelResult r = Self::inputPosition(outputBits_, position, to); r < 0) return r;
        if (!input) return kResultInvalidArgument;
        if (ZelResult r = input->SetPosition(to); r < 0) return r;
        outputCount_ = 0;
        inputAvailable_ = 0;
        return kResultOk;
    }

    ZelResult ZEL_CALL Process(IZelStream* input, IZelStream* output) override {
        ZelRef<IZelStream> hold = ZelRef<IZelStream>::retain(input);
        if (outputCount_ != 0) {
            if (!output) return kResultInvalidArgument;
            uint32_t written = 0;
            if (ZelResult r = output->Write(outputBuffer_, outputCount_, &written); r < 0) return r;
            written = atMost(written, outputCount_);
            std::memmove(outputBuffer_, outputBuffer_ + written, outputCount_ - written);
            outputCount_ -= written;
            if (outputCount_ != 0) return kResultOk;
        }
        if (inputAvailable_ == 0) {
            if (!input) return kResultInvalidArgument;
            uint32_t got = 0;
            ZelResult r = readBlock(input, inputBuffer_, kInputBufferSize, got);
            if (r == kResultEndOfStream) return kResultSourceExhausted;
            if (r < 0) return r;
            inputFilled_ = got;
            inputAvailable_ = got;
        }
        Block b{inputBuffer_ + (inputFilled_ - inputAvailable_), inputAvailable_, outputBuffer_};
        if (static_cast<Self*>(this)->convert(outputBits_, b)) {
            inputAvailable_ -= b.taken;
            outputCount_ = b.produced;
        }
        return kResultOk;
    }

    ZelResult ZEL_CALL End(IZelStream*, IZelStream*) override { return kResultOk; }
    ZelResult ZEL_CALL Stop() override { return End(nullptr, nullptr); }

protected:
    /// One conversion: whole input frames from `in` (of `available` bytes) into `out`, which
    /// holds kOutputBufferSize bytes.
    struct Block {
        const uint8_t* in;
        uint32_t available;
        uint8_t* out;
        uint32_t taken = 0;
        uint32_t produced = 0;
    };

    /// Runs `perFrame(in, out)` over min(maxFrames, available / inBytes) frames.
    template <class PerFrame>
    static void eachFrame(Block& b, uint32_t inBytes, uint32_t outBytes, PerFrame perFrame) {
        uint32_t frames = b.available / inBytes;
        const uint32_t maxFrames = kOutputBufferSize / outBytes;
        if (frames > maxFrames) frames = maxFrames;
        for (uint32_t i = 0; i < frames; ++i) perFrame(b.in + i * inBytes, b.out + i * outBytes);
        b.taken = frames * inBytes;
        b.produced = frames * outBytes;
    }

private:
    int32_t outputBits_ = 0;
    uint8_t inputBuffer_[kInputBufferSize];
    uint32_t inputAvailable_ = 0;  // unconverted bytes, ending at inputFilled_
    uint32_t inputFilled_ = 0;
    uint32_t outputCount_ = 0;  // converted bytes at the start of outputBuffer_, not yet written
    uint8_t outputBuffer_[kOutputBufferSize];
};

/// Scales the byte sizes by num / den (exactly, truncating toward zero) and sets the playback
/// window to the whole data. A size that no longer fits 32 bits refuses the format.
[[nodiscard]] ZelResult reshapeSizes(SoundFormat& f, int64_t num, int64_t den, int64_t bytesPerFrame) {
    SoundFormat g = f;
    if (!fits(num * f.iSize / den, g.iSize) || !fits(num * f.iLoopStart / den, g.iLoopStart) ||
        !fits(num * f.iLoopEnd / den, g.iLoopEnd) || !fits(num * f.iByteRate / den, g.iByteRate) ||
        !fits(bytesPerFrame, g.iBytesPerFrame) || !fits(int64_t{f.iOffset} + g.iSize, g.iPlaybackEnd))
        return kResultFormatNotSupported;
    g.iPlaybackStart = f.iOffset;
    f = g;
    return kResultOk;
}

class CSoundServices_IZelSoundMix final : public BlockFilter<CSoundServices_IZelSoundMix, IZelSoundMix> {
public:
    static ZelResult reshape(SoundFormat& f) {
        if (f.iNumChannels != 2) return kResultFormatNotSupported;
        if (ZelResult r = reshapeSizes(f, 1, 2, f.iBytesPerFrame / 2); r < 0) return r;
        f.iNumChannels = 1;
        return kResultOk;
    }
    static ZelResult inputPosition(int32_t, uint32_t position, uint32_t& to) {
        if (position > std::numeric_limits<uint32_t>::max() / 2) return kResultInvalidArgument;
        to = position * 2;
        return kResultOk;
    }
    // The mono sample is the sum of the two channels, clipped; it is not halved. The 8-bit sum
    // takes away 127, not 128, so silence (0x80, 0x80) comes out one above silence.
    static bool convert(int32_t bits, Block& b) {
        if (bits == 8) {
            eachFrame(b, 2, 1, [](const uint8_t* in, uint8_t* out) {
                *out = static_cast<uint8_t>(clip(int32_t{in[0]} + in[1] - 127, 0, 255));
            });
            return true;
        }
        if (bits == 16) {
            eachFrame(b, 4, 2, [](const uint8_t* in, uint8_t* out) {
                storeWord(out, clip(int32_t{loadWord(in)} + loadWord(in + 2), -32768, 32767));
            });
            return true;
        }
        return false;
    }
};

class CSoundServices_IZelSoundSplit final : public BlockFilter<CSoundServices_IZelSoundSplit, IZelSoundSplit> {
public:
    static ZelResult reshape(SoundFormat& f) {
        if (f.iNumChannels != 1) return kResultFormatNotSupported;
        if (ZelResult r = reshapeSizes(f, 2, 1, int64_t{f.iBytesPerFrame} * 2); r < 0) return r;
        f.iNumChannels = 2;
        return kResultOk;
    }
    static ZelResult inputPosition(int32_t, uint32_t position, uint32_t& to) {
        to = position / 2;
        return kResultOk;
    }
    static bool convert(int32_t bits, Block& b) {
        if (bits == 8) {
            eachFrame(b, 1, 2, [](const uint8_t* in, uint8_t* out) { out[0] = out[1] = in[0]; });
            return true;
        }
        if (bits == 16) {
            eachFrame(b, 2, 4, [](const uint8_t* in, uint8_t* out) {
                std::memcpy(out, in, 2);
                std::memcpy(out + 2, in, 2);
            });
            return true;
        }
        return false;
    }
};

class CSoundServices_IZelSoundDepth final : public BlockFilter<CSoundServices_IZelSoundDepth, IZelSoundDepth> {
public:
    static ZelResult reshape(SoundFormat& f) {
        const int32_t b = containerBits(f.iBitsPerSample);
        const int32_t c = b == 8 ? 16 : 8;
        if (ZelResult r = reshapeSizes(f, c, b, int64_t{f.iNumChannels} * (c / 8)); r < 0) return r;
        f.iBitsPerSample = c;
        f.iBytesPerSample = c / 8;
        return kResultOk;
    }
    static ZelResult inputPosition(int32_t bits, uint32_t position, uint32_t& to) {
        if (bits == 8) {
            if (position > std::numeric_limits<uint32_t>::max() / 2) return kResultInvalidArgument;
            to = position * 2;
            return kResultOk;
        }
        if (bits == 16) {
            to = position / 2;
            return kResultOk;
        }
        return kResultNotImplemented;
    }
    // The two directions are deliberately not inverses: 8 -> 16 centres on 128, 16 -> 8 on 127,
    // so a byte b (1..255) that goes up and back comes back as b - 1.
    static bool convert(int32_t bits, Block& b) {
        if (bits == 8) {
            eachFrame(b, 2, 1, [](const uint8_t* in, uint8_t* out) {
                // -32768 would give -1: it clips to the bottom rather than wrapping to the top.
                *out = static_cast<uint8_t>(clip(loadWord(in) / 256 + 127, 0, 255));
            });
            return true;
        }
        if (bits == 16) {
            eachFrame(b, 1, 2, [](const uint8_t* in, uint8_t* out) { storeWord(out, (int32_t{in[0]} - 128) * 256); });
            return true;
        }
        return false;
    }
};

}  // namespace

namespace create {
ZelResult CSoundServices_IZelSoundResample(void* i, void** o) {
    return zel::CSoundServices_IZelSoundResample::create(i, o);
}
ZelResult CSoundServices_IZelSoundMix(void* i, void** o) { return zel::CSoundServices_IZelSoundMix::create(i, o); }
ZelResult CSoundServices_IZelSoundSplit(void* i, void** o) { return zel::CSoundServices_IZelSoundSplit::create(i, o); }
ZelResult CSoundServices_IZelSoundDepth(void* i, void** o) { return zel::CSoundServices_IZelSoundDepth::create(i, o); }
}  // namespace create

}  // namespace zel
