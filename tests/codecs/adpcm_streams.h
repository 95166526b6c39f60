// Stream doubles for the decoder tests: an input that hands out a few bytes per Read (and may
// stall) and an output that takes only part of each Write, both logging what they were asked.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/support/test_streams.h"

namespace adpcmtest {

/// What happened at the decoder's streams, in order.
struct StreamEvent {
    enum Kind { kRead, kWrite } kind;
    uint32_t asked;
    uint32_t done;
};

/// A stream double that logs what it was asked.
class DoubleStream : public zeltest::StreamDouble {
protected:
    DoubleStream(zelhost::LiveCounts& counts, std::vector<StreamEvent>* log) : StreamDouble(counts), log_(log) {}
    void note(StreamEvent::Kind kind, uint32_t asked, uint32_t done) {
        if (log_) log_->push_back({kind, asked, done});
    }

private:
    std::vector<StreamEvent>* log_;
};

/// Reads at most `chunk` bytes per call, successfully; kResultEndOfStream once nothing is left.
/// With `stalls`, every other Read succeeds with nothing, as a source still waiting for its
/// bytes does.
class ChunkyInput final : public DoubleStream {
public:
    ChunkyInput(zelhost::LiveCounts& counts, std::vector<uint8_t> bytes, uint32_t chunk,
                std::vector<StreamEvent>* log = nullptr, bool stalls = false)
        : DoubleStream(counts, log), bytes_(std::move(bytes)), chunk_(chunk), stalls_(stalls) {}

    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override {
        if (stalls_ && (reads_++ & 1) == 0) {
            if (actualOut) *actualOut = 0;
            note(StreamEvent::kRead, count, 0);
            return kResultOk;
        }
        const auto n = static_cast<uint32_t>(std::min<size_t>({count, chunk_, bytes_.size() - position_}));
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        if (actualOut) *actualOut = n;
        note(StreamEvent::kRead, count, n);
        return n == 0 && count > 0 ? kResultEndOfStream : kResultOk;
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t chunk_;
    bool stalls_;
    uint32_t reads_ = 0;
    size_t position_ = 0;
};

/// Takes, per Write, the next count of its cycle of `accepts` (at most what is offered).
class PartialOutput final : public DoubleStream {
public:
    PartialOutput(zelhost::LiveCounts& counts, std::vector<uint32_t> accepts, std::vector<StreamEvent>* log = nullptr)
        : DoubleStream(counts, log), accepts_(std::move(accepts)) {}

    ZelResult ZEL_CALL Write(const void* buffer, uint32_t count, uint32_t* acceptedOut) override {
        const uint32_t n = std::min(count, accepts_[next_++ % accepts_.size()]);
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + n);
        if (acceptedOut) *acceptedOut = n;
        note(StreamEvent::kWrite, count, n);
        return kResultOk;
    }

    std::vector<uint8_t> bytes;

private:
    std::vector<uint32_t> accepts_;
    size_t next_ = 0;
};

}  // namespace adpcmtest
