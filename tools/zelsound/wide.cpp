#include "tools/zelsound/wide.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/names.h"
#include "tools/zelsound/resample.h"

namespace zelsound {
namespace {

/// Samples held in one of the path's buffers at most: the frames of a chunk shrink as the
/// channels grow, so a header that declares 65535 channels costs what one of 8 does.
constexpr size_t kBudgetSamples = size_t{1} << 16;
/// Frames read from the source at a time, for sound of few channels.
constexpr size_t kChunkFrames = 8192;
/// Reads in a row that deliver nothing after which the source is taken to have ended.
constexpr int kMostStalls = 16;
/// Bytes of output kept behind the read position, so that a read ahead and the read that
/// follows it, or a short step back, find their bytes again.
constexpr size_t kKeptBytes = size_t{256} << 10;

/// −3 dB: the share of a centre or surround channel in each side of a downmix.
constexpr double kSide = 0.70710678118654752;

/// The downmix of `in` channels into `out` (1 or 2), as rows of `in` coefficients, one per output
/// channel. Channels 1 and 2 are front left and right, 3 the centre, 4 the low-frequency channel
/// (left out), 5 on alternate sides; each row is scaled so that its coefficients sum to 1 and a
/// full-scale sound stays in range. Mono from stereo is the mean; stereo from mono the copy.
/// None when the channels stay as they are: a square matrix of 65535 channels would take 34 GB.
std::vector<std::vector<double>> mixMatrix(size_t in, size_t out) {
    if (in == out) return {};
    std::vector<std::vector<double>> rows(out, std::vector<double>(in, 0.0));
    if (in == 1) {
        for (auto& row : rows) row[0] = 1.0;
        return rows;
    }
    // Stereo first, then mono as the mean of its two sides.
    std::vector<std::vector<double>> stereo(2, std::vector<double>(in, 0.0));
    stereo[0][0] = stereo[1][1] = 1.0;
    for (size_t c = 2; c < in; ++c) {
        if (c == 2) {
            stereo[0][c] = stereo[1][c] = kSide;
        } else if (c >= 4) {
            stereo[(c - 4) % 2][c] = kSide;
        }
    }
    for (auto& row : stereo) {
        double sum = 0;
        for (double k : row) sum += k;
        for (double& k : row) k /= sum;
    }
    if (out == 2) return stereo;
    for (size_t c = 0; c < in; ++c) rows[0][c] = (stereo[0][c] + stereo[1][c]) / 2;
    return rows;
}

/// No rate change: frames pass through.
class SameRate final : public RateStage {
public:
    explicit SameRate(size_t channels) : channels_(channels) {}
    bool process(const double* in, size_t frames, size_t& used, double* out, size_t room, size_t& made) override {
        used = made = 0;
        if (!in) return true;
        made = used = std::min(frames, room);
        std::memcpy(out, in, used * channels_ * sizeof(double));
        return true;
    }

private:
    size_t channels_;
};

/// Linear interpolation between the two input frames around each output frame's position (the
/// last frame held past the end). Positions are exact fractions, so nothing drifts over hours.
class LinearRate final : public RateStage {
public:
    LinearRate(uint64_t from, uint64_t to, size_t channels)
        : from_(from), to_(to), channels_(channels), prev_(channels, 0.0) {}
    bool process(const double* in, size_t frames, size_t& used, double* out, size_t room, size_t& made) override {
        used = made = 0;
        while (made < room) {
            const uint64_t scaled = next_ * from_;
            const uint64_t i = scaled / to_;
            const double frac = static_cast<double>(scaled % to_) / static_cast<double>(to_);
            const double* a = nullptr;
            const double* b = nullptr;
            if (!in) {
                // The input is over: the last frame stands for everything after it.
                a = b = prev_.data();
            } else {
                // Frame k of all the input so far is prev_ for base_ - 1, else in the block.
                auto frame = [&](uint64_t k) -> const double* {
                    if (k + 1 == base_ && seen_) return prev_.data();
                    if (k < base_) return prev_.data();  // before the start: the first frame
                    return k - base_ < frames ? in + (k - base_) * channels_ : nullptr;
                };
                a = frame(i);
                b = frame(i + 1);
                if (!a || !b) break;
            }
            double* o = out + made * channels_;
            for (size_t c = 0; c < channels_; ++c) o[c] = a[c] + frac * (b[c] - a[c]);
            ++made;
            ++next_;
        }
        if (in && made < room && frames > 0) {
            // Every frame of the block was needed or passed: the last one is kept for the next.
            std::memcpy(prev_.data(), in + (frames - 1) * channels_, channels_ * sizeof(double));
            seen_ = true;
            base_ += frames;
            used = frames;
        }
        return true;
    }

private:
    uint64_t from_;
    uint64_t to_;
    size_t channels_;
    std::vector<double> prev_;  ///< the input frame before the current block
    bool seen_ = false;
    uint64_t base_ = 0;  ///< the index of the current block's first frame
    uint64_t next_ = 0;  ///< the next output frame
};

/// A generator of TPDF dither: the sum of two uniform variables of one step each. Seeded the
/// same every time, so the same input gives the same output.
class Dither {
public:
    double next() {
        const double a = static_cast<double>(step() >> 11) * 0x1p-53;
        const double b = static_cast<double>(step() >> 11) * 0x1p-53;
        return a - b;
    }

private:
    uint64_t step() {
        // xorshift64*
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

/// The sound through the wide path, made as it is read. Reads go forward (the writers copy the
/// data once, from the start); a read before the bytes kept fails with kResultIoError.
class WideStream final : public zelhost::StreamBase {
public:
    WideStream(zelhost::LiveCounts& counts, IZelStream* source, const SoundFormat& in, const SoundFormat& out,
               std::unique_ptr<RateStage> rate, bool dither)
        : StreamBase(counts, nullptr),
          source_(ZelRef<IZelStream>::retain(source)),
          rate_(std::move(rate)),
          inChannels_(static_cast<size_t>(in.iNumChannels)),
          outChannels_(static_cast<size_t>(out.iNumChannels)),
          inBytes_(static_cast<size_t>((in.iBitsPerSample + 7) / 8)),
          outBytes_(static_cast<size_t>(out.iBitsPerSample / 8)),
          dither_(dither && out.iBitsPerSample < in.iBitsPerSample),
          matrix_(mixMatrix(inChannels_, outChannels_)),
          chunk_(std::clamp<size_t>(kBudgetSamples / std::max(inChannels_, outChannels_), 1, kChunkFrames)),
          sourceLeft_(in.iSize > 0 ? static_cast<uint64_t>(in.iSize) : 0),
          total_(out.iSize > 0 ? static_cast<uint64_t>(out.iSize) : 0) {}

private:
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
        // Made and handed over piece by piece, so that the window holds what is kept behind the
        // read position and one piece more, however much is asked for at once.
        uint64_t at = position;
        while (at < end) {
            if (produced_ <= at) {
                if (ZelResult r = produce(); r < 0) return r;
                continue;
            }
            const auto n = static_cast<size_t>(std::min(produced_, end) - at);
            std::memcpy(static_cast<uint8_t*>(buffer) + (at - position), window_.data() + (at - kept_), n);
            at += n;
            // Bytes well behind the read position are let go, so memory stays bounded.
            if (at - kept_ > 2 * kKeptBytes) {
                const size_t drop = static_cast<size_t>(at - kept_) - kKeptBytes;
                window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
                kept_ += drop;
            }
        }
        got = static_cast<uint32_t>(end - position);
        return kResultOk;
    }

    /// Adds at least one byte to the window: converted samples while the source lasts, the rate
    /// stage's tail after it, and silence should both together come out short.
    ZelResult produce() {
        const size_t frameBytes = inChannels_ * inBytes_;
        const uint64_t before = produced_;
        if (sourceLeft_ > 0) {
            // A read may end inside a frame (a pull stream returns what it has); the part frame
            // waits at the front of raw_ for the rest of it.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(sourceLeft_, chunk_ * frameBytes));
            raw_.resize(pending_ + want);
            uint32_t read = 0;
            ZelResult r = source_->Read(raw_.data() + pending_, static_cast<uint32_t>(want), &read);
            if (r < 0 && r != kResultEndOfStream) return r;
            // A source that ends early ends the input here; the rest is the rate stage's tail.
            // One that delivers nothing for a while without saying it has ended is taken to have.
            stalls_ = read == 0 ? stalls_ + 1 : 0;
            sourceLeft_ = r == kResultEndOfStream || stalls_ >= kMostStalls ? 0 : sourceLeft_ - read;
            const size_t bytes = pending_ + read;
            const size_t frames = bytes / frameBytes;
            unpackAndMix(frames);
            pending_ = bytes - frames * frameBytes;
            std::memmove(raw_.data(), raw_.data() + frames * frameBytes, pending_);
            size_t done = 0;
            while (done < frames) {
                size_t used = 0;
                const uint64_t mark = produced_;
                if (ZelResult e = run(mixed_.data() + done * outChannels_, frames - done, &used); e < 0) return e;
                // The stage takes input or gives output on every call; should it do neither, it
                // would never finish.
                if (used == 0 && produced_ == mark) return kResultIoError;
                done += used;
            }
        } else if (!flushed_) {
            // The input is over: what the rate stage still holds comes out now.
            size_t out = 0;
            do {
                const uint64_t mark = produced_;
                if (ZelResult e = run(nullptr, 0, nullptr); e < 0) return e;
                out = static_cast<size_t>(produced_ - mark);
            } while (out > 0 && produced_ < total_);
            flushed_ = true;
        }
        if (produced_ == before && sourceLeft_ == 0 && flushed_) {
            // The record says how long the sound is; a stage that gives fewer frames is made up
            // with silence, as the writers pad a short source, a piece at a time.
            const size_t pad = static_cast<size_t>(std::min<uint64_t>(total_ - produced_, kKeptBytes));
            window_.insert(window_.end(), pad, outBytes_ == 1 ? uint8_t{128} : uint8_t{0});
            produced_ += pad;
        }
        return kResultOk;
    }

    /// The first `frames` frames of raw_ as doubles in -1..1, mixed to the output's channels.
    void unpackAndMix(size_t frames) {
        const size_t samples = frames * inChannels_;
        input_.resize(samples);
        const uint8_t* p = raw_.data();
        switch (inBytes_) {
            case 1:
                for (size_t i = 0; i < samples; ++i) input_[i] = (static_cast<double>(p[i]) - 128.0) / 128.0;
                break;
            case 2:
                for (size_t i = 0; i < samples; ++i, p += 2)
                    input_[i] = static_cast<double>(static_cast<int16_t>(p[0] | p[1] << 8)) / 32768.0;
                break;
            case 3:
                for (size_t i = 0; i < samples; ++i, p += 3) {
                    const auto u = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                   static_cast<uint32_t>(p[2]) << 24;
                    input_[i] = static_cast<double>(static_cast<int32_t>(u)) / 2147483648.0;
                }
                break;
            default:
                for (size_t i = 0; i < samples; ++i, p += 4) {
                    const uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
                    input_[i] = static_cast<double>(static_cast<int32_t>(u)) / 2147483648.0;
                }
                break;
        }
        if (inChannels_ == outChannels_) {
            mixed_.swap(input_);
            return;
        }
        mixed_.assign(frames * outChannels_, 0.0);
        for (size_t f = 0; f < frames; ++f) {
            const double* in = input_.data() + f * inChannels_;
            for (size_t o = 0; o < outChannels_; ++o) {
                const std::vector<double>& row = matrix_[o];
                double v = 0;
                for (size_t c = 0; c < inChannels_; ++c) v += row[c] * in[c];
                mixed_[f * outChannels_ + o] = v;
            }
        }
    }

    /// One call of the rate stage; its output is packed and appended to the window, cut at the
    /// record's length.
    ZelResult run(const double* in, size_t frames, size_t* used) {
        output_.resize(chunk_ * outChannels_);
        size_t outFrames = 0;
        size_t took = 0;
        if (!rate_->process(in, frames, took, output_.data(), chunk_, outFrames)) return kResultIoError;
        if (used) *used = took;
        const size_t room = static_cast<size_t>((total_ - produced_) / outBytes_);
        const size_t samples = std::min(outFrames * outChannels_, room);
        pack(samples);
        produced_ += samples * outBytes_;
        // Input taken but no room left for output: the rest of the input is not needed.
        if (used && samples < outFrames * outChannels_) *used = frames;
        return kResultOk;
    }

    /// The first `samples` of output_, rounded to the nearest step of the output's size (halves
    /// upward) or dithered, clipped, and appended to the window in the host's conventions.
    void pack(size_t samples) {
        const size_t at = window_.size();
        window_.resize(at + samples * outBytes_);
        uint8_t* p = window_.data() + at;
        switch (outBytes_) {
            case 1:
                return packAs<1>(p, samples);
            case 2:
                return packAs<2>(p, samples);
            case 3:
                return packAs<3>(p, samples);
            default:
                return packAs<4>(p, samples);
        }
    }
    template <size_t kBytes>
    void packAs(uint8_t* p, size_t samples) {
        constexpr double kFull = static_cast<double>(uint64_t{1} << (8 * kBytes - 1));
        const double* in = output_.data();
        for (size_t i = 0; i < samples; ++i) {
            double x = in[i] * kFull;
            if (dither_) x += noise_.next();
            const double v = std::clamp(std::floor(x + 0.5), -kFull, kFull - 1);
            if constexpr (kBytes == 1) {
                *p++ = static_cast<uint8_t>(v + 128.0);
            } else {
                const auto u = static_cast<uint32_t>(static_cast<int32_t>(v));
                for (size_t k = 0; k < kBytes; ++k) *p++ = static_cast<uint8_t>(u >> (8 * k));
            }
        }
    }

    ZelRef<IZelStream> source_;
    std::unique_ptr<RateStage> rate_;
    size_t inChannels_;
    size_t outChannels_;
    size_t inBytes_;   ///< 1: unsigned; 2 to 4: signed, little-endian, as the host has them
    size_t outBytes_;  ///< the same for the output
    bool dither_;
    Dither noise_;
    std::vector<std::vector<double>> matrix_;
    size_t chunk_;  ///< frames converted at a time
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
    std::vector<double> mixed_;
    std::vector<double> output_;
};

}  // namespace

bool wideTakes(const SoundFormat& f) {
    if (!zelIsNull(f.iCompressionType) || f.iNumChannels < 1 || f.iBitsPerSample < 8 || f.iBitsPerSample > 32)
        return false;
    // 12- and 20-bit samples fill whole bytes; their record may count the frame truncated.
    const int64_t bytes = (f.iBitsPerSample + 7) / 8;
    return int64_t{f.iBytesPerFrame} == bytes * f.iNumChannels ||
           int64_t{f.iBytesPerFrame} == int64_t{f.iBitsPerSample} * f.iNumChannels / 8;
}

namespace {

/// The output's frames and frame size in bytes, as wideFormat works them out.
struct WideShape {
    int32_t channels;
    int32_t bits;
    int32_t frame;
    int64_t frames;
};

WideShape wideShape(const SoundFormat& format, const WideTarget& target, const SoundFormat& rescaled) {
    WideShape s{};
    s.channels = target.channels > 0 ? target.channels : format.iNumChannels;
    // 12 and 20 bits travel in whole bytes and come out at 16 and 24.
    s.bits = ((target.bits > 0 ? target.bits : format.iBitsPerSample) + 7) / 8 * 8;
    s.frame = s.channels * (s.bits / 8);
    const int64_t inFrame = int64_t{format.iNumChannels} * ((format.iBitsPerSample + 7) / 8);
    s.frames = std::max<int32_t>(format.iSize, 0) / std::max<int64_t>(inFrame, 1);
    if (rescaled.iFrameRate != format.iFrameRate && format.iFrameRate > 0) {
        // Whole frames at the new rate, with the ratio the module's own rate change uses.
        const double q = static_cast<double>(rescaled.iFrameRate) / format.iFrameRate;
        s.frames = static_cast<int64_t>(std::trunc(static_cast<double>(s.frames) * q));
    }
    return s;
}

}  // namespace

uint64_t wideDataBytes(const SoundFormat& format, const WideTarget& target) {
    const SoundFormat rescaled = target.rate > 0 ? rescaledFormat(format, target.rate) : format;
    const WideShape s = wideShape(format, target, rescaled);
    return static_cast<uint64_t>(s.frames) * static_cast<uint64_t>(std::max(s.frame, 0));
}

SoundFormat wideFormat(const SoundFormat& format, const WideTarget& target) {
    SoundFormat out = target.rate > 0 ? rescaledFormat(format, target.rate) : format;
    const WideShape s = wideShape(format, target, out);
    const int32_t channels = s.channels;
    const int32_t bits = s.bits;
    const int32_t frame = s.frame;
    const int64_t frames = std::min<int64_t>(s.frames, 0x7FFFFFFF / std::max(frame, 1));
    auto bytesAt = [&](int32_t frameIndex) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{frameIndex} * frame, INT32_MIN, INT32_MAX));
    };
    out.iSize = static_cast<int32_t>(frames * frame);
    out.iNumFrames = static_cast<int32_t>(std::min<int64_t>(out.iNumFrames, frames));
    out.iPlaybackStart = bytesAt(out.iPlaybackStartFrame);
    out.iPlaybackEnd = bytesAt(out.iPlaybackEndFrame);
    out.iLoopStart = bytesAt(out.iLoopStartFrame);
    out.iLoopEnd = bytesAt(out.iLoopEndFrame);
    out.iByteRate = static_cast<int32_t>(std::min<int64_t>(int64_t{frame} * out.iFrameRate, INT32_MAX));
    out.iBitsPerSample = bits;
    out.iBytesPerSample = bits / 8;
    out.iNumChannels = channels;
    out.iBytesPerFrame = frame;
    // A decoded record keeps the block of the data it came from, which an encoder that writes
    // the same compression again takes up; a new frame makes it the frame.
    if (channels != format.iNumChannels || bits != format.iBitsPerSample) out.iBytesPerBlock = frame;
    return out;
}

bool convertWide(zelhost::Host& host, SoundFormat& format, ZelRef<IZelStream>& stream, const WideTarget& target,
                 std::string& error) {
    if (!wideTakes(format)) {
        error = "the tool's conversion takes linear samples of 8 to 32 bits; this sound has " +
                std::to_string(format.iBitsPerSample) + "-bit samples in frames of " +
                std::to_string(format.iBytesPerFrame) + " bytes";
        return false;
    }
    const SoundFormat out = wideFormat(format, target);
    const bool rateChanges = out.iFrameRate != format.iFrameRate;
    if (rateChanges && format.iFrameRate <= 0) {
        error = "the sound has no frame rate to convert from";
        return false;
    }
    std::unique_ptr<RateStage> rate;
    const auto channels = static_cast<size_t>(out.iNumChannels);
    if (!rateChanges) {
        rate = std::make_unique<SameRate>(channels);
    } else if (target.hq) {
        if (out.iNumChannels > kHqMostChannels) {
            error = "hq resampling takes at most " + std::to_string(kHqMostChannels) + " channels; this sound has " +
                    std::to_string(out.iNumChannels);
            return false;
        }
        rate = makeHqStage(format.iFrameRate, out.iFrameRate, out.iNumChannels, error);
        if (!rate) return false;
    } else {
        rate = std::make_unique<LinearRate>(static_cast<uint64_t>(format.iFrameRate),
                                            static_cast<uint64_t>(out.iFrameRate), channels);
    }
    auto wide =
        zelhost::makeHostObject<WideStream>(host.counts(), stream.get(), format, out, std::move(rate), target.dither);
    if (wide->Open(zelhost::kModeRead, 0) < 0) {
        error = "the converted stream cannot be opened";
        return false;
    }
    stream = ZelRef<IZelStream>::adopt(wide.detach());
    format = out;
    return true;
}

bool decodeInHost(zelhost::Host& host, zelhost::ImportedSound& sound, std::string& error) {
    if (zelIsNull(sound.format.iCompressionType)) return true;
    ZelRef<IZelSoundServices> services;
    SoundFormat decoded{};
    ZelRef<IZelStream> stream;
    ZelResult r = host.create(zel::kClsSoundServices, services);
    if (r >= 0)
        r = services->OpenDecodedStream(&sound.format.iCompressionType, &sound.format, sound.stream.get(), 0, &decoded,
                                        stream.put());
    if (r >= 0) r = stream->Open(zelhost::kModeRead, 0);
    if (r < 0) {
        error = "cannot decode the sound: " + zelhost::resultText(r);
        return false;
    }
    decoded.iCompressionType = kNullId;
    sound.format = decoded;
    sound.stream = std::move(stream);
    return true;
}

}  // namespace zelsound
