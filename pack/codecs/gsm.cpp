// The pack's `gsm` class: GSM 6.10 in WAVE files (format tag 49), decoded and encoded through
// libgsm, which is loaded the first time such data is met (see loaded_library.h).
//
// WAVE keeps GSM 6.10 in blocks of 65 bytes, two frames of 160 samples packed together (the
// library's WAV49 packing), one channel. Decoded data is 16-bit; the frames are those of the
// whole blocks, cut to the "fact" count where the file gives one, as for IMA ADPCM.
#include <cstdint>
#include <cstring>

#include "codecs/block_encoder.h"
#include "codecs/compressors.h"
#include "codecs/loaded_library.h"
#include "zel/pack_ids.h"
#include "zelcore/buffered_decoder.h"
#include "zelcore/format_views.h"
#include "zelcore/ima_formats.h"

#if defined(ZEL_HAVE_LIBGSM)
#include <gsm.h>
#endif

namespace zel::pack {
namespace {

constexpr int32_t kGsmTag = 49;
constexpr char kGsmName[] = "GSM 6.10";
constexpr uint32_t kBlockBytes = 65;
constexpr uint32_t kFrameSamples = 160;
constexpr uint32_t kBlockSamples = 2 * kFrameSamples;
/// The first frame of a block takes 33 bytes (its last half byte starts the second frame).
constexpr uint32_t kFirstFrameBytes = 33;

#if defined(ZEL_HAVE_LIBGSM)
struct GsmLibrary {
    decltype(&gsm_create) create = nullptr;
    decltype(&gsm_destroy) destroy = nullptr;
    decltype(&gsm_option) option = nullptr;
    decltype(&gsm_encode) encode = nullptr;
    decltype(&gsm_decode) decode = nullptr;
};

/// The library's functions, or null when it or one of them is missing. Loaded once and kept.
const GsmLibrary* gsmLibrary() {
    static const GsmLibrary* const loaded = []() -> const GsmLibrary* {
        void* handle = openLibrary(ZEL_GSM_SONAME);
        if (!handle) return nullptr;
        static GsmLibrary g;
        const bool all = bind(handle, "gsm_create", g.create) && bind(handle, "gsm_destroy", g.destroy) &&
                         bind(handle, "gsm_option", g.option) && bind(handle, "gsm_encode", g.encode) &&
                         bind(handle, "gsm_decode", g.decode);
        return all ? &g : nullptr;
    }();
    return loaded;
}
#endif

/// One coder state of the library in WAV49 packing; nothing where the library is absent.
class GsmState {
public:
    GsmState() = default;
    GsmState(const GsmState&) = delete;
    GsmState& operator=(const GsmState&) = delete;
    ~GsmState() { close(); }

    /// A fresh state; false when the library is not there (or gives none).
    bool open() {
        close();
#if defined(ZEL_HAVE_LIBGSM)
        const GsmLibrary* lib = gsmLibrary();
        if (!lib) return false;
        state_ = lib->create();
        if (!state_) return false;
        int wav49 = 1;
        (void)lib->option(state_, GSM_OPT_WAV49, &wav49);
        return true;
#else
        return false;
#endif
    }

    void close() {
#if defined(ZEL_HAVE_LIBGSM)
        if (state_) gsmLibrary()->destroy(state_);
        state_ = nullptr;
#endif
    }

    /// A block's 65 bytes into its 320 samples.
    void decodeBlock(const uint8_t* block, int16_t* out) {
#if defined(ZEL_HAVE_LIBGSM)
        gsm_byte bytes[kBlockBytes];
        std::memcpy(bytes, block, sizeof(bytes));
        (void)gsmLibrary()->decode(state_, bytes, out);
        (void)gsmLibrary()->decode(state_, bytes + kFirstFrameBytes, out + kFrameSamples);
#else
        (void)block;
        std::memset(out, 0, kBlockSamples * sizeof(int16_t));
#endif
    }

    /// 320 samples into a block's 65 bytes.
    void encodeBlock(const int16_t* in, uint8_t* block) {
#if defined(ZEL_HAVE_LIBGSM)
        gsm_signal samples[kBlockSamples];
        std::memcpy(samples, in, sizeof(samples));
        // The first frame writes 32 bytes and keeps its last half byte for the second, which
        // writes 33; the room past the block takes what either might write beyond it.
        gsm_byte bytes[kBlockBytes + kFirstFrameBytes] = {};
        gsmLibrary()->encode(state_, samples, bytes);
        gsmLibrary()->encode(state_, samples + kFrameSamples, bytes + kFirstFrameBytes - 1);
        std::memcpy(block, bytes, kBlockBytes);
#else
        (void)in;
        std::memset(block, 0, kBlockBytes);
#endif
    }

private:
#if defined(ZEL_HAVE_LIBGSM)
    gsm state_ = nullptr;
#endif
};

[[nodiscard]] bool gsmLayout(int32_t channels, int32_t blockBytes) {
    return channels == 1 && blockBytes == int32_t{kBlockBytes};
}

/// Registers the class under `iid` with the keys it has in WAVE files, the one file type that
/// holds it.
ZelResult registerGsm(IZelRegistry* registry, void* registration, const ZelId& iid) {
    if (!registry) return kResultInvalidArgument;
    IZelDictionary* entry = nullptr;  // borrowed
    if (ZelResult r = registry->GetEntryDictionary(registration, &kClsGsm, &iid, &entry); r < 0) return r;
    if (!entry) return kResultInvalidArgument;
    if (ZelResult r = entry->Put(kZelTypeId, &kClsWave, sizeof(ZelId), "CompressorFormat"); r < 0) return r;
    if (ZelResult r = entry->Put(kZelTypeString, kGsmName, 0, "CompressorName"); r < 0) return r;
    const int32_t id = kGsmTag;
    return entry->Put(kZelTypeInt32, &id, 4, "CompressorID");
}

class gsm_IZelRegister final : public ZelObject<gsm_IZelRegister, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        if (ZelResult r = registerGsm(registry, registration, kIidSoundDecompress); r < 0) return r;
        return registerGsm(registry, registration, kIidSoundCompressor);
    }
};

/// Blocks as 16-bit samples: whole blocks only, 640 bytes each. The byte rate is left as it was.
ZelResult decodedView(SoundFormat& f) {
    if (!gsmLayout(f.iNumChannels, f.iBytesPerBlock) || f.iSize < 0) return kResultFormatNotSupported;
    const int64_t size = int64_t{f.iSize} / kBlockBytes * kBlockSamples * 2;
    const int64_t loopStart = int64_t{f.iLoopStartFrame} * 2;
    const int64_t loopEnd = int64_t{f.iLoopEndFrame} * 2;
    if (!fitsInt32(size) || !fitsInt32(loopStart) || !fitsInt32(loopEnd)) return kResultFormatNotSupported;
    ima::setBlockFigures(f, int32_t(size), int32_t(size / 2), int32_t(loopStart), int32_t(loopEnd));
    f.iCompressionType = kNullId;
    f.iBitsPerSample = 16;
    f.iBytesPerSample = 2;
    f.iBytesPerFrame = 2;
    return kResultOk;
}

/// Linear 8- or 16-bit mono sound as blocks. Every frame gets into a block, the last completed
/// with silence; the frame count stays the sound's own, which the file's "fact" carries. The
/// sample size is 0 and the extension gives the samples per block, as the peers write them.
ZelResult compressedView(SoundFormat& f) {
    if (!encodableInput(f.iBitsPerSample, f.iNumChannels) || f.iNumChannels != 1 || f.iSize < 0)
        return kResultFormatNotSupported;
    const int64_t dataFrames = f.iSize / (f.iBitsPerSample / 8);
    const int64_t blocks = (dataFrames + kBlockSamples - 1) / kBlockSamples;
    const int64_t size = blocks * kBlockBytes;
    const int64_t loopStart = int64_t{f.iLoopStartFrame} * kBlockBytes / kBlockSamples;
    const int64_t loopEnd = int64_t{f.iLoopEndFrame} * kBlockBytes / kBlockSamples;
    const int64_t byteRate = f.iFrameRate > 0 ? int64_t{f.iFrameRate} * kBlockBytes / kBlockSamples : f.iByteRate;
    if (!fitsInt32(size) || !fitsInt32(dataFrames) || !fitsInt32(loopStart) || !fitsInt32(loopEnd) ||
        !fitsInt32(byteRate))
        return kResultFormatNotSupported;
    ima::setBlockFigures(f, int32_t(size), int32_t(dataFrames), int32_t(loopStart), int32_t(loopEnd));
    f.iByteRate = int32_t(byteRate);
    f.iCompressionType = kClsGsm;
    f.iBitsPerSample = 0;
    f.iBytesPerSample = 0;
    f.iBytesPerFrame = 0;
    f.iBytesPerBlock = int32_t{kBlockBytes};
    std::memset(f.uPlatformData, 0, sizeof(f.uPlatformData));
    f.uPlatformData[0] = 2;
    f.uPlatformData[4] = uint8_t(kBlockSamples & 0xFF);
    f.uPlatformData[5] = uint8_t(kBlockSamples >> 8);
    return kResultOk;
}

class gsm_IZelCompressionInfo final : public FormatViews<gsm_IZelCompressionInfo, compressedView, decodedView> {
public:
    // The registry entries name the compression; nothing to add per file type.
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId*, uint32_t, char*, int32_t*) override {
        return kResultNotImplemented;
    }
};

/// The stored record of accepted data: the frames of its whole blocks, or fewer where "fact"
/// counts fewer (a count past the blocks counts frames that are not there); at most the 31 bits
/// the record counts in, past which the decoded view refuses the sound.
ZelResult storedView(SoundFormat& f) {
    const int64_t blockFrames = f.iSize > 0 ? int64_t{f.iSize} / kBlockBytes * kBlockSamples : 0;
    const int64_t frames = f.iNumFrames > 0 && f.iNumFrames < blockFrames ? f.iNumFrames : blockFrames;
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(frames < INT32_MAX ? frames : INT32_MAX);
    return kResultOk;
}

/// The decoder: one block at a time, 65 bytes into 320 samples.
class gsm_IZelSoundDecompress final : public BufferedDecoder<gsm_IZelSoundDecompress, 64 * kBlockBytes, 8192> {
public:
    // Data of another layout is refused here already, so that an import fails when the file is
    // parsed; without the library the data is not supported, and the search goes on.
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        if (!formatDict) return kResultInvalidArgument;
        if (ZelResult r = acceptCodecKey(formatDict, isWave, kGsmTag); r != kResultOk) return r;
        int32_t channels = 0, blockBytes = 0;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &blockBytes, 4, "SoundFormat_iBytesPerBlock"); r < 0) return r;
        if (!gsmLayout(channels, blockBytes)) return kResultBadSoundFile;
        if (GsmState probe; !probe.open()) return kResultFormatNotSupported;
        return rewriteFormat(this->callback(), formatDict, storedView);
    }

private:
    friend BufferedDecoder;

    static bool isWave(const ZelId& sampleType) { return sampleType == kClsWave; }

    ZelResult setUp(IZelDictionary* inputDict, IZelDictionary* outputDict, uint32_t& budget) {
        int32_t size = 0, channels = 0, blockBytes = 0;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &blockBytes, 4, "SoundFormat_iBytesPerBlock"); r < 0) return r;
        if (size < 0 || !gsmLayout(channels, blockBytes)) return kResultBadSoundFile;
        if (!state_.open()) return kResultFormatNotSupported;
        budget = uint32_t(size) / kBlockBytes * kBlockBytes;
        return kResultOk;
    }

    ZelResult decode(IZelStream* input) {
        for (;;) {
            if (ZelResult r = makeRoom(kBlockSamples); r != kResultOk) return settle(r);
            if (ZelResult r = need(input, kBlockBytes); r != kResultOk) return settle(r);
            state_.decodeBlock(consume(kBlockBytes), outputEnd());
            commit(kBlockSamples);
        }
    }

    GsmState state_;
};

/// The encoder: 320 samples at a time into one block.
class gsm_IZelSoundCompressor final : public BlockEncoder<gsm_IZelSoundCompressor> {
public:
    static ZelResult compressedView(SoundFormat& f) { return pack::compressedView(f); }

    ZelResult setUpCodec(IZelDictionary* outputDict) {
        int32_t blockBytes = 0;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &blockBytes, 4, "SoundFormat_iBytesPerBlock"); r < 0) return r;
        if (!gsmLayout(int32_t(channels()), blockBytes)) return kResultFormatNotSupported;
        return state_.open() ? kResultOk : kResultFormatNotSupported;
    }

    static uint32_t framesWanted() { return kBlockSamples; }

    void encodeUnit() {
        int16_t samples[kBlockSamples];
        for (uint32_t k = 0; k < kBlockSamples; ++k) samples[k] = frame(k, 0);
        uint8_t block[kBlockBytes];
        state_.encodeBlock(samples, block);
        for (uint8_t b : block) put(b);
        consume(kBlockSamples);
    }

private:
    GsmState state_;
};

ZelResult createRegister(void* i, void** o) { return gsm_IZelRegister::create(i, o); }
ZelResult createInfo(void* i, void** o) { return gsm_IZelCompressionInfo::create(i, o); }
ZelResult createDecoder(void* i, void** o) { return gsm_IZelSoundDecompress::create(i, o); }
ZelResult createCompressor(void* i, void** o) { return gsm_IZelSoundCompressor::create(i, o); }

constexpr InterfaceEntry kInterfaces[] = {
    {&kIidRegister, createRegister},
    {&kIidCompressionInfo, createInfo},
    {&kIidSoundDecompress, createDecoder},
    {&kIidSoundCompressor, createCompressor},
};

}  // namespace

constexpr ClassEntry kGsmCodecClass = plainClass(kClsGsm, kInterfaces);

}  // namespace zel::pack
