// The pull stream, the IZelStream of CSoundServices: makes a sound filter readable. A Read
// lends the reader's buffer to the filter and calls its Process until the buffer is full (to
// the last whole frame), the filter's input ends, or a time or progress limit is reached; the
// filter pushes its output back through this stream's Write, copied or, when a rate ratio is
// set, interpolated straight into the reader's buffer.
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

#include "services/sound_services.h"

namespace zel {
namespace {

/// A Read stops calling Process once this many milliseconds have passed since it began. The
/// clock is only looked at between calls, so one slow Process can overrun it.
constexpr uint32_t kReadTimeLimitMs = 250;
/// ... or after this many Process calls in a row that delivered nothing.
constexpr int kIdleCallLimit = 3;
/// Interpolation keeps its state (previous sample, position) for this many channels.
constexpr int32_t kStateChannels = 2;

/// The host's millisecond clock, or the steady clock when the host offers none. Only
/// differences of readings are used.
class ReadClock {
public:
    explicit ReadClock(IZelCallback* callback) {
        if (callback) clock_ = query<IZelClock>(callback);
    }
    uint32_t now() const {
        if (clock_) return clock_->Milliseconds();
        using namespace std::chrono;
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

private:
    ZelRef<IZelClock> clock_;
};

/// Exactly 1.0, tested on the double's bits: a ratio computed as 44100.0 / 44100 takes the
/// plain-copy path, anything else interpolates.
bool isUnitRatio(double ratio) {
    uint64_t bits;
    std::memcpy(&bits, &ratio, 8);
    return bits == 0x3FF0000000000000ull;
}

/// The source step per output frame, 1 / ratio, in 32.32 fixed point. The interpolation weight
/// is the top 16 bits of the fraction (16.16, as a ratio of 2.0 giving a step of 0x8000); the
/// lower bits are there so that the position does not drift over a long sound: with a 16-bit
/// fraction, 44100 -> 48000 would gain a frame every six or seven seconds. The whole part must
/// fit 16 bits, as it always has.
bool stepFor(double ratio, uint64_t& step) {
    if (!(ratio > 1.0 / 65536.0) || !(ratio <= 65536.0)) return false;  // also refuses NaN
    step = static_cast<uint64_t>(4294967296.0 / ratio);
    return step > 0;
}

template <class T>
void replace(ZelRef<T>& held, T* next) {
    ZelRef<T> taken = ZelRef<T>::retain(next);  // taken before the old one goes: they may be one
    held = std::move(taken);
}

/// Sample access for the interpolation. The buffers are the filter's and the reader's, with
/// no alignment promised, so words are moved byte-wise.
struct Samples8 {
    static int32_t load(const uint8_t* base, uint64_t i) { return base[i]; }
    static void store(uint8_t* base, uint64_t i, int64_t v) { base[i] = static_cast<uint8_t>(v); }
};
struct Samples16 {
    static int32_t load(const uint8_t* base, uint64_t i) {
        int16_t v;
        std::memcpy(&v, base + 2 * i, 2);
        return v;
    }
    static void store(uint8_t* base, uint64_t i, int64_t v) {
        const int16_t w = static_cast<int16_t>(v);
        std::memcpy(base + 2 * i, &w, 2);
    }
};

class CSoundServices_IZelStream final : public ZelObject<CSoundServices_IZelStream, IZelPullStream> {
public:
    ~CSoundServices_IZelStream() {
        if (open_ && filter_) (void)filter_->End(source_.get(), this);
        filter_.reset();
        inputDict_.reset();
        source_.reset();
        outputDict_.reset();
    }

    // mode and flags mean nothing to a pull stream.
    ZelResult ZEL_CALL Open(int32_t, int32_t) override {
        if (open_) return kResultStreamAlreadyOpen;
        if (!filter_) return kResultNoStream;
        if (ZelResult r = filter_->Begin(inputDict_.get(), source_.get(), outputDict_.get(), this); r < 0) return r;
        open_ = true;
        return kResultOk;
    }

    ZelResult ZEL_CALL Close() override {
        if (!open_) return kResultStreamNotOpen;
        open_ = false;
        if (!filter_) return kResultNoStream;
        return filter_->End(source_.get(), this);
    }

    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override {
        delivered_ = 0;
        ZelResult result = pull(buffer, count);
        position_ += delivered_;
        readBuffer_ = nullptr;
        room_ = 0;
        if (actualOut) *actualOut = delivered_;
        return result;
    }

    ZelResult ZEL_CALL ReadAhead(void*, uint32_t, uint32_t* actualOut) override {
        if (actualOut) *actualOut = 0;
        return kResultOk;
    }

    // The filter's output path, open only during a Read.
    ZelResult ZEL_CALL Write(const void* data, uint32_t count, uint32_t* acceptedOut) override {
        if (acceptedOut) *acceptedOut = 0;
        if (!readBuffer_) return kResultNoPullBuffer;
        if (room_ == 0) return kResultPullBufferFull;
        if (!data && count) return kResultInvalidArgument;
        uint32_t consumed = 0, produced = 0;
        if (isUnitRatio(ratio_)) {
            consumed = produced = count < room_ ? count : room_;
            if (produced) std::memcpy(readBuffer_, data, produced);
        } else if (ZelResult r = ConvertBlock(data, readBuffer_, count, room_, &consumed, &produced, channels_);
                   r < 0) {
            return r;
        }
        dropped_ += skip_ >= produced ? produced : skip_;
        if (skip_ >= produced) {
            skip_ -= produced;
            produced = 0;
        } else {
            std::memmove(readBuffer_, readBuffer_ + skip_, produced - skip_);
            produced -= skip_;
            skip_ = 0;
        }
        room_ -= produced;
        delivered_ += produced;
        readBuffer_ += produced;
        if (acceptedOut) *acceptedOut = consumed;
        return kResultOk;
    }

    ZelResult ZEL_CALL GetPosition(uint32_t* positionOut) override {
        if (positionOut) *positionOut = position_;
        return kResultOk;
    }

    ZelResult ZEL_CALL SetPosition(uint32_t position) override {
        if (position == position_) return kResultOk;
        ZelRef<IZelSoundFilter> filter = ZelRef<IZelSoundFilter>::retain(filter_.get());
        if (!filter) return kResultNoStream;
        ZelRef<IZelStream> source = ZelRef<IZelStream>::retain(source_.get());
        // A filter that positions itself exactly may ask for bytes to be dropped; none otherwise.
        int32_t skip = 0;
        ZelResult r = filter->Seek(position, source.get(), this, &skip);
        if (r >= 0) {
            skip_ = skip > 0 ? static_cast<uint32_t>(skip) : 0;
            dropCarriedSteps();  // the source moved: steps carried from the old place are void
        } else if (r == kResultNotImplemented) {
            r = kResultOk;
            if (position > position_) {
                // Bytes already being skipped are part of the stretch to skip.
                skip_ += position - position_;
            } else {
                // Backwards without a seekable filter: start over and drop `position` bytes.
                skip_ = position;
                if (ZelResult e = filter->End(source.get(), this); e < 0) return e;
                if (source) (void)source->SetPosition(0);
                ZelRef<IZelDictionary> in = ZelRef<IZelDictionary>::retain(inputDict_.get());
                ZelRef<IZelDictionary> out = ZelRef<IZelDictionary>::retain(outputDict_.get());
                (void)Configure(in.get(), source.get(), filter.get(), ratio_, bits_, channels_, out.get());
                if (ZelResult e = filter->Begin(in.get(), source.get(), out.get(), this); e < 0) return e;
            }
        }
        // Even after a failing Seek the position has moved: the caller asked for it.
        position_ = position;
        exhausted_ = false;
        return r;
    }

    ZelResult ZEL_CALL GetEnd(uint32_t* endOut) override {
        if (!outputDict_) return kResultNoStream;
        int32_t size = 0;
        if (ZelResult r = outputDict_->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        if (endOut) *endOut = static_cast<uint32_t>(size);
        return kResultOk;
    }

    ZelResult ZEL_CALL Flush() override { return kResultOk; }

    ZelResult ZEL_CALL GetModes(int32_t* modeOut, int32_t* flagsOut) override {
        if (modeOut) *modeOut = 0;
        if (flagsOut) *flagsOut = 0;
        return kResultOk;
    }

    ZelResult ZEL_CALL Configure(IZelDictionary* inputDict, IZelStream* source, IZelSoundFilter* filter,
                                 double rateRatio, int32_t bitsPerSample, int32_t numChannels,
                                 IZelDictionary* outputDict) override {
        replace(inputDict_, inputDict);
        replace(source_, source);
        replace(filter_, filter);
        replace(outputDict_, outputDict);
        bits_ = bitsPerSample;
        ratio_ = rateRatio;
        channels_ = numChannels;
        exhausted_ = false;
        // 8-bit silence is 128, in any sample that fills one byte.
        previous_[0] = previous_[1] = containerBytes() == 1 ? 128 : 0;
        dropCarriedSteps();
        return kResultOk;
    }

    ZelResult ZEL_CALL ConvertBlock(const void* data, void* destination, uint32_t count, uint32_t room,
                                    uint32_t* consumedOut, uint32_t* producedOut, int32_t channels) override {
        if (!consumedOut || !producedOut) return kResultInvalidArgument;
        const auto* in = static_cast<const uint8_t*>(data);
        auto* out = static_cast<uint8_t*>(destination);
        ZelResult r;
        if (containerBytes() == 2) {
            uint32_t samples = count / 2, space = room / 2;
            r = interpolate<Samples16>(in, out, &samples, &space, channels);
            *consumedOut = samples * 2;
            *producedOut = space * 2;
        } else {
            uint32_t samples = count, space = room;
            r = interpolate<Samples8>(in, out, &samples, &space, channels);
            *consumedOut = samples;
            *producedOut = space;
        }
        return r;
    }

    ZelResult ZEL_CALL Interpolate16(const int16_t* source, int16_t* destination, uint32_t* countInOut,
                                     uint32_t* roomInOut, int32_t channels) override {
        return interpolate<Samples16>(reinterpret_cast<const uint8_t*>(source), reinterpret_cast<uint8_t*>(destination),
                                      countInOut, roomInOut, channels);
    }

    ZelResult ZEL_CALL Interpolate8(const uint8_t* source, uint8_t* destination, uint32_t* countInOut,
                                    uint32_t* roomInOut, int32_t channels) override {
        return interpolate<Samples8>(source, destination, countInOut, roomInOut, channels);
    }

private:
    /// Bytes a sample takes: 12-bit samples fill two, 20-bit ones three.
    int64_t containerBytes() const { return bits_ > 0 ? (int64_t{bits_} + 7) / 8 : 0; }

    /// F = channels x container bytes, or 0 when that is not a usable byte count.
    uint32_t frameSize() const {
        const int64_t f = int64_t{channels_} * containerBytes();
        return f > 0 && f <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(f) : 0;
    }

    /// Interpolation knows unsigned bytes and 16-bit words only; wider samples taken as bytes
    /// would come out as noise, so a rate change of them is refused.
    bool interpolates(uint64_t& step) const {
        const int64_t bytes = containerBytes();
        return (bytes == 1 || bytes == 2) && channels_ >= 1 && channels_ <= kStateChannels && stepFor(ratio_, step);
    }

    /// The pull loop of Read; sets delivered_ as bytes arrive.
    ZelResult pull(void* buffer, uint32_t count) {
        if (!open_) return kResultStreamNotOpen;
        if (!buffer && count) return kResultInvalidArgument;
        readBuffer_ = static_cast<uint8_t*>(buffer);
        if (exhausted_) return kResultEndOfStream;
        uint64_t step;
        if (!isUnitRatio(ratio_) && !interpolates(step)) return kResultFormatNotSupported;
        const uint32_t frame = frameSize();
        room_ = frame ? count / frame * frame : count;
        if (room_ == 0) room_ = count;

        const ReadClock clock(callback());
        const uint32_t start = clock.now();
        // Bytes dropped for a skip are the filter's progress too: a long skip must not look
        // like a filter that has stopped.
        int idle = 0;
        dropped_ = 0;
        uint64_t lastProgress = 0;
        while (room_ > 0) {
            // Held across the call: the filter may reconfigure this stream from inside Process.
            ZelRef<IZelSoundFilter> filter = ZelRef<IZelSoundFilter>::retain(filter_.get());
            if (!filter) return kResultNoStream;
            ZelRef<IZelStream> source = ZelRef<IZelStream>::retain(source_.get());
            const ZelResult r = filter->Process(source.get(), this);
            if (r == kResultPullStop) break;
            if (r == kResultSourceExhausted) {
                exhausted_ = true;
                break;
            }
            if (r == kResultPullBufferFull) {
                if (room_ != 0) return r;
            } else if (r == kResultStopEnumeration) {
                // Counts as success, without the end-of-room test below.
            } else if (r != kResultOk) {
                return r;
            } else if (room_ < frame) {
                break;
            }
            const uint64_t progress = static_cast<uint64_t>(delivered_) + dropped_;
            if (progress == lastProgress) {
                if (++idle == kIdleCallLimit) break;
            } else {
                idle = 0;
            }
            lastProgress = progress;
            if (clock.now() - start > kReadTimeLimitMs) break;
        }
        if (delivered_ == 0 && exhausted_) return kResultEndOfStream;
        return kResultOk;
    }

    /// Whole source steps carried into the next block belong to the data the source was
    /// delivering; the fraction stays.
    void dropCarriedSteps() {
        phase_[0] &= 0xFFFFFFFFull;
        phase_[1] &= 0xFFFFFFFFull;
    }

    /// Linear interpolation of one block, each channel on its own. An output at source
    /// position p (32.32, relative to the block) with j = p >> 32 is L + (S[j] - L) * w / 65536,
    /// where w is the top 16 bits of p's fraction and L, the left value, is S[j - 1]; for the
    /// block's first output with j = 0 it is the left value kept from the previous block. So
    /// at fraction 0 the output is the sample before position j.
    ///
    /// The position carries over exactly from block to block: when the outputs run past the
    /// end, the block is consumed and the whole steps beyond it are skipped in the next one;
    /// when the room runs out first, only the samples before the last one used are consumed,
    /// and the next block, which starts with that sample, resumes where this one stopped.
    /// Counts are in samples; only whole frames are consumed or produced.
    template <class Samples>
    ZelResult interpolate(const uint8_t* src, uint8_t* dst, uint32_t* countInOut, uint32_t* roomInOut,
                          int32_t channels) {
        if (!countInOut || !roomInOut) return kResultInvalidArgument;
        const uint32_t countIn = *countInOut, roomIn = *roomInOut;
        *countInOut = 0;
        *roomInOut = 0;
        uint64_t step = 0;
        // The state is kept for two channels; more would mix channels or run past it.
        if (channels < 1 || channels > kStateChannels || !stepFor(ratio_, step)) return kResultFormatNotSupported;
        if ((countIn && !src) || (roomIn && !dst)) return kResultInvalidArgument;
        const uint64_t ch = static_cast<uint64_t>(channels);
        const uint64_t frames = countIn / ch;
        const uint64_t roomFrames = roomIn / ch;
        uint64_t used = 0, produced = 0;
        const uint64_t end = frames << 32;  // the first position past the block
        for (uint64_t k = 0; k < ch; ++k) {
            uint64_t p = phase_[k];
            // The outputs that fall inside the block, as many as there is room for: counted up
            // front, so that the loop does nothing but interpolate.
            uint64_t outputs = p < end ? (end - p - 1) / step + 1 : 0;
            if (outputs > roomFrames) outputs = roomFrames;
            uint64_t n = 0;
            // Outputs before the block's first sample interpolate from the previous block's last.
            for (; n < outputs && (p >> 32) == 0; ++n, p += step) {
                const int64_t left = previous_[k];
                const int64_t right = Samples::load(src, k);
                const int64_t weight = static_cast<int64_t>((p >> 16) & 0xFFFF);
                Samples::store(dst, n * ch + k, left + (right - left) * weight / 65536);
            }
            if ((step & 0xFFFFFFFFu) == 0 && ((p >> 16) & 0xFFFF) == 0) {
                // Whole steps from a whole position (a rate halved, say): every weight is 0, so
                // each output is the sample before its position, and the loop only copies.
                const uint64_t whole = step >> 32;
                const uint64_t from = n;
                for (uint64_t j = p >> 32; n < outputs; ++n, j += whole)
                    Samples::store(dst, n * ch + k, Samples::load(src, (j - 1) * ch + k));
                p += (n - from) * step;
            }
            for (; n < outputs; ++n, p += step) {
                const uint64_t j = p >> 32;
                const int64_t left = Samples::load(src, (j - 1) * ch + k);
                const int64_t right = Samples::load(src, j * ch + k);
                const int64_t weight = static_cast<int64_t>((p >> 16) & 0xFFFF);
                // Between left and right, so it fits the sample type.
                Samples::store(dst, n * ch + k, left + (right - left) * weight / 65536);
            }
            const uint64_t last = n ? (p - step) >> 32 : 0;  // the block position of the last output
            const int32_t left = last >= 1 ? Samples::load(src, (last - 1) * ch + k) : previous_[k];
            // Past the end of the block, the next block's first output interpolates from this
            // block's last sample; keeping the last left value instead would repeat an older
            // sample at every block edge.
            previous_[k] = (p >> 32) >= frames && frames > 0 ? Samples::load(src, (frames - 1) * ch + k) : left;
            used = (p >> 32) >= frames ? frames : n ? last : 0;
            produced = n;
            phase_[k] = p - (used << 32);
        }
        *countInOut = static_cast<uint32_t>(used * ch);
        *roomInOut = static_cast<uint32_t>(produced * ch);
        return kResultOk;
    }

    uint8_t* readBuffer_ = nullptr;  // the reader's buffer during a Read, advanced as bytes arrive
    uint32_t room_ = 0;
    uint32_t delivered_ = 0;
    bool exhausted_ = false;
    uint32_t position_ = 0;
    uint32_t skip_ = 0;     // output bytes still to drop after a forward SetPosition
    uint64_t dropped_ = 0;  // bytes dropped for the skip during the current Read
    int32_t previous_[kStateChannels] = {0, 0};
    // Per channel, the source position where the next block's first output falls: the
    // fraction in the low 32 bits, whole steps still to skip above.
    uint64_t phase_[kStateChannels] = {0, 0};
    bool open_ = false;
    int32_t bits_ = 0;
    int32_t channels_ = 0;
    double ratio_ = 1.0;
    ZelRef<IZelSoundFilter> filter_;
    ZelRef<IZelDictionary> inputDict_;
    ZelRef<IZelStream> source_;
    ZelRef<IZelDictionary> outputDict_;
};

}  // namespace

namespace create {
ZelResult CSoundServices_IZelStream(void* i, void** o) { return zel::CSoundServices_IZelStream::create(i, o); }
}  // namespace create

}  // namespace zel
