// What the writer tests of every format share: linear sound records, sources that end in
// different ways, anchor lists as the agents' anchor receptors keep them, and a write through
// an agent's writer into memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/test_streams.h"

namespace zeltest {

inline SoundFormat pcm(int32_t channels, int32_t bits, int32_t rate, int32_t frames,
                       const ZelId& sampleType = zel::kClsWave) {
    SoundFormat f{};
    f.iNumChannels = channels;
    f.iBitsPerSample = bits;
    f.iBytesPerSample = bits / 8;
    f.iBytesPerFrame = channels * bits / 8;
    f.iFrameRate = rate;
    // A rate past what the record's byte rate holds (a writer's refusal is tested with one)
    // keeps the largest byte rate it does hold.
    f.iByteRate = static_cast<int32_t>(std::min<int64_t>(int64_t{rate} * f.iBytesPerFrame, INT32_MAX));
    f.iNumFrames = frames;
    f.iSize = frames * f.iBytesPerFrame;
    f.iPlaybackEnd = f.iSize;
    f.iPlaybackEndFrame = frames;
    f.SampleType = sampleType;
    return f;
}

/// A source whose reads succeed with whatever is left, nothing at all at the end.
class QuietEndStream final : public StreamDouble {
public:
    QuietEndStream(zelhost::LiveCounts& counts, std::vector<uint8_t> bytes)
        : StreamDouble(counts), bytes_(std::move(bytes)) {}
    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override {
        if (++reads_ == hiccupAt) {
            *actualOut = 0;  // empty once although data is left
            return kResultOk;
        }
        size_t n = std::min<size_t>(count, bytes_.size() - position_);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        *actualOut = static_cast<uint32_t>(n);
        return kResultOk;
    }
    ZelResult ZEL_CALL GetPosition(uint32_t* p) override {
        *p = static_cast<uint32_t>(position_);
        return kResultOk;
    }
    ZelResult ZEL_CALL GetEnd(uint32_t* e) override {
        *e = static_cast<uint32_t>(bytes_.size());
        return kResultOk;
    }
    ZelResult ZEL_CALL GetModes(int32_t* mode, int32_t* flags) override {
        *mode = 0;
        *flags = 0;
        return kResultOk;
    }

    int hiccupAt = 0;  ///< the read that comes back empty although data is left; 0 for none

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    int reads_ = 0;
};

struct NewAnchor {
    std::optional<int32_t> id;
    int32_t frameStart;
    std::optional<int32_t> frameCount;
    std::optional<std::string> label;
};

struct Written {
    ZelResult result = kResultOk;
    std::vector<uint8_t> bytes;
};

/// A source that hands out at most `chunk` bytes per read, so 16-bit data can arrive split
/// inside a sample.
class ChunkyStream final : public StreamDouble {
public:
    ChunkyStream(zelhost::LiveCounts& counts, std::vector<uint8_t> bytes, uint32_t chunk)
        : StreamDouble(counts), bytes_(std::move(bytes)), chunk_(chunk) {}
    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override {
        size_t n = std::min<size_t>({count, chunk_, bytes_.size() - position_});
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        *actualOut = static_cast<uint32_t>(n);
        return n == 0 ? kResultEndOfStream : kResultOk;
    }
    ZelResult ZEL_CALL GetModes(int32_t* mode, int32_t* flags) override {
        *mode = 0;
        *flags = 0;
        return kResultOk;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    uint32_t chunk_;
};

class WriterTest : public ModuleTest {
protected:
    explicit WriterTest(const ZelId& agent) : agent_(agent) {}

    /// An anchor list as the agent's anchor receptor keeps one: keys "1", "2", ...
    ZelResult anchorList(const std::vector<NewAnchor>& wanted, ZelRef<IZelDictionary>& out) {
        auto list = host->newDictionary();
        for (size_t i = 0; i < wanted.size(); ++i) {
            const NewAnchor& s = wanted[i];
            IZelDictionary* a = nullptr;
            const std::string key = std::to_string(i + 1);
            if (ZelResult r = list->CreateSubDictionary(&a, key.c_str()); r < 0) return r;
            ZelResult r = kResultOk;
            if (s.id && r >= 0) r = a->Put(kZelTypeInt32, &*s.id, 4, "Anchor_Id");
            if (r >= 0) r = a->Put(kZelTypeInt32, &s.frameStart, 4, "Anchor_FrameStart");
            if (s.frameCount && r >= 0) r = a->Put(kZelTypeInt32, &*s.frameCount, 4, "Anchor_FrameCount");
            if (s.label && r >= 0) r = a->Put(kZelTypeString, s.label->c_str(), 0, "Anchor_Label");
            if (r < 0) return r;
        }
        out = ZelRef<IZelDictionary>::adopt(list.detach());
        return kResultOk;
    }

    Written write(const SoundFormat& record, IZelStream* source, IZelDictionary* anchors = nullptr,
                  IZelStream* output = nullptr) {
        Written w;
        ZelRef<IZelWriter> writer;
        if ((w.result = host->create(agent_, zel::kIidWriter, writer)) < 0) return w;
        ZelRef<IZelSoundServices> s;
        if ((w.result = host->create(zel::kClsSoundServices, zel::kIidSoundServices, s)) < 0) return w;
        ZelRef<IZelDictionary> format;
        if ((w.result = s->NewFormatDictionary(&record, format.put())) < 0) return w;
        auto memory = host->newMemoryStream();
        if (!output) {
            if ((w.result = memory->Open(zelhost::kModeCreate, 0)) < 0) return w;
            output = memory.get();
        }
        w.result = writer->WriteFile(source, format.get(), anchors, output);
        w.bytes = memory->bytes();
        return w;
    }

    Written write(const SoundFormat& record, const std::vector<uint8_t>& sourceBytes,
                  IZelDictionary* anchors = nullptr) {
        auto source = host->newMemoryStream(sourceBytes);
        Written w;
        if ((w.result = source->Open(zelhost::kModeRead, 0)) < 0) return w;
        return write(record, source.get(), anchors);
    }

    ZelId agent_;
};

}  // namespace zeltest
