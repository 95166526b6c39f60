// The frame the decoder objects of both modules run in: a fixed input and output buffer inside
// the interface object (so that decoding allocates nothing), reads bounded by the budget,
// samples of the width the decoder gives (2 bytes unless it says otherwise) that go out
// little-endian whatever the machine, a flush that carries a part-written sample over to the
// next call, and Begin and Process around the decoding itself.
//
// `Self` is the decoder; it provides
//   ZelResult setUp(IZelDictionary* inputDict, IZelDictionary* outputDict, uint32_t& budget)
// which reads and checks what it needs, sets the output width if it is not 2, resets its own
// state and gives the bytes it will read (a refusal leaves the decoder not begun), and
//   ZelResult decode(IZelStream* input)
// which decodes until the input or the room for output runs out: kResultEndOfStream at the end
// of the data, otherwise what settle() makes of need() and makeRoom().
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "zelcore/object.h"

namespace zel {

/// `OutputBytes` is a multiple of 4, so that it holds whole samples of every width up to 32 bits.
template <class Self, uint32_t InputBytes, uint32_t OutputBytes>
class BufferedDecoder : public ZelObject<Self, IZelSoundDecompress> {
public:
    static constexpr uint32_t kInputBytes = InputBytes;
    static constexpr uint32_t kOutputBytes = OutputBytes;
    static_assert(kOutputBytes % 4 == 0);

    // The budget is what the decoder says of the data window ("SoundFormat_iSize" of the input
    // format). Decoding ends where it ends, or earlier where the input does. A failed Begin
    // leaves the decoder not begun.
    ZelResult ZEL_CALL Begin(IZelDictionary* inputDict, IZelStream*, IZelDictionary* outputDict, IZelStream*) override {
        ready_ = false;
        if (!inputDict || !outputDict) return kResultInvalidArgument;
        width_ = 2;
        uint32_t budget = 0;
        if (ZelResult r = static_cast<Self*>(this)->setUp(inputDict, outputDict, budget); r < 0) return r;
        toRead_ = budget;
        inFilled_ = inAvailable_ = 0;
        outBytes_ = 0;
        ready_ = true;
        return kResultOk;
    }

    ZelResult ZEL_CALL Seek(uint32_t, IZelStream*, IZelStream*, int32_t*) override { return kResultNotImplemented; }

    // The end of the data becomes kResultSourceExhausted only in a call that wrote nothing.
    ZelResult ZEL_CALL Process(IZelStream* input, IZelStream* output) override {
        if (!input || !output) return kResultInvalidArgument;
        if (!ready_) return kResultInvalidArgument;
        output_ = ZelRef<IZelStream>::retain(output);
        wrote_ = false;
        ZelResult r = kResultOk;
        if (outBytes_ > 0) r = FlushOutput();
        if (r >= 0 && outBytes_ == 0) {
            r = static_cast<Self*>(this)->decode(input);
            if (r == kResultEndOfStream) r = (outBytes_ > 0 || wrote_) ? kResultOk : kResultSourceExhausted;
        }
        output_.reset();
        return r;
    }

    ZelResult ZEL_CALL End(IZelStream*, IZelStream*) override {
        output_.reset();
        return kResultOk;
    }

    ZelResult ZEL_CALL Stop() override { return End(nullptr, nullptr); }

    // The class's own operations, after the interface's; a decoder's own follow this one.

    /// Writes the pending samples to the current output. Bytes the output takes are gone from
    /// the buffer even when it then fails; a sample taken only in part is finished first next
    /// time, so an output that accepts odd byte counts still receives every byte once.
    virtual ZelResult ZEL_CALL FlushOutput() {
        if (outBytes_ == 0) return kResultOk;
        if (!output_) return kResultInvalidArgument;
        uint32_t written = 0;
        ZelResult r = output_->Write(out_, outBytes_, &written);
        if (written > outBytes_) written = outBytes_;
        if (written > 0) wrote_ = true;
        outBytes_ -= written;
        if (written > 0 && outBytes_ > 0) std::memmove(out_, out_ + written, outBytes_);
        return r < 0 ? r : kResultOk;
    }

protected:
    BufferedDecoder() = default;
    ~BufferedDecoder() { (void)BufferedDecoder::End(nullptr, nullptr); }  // the derived part is gone by now

    /// A wait of need() or makeRoom() ends the call with 0, to be taken up again later; a
    /// failure or the end stays as it is.
    static ZelResult settle(ZelResult r) { return r > 0 ? kResultOk : r; }

    bool ready() const { return ready_; }

    /// Undecoded bytes in the input buffer.
    uint32_t available() const { return inAvailable_; }

    /// The next undecoded byte; nothing counts as decoded by looking.
    const uint8_t* peek() const { return input_ + (inFilled_ - inAvailable_); }

    /// The next `bytes` undecoded bytes, which count as decoded from now on.
    const uint8_t* consume(uint32_t bytes) {
        const uint8_t* p = input_ + (inFilled_ - inAvailable_);
        inAvailable_ -= bytes;
        return p;
    }

    /// Bytes of one decoded sample: 2 unless setUp says otherwise (1 to 4).
    void setOutputWidth(uint32_t bytes) { width_ = bytes; }

    /// Where the next decoded sample goes, and how many more fit. Samples are added only to an
    /// output that holds whole samples (a flush that leaves part of one waits for the next
    /// call), so the end is always aligned for 16-bit samples.
    uint8_t* outputBytesEnd() { return out_ + outBytes_; }
    int16_t* outputEnd() { return reinterpret_cast<int16_t*>(out_ + outBytes_); }
    uint32_t outputRoom() const { return (kOutputBytes - outBytes_) / width_; }

    /// Counts the `n` 16-bit samples just decoded, in the machine's order, at the end of the
    /// pending ones, in the little-endian order in which they go out.
    void commit(uint32_t n) {
        if constexpr (std::endian::native == std::endian::big) {
            for (int16_t* s = outputEnd(); s != outputEnd() + n; ++s) *s = int16_t(std::rotl(uint16_t(*s), 8));
        }
        outBytes_ += 2 * n;
    }

    /// Counts the `n` samples just decoded, already little-endian, at the end of the pending ones.
    void commitStored(uint32_t n) { outBytes_ += n * width_; }

    /// Room for `samples` more samples, flushing when the buffer is too full. While samples are
    /// still pending after the flush, nothing more is decoded in this call.
    ZelResult makeRoom(uint32_t samples) {
        if (outputRoom() >= samples) return kResultOk;
        if (ZelResult r = FlushOutput(); r < 0) return r;
        return outBytes_ == 0 ? kResultOk : kWaitOutput;
    }

    /// At least `bytes` undecoded bytes in the input buffer, `bytes` being one piece the decoder
    /// takes whole. Reads never go past the budget, so the decoder stops with the data even
    /// when the input goes on; a piece the input ends inside is never decoded.
    ZelResult need(IZelStream* input, uint32_t bytes) {
        while (inAvailable_ < bytes) {
            // The unused tail is shorter than one piece; it goes to the start, the read after it.
            std::memmove(input_, input_ + (inFilled_ - inAvailable_), inAvailable_);
            inFilled_ = inAvailable_;
            if (toRead_ == 0) return kResultEndOfStream;
            const uint32_t room = kInputBytes - inFilled_;
            const uint32_t ask = toRead_ < room ? toRead_ : room;
            uint32_t got = 0;
            const ZelResult r = input->Read(input_ + inFilled_, ask, &got);
            if (got > ask) got = ask;
            inFilled_ += got;
            inAvailable_ += got;
            toRead_ -= got;
            if (r == kResultEndOfStream) {
                toRead_ = 0;  // the input ended before the budget did
                if (got == 0) return kResultEndOfStream;
            } else if (r < 0) {
                return r;
            } else if (got == 0) {
                return kWaitInput;
            }
        }
        return kResultOk;
    }

private:
    /// need() found the input without new bytes for now (a read of 0 bytes), or makeRoom()
    /// the output still holding samples.
    static constexpr ZelResult kWaitInput = 1;
    static constexpr ZelResult kWaitOutput = 2;

    ZelRef<IZelStream> output_;  // the output of the current Process call, held during it
    uint32_t toRead_ = 0;        // bytes of the budget not yet read from the input
    uint32_t inFilled_ = 0;      // bytes in the input buffer
    uint32_t inAvailable_ = 0;   // of those, not yet decoded; the next is at inFilled_ - inAvailable_
    uint32_t outBytes_ = 0;      // pending bytes of decoded samples
    uint32_t width_ = 2;         // bytes of one decoded sample
    uint8_t input_[kInputBytes];
    alignas(4) uint8_t out_[kOutputBytes];
    // The flags come last, so that a decoder's own flags pack in right behind them instead of
    // each lot being padded out on its own.
    bool ready_ = false;  // Begin succeeded
    bool wrote_ = false;  // the current Process call wrote something
};

}  // namespace zel
