// Test doubles for driving pull streams: a sound filter whose Process is a function of the
// test, and a long source whose bytes are made as they are read.
#pragma once

#include <functional>
#include <vector>

#include "host/host.h"
#include "tests/support/test_streams.h"

namespace zeltest::pull {

/// A filter whose Process runs `process(input, output)`; Begin, End and Seek are counted and
/// answer what the test sets.
class ScriptFilter final : public zelhost::HostObject<IZelSoundFilter> {
public:
    using Script = std::function<ZelResult(IZelStream* input, IZelStream* output)>;
    ScriptFilter(zelhost::LiveCounts& counts, Script script)
        : HostObject(counts, zel::kIidSoundFilter), process(std::move(script)) {}

    ZelResult ZEL_CALL AcceptFormat(IZelDictionary*) override { return kResultOk; }
    ZelResult ZEL_CALL Begin(IZelDictionary*, IZelStream*, IZelDictionary*, IZelStream*) override {
        ++begins;
        if (onBegin) onBegin();
        return beginResult;
    }
    ZelResult ZEL_CALL Seek(uint32_t position, IZelStream* input, IZelStream*, int32_t*) override {
        seeks.push_back(position);
        if (seekResult >= 0 && input) (void)input->SetPosition(position);
        return seekResult;
    }
    ZelResult ZEL_CALL Process(IZelStream* input, IZelStream* output) override {
        ++processes;
        return process(input, output);
    }
    ZelResult ZEL_CALL End(IZelStream*, IZelStream*) override {
        ++ends;
        return endResult;
    }
    ZelResult ZEL_CALL Stop() override { return End(nullptr, nullptr); }

    Script process;
    std::function<void()> onBegin;  ///< runs in every Begin, to start the script over
    int begins = 0, ends = 0, processes = 0;
    std::vector<uint32_t> seeks;
    ZelResult beginResult = kResultOk;
    ZelResult endResult = kResultOk;
    ZelResult seekResult = kResultNotImplemented;  ///< a filter that cannot seek
};

inline ZelRef<ScriptFilter> newScriptFilter(zelhost::Host& host, ScriptFilter::Script process) {
    return zelhost::makeHostObject<ScriptFilter>(host.counts(), std::move(process));
}

/// `size` bytes, byte i being `pattern(i)`, made as they are read, so that minutes of sound
/// need no memory. Reads follow the host's rule: fewer bytes than asked is kResultEndOfStream.
class GeneratedStream final : public StreamDouble {
public:
    GeneratedStream(zelhost::LiveCounts& counts, uint64_t size, std::function<uint8_t(uint64_t)> pattern)
        : StreamDouble(counts), size_(size), pattern_(std::move(pattern)) {}

    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override {
        uint64_t n = position_ < size_ ? size_ - position_ : 0;
        if (n > count) n = count;
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint64_t i = 0; i < n; ++i) out[i] = pattern_(position_ + i);
        position_ += n;
        if (actualOut) *actualOut = static_cast<uint32_t>(n);
        return n < count ? kResultEndOfStream : kResultOk;
    }
    ZelResult ZEL_CALL GetPosition(uint32_t* positionOut) override {
        *positionOut = static_cast<uint32_t>(position_);
        return kResultOk;
    }
    ZelResult ZEL_CALL SetPosition(uint32_t position) override {
        position_ = position;
        return kResultOk;
    }
    ZelResult ZEL_CALL GetEnd(uint32_t* endOut) override {
        *endOut = static_cast<uint32_t>(size_);
        return kResultOk;
    }
    ZelResult ZEL_CALL GetModes(int32_t* modeOut, int32_t* flagsOut) override {
        if (modeOut) *modeOut = 0;
        if (flagsOut) *flagsOut = 0;
        return kResultOk;
    }

private:
    uint64_t size_;
    uint64_t position_ = 0;
    std::function<uint8_t(uint64_t)> pattern_;
};

}  // namespace zeltest::pull
