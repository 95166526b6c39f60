// What the decoder suites share: a fixture for one decoder class (format dictionaries, streams,
// begun decoders and the loops that drive them) and, for the interop cases, running the peers
// and reading their files.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/codecs/adpcm_streams.h"
#include "tests/support/fixture.h"

namespace zeltest {

/// Little-endian 16-bit samples, as the decoders write them.
inline std::vector<int16_t> samplesOf(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t k = 0; k < s.size(); ++k) s[k] = int16_t(bytes[2 * k] | bytes[2 * k + 1] << 8);
    return s;
}

class DecoderTest : public ModuleTest {
protected:
    /// The decoder of `decoderClass`; `maxCalls` bounds drive() so that a decoder that never
    /// ends fails instead of hanging.
    DecoderTest(const ZelId& decoderClass, int maxCalls) : decoderClass_(decoderClass), maxCalls_(maxCalls) {}

    ZelRef<IZelDictionary> dictOf(const SoundFormat& f) {
        ZelRef<IZelDictionary> d;
        EXPECT_EQ(services()->NewFormatDictionary(&f, d.put()), kResultOk);
        return d;
    }

    SoundFormat recordOf(IZelDictionary* d) {
        SoundFormat f{};
        EXPECT_EQ(services()->GetSoundFormat(d, &f), kResultOk);
        return f;
    }

    ZelRef<IZelStream> inputOf(std::vector<uint8_t> bytes) {
        ZelRef<zelhost::MemoryStream> s = host->newMemoryStream(std::move(bytes));
        EXPECT_EQ(s->Open(zelhost::kModeRead, 0), kResultOk);
        return ZelRef<IZelStream>::adopt(s.detach());
    }

    ZelRef<zelhost::MemoryStream> newOutput() {
        ZelRef<zelhost::MemoryStream> s = host->newMemoryStream();
        EXPECT_EQ(s->Open(zelhost::kModeCreate, 0), kResultOk);
        return s;
    }

    ZelRef<IZelSoundDecompress> newDecoder() {
        return make<IZelSoundDecompress>(decoderClass_, zel::kIidSoundDecompress);
    }

    /// Begins a decoder on `format` (budget: its iSize) over `input` and `output`.
    ZelRef<IZelSoundDecompress> begun(const SoundFormat& format, IZelStream* input, IZelStream* output) {
        auto decoder = newDecoder();
        ZelRef<IZelDictionary> dict = dictOf(format);
        EXPECT_EQ(decoder->Begin(dict.get(), input, dict.get(), output), kResultOk);
        return decoder;
    }

    /// Calls Process until the end or a failure; `results` gets every result.
    ZelResult drive(IZelSoundDecompress* decoder, IZelStream* input, IZelStream* output,
                    std::vector<ZelResult>* results = nullptr) {
        for (int calls = 0; calls < maxCalls_; ++calls) {
            ZelResult r = decoder->Process(input, output);
            if (results) results->push_back(r);
            if (r != kResultOk) return r;
        }
        return kResultOk;  // never ended
    }

    /// Calls Process until it stops, at most `maxCalls` times, expecting every call after one
    /// whose write the output took only in part to begin with a write. `log` is the streams'.
    static ZelResult driveFinishingWritesFirst(IZelSoundDecompress* decoder, IZelStream* input, IZelStream* output,
                                               const std::vector<adpcmtest::StreamEvent>& log, int maxCalls) {
        using adpcmtest::StreamEvent;
        bool pending = false;
        ZelResult r = kResultOk;
        for (int calls = 0; calls < maxCalls && r == kResultOk; ++calls) {
            const size_t from = log.size();
            r = decoder->Process(input, output);
            if (pending && log.size() > from) {
                EXPECT_EQ(log[from].kind, StreamEvent::kWrite);
            }
            for (size_t k = from; k < log.size(); ++k)
                if (log[k].kind == StreamEvent::kWrite) pending = log[k].done < log[k].asked;
        }
        return r;
    }

    /// Decodes `data` on `format` into samples; the last result in `end`. `readChunk` bytes at
    /// most per Read (0: a host memory stream), every other Read empty with `stalls`.
    std::vector<int16_t> decodeWith(const SoundFormat& format, std::vector<uint8_t> data, ZelResult* end,
                                    uint32_t readChunk, bool stalls = false) {
        ZelRef<IZelStream> input;
        if (readChunk)
            input = ZelRef<IZelStream>::adopt(zelhost::makeHostObject<adpcmtest::ChunkyInput>(
                                                  host->counts(), std::move(data), readChunk, nullptr, stalls)
                                                  .detach());
        else
            input = inputOf(std::move(data));
        ZelRef<zelhost::MemoryStream> output = newOutput();
        auto decoder = begun(format, input.get(), output.get());
        *end = drive(decoder.get(), input.get(), output.get());
        EXPECT_EQ(output->bytes().size() % 2, 0u);
        return samplesOf(output->bytes());
    }

    /// A decoder begun directly on `format` over `data` refuses it as a bad file, and then
    /// decodes nothing.
    void expectBeginRefused(const SoundFormat& format, std::vector<uint8_t> data) {
        ZelRef<IZelStream> input = inputOf(std::move(data));
        ZelRef<zelhost::MemoryStream> output = newOutput();
        auto decoder = newDecoder();
        ZelRef<IZelDictionary> dict = dictOf(format);
        EXPECT_EQ(decoder->Begin(dict.get(), input.get(), dict.get(), output.get()), kResultBadSoundFile);
        EXPECT_EQ(decoder->Process(input.get(), output.get()), kResultInvalidArgument);
        EXPECT_TRUE(output->bytes().empty());
    }

private:
    ZelId decoderClass_;
    int maxCalls_;
};

// --- Interop support -------------------------------------------------------------------------

inline bool toolRuns(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace zeltest
