// The pack's decompressor classes: for each, the registry entry that marks it a decompressor,
// its format views and file-format information, and the decoder, which turns stored samples
// into the host's as the pull stream asks for them.
#include "decoders/decoders.h"

#include <cstring>

#include "decoders/formats.h"
#include "decoders/samples.h"
#include "zelcore/buffered_decoder.h"
#include "zelcore/format_views.h"

namespace zel::pack {
namespace {

/// `dict` read into `f` through the sound services, which `services` keeps for the write back.
[[nodiscard]] ZelResult readRecord(IZelCallback* callback, IZelDictionary* dict, ZelRef<IZelSoundServices>& services,
                                   SoundFormat& f) {
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    std::memset(&f, 0, sizeof(f));
    return services->GetSoundFormat(dict, &f);
}

constexpr const ZelId& classOf(Family family) { return classOfFamily(family); }

// The format views as the sound services' rewrite takes them.
template <Family F>
ZelResult decodedView(SoundFormat& f) {
    return describeDecoded(F, f) ? kResultOk : kResultFormatNotSupported;
}
template <Family F>
ZelResult encodedView(SoundFormat& f) {
    return describeEncoded(F, f) ? kResultOk : kResultFormatNotSupported;
}

// The entry alone marks the class as a decompressor, and for the families that encode also as
// a compressor. No name or code is recorded: a class serves WAVE and AIFF-C files under
// different codes, which GetFileFormatInfo gives per sample type (a registry entry's keys would
// be taken for every file type).
template <Family F>
class Registration final : public ZelObject<Registration<F>, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        if (!registry) return kResultInvalidArgument;
        IZelDictionary* entry = nullptr;  // borrowed
        if (ZelResult r = registry->GetEntryDictionary(registration, &classOf(F), &kIidSoundDecompress, &entry); r < 0)
            return r;
        if (!encodes(F)) return kResultOk;
        return registry->GetEntryDictionary(registration, &classOf(F), &kIidSoundCompressor, &entry);
    }
};

template <Family F>
class CompressionInfo final : public ZelObject<CompressionInfo<F>, IZelCompressionInfo> {
public:
    /// The encoded form for files of the record's sample type; the families that do not encode
    /// have none, and a chain asked to encode into one finds no compressor and says so.
    ZelResult ZEL_CALL GetCompressedFormat(IZelDictionary* formatDict) override {
        if (!encodes(F)) return kResultNotImplemented;
        return rewriteFormat(this->callback(), formatDict, encodedView<F>);
    }

    /// The decoded form: whole frames of linear samples at the stored width, 32-bit for floats,
    /// 16-bit for companded data.
    ZelResult ZEL_CALL GetDecompressedFormat(IZelDictionary* formatDict) override {
        return rewriteFormat(this->callback(), formatDict, decodedView<F>);
    }

    /// The codec key and name under which files of `sampleType` store this data; refused for a
    /// file type that has no such key. The name is copied bounded and zero-filled; either output
    /// may be null.
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId* sampleType, uint32_t nameCapacity, char* nameOut,
                                         int32_t* idOut) override {
        if (!sampleType) return kResultInvalidArgument;
        int32_t key = 0;
        const char* name = nullptr;
        if (!fileFormatInfo(F, containerOf(*sampleType), key, name)) return kResultFormatNotSupported;
        if (nameOut && nameCapacity > 0) {
            const size_t length = std::strlen(name);
            const size_t copied = length < nameCapacity ? length : nameCapacity;
            std::memcpy(nameOut, name, copied);
            std::memset(nameOut + copied, 0, nameCapacity - copied);
        }
        if (idOut) *idOut = key;
        return kResultOk;
    }
};

/// The decoder. Whole stored samples are converted from the input buffer into the output
/// buffer and written out in the same call; what the output does not take is written first by
/// the next call. Reads stop at the last whole frame of the data window, so a cut-off frame at
/// the end is never delivered in part.
template <Family F>
class Decoder final : public BufferedDecoder<Decoder<F>, 16384, 8192> {
    using Base = BufferedDecoder<Decoder<F>, 16384, 8192>;

public:
    Decoder() = default;
    ~Decoder() = default;

    // Data of this decoder's kind that it cannot walk is refused here already, so that an
    // import fails when the file is parsed rather than halfway through the sound. Accepting
    // rewrites the format as the data is stored: an AIFF-C common chunk may state another sample
    // size, or more frames than the data holds.
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        if (!formatDict) return kResultInvalidArgument;
        ZelId sampleType{};
        if (ZelResult r = formatDict->Get(kZelTypeId, &sampleType, sizeof(sampleType), "SoundFormat_SampleType"); r < 0)
            return r;
        const Container container = containerOf(sampleType);
        if (container == Container::Other) return kResultFormatNotSupported;
        int32_t key = 0;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &key, 4, "SoundFormat_OutputFormatID"); r < 0) return r;
        ZelRef<IZelSoundServices> services;
        SoundFormat f;
        if (ZelResult r = readRecord(this->callback(), formatDict, services, f); r < 0) return r;
        if (!servesKey(F, container, key, f.iBitsPerSample)) return kResultFormatNotSupported;
        SampleLayout layout;
        int32_t bits = 0;
        const Judgement judgement = judge(F, f, layout, bits);
        if (judgement == Judgement::NotServed) return kResultFormatNotSupported;
        if (judgement == Judgement::Malformed || !describeStored(F, f)) return kResultBadSoundFile;
        IZelDictionary* target = formatDict;
        return services->PutSoundFormat(&f, &target);
    }

private:
    friend Base;

    /// The budget is the stored data, "SoundFormat_iSize" of the input format, cut to whole
    /// frames; the layout, and with it the width of the samples delivered, comes from the same
    /// record.
    ZelResult setUp(IZelDictionary* inputDict, IZelDictionary*, uint32_t& budget) {
        ZelRef<IZelSoundServices> services;
        SoundFormat f;
        if (ZelResult r = readRecord(this->callback(), inputDict, services, f); r < 0) return r;
        int32_t bits = 0;
        if (judge(F, f, layout_, bits) != Judgement::Decodable || f.iSize < 0) return kResultBadSoundFile;
        const uint64_t frameBytes = uint64_t(f.iNumChannels) * layout_.bytes;
        budget = uint32_t(uint64_t(f.iSize) / frameBytes * frameBytes);
        this->setOutputWidth(outputBytes(layout_));
        return kResultOk;
    }

    /// One run of conversions, as many whole samples as the input buffer and the output room
    /// hold, written at once.
    ZelResult decode(IZelStream* input) {
        if (ZelResult r = this->need(input, layout_.bytes); r != kResultOk) return Base::settle(r);
        uint32_t samples = this->available() / layout_.bytes;
        const uint32_t room = this->outputRoom();
        if (samples > room) samples = room;
        convert(layout_, this->consume(samples * layout_.bytes), samples, this->outputBytesEnd());
        this->commitStored(samples);
        return this->FlushOutput();
    }

    SampleLayout layout_;
};

/// The encoder: linear samples in the host's conventions (or this class's own data stored in
/// another file type, which is restored byte for byte) into the stored form of the output
/// record's file type. The output is exactly "SoundFormat_iSize" of the output format: input
/// that ends early is completed with encoded silence, so a writer gets the bytes its headers
/// promised.
template <Family F>
class Encoder final : public ZelObject<Encoder<F>, IZelSoundCompressor> {
public:
    static constexpr uint32_t kInputBytes = 8192;
    static constexpr uint32_t kOutputBytes = 16384;

    Encoder() = default;
    ~Encoder() { (void)Encoder::End(nullptr, nullptr); }

    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        return rewriteFormat(this->callback(), formatDict, encodedView<F>);
    }

    ZelResult ZEL_CALL Begin(IZelDictionary* inputDict, IZelStream*, IZelDictionary* outputDict, IZelStream*) override {
        ready_ = false;
        if (!inputDict || !outputDict) return kResultInvalidArgument;
        ZelRef<IZelSoundServices> services;
        SoundFormat in, out;
        if (ZelResult r = readRecord(this->callback(), inputDict, services, in); r < 0) return r;
        if (ZelResult r = services->GetSoundFormat(outputDict, &out); r < 0) return r;
        Container container = containerOf(out.SampleType);
        if (container == Container::Other) container = Container::Wave;
        if (out.SampleType == kClsSndAgent || !encodedLayout(F, container, out_) ||
            !encoderInput(F, in, in_, restoring_) || out.iSize < 0)
            return kResultFormatNotSupported;
        budget_ = uint32_t(out.iSize) / out_.bytes * out_.bytes;
        inHeld_ = outCount_ = 0;
        inputEnded_ = false;
        ready_ = true;
        return kResultOk;
    }

    ZelResult ZEL_CALL Seek(uint32_t, IZelStream*, IZelStream*, int32_t*) override { return kResultNotImplemented; }

    // Pending output first; otherwise read, encode the whole samples and write them.
    // kResultSourceExhausted only from a call that had nothing left to write.
    ZelResult ZEL_CALL Process(IZelStream* input, IZelStream* output) override {
        if (!input || !output || !ready_) return kResultInvalidArgument;
        if (outCount_ > 0) {
            if (ZelResult r = flush(output); r < 0) return r;
            if (outCount_ > 0) return kResultOk;
        }
        if (budget_ == 0) return kResultSourceExhausted;
        if (!inputEnded_) {
            if (ZelResult r = fill(input); r < 0) return r;
        }
        uint32_t samples = inHeld_ / in_.bytes;
        uint32_t owed = budget_ / out_.bytes;
        if (owed > kOutputBytes / out_.bytes) owed = kOutputBytes / out_.bytes;
        if (samples > owed) samples = owed;
        if (samples > 0) {
            if (restoring_) {
                restore(in_, input_, samples, out_, output_);
            } else {
                encode(in_, input_, samples, out_, output_);
            }
            const uint32_t used = samples * in_.bytes;
            inHeld_ -= used;
            std::memmove(input_, input_ + used, inHeld_);
            outCount_ = samples * out_.bytes;
        } else if (inputEnded_) {
            silence(owed);
        }
        budget_ -= outCount_;
        if (outCount_ == 0) return kResultOk;
        return flush(output);
    }

    ZelResult ZEL_CALL End(IZelStream*, IZelStream*) override { return kResultOk; }
    ZelResult ZEL_CALL Stop() override { return End(nullptr, nullptr); }

private:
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
        for (uint32_t i = 0; i < samples; ++i) encode(zero, nothing, 1, out_, output_ + size_t{i} * out_.bytes);
        outCount_ = samples * out_.bytes;
    }

    /// Writes the pending bytes; those the output did not take move to the buffer's start.
    ZelResult flush(IZelStream* output) {
        uint32_t written = 0;
        if (ZelResult r = output->Write(output_, outCount_, &written); r < 0) return r;
        if (written > outCount_) written = outCount_;
        std::memmove(output_, output_ + written, outCount_ - written);
        outCount_ -= written;
        return kResultOk;
    }

    SampleLayout in_;
    SampleLayout out_;
    bool restoring_ = false;
    bool ready_ = false;
    bool inputEnded_ = false;
    uint32_t budget_ = 0;    // output bytes still owed
    uint32_t inHeld_ = 0;    // input bytes at input_'s start
    uint32_t outCount_ = 0;  // encoded bytes at output_'s start, not yet written
    uint8_t input_[kInputBytes] = {};
    uint8_t output_[kOutputBytes] = {};
};

template <Family F>
ZelResult createRegister(void* i, void** o) {
    return Registration<F>::create(i, o);
}
template <Family F>
ZelResult createInfo(void* i, void** o) {
    return CompressionInfo<F>::create(i, o);
}
template <Family F>
ZelResult createDecoder(void* i, void** o) {
    return Decoder<F>::create(i, o);
}

// The objects under the names of their class and interface.
using fl32_IZelSoundDecompress = Decoder<Family::Fl32>;
using fl64_IZelSoundDecompress = Decoder<Family::Fl64>;
using alaw_IZelSoundDecompress = Decoder<Family::ALaw>;
using ulaw_IZelSoundDecompress = Decoder<Family::MuLaw>;
using twos_IZelSoundDecompress = Decoder<Family::BigEndian>;
using sowt_IZelSoundDecompress = Decoder<Family::LittleEndian>;
using extensible_IZelSoundDecompress = Decoder<Family::Extensible>;
using wide_IZelSoundDecompress = Decoder<Family::WideLinear>;
using raw_IZelSoundDecompress = Decoder<Family::Raw>;
using in24_IZelSoundDecompress = Decoder<Family::In24>;
using in32_IZelSoundDecompress = Decoder<Family::In32>;
using in24le_IZelSoundDecompress = Decoder<Family::In24Le>;  // `42ni`
using in32le_IZelSoundDecompress = Decoder<Family::In32Le>;  // `23ni`

template <Family F>
ZelResult createEncoder(void* i, void** o) {
    return Encoder<F>::create(i, o);
}

using fl32_IZelSoundCompressor = Encoder<Family::Fl32>;
using fl64_IZelSoundCompressor = Encoder<Family::Fl64>;
using alaw_IZelSoundCompressor = Encoder<Family::ALaw>;
using ulaw_IZelSoundCompressor = Encoder<Family::MuLaw>;

template <Family F>
constexpr InterfaceEntry kInterfaces[] = {
    {&kIidRegister, createRegister<F>},
    {&kIidCompressionInfo, createInfo<F>},
    {&kIidSoundDecompress, createDecoder<F>},
};

// The families that encode are compressors too, under the same class: the compression type
// their data carries.
template <Family F>
constexpr InterfaceEntry kCodecInterfaces[] = {
    {&kIidRegister, createRegister<F>},
    {&kIidCompressionInfo, createInfo<F>},
    {&kIidSoundDecompress, createDecoder<F>},
    {&kIidSoundCompressor, createEncoder<F>},
};

}  // namespace

const ClassEntry kFl32DecoderClass = plainClass(classOf(Family::Fl32), kCodecInterfaces<Family::Fl32>);
const ClassEntry kFl64DecoderClass = plainClass(classOf(Family::Fl64), kCodecInterfaces<Family::Fl64>);
const ClassEntry kAlawDecoderClass = plainClass(classOf(Family::ALaw), kCodecInterfaces<Family::ALaw>);
const ClassEntry kUlawDecoderClass = plainClass(classOf(Family::MuLaw), kCodecInterfaces<Family::MuLaw>);
const ClassEntry kTwosDecoderClass = plainClass(classOf(Family::BigEndian), kInterfaces<Family::BigEndian>);
const ClassEntry kSowtDecoderClass = plainClass(classOf(Family::LittleEndian), kInterfaces<Family::LittleEndian>);
const ClassEntry kExtensibleDecoderClass = plainClass(classOf(Family::Extensible), kInterfaces<Family::Extensible>);
const ClassEntry kWideLinearDecoderClass = plainClass(classOf(Family::WideLinear), kInterfaces<Family::WideLinear>);
const ClassEntry kRawDecoderClass = plainClass(classOf(Family::Raw), kInterfaces<Family::Raw>);
const ClassEntry kIn24DecoderClass = plainClass(classOf(Family::In24), kInterfaces<Family::In24>);
const ClassEntry kIn32DecoderClass = plainClass(classOf(Family::In32), kInterfaces<Family::In32>);
const ClassEntry k42niDecoderClass = plainClass(classOf(Family::In24Le), kInterfaces<Family::In24Le>);
const ClassEntry k23niDecoderClass = plainClass(classOf(Family::In32Le), kInterfaces<Family::In32Le>);

}  // namespace zel::pack
