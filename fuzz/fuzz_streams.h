// The stream doubles of the decoder targets: an input that hands out a few bytes per Read, may
// stall and may fail, and an output that takes part of each Write, may fail and keeps what it
// took.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/test_streams.h"

namespace zelfuzz {

/// Hands out at most `chunk` bytes per Read and succeeds; kResultEndOfStream once nothing is
/// left. From `failAfter` bytes on, every Read fails. A stalling input succeeds with nothing on
/// every other Read, as a source still waiting for its bytes does.
class ChunkyInput final : public zeltest::StreamDouble {
public:
    ChunkyInput(zelhost::LiveCounts& counts, const uint8_t* data, size_t size, uint32_t chunk, uint32_t failAfter,
                bool stalls)
        : StreamDouble(counts), data_(data), size_(size), chunk_(chunk), failAfter_(failAfter), stalls_(stalls) {}

    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override {
        if (actualOut) *actualOut = 0;
        if (!buffer && count > 0) return kResultInvalidArgument;
        if (position_ >= failAfter_) return kResultIoError;
        if (stalls_ && (reads_++ & 1) == 0) return kResultOk;
        const size_t n = std::min<size_t>({count, chunk_, size_ - position_, failAfter_ - position_});
        if (n > 0) std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        if (actualOut) *actualOut = uint32_t(n);
        return n == 0 && count > 0 ? kResultEndOfStream : kResultOk;
    }

private:
    const uint8_t* data_;
    size_t size_;
    uint32_t chunk_;
    size_t failAfter_;
    bool stalls_;
    uint32_t reads_ = 0;
    size_t position_ = 0;
};

/// Takes, per Write, the next count of `accepts` in turn (at most what is offered), and keeps
/// the bytes in `bytes`, so that a write from outside the decoder's buffer shows. Once
/// `failAfter` bytes went through, it takes what still fits and fails.
class PartialOutput final : public zeltest::StreamDouble {
public:
    PartialOutput(zelhost::LiveCounts& counts, const uint32_t (&accepts)[2], uint32_t failAfter)
        : StreamDouble(counts), accepts_{accepts[0], accepts[1]}, failAfter_(failAfter) {}

    ZelResult ZEL_CALL Write(const void* buffer, uint32_t count, uint32_t* acceptedOut) override {
        if (acceptedOut) *acceptedOut = 0;
        if (!buffer && count > 0) return kResultInvalidArgument;
        uint64_t n = std::min(count, accepts_[next_++ % 2]);
        const bool fails = bytes.size() + n > failAfter_;
        if (fails) n = failAfter_ - bytes.size();
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + n);
        if (acceptedOut) *acceptedOut = uint32_t(n);
        return fails ? kResultIoError : kResultOk;
    }

    std::vector<uint8_t> bytes;

private:
    uint32_t accepts_[2];
    uint64_t failAfter_;
    uint32_t next_ = 0;
};

}  // namespace zelfuzz
