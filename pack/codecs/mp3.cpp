// The pack's `mp3` class: MPEG Layer 3 in WAVE files (format tag 85), decoded through
// libmpg123, which is loaded the first time such data is met (see loaded_library.h). There is
// no encoder.
//
// The data is a stream of MPEG frames; the WAVE header's block alignment and extension say
// nothing a decoder needs. The decoder gives 16-bit samples of the record's channels and rate
// (the library mixes or resamples a stream that differs from its header). Every sample the
// frames hold is delivered, the encoder's delay at the start included, as the peers decode such
// files: a WAVE file carries no count of the delay a decoder could trust. The frames are the
// "fact" count, which writers give as the samples they encoded with the delay; the padding of
// the last frame past it is left out.
#include <cstdint>
#include <cstring>

#include "codecs/compressors.h"
#include "codecs/loaded_library.h"
#include "zel/pack_ids.h"
#include "zelcore/buffered_decoder.h"
#include "zelcore/format_views.h"
#include "zelcore/ima_formats.h"

#if defined(ZEL_HAVE_LIBMPG123)
#include <mpg123.h>
#endif

namespace zel::pack {
namespace {

constexpr int32_t kMp3Tag = 85;
constexpr char kMp3Name[] = "MPEG Layer 3";
/// The most samples one frame of one channel holds.
constexpr int64_t kMostFrameSamples = 1152;

#if defined(ZEL_HAVE_LIBMPG123)
struct Mpg123Library {
    decltype(&mpg123_init) init = nullptr;
    decltype(&mpg123_new) create = nullptr;
    decltype(&mpg123_delete) destroy = nullptr;
    decltype(&mpg123_param) param = nullptr;
    decltype(&mpg123_format_none) formatNone = nullptr;
    decltype(&mpg123_format) format = nullptr;
    decltype(&mpg123_open_feed) openFeed = nullptr;
    decltype(&mpg123_decode) decode = nullptr;
};

/// The library's functions, or null when it or one of them is missing. Loaded once and kept.
const Mpg123Library* mpg123Library() {
    static const Mpg123Library* const loaded = []() -> const Mpg123Library* {
        void* handle = openLibrary(ZEL_MPG123_SONAME);
        if (!handle) return nullptr;
        static Mpg123Library m;
        // Releases before the large-file names call the parameter function without a suffix.
        const bool param = bind(handle, "mpg123_param2", m.param) || bind(handle, "mpg123_param", m.param);
        const bool all = param && bind(handle, "mpg123_init", m.init) && bind(handle, "mpg123_new", m.create) &&
                         bind(handle, "mpg123_delete", m.destroy) && bind(handle, "mpg123_format_none", m.formatNone) &&
                         bind(handle, "mpg123_format", m.format) && bind(handle, "mpg123_open_feed", m.openFeed) &&
                         bind(handle, "mpg123_decode", m.decode);
        if (!all || m.init() != MPG123_OK) return nullptr;
        return &m;
    }();
    return loaded;
}
#endif

/// What one step of the library gave.
enum class Step : uint8_t { Output, Again, NeedMore, Done, Failed };

/// One decoder of the library, fed with the data and giving 16-bit samples; nothing where the
/// library is absent.
class Mp3Stream {
public:
    Mp3Stream() = default;
    Mp3Stream(const Mp3Stream&) = delete;
    Mp3Stream& operator=(const Mp3Stream&) = delete;
    ~Mp3Stream() { close(); }

    /// A fresh decoder giving `channels` channels at `rate`; false when the library is not
    /// there or takes neither.
    bool open(int32_t rate, int32_t channels) {
        close();
#if defined(ZEL_HAVE_LIBMPG123)
        const Mpg123Library* lib = mpg123Library();
        if (!lib) return false;
        handle_ = lib->create(nullptr, nullptr);
        if (!handle_) return false;
        // Quiet, and every frame decoded: gapless trimming would cut the delay and padding only
        // where an info frame says so, which the peers do not do in WAVE files.
        const bool ready = lib->param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
                           lib->param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK &&
                           lib->formatNone(handle_) == MPG123_OK &&
                           lib->format(handle_, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                                       MPG123_ENC_SIGNED_16) == MPG123_OK &&
                           lib->openFeed(handle_) == MPG123_OK;
        if (!ready) close();
        return ready;
#else
        (void)rate;
        (void)channels;
        return false;
#endif
    }

    void close() {
#if defined(ZEL_HAVE_LIBMPG123)
        if (handle_) mpg123Library()->destroy(handle_);
        handle_ = nullptr;
#endif
    }

    /// Feeds `bytes` of the data (none: decodes what was fed) and decodes into `out`, which
    /// holds `room` bytes; `made` is what was written there.
    Step step(const uint8_t* data, uint32_t bytes, uint8_t* out, uint32_t room, uint32_t& made) {
        made = 0;
#if defined(ZEL_HAVE_LIBMPG123)
        size_t done = 0;
        const int r = mpg123Library()->decode(handle_, data, bytes, out, room, &done);
        made = done < room ? uint32_t(done) : room;
        if (made > 0) return Step::Output;
        // The stream's format, once known, is followed by its samples without more data.
        if (r == MPG123_NEW_FORMAT) return Step::Again;
        if (r == MPG123_OK || r == MPG123_NEED_MORE) return Step::NeedMore;
        if (r == MPG123_DONE) return Step::Done;
        return Step::Failed;
#else
        (void)data;
        (void)bytes;
        (void)out;
        (void)room;
        return Step::Failed;
#endif
    }

private:
#if defined(ZEL_HAVE_LIBMPG123)
    mpg123_handle* handle_ = nullptr;
#endif
};

[[nodiscard]] bool mp3Channels(int32_t channels) { return channels == 1 || channels == 2; }

class mp3_IZelRegister final : public ZelObject<mp3_IZelRegister, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        if (!registry) return kResultInvalidArgument;
        IZelDictionary* entry = nullptr;  // borrowed
        if (ZelResult r = registry->GetEntryDictionary(registration, &kClsMp3, &kIidSoundDecompress, &entry); r < 0)
            return r;
        if (!entry) return kResultInvalidArgument;
        if (ZelResult r = entry->Put(kZelTypeId, &kClsWave, sizeof(ZelId), "CompressorFormat"); r < 0) return r;
        if (ZelResult r = entry->Put(kZelTypeString, kMp3Name, 0, "CompressorName"); r < 0) return r;
        const int32_t id = kMp3Tag;
        return entry->Put(kZelTypeInt32, &id, 4, "CompressorID");
    }
};

/// The record's frames as 16-bit samples of its channels. The byte rate is left as it was.
ZelResult decodedView(SoundFormat& f) {
    if (!mp3Channels(f.iNumChannels) || f.iSize < 0 || f.iNumFrames < 0) return kResultFormatNotSupported;
    const int64_t frameBytes = 2 * int64_t{f.iNumChannels};
    const int64_t size = int64_t{f.iNumFrames} * frameBytes;
    const int64_t loopStart = int64_t{f.iLoopStartFrame} * frameBytes;
    const int64_t loopEnd = int64_t{f.iLoopEndFrame} * frameBytes;
    if (!fitsInt32(size) || !fitsInt32(loopStart) || !fitsInt32(loopEnd)) return kResultFormatNotSupported;
    ima::setBlockFigures(f, int32_t(size), f.iNumFrames, int32_t(loopStart), int32_t(loopEnd));
    f.iCompressionType = kNullId;
    f.iBitsPerSample = 16;
    f.iBytesPerSample = 2;
    f.iBytesPerFrame = int32_t(frameBytes);
    return kResultOk;
}

/// No encoding.
ZelResult noEncoding(SoundFormat&) { return kResultNotImplemented; }

class mp3_IZelCompressionInfo final : public FormatViews<mp3_IZelCompressionInfo, noEncoding, decodedView> {
public:
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId*, uint32_t, char*, int32_t*) override {
        return kResultNotImplemented;
    }
};

/// The stored record of accepted data: the "fact" count where the file gives one the data can
/// hold, else the frames its byte rate makes of its size (without "fact", what the reader counts
/// of data with no sample size is no count): at most a frame more than the data lasts, and at
/// most the 31 bits the record counts in.
ZelResult storedView(SoundFormat& f) {
    const int64_t lasting =
        f.iByteRate > 0 && f.iSize > 0 && f.iFrameRate > 0 ? int64_t{f.iSize} * f.iFrameRate / f.iByteRate : 0;
    const int64_t most = lasting + kMostFrameSamples;
    const int64_t frames = f.iNumFrames > 0 && f.iNumFrames <= most ? f.iNumFrames : lasting;
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(frames < INT32_MAX ? frames : INT32_MAX);
    return kResultOk;
}

/// The decoder: the data fed to the library as it is read, the samples it gives written out.
class mp3_IZelSoundDecompress final : public BufferedDecoder<mp3_IZelSoundDecompress, 16384, 8192> {
public:
    // Data of no channel layout it has is refused here already; without the library the data is
    // not supported, and the search goes on.
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        if (!formatDict) return kResultInvalidArgument;
        if (ZelResult r = acceptCodecKey(formatDict, isWave, kMp3Tag); r != kResultOk) return r;
        int32_t channels = 0, rate = 0;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &rate, 4, "SoundFormat_iFrameRate"); r < 0) return r;
        if (!mp3Channels(channels)) return kResultBadSoundFile;
        if (Mp3Stream probe; !probe.open(rate, channels)) return kResultFormatNotSupported;
        return rewriteFormat(this->callback(), formatDict, storedView);
    }

private:
    friend BufferedDecoder;

    static bool isWave(const ZelId& sampleType) { return sampleType == kClsWave; }

    ZelResult setUp(IZelDictionary* inputDict, IZelDictionary* outputDict, uint32_t& budget) {
        int32_t size = 0, channels = 0, rate = 0, frames = 0;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &frames, 4, "SoundFormat_iNumFrames"); r < 0) return r;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &rate, 4, "SoundFormat_iFrameRate"); r < 0) return r;
        if (size < 0 || frames < 0 || !mp3Channels(channels)) return kResultBadSoundFile;
        if (!stream_.open(rate, channels)) return kResultFormatNotSupported;
        budget = uint32_t(size);
        frameBytes_ = 2 * uint32_t(channels);
        promised_ = uint64_t(frames) * uint32_t(channels);
        delivered_ = 0;
        ended_ = false;
        formats_ = 0;
        failed_ = kResultOk;
        return kResultOk;
    }

    /// Decodes what the library holds, feeding it what the input has whenever it needs more,
    /// up to the samples the record promises. Data the library cannot decode fails the read.
    ZelResult decode(IZelStream* input) {
        const ZelResult r = decodeFrames(input);
        // A failure stays: the samples after it would not be the sound's.
        if (r < 0 && r != kResultEndOfStream) failed_ = r;
        return r;
    }

    ZelResult decodeFrames(IZelStream* input) {
        for (;;) {
            if (failed_ < 0) return failed_;
            if (delivered_ >= promised_) return kResultEndOfStream;
            if (ZelResult r = makeRoom(kOutputBytes / 4); r != kResultOk) return settle(r);
            if (ended_) {
                deliverSilence();
                continue;
            }
            const uint32_t room = outputRoom() * 2 / frameBytes_ * frameBytes_;
            uint32_t made = 0;
            const Step s = stream_.step(nullptr, 0, outputBytesEnd(), room, made);
            deliver(made / 2);
            if (s == Step::Output || (s == Step::Again && ++formats_ < kMostFormats)) continue;
            if (s == Step::Failed) return kResultBadSoundFile;
            const ZelResult r = s == Step::Done ? kResultEndOfStream : need(input, 1);
            if (r == kResultEndOfStream) {
                if (ZelResult e = end(); e < 0) return e;
                continue;
            }
            if (r != kResultOk) return settle(r);
            const uint32_t bytes = available();
            const uint8_t* data = consume(bytes);
            if (stream_.step(data, bytes, outputBytesEnd(), 0, made) == Step::Failed) return kResultBadSoundFile;
            formats_ = 0;
        }
    }

    /// Counts `samples` just decoded, no more than the record promises.
    void deliver(uint32_t samples) {
        const uint64_t left = promised_ - delivered_;
        const uint32_t n = samples < left ? samples : uint32_t(left);
        commit(n);
        delivered_ += n;
    }

    /// The end of the frames. A stream that ends a little short of the record's count (the
    /// data cut inside its last frame, a count from the byte rate) is completed with silence;
    /// one that gives far fewer samples is not the sound its header describes.
    ZelResult end() {
        ended_ = true;
        return promised_ - delivered_ > uint64_t{kMostShortFrames} * (frameBytes_ / 2) ? kResultBadSoundFile
                                                                                       : kResultOk;
    }

    void deliverSilence() {
        const uint64_t left = promised_ - delivered_;
        const uint32_t n = outputRoom() < left ? outputRoom() : uint32_t(left);
        std::memset(outputEnd(), 0, size_t{n} * 2);
        commit(n);
        delivered_ += n;
    }

    /// Frames a stream may fall short of the record's count by: two frames' samples.
    static constexpr uint32_t kMostShortFrames = 2 * kMostFrameSamples;

    /// Format announcements in a row without data between them that are taken as such; past
    /// them the library is fed, so that no stream keeps the decoder turning without reading.
    static constexpr uint32_t kMostFormats = 4;

    Mp3Stream stream_;
    uint64_t promised_ = 0;   // samples the record's frames hold
    uint64_t delivered_ = 0;  // samples decoded or completed so far
    uint32_t formats_ = 0;
    ZelResult failed_ = kResultOk;  // the failure that ended decoding, which every later call gives
    bool ended_ = false;            // the frames have ended; silence completes the promise
    uint32_t frameBytes_ = 2;
};

ZelResult createRegister(void* i, void** o) { return mp3_IZelRegister::create(i, o); }
ZelResult createInfo(void* i, void** o) { return mp3_IZelCompressionInfo::create(i, o); }
ZelResult createDecoder(void* i, void** o) { return mp3_IZelSoundDecompress::create(i, o); }

constexpr InterfaceEntry kInterfaces[] = {
    {&kIidRegister, createRegister},
    {&kIidCompressionInfo, createInfo},
    {&kIidSoundDecompress, createDecoder},
};

}  // namespace

constexpr ClassEntry kMp3DecoderClass = plainClass(kClsMp3, kInterfaces);

}  // namespace zel::pack
