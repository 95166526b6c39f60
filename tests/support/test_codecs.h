// Host-side codec classes for tests: decompressors that accept or refuse by codec key, and
// codecs with or without a description of their formats.
#pragma once

#include <string>

#include "host/host.h"

namespace zeltest {

/// A decompressor that accepts formats whose "SoundFormat_OutputFormatID" is `key`, and then
/// sets 4 bits per sample in the dictionary; otherwise it refuses with `refusal`.
class TestDecompressor final : public zelhost::HostObject<IZelSoundDecompress> {
public:
    TestDecompressor(zelhost::LiveCounts& counts, int32_t key, ZelResult refusal, int* calls, std::string* text)
        : HostObject(counts, zel::kIidSoundDecompress), key_(key), refusal_(refusal), calls_(calls), text_(text) {}

    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* dict) override {
        if (calls_) ++*calls_;
        if (text_) {
            char buf[64] = {};
            *text_ = dict->Get(kZelTypeString, buf, sizeof(buf), "SoundFormat_OutputFormatStr") >= 0 ? buf : "";
        }
        int32_t id = 0;
        if (ZelResult r = dict->Get(kZelTypeInt32, &id, 4, "SoundFormat_OutputFormatID"); r < 0) return r;
        if (id != key_) return refusal_;
        const int32_t four = 4;
        return dict->Put(kZelTypeInt32, &four, 4, "SoundFormat_iBitsPerSample");
    }
    ZelResult ZEL_CALL Begin(IZelDictionary*, IZelStream*, IZelDictionary*, IZelStream*) override { return 0; }
    ZelResult ZEL_CALL Seek(uint32_t, IZelStream*, IZelStream*, int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Process(IZelStream*, IZelStream*) override { return kResultSourceExhausted; }
    ZelResult ZEL_CALL End(IZelStream*, IZelStream*) override { return 0; }
    ZelResult ZEL_CALL Stop() override { return 0; }

private:
    int32_t key_;
    ZelResult refusal_;
    int* calls_;
    std::string* text_;
};

/// A codec's description: the compressed view halves the size and sets 4 bits; the decoded
/// view doubles it and sets 16 bits. `fileInfo` is what GetFileFormatInfo answers; on 0 it
/// writes `name` and `id`.
class TestCompressionInfo final : public zelhost::HostObject<IZelCompressionInfo> {
public:
    TestCompressionInfo(zelhost::LiveCounts& counts, ZelResult views, ZelResult fileInfo)
        : HostObject(counts, zel::kIidCompressionInfo), views_(views), fileInfo_(fileInfo) {}

    ZelResult ZEL_CALL GetCompressedFormat(IZelDictionary* dict) override { return view(dict, 4, 2, false); }
    ZelResult ZEL_CALL GetDecompressedFormat(IZelDictionary* dict) override { return view(dict, 16, 2, true); }
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId*, uint32_t capacity, char* nameOut, int32_t* idOut) override {
        if (fileInfo_ != kResultOk) return fileInfo_;
        if (nameOut && capacity > 0) {
            std::string name = "Test Codec";
            name.resize(capacity - 1 < name.size() ? capacity - 1 : name.size());
            std::memcpy(nameOut, name.c_str(), name.size() + 1);
        }
        if (idOut) *idOut = 99;
        return kResultOk;
    }

private:
    ZelResult view(IZelDictionary* dict, int32_t bits, int32_t factor, bool grow) {
        if (views_ != kResultOk) return views_;
        int32_t size = 0;
        if (ZelResult r = dict->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        size = grow ? size * factor : size / factor;
        if (ZelResult r = dict->Put(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        return dict->Put(kZelTypeInt32, &bits, 4, "SoundFormat_iBitsPerSample");
    }

    ZelResult views_;
    ZelResult fileInfo_;
};

}  // namespace zeltest
