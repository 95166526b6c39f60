// The frame the compressor objects run in, the encoding side of BufferedDecoder: a fixed output
// buffer inside the interface object (so that encoding allocates nothing), a budget of output
// bytes, and Begin and Process around the encoding itself.
//
// The output is exactly as long as the compressed format says ("SoundFormat_iSize" of the
// output format, as the encoder cuts it): bytes past the budget are never put, and an encoder
// whose input ends first completes it with encoded silence, so a writer always gets the bytes
// its headers promised.
//
// `Self` is the encoder; it provides
//   static ZelResult compressedView(SoundFormat& f)
// the view AcceptFormat rewrites a format with,
//   ZelResult setUp(IZelDictionary* inputDict, IZelDictionary* outputDict, uint32_t& budget)
// which reads and checks what it needs, resets its own state and gives the output bytes it owes
// (a refusal leaves the encoder not begun), and
//   ZelResult encode(IZelStream* input)
// which reads what the input has for now and encodes it into the output buffer, through put()
// or outputEnd() and commit(), never more than space() or owed() bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "zelcore/format_views.h"
#include "zelcore/object.h"

namespace zel {

template <class Self, uint32_t OutputBytes>
class BufferedEncoder : public ZelObject<Self, IZelSoundCompressor> {
public:
    static constexpr uint32_t kOutputBytes = OutputBytes;

    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        return rewriteFormat(this->callback(), formatDict, Self::compressedView);
    }

    ZelResult ZEL_CALL Begin(IZelDictionary* inputDict, IZelStream*, IZelDictionary* outputDict, IZelStream*) override {
        ready_ = false;
        if (!inputDict || !outputDict) return kResultInvalidArgument;
        uint32_t budget = 0;
        if (ZelResult r = static_cast<Self*>(this)->setUp(inputDict, outputDict, budget); r < 0) return r;
        budget_ = budget;
        outCount_ = 0;
        ready_ = true;
        return kResultOk;
    }

    ZelResult ZEL_CALL Seek(uint32_t, IZelStream*, IZelStream*, int32_t*) override { return kResultNotImplemented; }

    // Each call first writes what is pending; otherwise it encodes what the input has for now
    // and writes it.
    ZelResult ZEL_CALL Process(IZelStream* input, IZelStream* output) override {
        if (!input || !output || !ready_) return kResultInvalidArgument;
        if (outCount_ > 0) {
            if (ZelResult r = flush(output); r < 0) return r;
            if (outCount_ > 0) return kResultOk;
        }
        if (budget_ == 0) return kResultSourceExhausted;
        if (ZelResult r = static_cast<Self*>(this)->encode(input); r < 0) return r;
        if (outCount_ == 0) return kResultOk;
        return flush(output);
    }

    ZelResult ZEL_CALL End(IZelStream*, IZelStream*) override { return kResultOk; }
    ZelResult ZEL_CALL Stop() override { return End(nullptr, nullptr); }

protected:
    BufferedEncoder() = default;
    ~BufferedEncoder() = default;

    /// Output bytes still owed.
    uint32_t owed() const { return budget_; }

    /// Bytes the output buffer has room for.
    uint32_t space() const { return kOutputBytes - outCount_; }

    /// Where the next encoded byte goes; commit() counts what was written there.
    uint8_t* outputEnd() { return out_ + outCount_; }

    /// Counts `bytes` encoded bytes just written at outputEnd(), at most space() and owed().
    void commit(uint32_t bytes) {
        outCount_ += bytes;
        budget_ -= bytes;
    }

    /// Appends one encoded byte, or drops it once the budget is spent.
    void put(uint8_t byte) {
        if (budget_ == 0) return;
        out_[outCount_++] = byte;
        --budget_;
    }

private:
    /// Writes what is pending; what the output did not take moves to the buffer's start.
    ZelResult flush(IZelStream* output) {
        uint32_t written = 0;
        if (ZelResult r = output->Write(out_, outCount_, &written); r < 0) return r;
        if (written > outCount_) written = outCount_;
        std::memmove(out_, out_ + written, outCount_ - written);
        outCount_ -= written;
        return kResultOk;
    }

    uint32_t budget_ = 0;    // output bytes still owed
    uint32_t outCount_ = 0;  // encoded bytes at out_'s start, not yet written
    uint8_t out_[kOutputBytes] = {};
    bool ready_ = false;  // Begin succeeded
};

}  // namespace zel
