// The pack's `msadpcm` class: MS ADPCM in WAVE files (format tag 2), both ways. Its registry
// entry, its views of a format before and after coding, the decompressor and the compressor.
//
// The coefficient pairs are the file's own, read from the format extension the WAVE reader
// keeps in the record; what is written carries the seven pairs every writer puts there.
#include <cstring>

#include "codecs/block_encoder.h"
#include "codecs/compressors.h"
#include "codecs/msadpcm_kernel.h"
#include "zel/pack_ids.h"
#include "zelcore/buffered_decoder.h"
#include "zelcore/ima_formats.h"

namespace zel::pack {
namespace {

using msadpcm::Layout;

bool isWave(const ZelId& sampleType) { return sampleType == kClsWave; }

/// Registers the class under `iid` with the keys it has in WAVE files, the one file type that
/// holds it.
ZelResult registerClass(IZelRegistry* registry, void* registration, const ZelId& iid) {
    if (!registry) return kResultInvalidArgument;
    IZelDictionary* entry = nullptr;  // borrowed
    if (ZelResult r = registry->GetEntryDictionary(registration, &kClsMsAdpcm, &iid, &entry); r < 0) return r;
    if (!entry) return kResultInvalidArgument;
    if (ZelResult r = entry->Put(kZelTypeId, &kClsWave, sizeof(ZelId), "CompressorFormat"); r < 0) return r;
    if (ZelResult r = entry->Put(kZelTypeString, msadpcm::kName, 0, "CompressorName"); r < 0) return r;
    const int32_t id = msadpcm::kWaveTag;
    return entry->Put(kZelTypeInt32, &id, 4, "CompressorID");
}

/// A decompressor and a compressor: the entry is made under both interfaces.
class msadpcm_IZelRegister final : public ZelObject<msadpcm_IZelRegister, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        if (ZelResult r = registerClass(registry, registration, kIidSoundDecompress); r < 0) return r;
        return registerClass(registry, registration, kIidSoundCompressor);
    }
};

/// Blocks as 16-bit samples: every frame the blocks hold, a last block cut short decoded as
/// far as its codes go. The byte rate is left as it was.
ZelResult decodedView(SoundFormat& f) {
    Layout layout;
    if (!msadpcm::readLayout(f, layout) || f.iSize < 0) return kResultFormatNotSupported;
    const int64_t frames = int64_t(msadpcm::framesOf(layout, uint64_t(f.iSize)));
    const int64_t frameBytes = 2 * int64_t{layout.channels};
    const int64_t size = frames * frameBytes;
    const int64_t loopStart = f.iLoopStartFrame * frameBytes;
    const int64_t loopEnd = f.iLoopEndFrame * frameBytes;
    if (!fitsInt32(size) || !fitsInt32(loopStart) || !fitsInt32(loopEnd)) return kResultFormatNotSupported;
    ima::setBlockFigures(f, int32_t(size), int32_t(frames), int32_t(loopStart), int32_t(loopEnd));
    f.iCompressionType = kNullId;
    f.iBitsPerSample = 16;
    f.iBytesPerSample = 2;
    f.iBytesPerFrame = int32_t(frameBytes);
    return kResultOk;
}

/// The block size for linear sound at `frameRate`: 256 bytes per channel up to 11025 Hz, 512 up
/// to 22050 Hz, 1024 above, as sox writes them.
int32_t usualBlockBytes(int32_t frameRate, int32_t channels) {
    const int32_t perChannel = frameRate <= 11025 ? 256 : frameRate <= 22050 ? 512 : 1024;
    return perChannel * channels;
}

/// The record's own block size when it is one these blocks can have with codes in them and
/// more than a frame (a linear WAVE record carries its frame size there); the usual one else.
int32_t blockBytesFor(const SoundFormat& f) {
    const int32_t b = f.iBytesPerBlock;
    if (msadpcm::validBlock(b, f.iNumChannels) && b > int32_t(msadpcm::kHeaderBytes) * f.iNumChannels &&
        b > f.iBytesPerFrame)
        return b;
    return usualBlockBytes(f.iFrameRate, f.iNumChannels);
}

/// Linear 8- or 16-bit sound as blocks. Every frame gets into a block: the last one is
/// completed with silence. The frame count stays the sound's own, which the file's "fact"
/// carries; the byte rate becomes that of the blocks.
ZelResult encodedView(SoundFormat& f) {
    const int32_t channels = f.iNumChannels;
    if (!encodableInput(f.iBitsPerSample, channels) || f.iSize < 0) return kResultFormatNotSupported;
    const int32_t blockBytes = blockBytesFor(f);
    const int64_t blockFrames = msadpcm::capacity(uint32_t(blockBytes), uint32_t(channels));
    const int64_t dataFrames = f.iSize / (int64_t{channels} * (f.iBitsPerSample / 8));
    const int64_t size = (dataFrames + blockFrames - 1) / blockFrames * blockBytes;
    // The loop in bytes of 4-bit samples, truncated toward zero.
    const int64_t loopStart = int64_t{f.iLoopStartFrame} * channels * 4 / 8;
    const int64_t loopEnd = int64_t{f.iLoopEndFrame} * channels * 4 / 8;
    const int64_t byteRate = f.iFrameRate > 0 ? int64_t{f.iFrameRate} * blockBytes / blockFrames : f.iByteRate;
    if (!fitsInt32(size) || !fitsInt32(dataFrames) || !fitsInt32(loopStart) || !fitsInt32(loopEnd) ||
        !fitsInt32(byteRate))
        return kResultFormatNotSupported;
    ima::setBlockFigures(f, int32_t(size), int32_t(dataFrames), int32_t(loopStart), int32_t(loopEnd));
    f.iByteRate = int32_t(byteRate);
    f.iCompressionType = kClsMsAdpcm;
    f.iBitsPerSample = 4;
    f.iBytesPerSample = 0;
    f.iBytesPerFrame = channels * 4 / 8;
    f.iBytesPerBlock = blockBytes;
    msadpcm::writeExtension(uint32_t(blockFrames), f.uPlatformData);
    return kResultOk;
}

class msadpcm_IZelCompressionInfo final : public FormatViews<msadpcm_IZelCompressionInfo, encodedView, decodedView> {
public:
    /// The tag and name in WAVE files; other file types do not hold this data.
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId* sampleType, uint32_t nameCapacity, char* nameOut,
                                         int32_t* idOut) override {
        if (!sampleType) return kResultInvalidArgument;
        if (!isWave(*sampleType)) return kResultFormatNotSupported;
        if (nameOut) std::strncpy(nameOut, msadpcm::kName, nameCapacity);
        if (idOut) *idOut = msadpcm::kWaveTag;
        return kResultOk;
    }
};

/// The record in `dict`, read through the sound services.
[[nodiscard]] ZelResult readRecord(IZelCallback* callback, IZelDictionary* dict, SoundFormat& f) {
    ZelRef<IZelSoundServices> services;
    return readSoundFormat(callback, dict, services, f);
}

/// The decoder. A block goes in pieces that fit the two fixed buffers: its header, then runs of
/// code bytes. The position inside the block and the channels' state live in the object, so a
/// block may straddle any number of input refills. Code bytes past the samples a block holds
/// are passed over; a block the data ends inside is decoded as far as its bytes go.
class msadpcm_IZelSoundDecompress final : public BufferedDecoder<msadpcm_IZelSoundDecompress, 32768, 8192> {
public:
    // A layout the decoder cannot walk is refused here already, so that an import fails when
    // the file is parsed rather than halfway through the sound.
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        if (!formatDict) return kResultInvalidArgument;
        if (ZelResult r = acceptCodecKey(formatDict, isWave, msadpcm::kWaveTag); r != kResultOk) return r;
        SoundFormat f;
        if (ZelResult r = readRecord(callback(), formatDict, f); r < 0) return r;
        return msadpcm::readLayout(f, layout_) ? kResultOk : kResultBadSoundFile;
    }

private:
    friend BufferedDecoder;

    /// The layout comes from the input format, which keeps the extension; the budget is the
    /// whole data window.
    ZelResult setUp(IZelDictionary* inputDict, IZelDictionary*, uint32_t& budget) {
        SoundFormat f;
        if (ZelResult r = readRecord(callback(), inputDict, f); r < 0) return r;
        if (f.iSize < 0 || !msadpcm::readLayout(f, layout_)) return kResultBadSoundFile;
        budget = uint32_t(f.iSize);
        blockLeft_ = framesLeft_ = 0;
        return kResultOk;
    }

    ZelResult decode(IZelStream* input) {
        for (;;) {
            const ZelResult r = blockLeft_ == 0 ? decodeHeader(input) : decodeCodes(input);
            if (r != kResultOk) return settle(r);
        }
    }

    ZelResult decodeHeader(IZelStream* input) {
        const uint32_t channels = uint32_t(layout_.channels);
        if (ZelResult r = makeRoom(2 * channels); r != kResultOk) return r;
        const uint32_t headerBytes = msadpcm::kHeaderBytes * channels;
        if (ZelResult r = need(input, headerBytes); r != kResultOk) return r;
        if (!msadpcm::readHeader(layout_, peek(), state_, outputEnd())) {
            // The samples before the bad block go out first, whatever the output took so far.
            if (ZelResult r = makeRoom(kOutputBytes / 2); r != kResultOk) return r;
            return kResultBadSoundFile;
        }
        (void)consume(headerBytes);
        commit(2 * channels);
        blockLeft_ = layout_.blockBytes - headerBytes;
        framesLeft_ = layout_.blockFrames - 2;
        return kResultOk;
    }

    /// One run of code bytes: as many as the block, the input buffer and the output room hold.
    ZelResult decodeCodes(IZelStream* input) {
        if (ZelResult r = makeRoom(2); r != kResultOk) return r;
        if (ZelResult r = need(input, 1); r != kResultOk) return r;
        uint32_t bytes = blockLeft_ < available() ? blockLeft_ : available();
        if (framesLeft_ == 0) {  // the codes past the samples the block holds
            (void)consume(bytes);
            blockLeft_ -= bytes;
            return kResultOk;
        }
        const bool mono = layout_.channels == 1;
        const uint32_t wanted = mono ? (framesLeft_ + 1) / 2 : framesLeft_;
        const uint32_t fit = outputRoom() / 2;
        if (wanted < bytes) bytes = wanted;
        if (fit < bytes) bytes = fit;
        const uint8_t* data = consume(bytes);
        blockLeft_ -= bytes;
        if (mono) {
            const uint32_t samples = 2 * bytes < framesLeft_ ? 2 * bytes : framesLeft_;
            msadpcm::decodeMono(state_[0], data, samples, outputEnd());
            commit(samples);
            framesLeft_ -= samples;
        } else {
            msadpcm::decodeStereo(state_[0], state_[1], data, bytes, outputEnd());
            commit(2 * bytes);
            framesLeft_ -= bytes;
        }
        return kResultOk;
    }

    uint32_t blockLeft_ = 0;   // code bytes of the current block still to come; 0: a header is next
    uint32_t framesLeft_ = 0;  // frames its codes still give
    msadpcm::Channel state_[2];
    Layout layout_;
};

/// Samples of a block's start that judge its predictor and first delta.
constexpr uint32_t kSearchSamples = 1022;

/// The encoder. Units: a block's header, then code bytes (one channel: two samples each, high
/// nibble first; two channels: a frame each, left in the high nibble).
class msadpcm_IZelSoundCompressor final : public BlockEncoder<msadpcm_IZelSoundCompressor> {
public:
    static ZelResult compressedView(SoundFormat& f) { return encodedView(f); }

    ZelResult setUpCodec(IZelDictionary* outputDict) {
        int32_t blockBytes = 0;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &blockBytes, 4, "SoundFormat_iBytesPerBlock"); r < 0) return r;
        const int32_t c = int32_t(channels());
        if (!msadpcm::validBlock(blockBytes, c) || blockBytes == int32_t(msadpcm::kHeaderBytes) * c)
            return kResultFormatNotSupported;
        blockBytes_ = uint32_t(blockBytes);
        blockFrames_ = msadpcm::capacity(blockBytes_, channels());
        blockLeft_ = 0;
        return kResultOk;
    }

    uint32_t framesWanted() const {
        if (blockLeft_ == 0) return blockFrames_ < kSearchSamples + 2 ? blockFrames_ : kSearchSamples + 2;
        return channels() == 1 ? 2 : 1;
    }

    void encodeUnit() {
        const uint32_t c = channels();
        if (blockLeft_ == 0) {
            encodeHeader();
            return;
        }
        const uint32_t hi = msadpcm::encode(state_[0], frame(0, 0));
        const uint32_t lo = c == 1 ? msadpcm::encode(state_[0], frame(1, 0)) : msadpcm::encode(state_[1], frame(0, 1));
        put(uint8_t(hi << 4 | lo));
        consume(c == 1 ? 2 : 1);
        blockLeft_ -= 1;
    }

private:
    void encodeHeader() {
        const uint32_t c = channels();
        const uint32_t ahead = framesWanted() - 2;
        int16_t lookahead[2 * kSearchSamples];
        for (uint32_t k = 0; k < ahead; ++k)
            for (uint32_t ch = 0; ch < c; ++ch) lookahead[k * c + ch] = frame(k + 2, ch);
        msadpcm::Start starts[2];
        int16_t first[2] = {0, 0}, second[2] = {0, 0};
        for (uint32_t ch = 0; ch < c; ++ch) {
            first[ch] = frame(0, ch);
            second[ch] = frame(1, ch);
            starts[ch] = msadpcm::bestStart(first[ch], second[ch], lookahead + ch, ahead, c);
        }
        uint8_t header[2 * msadpcm::kHeaderBytes];
        msadpcm::writeHeader(c, starts, first, second, state_, header);
        for (uint32_t k = 0; k < msadpcm::kHeaderBytes * c; ++k) put(header[k]);
        consume(2);
        blockLeft_ = blockBytes_ - msadpcm::kHeaderBytes * c;
    }

    uint32_t blockBytes_ = 0;
    uint32_t blockFrames_ = 0;
    uint32_t blockLeft_ = 0;  // code bytes of the current block still to come; 0: the header next
    msadpcm::Channel state_[2];
};

ZelResult createRegister(void* i, void** o) { return msadpcm_IZelRegister::create(i, o); }
ZelResult createInfo(void* i, void** o) { return msadpcm_IZelCompressionInfo::create(i, o); }
ZelResult createDecoder(void* i, void** o) { return msadpcm_IZelSoundDecompress::create(i, o); }
ZelResult createCompressor(void* i, void** o) { return msadpcm_IZelSoundCompressor::create(i, o); }

constexpr InterfaceEntry kInterfaces[] = {
    {&kIidRegister, createRegister},
    {&kIidCompressionInfo, createInfo},
    {&kIidSoundDecompress, createDecoder},
    {&kIidSoundCompressor, createCompressor},
};

}  // namespace

constexpr ClassEntry kMsAdpcmClass = plainClass(kClsMsAdpcm, kInterfaces);

}  // namespace zel::pack
