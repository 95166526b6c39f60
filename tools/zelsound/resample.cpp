#include "tools/zelsound/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/names.h"

#if defined(ZEL_HAVE_SOXR)
#include <dlfcn.h>
#include <soxr.h>
#endif

namespace zelsound {

namespace {
/// What `--resample hq` says where there is no resampler: not built in, or its library missing.
constexpr const char* kNoHqResampler =
    "this build of zelsound has no hq resampler (it is built without libsoxr); --resample linear converts";
}  // namespace

SoundFormat rescaledFormat(const SoundFormat& format, int32_t rate) {
    const SoundFormat& in = format;
    SoundFormat out = in;
    if (in.iFrameRate <= 0 || rate <= 0 || rate == in.iFrameRate) return out;
    const double q = static_cast<double>(rate) / in.iFrameRate;
    const int32_t mask = in.iBytesPerFrame > 0 ? ~(in.iBytesPerFrame - 1) : ~0;
    // Truncated toward zero as the module's resampled streams do it, so both modes agree on
    // where the loop and the playback points land.
    auto scale = [q](int32_t v) {
        const double moved = std::trunc(static_cast<double>(v) * q);
        return static_cast<int32_t>(std::clamp(moved, -2147483648.0, 2147483647.0));
    };
    out.iSize = scale(in.iSize) & mask;
    out.iPlaybackStart = scale(in.iPlaybackStart) & mask;
    out.iPlaybackStartFrame = scale(in.iPlaybackStartFrame);
    out.iLoopStart = scale(in.iLoopStart) & mask;
    out.iLoopStartFrame = scale(in.iLoopStartFrame);
    out.iLoopEnd = scale(in.iLoopEnd) & mask;
    out.iLoopEndFrame = scale(in.iLoopEndFrame);
    out.iPlaybackEnd = scale(in.iPlaybackEnd) & mask;
    out.iPlaybackEndFrame = scale(in.iPlaybackEndFrame);
    out.iNumFrames = scale(in.iNumFrames);
    out.iByteRate = scale(in.iByteRate);
    out.iFrameRate = rate;
    return out;
}

#if defined(ZEL_HAVE_SOXR)

namespace {

/// The resampler library, loaded the first time hq is asked for: most conversions never need
/// it, and linked it would be mapped, relocated and partly paged in by every run of the tool.
struct Soxr {
    decltype(&soxr_create) create = nullptr;
    decltype(&soxr_process) process = nullptr;
    decltype(&soxr_delete) destroy = nullptr;
    decltype(&soxr_io_spec) ioSpec = nullptr;
    decltype(&soxr_quality_spec) qualitySpec = nullptr;
};

/// The library's functions, or null when it or one of them is missing. Loaded once and kept.
const Soxr* soxr() {
    static const Soxr* const loaded = []() -> const Soxr* {
        void* handle = dlopen(ZEL_SOXR_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        static Soxr s;
        // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)
        s.create = reinterpret_cast<decltype(&soxr_create)>(dlsym(handle, "soxr_create"));
        s.process = reinterpret_cast<decltype(&soxr_process)>(dlsym(handle, "soxr_process"));
        s.destroy = reinterpret_cast<decltype(&soxr_delete)>(dlsym(handle, "soxr_delete"));
        s.ioSpec = reinterpret_cast<decltype(&soxr_io_spec)>(dlsym(handle, "soxr_io_spec"));
        s.qualitySpec = reinterpret_cast<decltype(&soxr_quality_spec)>(dlsym(handle, "soxr_quality_spec"));
        // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
        if (!s.create || !s.process || !s.destroy || !s.ioSpec || !s.qualitySpec) return nullptr;
        return &s;
    }();
    return loaded;
}

/// Frames read from the source at a time.
constexpr size_t kChunkFrames = 8192;
/// Reads in a row that deliver nothing after which the source is taken to have ended.
constexpr int kMostStalls = 16;
/// Bytes of output kept behind the read position, so that a read ahead and the read that
/// follows it, or a short step back, find their bytes again.
constexpr size_t kKeptBytes = size_t{256} << 10;

/// The sound at another rate, made as it is read. Reads go forward (the writers copy the data
/// once, from the start); a read before the bytes kept fails with kResultIoError.
class HqStream final : public zelhost::StreamBase {
public:
    HqStream(zelhost::LiveCounts& counts, IZelStream* source, const SoundFormat& in, const SoundFormat& out,
             soxr_t resampler)
        : StreamBase(counts, nullptr),
          source_(ZelRef<IZelStream>::retain(source)),
          resampler_(resampler),
          channels_(static_cast<size_t>(in.iNumChannels)),
          sampleBytes_(static_cast<size_t>(in.iBitsPerSample / 8)),
          sourceLeft_(in.iSize > 0 ? static_cast<uint64_t>(in.iSize) : 0),
          total_(out.iSize > 0 ? static_cast<uint64_t>(out.iSize) : 0) {}

private:
    ~HqStream() override { soxr()->destroy(resampler_); }

    ZelResult doOpen(int32_t mode) override { return mode == zelhost::kModeRead ? kResultOk : kResultInvalidArgument; }
    ZelResult doClose() override { return kResultOk; }
    ZelResult doWrite(uint32_t, const void*, uint32_t) override { return kResultInvalidArgument; }
    ZelResult doEnd(uint32_t& end) override {
        end = static_cast<uint32_t>(total_);
        return kResultOk;
    }

    ZelResult doRead(uint32_t position, void* buffer, uint32_t count, uint32_t& got) override {
        got = 0;
        if (position >= total_) return kResultOk;
        if (position < kept_) return kResultIoError;
        const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(position) + count, total_);
        while (produced_ < end) {
            if (ZelResult r = produce(); r < 0) return r;
        }
        // Bytes well behind the read position are let go, so memory stays bounded.
        if (position - kept_ > 2 * kKeptBytes) {
            const size_t drop = static_cast<size_t>(position - kept_) - kKeptBytes;
            window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
            kept_ += drop;
        }
        got = static_cast<uint32_t>(end - position);
        std::memcpy(buffer, window_.data() + (position - kept_), got);
        return kResultOk;
    }

    /// Adds at least one byte to the window: resampled samples while the source lasts, the
    /// resampler's tail after it, and silence should both together come out short.
    ZelResult produce() {
        const size_t frameBytes = channels_ * sampleBytes_;
        const uint64_t before = produced_;
        if (sourceLeft_ > 0) {
            // A read may end inside a frame (a pull stream returns what it has); the part frame
            // waits at the front of raw_ for the rest of it.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(sourceLeft_, kChunkFrames * frameBytes));
            raw_.resize(pending_ + want);
            uint32_t read = 0;
            ZelResult r = source_->Read(raw_.data() + pending_, static_cast<uint32_t>(want), &read);
            if (r < 0 && r != kResultEndOfStream) return r;
            // A source that ends early ends the input here; the rest is the resampler's tail.
            // One that delivers nothing for a while without saying it has ended is taken to have.
            stalls_ = read == 0 ? stalls_ + 1 : 0;
            sourceLeft_ = r == kResultEndOfStream || stalls_ >= kMostStalls ? 0 : sourceLeft_ - read;
            const size_t bytes = pending_ + read;
            const size_t frames = bytes / frameBytes;
            input_.resize(frames * channels_);
            for (size_t i = 0; i < input_.size(); ++i) input_[i] = sampleAt(raw_.data() + i * sampleBytes_);
            pending_ = bytes - frames * frameBytes;
            std::memmove(raw_.data(), raw_.data() + frames * frameBytes, pending_);
            size_t done = 0;
            while (done < frames) {
                size_t used = 0;
                const uint64_t mark = produced_;
                if (ZelResult e = run(input_.data() + done * channels_, frames - done, &used); e < 0) return e;
                // The resampler takes input or gives output on every call; should it do neither,
                // it would never finish.
                if (used == 0 && produced_ == mark) return kResultIoError;
                done += used;
            }
        } else if (!flushed_) {
            // The input is over: what the resampler still holds comes out now.
            size_t out = 0;
            do {
                const uint64_t mark = produced_;
                if (ZelResult e = run(nullptr, 0, nullptr); e < 0) return e;
                out = static_cast<size_t>(produced_ - mark);
            } while (out > 0 && produced_ < total_);
            flushed_ = true;
        }
        if (produced_ == before && sourceLeft_ == 0 && flushed_) {
            // The record says how long the sound is; a resampler that gives fewer frames is
            // made up with silence, as the writers pad a short source.
            const size_t pad = static_cast<size_t>(total_ - produced_);
            window_.insert(window_.end(), pad, sampleBytes_ == 1 ? uint8_t{128} : uint8_t{0});
            produced_ = total_;
        }
        return kResultOk;
    }

    /// One call of the resampler; its output is appended to the window, cut at the record's
    /// length.
    ZelResult run(const double* in, size_t frames, size_t* used) {
        output_.resize(kChunkFrames * channels_);
        size_t outFrames = 0;
        soxr_error_t e = soxr()->process(resampler_, in, frames, used, output_.data(), kChunkFrames, &outFrames);
        if (e) return kResultIoError;
        const size_t room = static_cast<size_t>((total_ - produced_) / sampleBytes_);
        const size_t samples = std::min(outFrames * channels_, room);
        for (size_t i = 0; i < samples; ++i) putSample(output_[i]);
        produced_ += samples * sampleBytes_;
        // Input taken but no room left for output: the rest of the input is not needed.
        if (used && samples < outFrames * channels_) *used = frames;
        return kResultOk;
    }

    /// One sample in -1..1.
    double sampleAt(const uint8_t* p) const {
        if (sampleBytes_ == 1) return (static_cast<double>(p[0]) - 128.0) / 128.0;
        uint32_t u = 0;
        for (size_t k = 0; k < sampleBytes_; ++k) u |= static_cast<uint32_t>(p[k]) << (8 * k);
        // The analyzer takes the bytes the source's Read wrote for garbage; raw_ is zeroed when
        // it is sized, and only bytes the source delivered are read here.
        u <<= 8 * (4 - sampleBytes_);  // NOLINT(clang-analyzer-core.uninitialized.Assign)
        return static_cast<double>(static_cast<int32_t>(u)) / 2147483648.0;
    }
    /// One sample rounded to the nearest step of its size and clipped, appended to the window.
    void putSample(double value) {
        const double full = std::ldexp(1.0, static_cast<int>(8 * sampleBytes_ - 1));
        const double v = std::clamp(std::nearbyint(value * full), -full, full - 1);
        if (sampleBytes_ == 1) {
            window_.push_back(static_cast<uint8_t>(v + 128.0));
            return;
        }
        const auto u = static_cast<uint32_t>(static_cast<int32_t>(v));
        for (size_t k = 0; k < sampleBytes_; ++k) window_.push_back(static_cast<uint8_t>(u >> (8 * k)));
    }

    ZelRef<IZelStream> source_;
    soxr_t resampler_;
    size_t channels_;
    size_t sampleBytes_;  ///< 1: unsigned; 2 to 4: signed, little-endian, as the host has them
    uint64_t sourceLeft_;
    uint64_t total_;
    uint64_t produced_ = 0;  ///< bytes made so far
    uint64_t kept_ = 0;      ///< the position of window_'s first byte
    bool flushed_ = false;
    size_t pending_ = 0;  ///< bytes of a part frame at the front of raw_
    int stalls_ = 0;      ///< reads in a row that delivered nothing
    std::vector<uint8_t> window_;
    std::vector<uint8_t> raw_;
    std::vector<double> input_;
    std::vector<double> output_;
};

}  // namespace

bool hqResamplerAvailable() { return soxr() != nullptr; }

bool resampleHq(zelhost::Host& host, SoundFormat& format, ZelRef<IZelStream>& stream, int32_t rate,
                std::string& error) {
    const Soxr* lib = soxr();
    if (!lib) {
        error = kNoHqResampler;
        return false;
    }
    const int bits = format.iBitsPerSample;
    if (!zelIsNull(format.iCompressionType) || bits % 8 != 0 || bits < 8 || bits > 32 || format.iNumChannels < 1 ||
        format.iBytesPerFrame != format.iNumChannels * bits / 8) {
        error = "hq resampling takes linear samples of 8, 16, 24 or 32 bits; this sound has " + std::to_string(bits) +
                "-bit samples in frames of " + std::to_string(format.iBytesPerFrame) + " bytes";
        return false;
    }
    if (format.iFrameRate <= 0) {
        error = "the sound has no frame rate to convert from";
        return false;
    }
    // The "very high quality" recipe; samples travel as doubles, which hold every sample size
    // exactly, and are rounded once, on the way out.
    const soxr_io_spec_t io = lib->ioSpec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = lib->qualitySpec(SOXR_VHQ, 0);
    soxr_error_t e = nullptr;
    soxr_t resampler =
        lib->create(format.iFrameRate, rate, static_cast<unsigned>(format.iNumChannels), &e, &io, &quality, nullptr);
    if (!resampler || e) {
        if (resampler) lib->destroy(resampler);
        error = std::string("the resampler cannot be made: ") + (e ? e : "no reason given");
        return false;
    }
    const SoundFormat out = rescaledFormat(format, rate);
    auto hq = zelhost::makeHostObject<HqStream>(host.counts(), stream.get(), format, out, resampler);
    if (hq->Open(zelhost::kModeRead, 0) < 0) {
        error = "the resampled stream cannot be opened";
        return false;
    }
    stream = ZelRef<IZelStream>::adopt(hq.detach());
    format = out;
    return true;
}

#else

bool hqResamplerAvailable() { return false; }

bool resampleHq(zelhost::Host&, SoundFormat&, ZelRef<IZelStream>&, int32_t, std::string& error) {
    error = kNoHqResampler;
    return false;
}

#endif

bool resampleForExport(zelhost::Host& host, zelhost::ImportedSound& sound, int32_t rate, const ZelId& target,
                       bool keepCompression, zelhost::Dictionary& options, std::string& error) {
    if (!hqResamplerAvailable()) return resampleHq(host, sound.format, sound.stream, rate, error);
    if (!zelIsNull(sound.format.iCompressionType)) {
        if (keepCompression && sound.format.SampleType == target)
            (void)options.putId("PrefCompressor", sound.format.iCompressionType);
        ZelRef<IZelSoundServices> services;
        SoundFormat decoded{};
        ZelRef<IZelStream> stream;
        ZelResult r = host.create(zel::kClsSoundServices, zel::kIidSoundServices, services);
        if (r >= 0)
            r = services->OpenDecodedStream(&sound.format.iCompressionType, &sound.format, sound.stream.get(), 0,
                                            &decoded, stream.put());
        if (r >= 0) r = stream->Open(zelhost::kModeRead, 0);
        if (r < 0) {
            error = "cannot decode the sound for resampling: " + zelhost::resultText(r);
            return false;
        }
        decoded.iCompressionType = kNullId;
        sound.format = decoded;
        sound.stream = std::move(stream);
    }
    return resampleHq(host, sound.format, sound.stream, rate, error);
}

}  // namespace zelsound
