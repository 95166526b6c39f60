// The frame the ADPCM compressors run in (IMA ADPCM, IMA 4:1, MS ADPCM): linear samples in the
// host's conventions pulled from the input into a fixed buffer of whole frames, encoded a unit
// at a time (a block header, a run of codes, a packet), and written out from a fixed buffer;
// nothing is allocated while encoding.
//
// The output is exactly as long as the compressed format says ("SoundFormat_iSize" of the
// output format): a unit that would run past it is cut, and when the input ends first the rest
// is encoded silence, so a writer always gets the bytes its headers promised.
//
// `Self` provides
//   ZelResult setUp(IZelDictionary* outputDict)  reads its layout and resets its own state;
//   uint32_t framesWanted() const                frames the next unit reads (lookahead included);
//   void encodeUnit()                            encodes one unit through frame(), consume() and
//                                                put().
#pragma once

#include <cstdint>
#include <cstring>

#include "zelcore/bytes.h"
#include "zelcore/format_views.h"

namespace zel::pack {

/// Linear input an IMA encoder takes: 8- or 16-bit samples (the host's conventions), one or two
/// channels.
[[nodiscard]] constexpr bool encodableInput(int32_t bits, int32_t channels) {
    return (bits == 8 || bits == 16) && (channels == 1 || channels == 2);
}

template <class Self>
class PcmEncoder : public ZelObject<Self, IZelSoundCompressor> {
public:
    static constexpr uint32_t kMaxFrames = 1024;
    static constexpr uint32_t kOutputBytes = 4096;

    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        return rewriteFormat(this->callback(), formatDict, Self::compressedView);
    }

    ZelResult ZEL_CALL Begin(IZelDictionary* inputDict, IZelStream*, IZelDictionary* outputDict, IZelStream*) override {
        if (!inputDict || !outputDict) return kResultInvalidArgument;
        ready_ = false;
        int32_t bits = 0, channels = 0, size = 0;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &bits, 4, "SoundFormat_iBitsPerSample"); r < 0) return r;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        if (!encodableInput(bits, channels) || size < 0) return kResultFormatNotSupported;
        channels_ = uint32_t(channels);
        bytesPerSample_ = uint32_t(bits / 8);
        if (ZelResult r = static_cast<Self*>(this)->setUp(outputDict); r < 0) return r;
        budget_ = uint32_t(size);
        sampleCount_ = samplePos_ = 0;
        rawHeld_ = 0;
        outCount_ = 0;
        inputEnded_ = false;
        ready_ = true;
        return kResultOk;
    }

    ZelResult ZEL_CALL Seek(uint32_t, IZelStream*, IZelStream*, int32_t*) override { return kResultNotImplemented; }

    // Each call first writes what is pending; otherwise it encodes units until the output
    // buffer is full, the input has nothing for now, or the budget is spent, and writes them.
    // kResultSourceExhausted only from a call that had nothing left to write.
    ZelResult ZEL_CALL Process(IZelStream* input, IZelStream* output) override {
        if (!input || !output || !ready_) return kResultInvalidArgument;
        if (outCount_ > 0) {
            if (ZelResult r = flush(output); r < 0) return r;
            if (outCount_ > 0) return kResultOk;
        }
        if (budget_ == 0) return kResultSourceExhausted;
        Self& self = *static_cast<Self*>(this);
        while (budget_ > 0 && outCount_ + kMaxUnitBytes <= kOutputBytes) {
            const uint32_t wanted = self.framesWanted();
            // Reads go on while they give bytes: a unit may look far ahead, and an input that
            // hands out a few bytes at a time would otherwise stall the stream.
            for (bool more = true; more && framesHeld() < wanted && !inputEnded_;) {
                const uint32_t held = sampleCount_ - samplePos_, partial = rawHeld_;
                if (ZelResult r = fill(input); r < 0) return r;
                more = sampleCount_ - samplePos_ != held || rawHeld_ != partial;
            }
            if (framesHeld() < wanted && !inputEnded_) break;  // nothing more for now
            self.encodeUnit();
        }
        if (outCount_ == 0) return kResultOk;
        return flush(output);
    }

    ZelResult ZEL_CALL End(IZelStream*, IZelStream*) override { return kResultOk; }
    ZelResult ZEL_CALL Stop() override { return End(nullptr, nullptr); }

protected:
    PcmEncoder() = default;
    ~PcmEncoder() = default;

    /// The largest unit encodeUnit() puts (a stereo packet pair).
    static constexpr uint32_t kMaxUnitBytes = 68;

    uint32_t channels() const { return channels_; }

    /// Sample `c` of frame `k` counted from the next unconsumed frame; silence past the input's
    /// end. `k` must be below kMaxFrames.
    int16_t frame(uint32_t k, uint32_t c) const {
        const uint32_t at = samplePos_ + k * channels_ + c;
        return at < sampleCount_ ? samples_[at] : int16_t(0);
    }
    /// The samples from the next unconsumed frame on, interleaved, and how many frames of them
    /// the input gave (fewer than asked for only at its end).
    const int16_t* frames() const { return samples_ + samplePos_; }
    uint32_t framesHeld() const { return (sampleCount_ - samplePos_) / channels_; }

    void consume(uint32_t frameCount) {
        const uint32_t n = frameCount * channels_;
        samplePos_ = n < sampleCount_ - samplePos_ ? samplePos_ + n : sampleCount_;
    }

    /// Appends one output byte, or drops it once the budget is spent.
    void put(uint8_t byte) {
        if (budget_ == 0) return;
        out_[outCount_++] = byte;
        --budget_;
    }

private:
    /// Moves the unconsumed samples to the buffer's start and reads more. A read of none (the
    /// input has nothing for now) is not an error; the input's end is remembered. A read that
    /// fails otherwise returns its code, and what was read before stays.
    ZelResult fill(IZelStream* input) {
        const uint32_t left = sampleCount_ - samplePos_;
        std::memmove(samples_, samples_ + samplePos_, size_t{left} * sizeof(int16_t));
        sampleCount_ = left;
        samplePos_ = 0;
        const uint32_t room = (kMaxFrames * channels_ - sampleCount_) * bytesPerSample_;
        if (room <= rawHeld_) return kResultOk;
        uint32_t actual = 0;
        const ZelResult r = input->Read(raw_ + rawHeld_, room - rawHeld_, &actual);
        // The end may come with the last bytes (the host's streams report a short read so).
        if (r == kResultEndOfStream)
            inputEnded_ = true;
        else if (r < 0)
            return r;
        if (actual > room - rawHeld_) actual = room - rawHeld_;
        const uint32_t bytes = rawHeld_ + actual;
        const uint32_t whole = bytes / bytesPerSample_;
        for (uint32_t k = 0; k < whole; ++k) {
            const uint8_t* p = raw_ + size_t{k} * bytesPerSample_;
            // 8-bit samples are unsigned, 16-bit ones little-endian.
            samples_[sampleCount_ + k] =
                bytesPerSample_ == 1 ? int16_t((int32_t(p[0]) - 128) * 256) : int16_t(bytes::loadLE16(p));
        }
        sampleCount_ += whole;
        rawHeld_ = bytes - whole * bytesPerSample_;
        if (rawHeld_ > 0) raw_[0] = raw_[size_t{whole} * bytesPerSample_];
        return kResultOk;
    }

    /// Writes what is pending; what the output did not take moves to the buffer's start.
    ZelResult flush(IZelStream* output) {
        uint32_t written = 0;
        if (ZelResult r = output->Write(out_, outCount_, &written); r < 0) return r;
        if (written > outCount_) written = outCount_;
        std::memmove(out_, out_ + written, outCount_ - written);
        outCount_ -= written;
        return kResultOk;
    }

    bool ready_ = false;
    bool inputEnded_ = false;
    uint32_t channels_ = 1;
    uint32_t bytesPerSample_ = 2;
    uint32_t budget_ = 0;  // output bytes still owed
    int16_t samples_[kMaxFrames * 2] = {};
    uint32_t sampleCount_ = 0;
    uint32_t samplePos_ = 0;
    uint8_t raw_[kMaxFrames * 2 * 2] = {};
    uint32_t rawHeld_ = 0;  // bytes of a sample read in part, at raw_'s start
    uint8_t out_[kOutputBytes] = {};
    uint32_t outCount_ = 0;
};

}  // namespace zel::pack
