// The encoder of the block codecs (IMA ADPCM, IMA 4:1, MS ADPCM, GSM 6.10), on the core's
// BufferedEncoder: linear samples in the host's conventions pulled from the input into a fixed
// buffer of whole frames and encoded a unit at a time (a block header, a run of codes, a
// packet); nothing is allocated while encoding.
//
// The output is exactly as long as the compressed format says ("SoundFormat_iSize" of the
// output format): a unit that would run past it is cut, and when the input ends first the rest
// is encoded silence (frame() gives silence past the input's end), so a writer always gets the
// bytes its headers promised.
//
// `Self` provides, beside BufferedEncoder's compressedView,
//   ZelResult setUpCodec(IZelDictionary* outputDict)  reads its layout and resets its own state;
//   uint32_t framesWanted() const                     frames the next unit reads (lookahead
//                                                     included);
//   void encodeUnit()                                 encodes one unit through frame(), consume()
//                                                     and put().
#pragma once

#include <cstdint>
#include <cstring>

#include "zelcore/buffered_encoder.h"
#include "zelcore/bytes.h"

namespace zel::pack {

/// Linear input an IMA encoder takes: 8- or 16-bit samples (the host's conventions), one or two
/// channels.
[[nodiscard]] constexpr bool encodableInput(int32_t bits, int32_t channels) {
    return (bits == 8 || bits == 16) && (channels == 1 || channels == 2);
}

template <class Self>
class BlockEncoder : public BufferedEncoder<Self, 4096> {
public:
    static constexpr uint32_t kMaxFrames = 1024;

protected:
    BlockEncoder() = default;
    ~BlockEncoder() = default;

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

private:
    friend BufferedEncoder<Self, 4096>;

    /// The input must be linear samples this frame takes; the budget is the output format's size.
    ZelResult setUp(IZelDictionary* inputDict, IZelDictionary* outputDict, uint32_t& budget) {
        int32_t bits = 0, channels = 0, size = 0;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &bits, 4, "SoundFormat_iBitsPerSample"); r < 0) return r;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        if (!encodableInput(bits, channels) || size < 0) return kResultFormatNotSupported;
        channels_ = uint32_t(channels);
        bytesPerSample_ = uint32_t(bits / 8);
        if (ZelResult r = static_cast<Self*>(this)->setUpCodec(outputDict); r < 0) return r;
        budget = uint32_t(size);
        sampleCount_ = samplePos_ = 0;
        rawHeld_ = 0;
        inputEnded_ = false;
        return kResultOk;
    }

    /// Units until the output buffer is full, the input has nothing for now, or the budget is
    /// spent.
    ZelResult encode(IZelStream* input) {
        Self& self = *static_cast<Self*>(this);
        while (this->owed() > 0 && this->space() >= kMaxUnitBytes) {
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
        return kResultOk;
    }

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
                bytesPerSample_ == 1 ? int16_t((int32_t(p[0]) - 128) * 256) : int16_t(zel::bytes::loadLE16(p));
        }
        sampleCount_ += whole;
        rawHeld_ = bytes - whole * bytesPerSample_;
        if (rawHeld_ > 0) raw_[0] = raw_[size_t{whole} * bytesPerSample_];
        return kResultOk;
    }

    bool inputEnded_ = false;
    uint32_t channels_ = 1;
    uint32_t bytesPerSample_ = 2;
    int16_t samples_[kMaxFrames * 2] = {};
    uint32_t sampleCount_ = 0;
    uint32_t samplePos_ = 0;
    uint8_t raw_[kMaxFrames * 2 * 2] = {};
    uint32_t rawHeld_ = 0;  // bytes of a sample read in part, at raw_'s start
};

}  // namespace zel::pack
