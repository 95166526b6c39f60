// Test doubles of streams: a base whose operations answer "not implemented" for doubles to
// override, and a memory stream that records the calls made on it and can refuse writes.
#pragma once

#include <cstring>
#include <vector>

#include "host/host.h"

namespace zeltest {

/// A stream double: Open, Close and Flush succeed, everything else answers
/// kResultNotImplemented (with 0 bytes) until a double overrides it.
class StreamDouble : public zelhost::HostObject<IZelStream> {
public:
    ZelResult ZEL_CALL Open(int32_t, int32_t) override { return kResultOk; }
    ZelResult ZEL_CALL Close() override { return kResultOk; }
    ZelResult ZEL_CALL Read(void*, uint32_t, uint32_t* actualOut) override { return none(actualOut); }
    ZelResult ZEL_CALL ReadAhead(void*, uint32_t, uint32_t* actualOut) override { return none(actualOut); }
    ZelResult ZEL_CALL Write(const void*, uint32_t, uint32_t* acceptedOut) override { return none(acceptedOut); }
    ZelResult ZEL_CALL GetPosition(uint32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SetPosition(uint32_t) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetEnd(uint32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Flush() override { return kResultOk; }
    ZelResult ZEL_CALL GetModes(int32_t*, int32_t*) override { return kResultNotImplemented; }

protected:
    explicit StreamDouble(zelhost::LiveCounts& counts) : HostObject(counts, zel::kIidStream) {}

private:
    static ZelResult none(uint32_t* countOut) {
        if (countOut) *countOut = 0;
        return kResultNotImplemented;
    }
};

/// A stream over bytes that records every Read and Write count and can fail the Nth write.
/// Reads follow the host's rule: fewer bytes than asked is kResultEndOfStream.
class RecordingStream final : public zelhost::HostObject<IZelStream> {
public:
    RecordingStream(zelhost::LiveCounts& counts, std::vector<uint8_t> initial = {})
        : HostObject(counts, zel::kIidStream), bytes(std::move(initial)) {}

    ZelResult ZEL_CALL Open(int32_t, int32_t) override {
        if (open) return kResultStreamAlreadyOpen;
        open = true;
        ++opens;
        return kResultOk;
    }
    ZelResult ZEL_CALL Close() override {
        if (!open) return kResultStreamNotOpen;
        open = false;
        ++closes;
        return kResultOk;
    }
    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override {
        reads.push_back(count);
        uint32_t n = copyOut(buffer, count);
        position += n;
        if (actualOut) *actualOut = n;
        if (readFailure < 0) return readFailure;
        return n < count ? kResultEndOfStream : kResultOk;
    }
    ZelResult ZEL_CALL ReadAhead(void* buffer, uint32_t count, uint32_t* actualOut) override {
        readAheads.push_back(count);
        uint32_t n = copyOut(buffer, count);
        if (actualOut) *actualOut = n;
        return kResultOk;
    }
    ZelResult ZEL_CALL Write(const void* buffer, uint32_t count, uint32_t* acceptedOut) override {
        writes.push_back(count);
        if (failWriteAt != 0 && writes.size() == failWriteAt) {
            if (acceptedOut) *acceptedOut = 0;
            return kResultFaultInjected;
        }
        uint32_t n = acceptLimit && count > acceptLimit ? acceptLimit : count;
        if (bytes.size() < position + n) bytes.resize(position + n);
        if (n) std::memcpy(bytes.data() + position, buffer, n);
        position += n;
        if (acceptedOut) *acceptedOut = n;
        return kResultOk;
    }
    ZelResult ZEL_CALL GetPosition(uint32_t* positionOut) override {
        *positionOut = position;
        return kResultOk;
    }
    ZelResult ZEL_CALL SetPosition(uint32_t p) override {
        position = p;
        ++seeks;
        return kResultOk;
    }
    ZelResult ZEL_CALL GetEnd(uint32_t* endOut) override {
        *endOut = static_cast<uint32_t>(bytes.size());
        return kResultOk;
    }
    ZelResult ZEL_CALL Flush() override { return kResultOk; }
    ZelResult ZEL_CALL GetModes(int32_t* modeOut, int32_t* flagsOut) override {
        if (modeOut) *modeOut = 0;
        if (flagsOut) *flagsOut = 2;
        return kResultOk;
    }

    std::vector<uint8_t> bytes;
    uint32_t position = 0;
    bool open = false;
    int opens = 0, closes = 0, seeks = 0;
    std::vector<uint32_t> reads, readAheads, writes;
    size_t failWriteAt = 0;             ///< 1-based write that fails; 0 for none
    uint32_t acceptLimit = 0;           ///< most bytes one Write accepts; 0 for all
    ZelResult readFailure = kResultOk;  ///< when a failure, every Read delivers what it can and answers it

private:
    uint32_t copyOut(void* buffer, uint32_t count) {
        if (position >= bytes.size()) return 0;
        size_t left = bytes.size() - position;
        uint32_t n = static_cast<uint32_t>(left < count ? left : count);
        std::memcpy(buffer, bytes.data() + position, n);
        return n;
    }
};

inline ZelRef<RecordingStream> newRecordingStream(zelhost::Host& host, std::vector<uint8_t> bytes = {}) {
    return zelhost::makeHostObject<RecordingStream>(host.counts(), std::move(bytes));
}

}  // namespace zeltest
