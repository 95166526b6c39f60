#include "tools/zelsound/rate_stage.h"
#include "tools/zelsound/wide.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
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
    // Rounded to the nearest frame in integers, as the frames of the sound itself are, so that
    // every build puts the loop and the playback points on the same frames.
    auto frames = [&](int32_t v) {
        const int64_t moved =
            v < 0 ? -rescaledFrames(-int64_t{v}, in.iFrameRate, rate) : rescaledFrames(v, in.iFrameRate, rate);
        return static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
    };
    const int32_t frame = in.iBytesPerFrame;
    auto bytes = [&](int32_t v) {
        if (frame <= 0) return frames(v);
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{frames(v / frame)} * frame, INT32_MIN, INT32_MAX));
    };
    out.iSize = bytes(in.iSize);
    out.iPlaybackStart = bytes(in.iPlaybackStart);
    out.iPlaybackStartFrame = frames(in.iPlaybackStartFrame);
    out.iLoopStart = bytes(in.iLoopStart);
    out.iLoopStartFrame = frames(in.iLoopStartFrame);
    out.iLoopEnd = bytes(in.iLoopEnd);
    out.iLoopEndFrame = frames(in.iLoopEndFrame);
    out.iPlaybackEnd = bytes(in.iPlaybackEnd);
    out.iPlaybackEndFrame = frames(in.iPlaybackEndFrame);
    out.iNumFrames = frames(in.iNumFrames);
    out.iByteRate = frames(in.iByteRate);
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

/// The hq resampler: libsoxr's "very high quality" recipe over doubles, which hold every sample
/// size exactly, in a plane per channel (the wide path lays them out so as it converts, where the
/// library would copy interleaved frames apart and back once more).
class SoxrStage final : public RateStage {
public:
    SoxrStage(soxr_t resampler, size_t channels) : resampler_(resampler), channels_(channels) {}
    SoxrStage(const SoxrStage&) = delete;
    SoxrStage& operator=(const SoxrStage&) = delete;
    ~SoxrStage() override { soxr()->destroy(resampler_); }
    bool process(const double* in, size_t frames, size_t inPlane, size_t& used, double* out, size_t room,
                 size_t outPlane, size_t& made) override {
        used = made = 0;
        std::array<const double*, kHqMostChannels> ins{};
        std::array<double*, kHqMostChannels> outs{};
        for (size_t c = 0; c < channels_; ++c) {
            ins[c] = in ? in + c * inPlane : nullptr;
            outs[c] = out + c * outPlane;
        }
        return soxr()->process(resampler_, in ? ins.data() : nullptr, frames, in ? &used : nullptr, outs.data(), room,
                               &made) == nullptr;
    }
    [[nodiscard]] bool planar() const override { return true; }

private:
    soxr_t resampler_;
    size_t channels_;
};

}  // namespace

bool hqResamplerAvailable() { return soxr() != nullptr; }

namespace {

std::unique_ptr<RateStage> makeSoxrStage(int32_t from, int32_t to, int channels, std::string& error) {
    const Soxr* lib = soxr();
    if (!lib) {
        error = kNoHqResampler;
        return nullptr;
    }
    const soxr_io_spec_t io = lib->ioSpec(SOXR_FLOAT64_S, SOXR_FLOAT64_S);
    const soxr_quality_spec_t quality = lib->qualitySpec(SOXR_VHQ, 0);
    soxr_error_t e = nullptr;
    soxr_t resampler = lib->create(from, to, static_cast<unsigned>(channels), &e, &io, &quality, nullptr);
    if (!resampler || e) {
        if (resampler) lib->destroy(resampler);
        error = std::string("the resampler cannot be made: ") + (e ? e : "no reason given");
        return nullptr;
    }
    return std::make_unique<SoxrStage>(resampler, static_cast<size_t>(channels));
}

}  // namespace

#else

bool hqResamplerAvailable() { return false; }

namespace {

std::unique_ptr<RateStage> makeSoxrStage(int32_t, int32_t, int, std::string& error) {
    error = kNoHqResampler;
    return nullptr;
}

}  // namespace

#endif

uint64_t hqStateBytes(int32_t from, int32_t to, int channels) {
    if (from <= 0 || to <= 0 || channels <= 0) return 0;
    // Measured: about half a megabyte a channel, and upward some 125 bytes a channel for each
    // step of the ratio, which sizes the filter's phases (64 channels from 1 Hz to 16 kHz take
    // 169 MB); the figures here are rounded up.
    const auto up = static_cast<uint64_t>((int64_t{to} + from - 1) / from);
    return static_cast<uint64_t>(channels) * ((uint64_t{512} << 10) + 160 * up);
}

std::string hqRefusal(int32_t from, int32_t to, int channels) {
    const std::string change = std::to_string(from) + " Hz to " + std::to_string(to) + " Hz";
    if (channels < 1 || channels > kHqMostChannels)
        // The planes of a call are listed on the stack, kHqMostChannels at most.
        return "hq resampling takes at most " + std::to_string(kHqMostChannels) + " channels; this sound has " +
               std::to_string(channels) + " (--channels 1 or 2 mixes them down, or --resample linear)";
    if (from <= 0 || to <= 0) return {};
    const int64_t larger = std::max(from, to);
    const int64_t smaller = std::min(from, to);
    if (larger >= smaller * kHqMostRatio)
        return "hq resampling changes a rate by a factor below " + std::to_string(kHqMostRatio) + ", which " + change +
               " is not (the resampler would never finish): use --resample linear, or convert to an "
               "intermediate rate first";
    if (const uint64_t bytes = hqStateBytes(from, to, channels); bytes > kHqBudgetBytes)
        return "hq resampling of " + std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " from " +
               change + " would take about " + std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB, past the " +
               std::to_string(kHqBudgetBytes >> 20) +
               " MB it may (its state grows with the channels and the ratio): use --resample linear, fewer "
               "channels (--channels 1 or 2), or convert to an intermediate rate first";
    return {};
}

std::unique_ptr<RateStage> makeHqStage(int32_t from, int32_t to, int channels, std::string& error) {
    if (std::string refusal = hqRefusal(from, to, channels); !refusal.empty()) {
        error = std::move(refusal);
        return nullptr;
    }
    return makeSoxrStage(from, to, channels, error);
}

}  // namespace zelsound
