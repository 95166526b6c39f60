// The compressors of the float, A-law and mu-law classes: linear samples in, stored samples of
// the output record's file type out, one sample at a time.
#include "codecs/float_law_encoder.h"

#include <cstring>

#include "decoders/samples.h"
#include "zelcore/buffered_encoder.h"
#include "zelcore/sound_services.h"

namespace zel::pack {
namespace {

/// Linear samples in the host's conventions (or this class's own data stored in another file
/// type, which is restored byte for byte) into the stored form of the output record's file
/// type; input that ends early is completed with encoded silence.
template <Family F>
class FloatLawEncoder final : public BufferedEncoder<FloatLawEncoder<F>, 16384> {
    using Base = BufferedEncoder<FloatLawEncoder<F>, 16384>;

public:
    static constexpr uint32_t kInputBytes = 8192;

    FloatLawEncoder() = default;
    ~FloatLawEncoder() = default;

    static ZelResult compressedView(SoundFormat& f) { return encodedView<F>(f); }

private:
    friend Base;

    /// The budget is the output format's size cut to whole stored samples.
    ZelResult setUp(IZelDictionary* inputDict, IZelDictionary* outputDict, uint32_t& budget) {
        ZelRef<IZelSoundServices> services;
        SoundFormat in, out;
        if (ZelResult r = readSoundFormat(this->callback(), inputDict, services, in); r < 0) return r;
        if (ZelResult r = services->GetSoundFormat(outputDict, &out); r < 0) return r;
        Container container = containerOf(out.SampleType);
        if (container == Container::Other) container = Container::Wave;
        if (out.SampleType == kClsSndAgent || !encodedLayout(F, container, out_) ||
            !encoderInput(F, in, in_, restoring_) || out.iSize < 0)
            return kResultFormatNotSupported;
        budget = uint32_t(out.iSize) / out_.bytes * out_.bytes;
        inHeld_ = 0;
        inputEnded_ = false;
        return kResultOk;
    }

    /// Reads, then encodes the whole samples held, as many as the output buffer and the budget
    /// take; once the input has ended, silence in their place.
    ZelResult encode(IZelStream* input) {
        if (!inputEnded_) {
            if (ZelResult r = fill(input); r < 0) return r;
        }
        const uint32_t room = this->space() < this->owed() ? this->space() : this->owed();
        const uint32_t owed = room / out_.bytes;
        uint32_t samples = inHeld_ / in_.bytes;
        if (samples > owed) samples = owed;
        if (samples > 0) {
            if (restoring_) {
                restore(in_, input_, samples, out_, this->outputEnd());
            } else {
                pack::encode(in_, input_, samples, out_, this->outputEnd());
            }
            const uint32_t used = samples * in_.bytes;
            inHeld_ -= used;
            std::memmove(input_, input_ + used, inHeld_);
            this->commit(samples * out_.bytes);
        } else if (inputEnded_) {
            silence(owed);
        }
        return kResultOk;
    }

    /// Reads behind what is held; a read of nothing for now is not an error, the end is kept.
    ZelResult fill(IZelStream* input) {
        uint32_t got = 0;
        const uint32_t room = kInputBytes - inHeld_;
        const ZelResult r = input->Read(input_ + inHeld_, room, &got);
        if (got > room) got = room;
        inHeld_ += got;
        if (r == kResultEndOfStream) {
            inputEnded_ = true;
            inHeld_ = inHeld_ / in_.bytes * in_.bytes;  // a cut-off sample is not one
            return kResultOk;
        }
        return r < 0 ? r : kResultOk;
    }

    /// `samples` encoded zero samples.
    void silence(uint32_t samples) {
        const SampleLayout zero{Encoding::Linear, 2, false, false};
        const uint8_t nothing[2] = {0, 0};
        uint8_t* out = this->outputEnd();
        for (uint32_t i = 0; i < samples; ++i) pack::encode(zero, nothing, 1, out_, out + size_t{i} * out_.bytes);
        this->commit(samples * out_.bytes);
    }

    SampleLayout in_;
    SampleLayout out_;
    bool restoring_ = false;
    bool inputEnded_ = false;
    uint32_t inHeld_ = 0;  // input bytes at input_'s start
    uint8_t input_[kInputBytes] = {};
};

// The objects under the names of their class and interface.
using fl32_IZelSoundCompressor = FloatLawEncoder<Family::Fl32>;
using fl64_IZelSoundCompressor = FloatLawEncoder<Family::Fl64>;
using alaw_IZelSoundCompressor = FloatLawEncoder<Family::ALaw>;
using ulaw_IZelSoundCompressor = FloatLawEncoder<Family::MuLaw>;

}  // namespace

template <Family F>
ZelResult createFloatLawEncoder(void* instanceVars, void** objectOut) {
    return FloatLawEncoder<F>::create(instanceVars, objectOut);
}

template ZelResult createFloatLawEncoder<Family::Fl32>(void*, void**);
template ZelResult createFloatLawEncoder<Family::Fl64>(void*, void**);
template ZelResult createFloatLawEncoder<Family::ALaw>(void*, void**);
template ZelResult createFloatLawEncoder<Family::MuLaw>(void*, void**);

}  // namespace zel::pack
