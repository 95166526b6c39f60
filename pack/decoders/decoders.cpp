// The pack's decompressor classes: for each, the registry entry that marks it a decompressor,
// its format views and file-format information, and the decoder, which turns stored samples
// into the host's as the pull stream asks for them.
#include "decoders/decoders.h"

#include <cstring>

#include "codecs/float_law_encoder.h"
#include "decoders/formats.h"
#include "decoders/samples.h"
#include "zelcore/buffered_decoder.h"
#include "zelcore/format_views.h"

namespace zel::pack {
namespace {

constexpr const ZelId& classOf(Family family) { return classOfFamily(family); }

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
        if (ZelResult r = readSoundFormat(this->callback(), formatDict, services, f); r < 0) return r;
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
        if (ZelResult r = readSoundFormat(this->callback(), inputDict, services, f); r < 0) return r;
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
    {&kIidSoundCompressor, createFloatLawEncoder<F>},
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
