// The pack's `mace3` and `mace6` classes: MACE 3:1 and 6:1 in AIFF-C files (types "MAC3" and
// "MAC6") and 'snd ' compressed sound headers, decoded through libavcodec, which is loaded the
// first time such data is met (see loaded_library.h).
//
// A packet is 2 bytes (3:1) or 1 byte (6:1) of one channel and gives 6 samples; the channels'
// packets alternate. The record's frames are packets, as both file types count them. Decoded
// data is 16-bit, the frames of the whole packets, cut to the stated count where one is given.
#include <cstdint>
#include <cstring>

#include "codecs/compressors.h"
#include "codecs/loaded_library.h"
#include "zel/pack_ids.h"
#include "zelcore/buffered_decoder.h"
#include "zelcore/format_views.h"
#include "zelcore/ima_formats.h"

#if defined(ZEL_HAVE_LIBAVCODEC)
extern "C" {
#include <libavcodec/avcodec.h>
}
#endif

namespace zel::pack {
namespace {

constexpr uint32_t kPacketSamples = 6;
constexpr int32_t kMaxChannels = 2;
/// Packets of every channel handed to the library at a time.
constexpr uint32_t kGroupsPerCall = 256;
/// The library reads a few bytes past a packet's end; they are kept zero.
constexpr uint32_t kInputPadding = 64;

/// What tells the two codecs apart.
struct Variant {
    int32_t code;          ///< the AIFF-C type, also what a 'snd ' header's identifier stands for
    uint32_t packetBytes;  ///< one channel's packet
    const char* name;      ///< as AIFF-C files name it
    int codecId;           ///< libavcodec's
};

#if defined(ZEL_HAVE_LIBAVCODEC)
constexpr Variant kMace3{0x4D414333, 2, "MACE 3-to-1", AV_CODEC_ID_MACE3};
constexpr Variant kMace6{0x4D414336, 1, "MACE 6-to-1", AV_CODEC_ID_MACE6};
#else
constexpr Variant kMace3{0x4D414333, 2, "MACE 3-to-1", 0};
constexpr Variant kMace6{0x4D414336, 1, "MACE 6-to-1", 0};
#endif
static_assert(kMace3.code == ('M' << 24 | 'A' << 16 | 'C' << 8 | '3'));

#if defined(ZEL_HAVE_LIBAVCODEC)
struct AvLibrary {
    decltype(&avcodec_find_decoder) findDecoder = nullptr;
    decltype(&avcodec_alloc_context3) allocContext = nullptr;
    decltype(&avcodec_open2) open = nullptr;
    decltype(&avcodec_free_context) freeContext = nullptr;
    decltype(&avcodec_send_packet) sendPacket = nullptr;
    decltype(&avcodec_receive_frame) receiveFrame = nullptr;
    decltype(&av_packet_alloc) packetAlloc = nullptr;
    decltype(&av_packet_free) packetFree = nullptr;
    decltype(&av_frame_alloc) frameAlloc = nullptr;
    decltype(&av_frame_free) frameFree = nullptr;
};

/// The library's functions, or null when it or one of them is missing. Loaded once and kept;
/// the frame functions are libavutil's, which the library brings along.
const AvLibrary* avLibrary() {
    static const AvLibrary* const loaded = []() -> const AvLibrary* {
        void* handle = openLibrary(ZEL_AVCODEC_SONAME);
        if (!handle) return nullptr;
        static AvLibrary a;
        const bool all =
            bind(handle, "avcodec_find_decoder", a.findDecoder) &&
            bind(handle, "avcodec_alloc_context3", a.allocContext) && bind(handle, "avcodec_open2", a.open) &&
            bind(handle, "avcodec_free_context", a.freeContext) && bind(handle, "avcodec_send_packet", a.sendPacket) &&
            bind(handle, "avcodec_receive_frame", a.receiveFrame) && bind(handle, "av_packet_alloc", a.packetAlloc) &&
            bind(handle, "av_packet_free", a.packetFree) && bind(handle, "av_frame_alloc", a.frameAlloc) &&
            bind(handle, "av_frame_free", a.frameFree);
        return all ? &a : nullptr;
    }();
    return loaded;
}
#endif

/// One decoder of the library for one sound; nothing where the library is absent.
class MaceState {
public:
    MaceState() = default;
    MaceState(const MaceState&) = delete;
    MaceState& operator=(const MaceState&) = delete;
    ~MaceState() { close(); }

    /// A fresh decoder of `v` for `channels` channels; false when the library is not there or
    /// will not open one.
    bool open(const Variant& v, int32_t channels) {
        close();
#if defined(ZEL_HAVE_LIBAVCODEC)
        const AvLibrary* lib = avLibrary();
        if (!lib) return false;
        const AVCodec* codec = lib->findDecoder(static_cast<AVCodecID>(v.codecId));
        if (!codec) return false;
        context_ = lib->allocContext(codec);
        packet_ = lib->packetAlloc();
        frame_ = lib->frameAlloc();
        if (!context_ || !packet_ || !frame_) return close(), false;
        context_->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        context_->ch_layout.nb_channels = channels;
        context_->sample_rate = 22050;  // any; the samples do not depend on it
        context_->block_align = static_cast<int>(v.packetBytes) * channels;
        if (lib->open(context_, codec, nullptr) < 0 || context_->sample_fmt != AV_SAMPLE_FMT_S16P)
            return close(), false;
        channels_ = channels;
        return true;
#else
        (void)v;
        (void)channels;
        return false;
#endif
    }

    void close() {
#if defined(ZEL_HAVE_LIBAVCODEC)
        if (const AvLibrary* lib = avLibrary()) {
            if (frame_) lib->frameFree(&frame_);
            if (packet_) lib->packetFree(&packet_);
            if (context_) lib->freeContext(&context_);
        }
        frame_ = nullptr;
        packet_ = nullptr;
        context_ = nullptr;
#endif
    }

    /// `bytes` bytes of whole packet groups (followed by kInputPadding readable bytes) into
    /// `frames` interleaved frames at `out`; false when the library gives anything else.
    bool decode(const uint8_t* in, uint32_t bytes, uint32_t frames, int16_t* out) {
#if defined(ZEL_HAVE_LIBAVCODEC)
        const AvLibrary* lib = avLibrary();
        packet_->data = const_cast<uint8_t*>(in);  // NOLINT(cppcoreguidelines-pro-type-const-cast): read only
        packet_->size = static_cast<int>(bytes);
        if (lib->sendPacket(context_, packet_) < 0) return false;
        uint32_t done = 0;
        while (lib->receiveFrame(context_, frame_) >= 0) {
            const uint32_t n = static_cast<uint32_t>(frame_->nb_samples);
            const bool fits = frame_->format == AV_SAMPLE_FMT_S16P && frame_->ch_layout.nb_channels == channels_ &&
                              n <= frames - done;
            // The next receive takes the frame back first.
            if (!fits) return false;
            interleave(n, out + size_t{done} * uint32_t(channels_));
            done += n;
        }
        return done == frames;
#else
        (void)in;
        (void)bytes;
        (void)frames;
        (void)out;
        return false;
#endif
    }

private:
#if defined(ZEL_HAVE_LIBAVCODEC)
    void interleave(uint32_t n, int16_t* out) const {
        for (int32_t c = 0; c < channels_; ++c) {
            const auto* plane = reinterpret_cast<const int16_t*>(frame_->extended_data[c]);  // NOLINT: the layout
            for (uint32_t k = 0; k < n; ++k) out[size_t{k} * uint32_t(channels_) + uint32_t(c)] = plane[k];
        }
    }
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int32_t channels_ = 0;
#endif
};

[[nodiscard]] bool usableChannels(int32_t channels) { return channels >= 1 && channels <= kMaxChannels; }

/// The whole packet groups of the stored data, cut to the stated frames where there are such.
int64_t packetGroups(const SoundFormat& f, uint32_t packetBytes) {
    const int64_t held = f.iSize > 0 ? int64_t{f.iSize} / (int64_t{packetBytes} * f.iNumChannels) : 0;
    return f.iNumFrames > 0 && f.iNumFrames < held ? f.iNumFrames : held;
}

/// The stored record of accepted data: the frames are its packet groups, the data their bytes.
template <const Variant& V>
ZelResult storedView(SoundFormat& f) {
    if (!usableChannels(f.iNumChannels)) return kResultFormatNotSupported;
    // A size below 0 is no data window at all, which the decoder refuses when it begins.
    if (f.iSize < 0) return kResultOk;
    const int64_t groups = packetGroups(f, V.packetBytes);
    const int64_t groupBytes = int64_t{V.packetBytes} * f.iNumChannels;
    f.iSize = f.iPlaybackEnd = int32_t(groups * groupBytes);
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(groups);
    f.iBytesPerFrame = int32_t(groupBytes);
    f.iBytesPerSample = int32_t(V.packetBytes);
    f.iByteRate = int32_t(int64_t{f.iFrameRate} * groupBytes / kPacketSamples);
    return kResultOk;
}

/// Packets as 16-bit samples, 6 frames a packet group; the loop, in frames, stays as it is.
template <const Variant& V>
ZelResult decodedView(SoundFormat& f) {
    if (!usableChannels(f.iNumChannels) || f.iSize < 0) return kResultFormatNotSupported;
    const int64_t frames = packetGroups(f, V.packetBytes) * kPacketSamples;
    const int64_t frameBytes = 2 * int64_t{f.iNumChannels};
    const int64_t size = frames * frameBytes;
    const int64_t loopStart = int64_t{f.iLoopStartFrame} * frameBytes;
    const int64_t loopEnd = int64_t{f.iLoopEndFrame} * frameBytes;
    const int64_t byteRate = int64_t{f.iFrameRate} * frameBytes;
    if (!fitsInt32(size) || !fitsInt32(loopStart) || !fitsInt32(loopEnd) || !fitsInt32(byteRate))
        return kResultFormatNotSupported;
    ima::setBlockFigures(f, int32_t(size), int32_t(frames), int32_t(loopStart), int32_t(loopEnd));
    f.iByteRate = int32_t(byteRate);
    f.iCompressionType = kNullId;
    f.iBitsPerSample = 16;
    f.iBytesPerSample = 2;
    f.iBytesPerFrame = int32_t(frameBytes);
    return kResultOk;
}

[[nodiscard]] bool servedSampleType(const ZelId& sampleType) {
    return sampleType == kClsAiff || sampleType == kClsSndAgent;
}

template <const ZelId& Cls>
class Registration final : public ZelObject<Registration<Cls>, IZelRegister> {
public:
    // The entry alone marks the class: it serves two file types, which GetFileFormatInfo names.
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        if (!registry) return kResultInvalidArgument;
        IZelDictionary* entry = nullptr;  // borrowed
        return registry->GetEntryDictionary(registration, &Cls, &kIidSoundDecompress, &entry);
    }
};

template <const Variant& V>
class CompressionInfo final : public ZelObject<CompressionInfo<V>, IZelCompressionInfo> {
public:
    // Nothing here encodes MACE.
    ZelResult ZEL_CALL GetCompressedFormat(IZelDictionary*) override { return kResultNotImplemented; }

    ZelResult ZEL_CALL GetDecompressedFormat(IZelDictionary* formatDict) override {
        return rewriteFormat(this->callback(), formatDict, decodedView<V>);
    }

    /// The same type and name in AIFF-C and 'snd ' files, copied as strncpy does.
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId* sampleType, uint32_t nameCapacity, char* nameOut,
                                         int32_t* idOut) override {
        if (!sampleType) return kResultInvalidArgument;
        if (!servedSampleType(*sampleType)) return kResultFormatNotSupported;
        if (nameOut && nameCapacity > 0) std::strncpy(nameOut, V.name, nameCapacity);
        if (idOut) *idOut = V.code;
        return kResultOk;
    }
};

/// The decoder: as many whole packet groups at a time as the buffers hold.
template <const Variant& V>
class Decoder final : public BufferedDecoder<Decoder<V>, kGroupsPerCall * 2 * kMaxChannels, 16384> {
    using Base = BufferedDecoder<Decoder<V>, kGroupsPerCall * 2 * kMaxChannels, 16384>;

public:
    // Data of a channel layout the packets do not have is refused here already, so that an
    // import fails when the file is parsed; without the library the data is not supported, and
    // the search goes on.
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        if (!formatDict) return kResultInvalidArgument;
        if (ZelResult r = acceptCodecKey(formatDict, servedSampleType, V.code); r != kResultOk) return r;
        int32_t channels = 0;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (!usableChannels(channels)) return kResultBadSoundFile;
        if (MaceState probe; !probe.open(V, channels)) return kResultFormatNotSupported;
        return rewriteFormat(this->callback(), formatDict, storedView<V>);
    }

private:
    friend Base;

    ZelResult setUp(IZelDictionary* inputDict, IZelDictionary* outputDict, uint32_t& budget) {
        int32_t size = 0, channels = 0;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (size < 0 || !usableChannels(channels)) return kResultBadSoundFile;
        if (!state_.open(V, channels)) return kResultFormatNotSupported;
        channels_ = uint32_t(channels);
        groupBytes_ = V.packetBytes * channels_;
        budget = uint32_t(size) / groupBytes_ * groupBytes_;
        return kResultOk;
    }

    ZelResult decode(IZelStream* input) {
        for (;;) {
            const uint32_t groupSamples = kPacketSamples * channels_;
            if (ZelResult r = this->makeRoom(groupSamples); r != kResultOk) return Base::settle(r);
            if (ZelResult r = this->need(input, groupBytes_); r != kResultOk) return Base::settle(r);
            uint32_t groups = this->available() / groupBytes_;
            if (groups > kGroupsPerCall) groups = kGroupsPerCall;
            if (groups > this->outputRoom() / groupSamples) groups = this->outputRoom() / groupSamples;
            const uint32_t bytes = groups * groupBytes_;
            // The library reads past the packets: they are copied where zeros follow them.
            std::memcpy(padded_, this->consume(bytes), bytes);
            std::memset(padded_ + bytes, 0, kInputPadding);
            if (!state_.decode(padded_, bytes, groups * kPacketSamples, this->outputEnd())) return kResultBadSoundFile;
            this->commit(groups * groupSamples);
        }
    }

    MaceState state_;
    uint32_t channels_ = 1;
    uint32_t groupBytes_ = 2;
    uint8_t padded_[kGroupsPerCall * 2 * kMaxChannels + kInputPadding] = {};
};

template <const ZelId& Cls, const Variant& V>
struct Interfaces {
    static ZelResult createRegister(void* i, void** o) { return Registration<Cls>::create(i, o); }
    static ZelResult createInfo(void* i, void** o) { return CompressionInfo<V>::create(i, o); }
    static ZelResult createDecoder(void* i, void** o) { return Decoder<V>::create(i, o); }
    static constexpr InterfaceEntry kList[] = {
        {&kIidRegister, createRegister},
        {&kIidCompressionInfo, createInfo},
        {&kIidSoundDecompress, createDecoder},
    };
};

}  // namespace

constexpr ClassEntry kMace3DecoderClass = plainClass(kClsMace3, Interfaces<kClsMace3, kMace3>::kList);
constexpr ClassEntry kMace6DecoderClass = plainClass(kClsMace6, Interfaces<kClsMace6, kMace6>::kList);

}  // namespace zel::pack
