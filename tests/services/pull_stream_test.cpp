// The pull stream: the pull loop and its limits, the filter's write path, interpolation,
// repositioning, and chains of the module's own filters behind pull streams.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/services/pull_doubles.h"
#include "tests/support/fixture.h"
#include "tests/support/test_streams.h"

namespace zeltest {
namespace {

using namespace zel;
using pull::ScriptFilter;

// Drives the pull stream, first with scripted filters, then with the module's own. A test
// configures a stream with a source, a filter, a ratio and a sample shape, and opens it; Read then
// calls the filter's Process again and again, and Process hands its output back through the same
// stream's Write, which fills the reader's buffer. The fixture makes the streams and scripts and
// can replace the host's clock, since a Read is also limited by time. The interpolation tests skip
// that loop and call Interpolate8 and Interpolate16 on streams that are configured but not opened.
class PullStreamTest : public ModuleTest {
protected:
    ZelRef<IZelPullStream> pullStream() {
        ZelRef<IZelPullStream> p;
        // The stream interface is asked of the services object, and the tests rely on each request
        // giving a stream with state of its own: some run two side by side.
        EXPECT_EQ(services()->QueryInterface(&kIidStream, p.putVoid()), kResultOk);
        return p;
    }
    /// A pull stream over `f`, configured and opened.
    ZelRef<IZelPullStream> opened(IZelSoundFilter* f, int32_t bits, int32_t channels, double ratio = 1.0,
                                  IZelStream* source = nullptr, IZelDictionary* in = nullptr,
                                  IZelDictionary* out = nullptr) {
        auto p = pullStream();
        // `in` and `out` are the input and output dictionaries; null stands for none. The ratio is
        // output frames per source frame, so 2.0 doubles the frame count.
        EXPECT_EQ(p->Configure(in, source, f, ratio, bits, channels, out), kResultOk);
        EXPECT_EQ(p->Open(0, 0), kResultOk);
        return p;
    }
    ZelRef<ScriptFilter> script(ScriptFilter::Script process) { return pull::newScriptFilter(*host, process); }
    /// A filter that writes `bytes` on every call and answers `result`.
    ZelRef<ScriptFilter> writing(std::vector<uint8_t> bytes, ZelResult result = kResultOk) {
        // The script keeps its own copy of the bytes and ignores what Write answers, so `result`
        // reaches the pull loop even when the buffer took less.
        return script([bytes, result](IZelStream*, IZelStream* out) {
            uint32_t taken = 0;
            (void)out->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &taken);
            return result;
        });
    }
    /// A filter that produces the bytes 0, 1, 2, ... (mod 256) of an endless output and starts
    /// over in Begin; `offered` bytes per call.
    ZelRef<ScriptFilter> counting(uint32_t offered = 64) {
        // Shared by the script and onBegin, which both hold a reference, so the count outlives
        // this function and Begin resets the one Process uses.
        auto next = std::make_shared<uint32_t>(0);
        auto f = script([next, offered](IZelStream*, IZelStream* out) {
            std::vector<uint8_t> block(offered);
            for (uint32_t i = 0; i < offered; ++i) block[i] = static_cast<uint8_t>(*next + i);
            uint32_t taken = 0;
            // Only what was taken moves the counter. In a Read of 100 with 64 offered, the second
            // call has 36 taken and the following block starts at 100.
            ZelResult r = out->Write(block.data(), offered, &taken);
            *next += taken;
            return r;
        });
        f->onBegin = [next] { *next = 0; };
        return f;
    }
    void fixClock(const uint32_t* now) {
        // The clock reads the caller's variable through the pointer, so a script can move time on
        // during a Read. The tests declare the variable before the stream, so it outlives the
        // stream.
        host->clock().setSource([now] { return *now; });
    }
    static std::vector<uint8_t> read(IZelStream* s, uint32_t count, ZelResult expected = kResultOk) {
        std::vector<uint8_t> buf(count);
        // A starting value that no request here matches: if Read left the count unset, the size
        // checks would fail.
        uint32_t got = 12345;
        EXPECT_EQ(s->Read(buf.data(), count, &got), expected);
        buf.resize(got);
        return buf;
    }
    /// Reads until `count` bytes came or a Read fails.
    static std::vector<uint8_t> readFully(IZelStream* s, uint32_t count) {
        std::vector<uint8_t> out;
        for (int i = 0; i < 100 && out.size() < count; ++i) {
            std::vector<uint8_t> buf(count - out.size());
            uint32_t got = 0;
            if (s->Read(buf.data(), static_cast<uint32_t>(buf.size()), &got) < 0) break;
            out.insert(out.end(), buf.begin(), buf.begin() + got);
        }
        return out;
    }
    ZelRef<zelhost::Dictionary> ints(std::initializer_list<std::pair<const char*, int32_t>> values) {
        auto d = host->newDictionary();
        for (const auto& [key, value] : values) EXPECT_EQ(d->putInt(key, value), kResultOk);
        return d;
    }
};

// --- The pull loop ------------------------------------------------------------------------

TEST_F(PullStreamTest, ReadTakesWholeFramesUnlessLessThanOneIsAsked) {
    // With the clock standing still the time limit cannot end a Read, which leaves frame size and
    // progress to decide.
    uint32_t now = 0;
    fixClock(&now);
    auto f = writing(std::vector<uint8_t>(1001, 7));
    auto p = opened(f.get(), 16, 2);
    // A 16-bit stereo frame is 4 bytes, so 1001 is cut to 1000. The 3 bytes asked for next are
    // less than a frame and are given as asked, which puts the position at 1003.
    EXPECT_EQ(read(p.get(), 1001).size(), 1000u);
    EXPECT_EQ(read(p.get(), 3).size(), 3u);
    uint32_t position = 0;
    EXPECT_EQ(p->GetPosition(&position), kResultOk);
    EXPECT_EQ(position, 1003u);
}

TEST_F(PullStreamTest, ThreeCallsWithoutProgressEndARead) {
    uint32_t now = 0;
    fixClock(&now);
    // Succeeds without writing, so no call makes progress and the Read gives up with success and
    // no bytes.
    auto f = script([](IZelStream*, IZelStream*) { return kResultOk; });
    auto p = opened(f.get(), 16, 2);
    EXPECT_TRUE(read(p.get(), 1000).empty());
    EXPECT_EQ(f->processes, 3);
}

TEST_F(PullStreamTest, AReadEndsAfterTheFirstCallThatEndsPast250Ms) {
    // 256 ms before the 32-bit reading overflows. The calls end at 125, 250 and 375 ms, and the
    // third wraps the reading to 119; subtracting the start in unsigned numbers still gives 375.
    uint32_t now = 0xFFFFFF00;  // the reading wraps during the Read
    fixClock(&now);
    auto f = script([&now](IZelStream*, IZelStream* out) {
        now += 125;
        const uint8_t b = 1;
        return out->Write(&b, 1, nullptr);
    });
    auto p = opened(f.get(), 8, 1);
    EXPECT_EQ(read(p.get(), 1000).size(), 3u);  // 125 and 250 ms are within the limit, 375 is not
    EXPECT_EQ(f->processes, 3);
}

TEST_F(PullStreamTest, TheEndOfTheSourceIsReportedOnceNothingWasDelivered) {
    auto f = script([](IZelStream*, IZelStream*) { return kResultSourceExhausted; });
    auto p = opened(f.get(), 16, 2);
    read(p.get(), 100, kResultEndOfStream);
    read(p.get(), 100, kResultEndOfStream);
    // The first Read made the one call; the second answered from the remembered end. SetPosition
    // forgets it, even though the filter here cannot seek, so the next Read asks again.
    EXPECT_EQ(f->processes, 1);  // not asked again while exhausted
    EXPECT_EQ(p->SetPosition(10), kResultOk);
    read(p.get(), 100, kResultEndOfStream);
    EXPECT_EQ(f->processes, 2);
}

TEST_F(PullStreamTest, BytesDeliveredBeforeTheEndComeFirst) {
    int calls = 0;
    auto f = script([&calls](IZelStream*, IZelStream* out) {
        // The first call delivers 500 bytes and the second reports the end. The Read that saw both
        // returns success with the bytes, and the end is left for the next Read.
        if (calls++) return kResultSourceExhausted;
        std::vector<uint8_t> bytes(500, 3);
        return out->Write(bytes.data(), 500, nullptr);
    });
    auto p = opened(f.get(), 16, 2);
    EXPECT_EQ(read(p.get(), 4000).size(), 500u);
    read(p.get(), 4000, kResultEndOfStream);
}

struct ProcessCase {
    const char* name;
    ZelResult fromProcess;
    ZelResult fromRead;
    uint32_t delivered;
};

// The filter writes 3 bytes per call into a Read of 10 bytes of 16-bit stereo (room 8).
TEST_F(PullStreamTest, TheFiltersResultSteersTheLoop) {
    // Ten bytes are cut to a room of 8. Under plain success two calls give 6, and the 2 bytes left
    // are less than a frame, so the loop stops. kResultStopEnumeration skips that test, so a third
    // call fills the last 2. The remaining results end the loop after the first call's 3 bytes.
    const ProcessCase cases[] = {
        {"success stops when less than a frame is left", kResultOk, kResultOk, 6},
        {"0x80040014 counts as success without that test", kResultStopEnumeration, kResultOk, 8},
        {"the filter stops the read", kResultPullStop, kResultOk, 3},
        {"the source ends", kResultSourceExhausted, kResultOk, 3},
        {"a full buffer with room left", kResultPullBufferFull, kResultPullBufferFull, 3},
        {"another failure", kResultFaultInjected, kResultFaultInjected, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t now = 0;
        fixClock(&now);
        auto f = writing({1, 2, 3}, c.fromProcess);
        auto p = opened(f.get(), 16, 2);
        EXPECT_EQ(read(p.get(), 10, c.fromRead).size(), c.delivered);
        uint32_t position = 0;
        EXPECT_EQ(p->GetPosition(&position), kResultOk);
        EXPECT_EQ(position, c.delivered);  // bytes delivered before a failure still count
    }
}

TEST_F(PullStreamTest, WriteFillsTheReadersBufferAndNoMore) {
    std::vector<std::pair<ZelResult, uint32_t>> writes;
    auto f = script([&writes](IZelStream*, IZelStream* out) {
        std::vector<uint8_t> bytes(150, 9);
        for (int i = 0; i < 2; ++i) {
            uint32_t taken = 77;
            ZelResult r = out->Write(bytes.data(), 150, &taken);
            writes.emplace_back(r, taken);
        }
        return kResultOk;
    });
    auto p = opened(f.get(), 8, 1);
    EXPECT_EQ(read(p.get(), 100), std::vector<uint8_t>(100, 9));
    EXPECT_EQ(writes, (std::vector<std::pair<ZelResult, uint32_t>>{{kResultOk, 100}, {kResultPullBufferFull, 0}}));

    const uint8_t b = 0;
    uint32_t taken = 77;
    EXPECT_EQ(p->Write(&b, 1, &taken), kResultNoPullBuffer);  // no Read in progress
    EXPECT_EQ(taken, 0u);
}

TEST_F(PullStreamTest, OpenCloseAndTheQuietOperations) {
    auto bare = pullStream();
    EXPECT_EQ(bare->Open(0, 0), kResultNoStream);
    read(bare.get(), 10, kResultStreamNotOpen);

    auto f = writing({1});
    auto p = pullStream();
    // GetEnd answers from this entry of the output dictionary rather than by measuring the stream.
    auto out = ints({{"SoundFormat_iSize", 4410}});
    ASSERT_EQ(p->Configure(nullptr, nullptr, f.get(), 1.0, 8, 1, out.get()), kResultOk);
    read(p.get(), 10, kResultStreamNotOpen);
    EXPECT_EQ(p->Open(0, 0), kResultOk);
    EXPECT_EQ(p->Open(0, 0), kResultStreamAlreadyOpen);
    EXPECT_EQ(f->begins, 1);
    uint32_t end = 0;
    EXPECT_EQ(p->GetEnd(&end), kResultOk);
    EXPECT_EQ(end, 4410u);
    uint8_t buf[4];
    uint32_t got = 9;
    EXPECT_EQ(p->ReadAhead(buf, 4, &got), kResultOk);
    EXPECT_EQ(got, 0u);
    int32_t mode = 5, flags = 5;
    EXPECT_EQ(p->GetModes(&mode, &flags), kResultOk);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(p->Flush(), kResultOk);
    EXPECT_EQ(p->Close(), kResultOk);
    EXPECT_EQ(p->Close(), kResultStreamNotOpen);
    EXPECT_EQ(f->ends, 1);
    EXPECT_EQ(p->GetEnd(&end), kResultOk);  // also when closed

    // A Begin that fails leaves the stream closed, and Read says so; the same stream can be opened
    // later once Begin succeeds.
    f->beginResult = kResultFaultInjected;
    EXPECT_EQ(p->Open(0, 0), kResultFaultInjected);
    read(p.get(), 10, kResultStreamNotOpen);

    f->beginResult = kResultOk;
    EXPECT_EQ(p->Open(0, 0), kResultOk);
    p.reset();  // destroying an open stream ends its filter
    // One End from Close and one from the destruction; the second Close and the failed Open added
    // none.
    EXPECT_EQ(f->ends, 2);

    auto noSize = pullStream();
    auto empty = host->newDictionary();
    ASSERT_EQ(noSize->Configure(nullptr, nullptr, nullptr, 1.0, 8, 1, empty.get()), kResultOk);
    EXPECT_EQ(noSize->GetEnd(&end), kResultKeyNotFound);
}

struct ShapeCase {
    const char* name;
    int32_t bits, channels;
    double ratio;
    ZelResult result;
    uint32_t delivered;  // of 13 bytes asked
};

// The interpolation keeps state for two channels; nothing may divide by a frame size of 0.
TEST_F(PullStreamTest, ShapesWithoutInterpolationStateAreRefused) {
    // 13 bytes are asked for. Six 16-bit channels make a 12-byte frame, so 12 arrive; with no
    // channels there is no frame to round to and all 13 do. NaN is a case of its own because
    // ordered comparisons with it are false, so a test such as ratio <= 0 would let it through.
    const ShapeCase cases[] = {
        {"six channels, plain copy", 16, 6, 1.0, kResultOk, 12},
        {"three channels, resampled", 16, 3, 2.0, kResultFormatNotSupported, 0},
        {"no channels, plain copy", 16, 0, 1.0, kResultOk, 13},
        {"no channels, resampled", 8, 0, 0.5, kResultFormatNotSupported, 0},
        {"4-bit mono, plain copy", 4, 1, 1.0, kResultOk, 13},
        // Wider samples have no interpolation: taken as bytes they would come out as noise.
        {"24-bit mono, resampled", 24, 1, 2.0, kResultFormatNotSupported, 0},
        {"32-bit stereo, resampled", 32, 2, 0.5, kResultFormatNotSupported, 0},
        {"20-bit stereo, plain copy in whole 3-byte frames", 20, 2, 1.0, kResultOk, 12},
        {"12-bit mono, resampled as words", 12, 1, 2.0, kResultOk, 12},
        {"ratio 0", 16, 1, 0.0, kResultFormatNotSupported, 0},
        {"ratio not a number", 16, 1, std::nan(""), kResultFormatNotSupported, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t now = 0;
        fixClock(&now);
        auto f = writing(std::vector<uint8_t>(64, 1));
        // opened() expects Configure and Open to succeed for the refused shapes too: the refusal
        // comes from Read.
        auto p = opened(f.get(), c.bits, c.channels, c.ratio);
        EXPECT_EQ(read(p.get(), 13, c.result).size(), c.delivered);
    }
    auto p = pullStream();
    ASSERT_EQ(p->Configure(nullptr, nullptr, nullptr, 2.0, 16, 3, nullptr), kResultOk);
    const int16_t in[6] = {1, 2, 3, 4, 5, 6};
    int16_t out[12];
    // Both counts go in and out, in samples rather than frames: available and room on the way in,
    // consumed and produced on the way out. A refusal sets both to 0.
    uint32_t count = 6, room = 12;
    EXPECT_EQ(p->Interpolate16(in, out, &count, &room, 3), kResultFormatNotSupported);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(room, 0u);
}

// --- Interpolation ------------------------------------------------------------------------

TEST_F(PullStreamTest, RatioTwoInterpolatesHalfway) {
    auto p = pullStream();
    ASSERT_EQ(p->Configure(nullptr, nullptr, nullptr, 2.0, 16, 1, nullptr), kResultOk);
    // Output n stands at n / 2 in the source. Before the first sample the left value is silence,
    // 0, so the outputs are 0, halfway to 100, 100 itself, and halfway to 200.
    const int16_t in[2] = {100, 200};
    int16_t out[8] = {};
    uint32_t count = 2, room = 8;
    ASSERT_EQ(p->Interpolate16(in, out, &count, &room, 1), kResultOk);
    EXPECT_EQ(count, 2u);  // all of it consumed
    EXPECT_EQ(room, 4u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{0, 50, 100, 150}));
    // The next block starts at fraction 0 from the block's last sample, so the sound goes on
    // 150, 200, 250 across the edge.
    const int16_t next[2] = {300, 400};
    count = 2, room = 2;
    ASSERT_EQ(p->Interpolate16(next, out, &count, &room, 1), kResultOk);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], 250);
}

TEST_F(PullStreamTest, RatioOneHalfTakesTheLeftValueAtFractionZero) {
    auto p = pullStream();
    ASSERT_EQ(p->Configure(nullptr, nullptr, nullptr, 0.5, 8, 1, nullptr), kResultOk);
    // Each output moves on two samples. Output 0 leans on the silence before the block and output
    // 1 on the sample before index 2, which is 20, so four samples give two outputs.
    const uint8_t in[4] = {10, 20, 30, 40};
    uint8_t out[8] = {};
    uint32_t count = 4, room = 8;
    ASSERT_EQ(p->Interpolate8(in, out, &count, &room, 1), kResultOk);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(room, 2u);
    EXPECT_EQ(out[0], 128);  // 8-bit silence, the left value before the first sample
    EXPECT_EQ(out[1], 20);
    // Position 4 falls on the first sample of the next block, whose left value is this block's
    // last sample.
    const uint8_t next[4] = {50, 60, 70, 80};
    count = 4, room = 1;
    ASSERT_EQ(p->Interpolate8(next, out, &count, &room, 1), kResultOk);
    EXPECT_EQ(out[0], 40);
}

/// Interpolates `source` (8-bit, `channels`) in one call with room to spare.
std::vector<uint8_t> inOneBlock(IZelPullStream* p, const std::vector<uint8_t>& source, int32_t channels) {
    // Eight times the input is more than the highest ratio used here, 3, can fill, so the room
    // does not cut the block.
    std::vector<uint8_t> out(source.size() * 8 + 16);
    uint32_t count = static_cast<uint32_t>(source.size()), room = static_cast<uint32_t>(out.size());
    EXPECT_EQ(p->Interpolate8(source.data(), out.data(), &count, &room, channels), kResultOk);
    out.resize(room);
    return out;
}

struct CarryCase {
    double ratio;
    uint32_t firstBlock;  // frames in the first block; the steps run past its end
};

// Whole steps past the end of a block are skipped at the start of the next, and the next
// block's first output leans on this block's last sample, so two blocks give what one gives.
TEST_F(PullStreamTest, StepsPastTheEndOfABlockCarryIntoTheNext) {
    // Ratio 0.5 steps two samples at a time: after 5 frames the next step falls on 6, one past the
    // start of the next block, and after 4 it falls exactly on it. Ratio 0.2 steps five: 0, 5, 10,
    // then 15, which is 4 into the block that starts at 11.
    const CarryCase cases[] = {{0.5, 5}, {0.5, 4}, {0.25, 6}, {0.25, 7},           {0.2, 11},
                               {2.0, 4}, {2.0, 5}, {1.5, 6},  {48000.0 / 44100, 9}};
    std::vector<uint8_t> source(40);
    // A steady rise from 10 to 205 without wrapping, so a sample skipped or used twice changes the
    // output.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(10 + 5 * i);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstBlock);
        auto whole = pullStream();
        ASSERT_EQ(whole->Configure(nullptr, nullptr, nullptr, c.ratio, 8, 1, nullptr), kResultOk);
        // The fraction, the steps still to skip and the last sample live in the stream, so the
        // comparison needs a second one.
        auto split = pullStream();
        ASSERT_EQ(split->Configure(nullptr, nullptr, nullptr, c.ratio, 8, 1, nullptr), kResultOk);
        std::vector<uint8_t> first(source.begin(), source.begin() + c.firstBlock);
        std::vector<uint8_t> rest(source.begin() + c.firstBlock, source.end());
        std::vector<uint8_t> got = inOneBlock(split.get(), first, 1);
        std::vector<uint8_t> more = inOneBlock(split.get(), rest, 1);
        got.insert(got.end(), more.begin(), more.end());
        EXPECT_EQ(got, inOneBlock(whole.get(), source, 1));
    }
}

struct RoomCase {
    double ratio;
    int32_t channels;
    uint32_t roomFrames;
};

// A block cut short by the room consumes only the samples before the last one it used, so
// feeding it again from there continues exactly, in value as in position.
TEST_F(PullStreamTest, ABlockCutByTheRoomResumesExactly) {
    const RoomCase cases[] = {
        {2.0, 1, 3}, {0.5, 1, 2}, {1.5, 2, 1}, {0.75, 2, 4}, {48000.0 / 44100, 1, 7}, {44100.0 / 48000, 2, 5},
        {3.0, 2, 2}};
    std::vector<uint8_t> source(240);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 37) ^ (i >> 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " x" << c.channels);
        auto whole = pullStream();
        ASSERT_EQ(whole->Configure(nullptr, nullptr, nullptr, c.ratio, 8, c.channels, nullptr), kResultOk);
        const std::vector<uint8_t> expected = inOneBlock(whole.get(), source, c.channels);

        auto cut = pullStream();
        ASSERT_EQ(cut->Configure(nullptr, nullptr, nullptr, c.ratio, 8, c.channels, nullptr), kResultOk);
        std::vector<uint8_t> got;
        size_t offset = 0;
        // A pass may produce output and consume nothing: at ratio 3 with room for 2 frames, both
        // can fall within one source frame. The guard ends the loop if the passes stop getting any
        // further.
        for (int guard = 0; offset < source.size() && guard < 10000; ++guard) {
            uint8_t out[64];
            uint32_t count = static_cast<uint32_t>(source.size() - offset);
            uint32_t room = c.roomFrames * uint32_t(c.channels);
            ASSERT_EQ(cut->Interpolate8(source.data() + offset, out, &count, &room, c.channels), kResultOk);
            ASSERT_LE(room, c.roomFrames * uint32_t(c.channels));
            got.insert(got.end(), out, out + room);
            // The samples not consumed are offered again at the front of the next call, as the
            // last one used is still needed.
            offset += count;
        }
        EXPECT_EQ(got, expected);
    }
}

// --- Positioning --------------------------------------------------------------------------

TEST_F(PullStreamTest, ForwardWithoutSeekDropsTheBytesBetween) {
    auto f = counting();
    auto p = opened(f.get(), 8, 1);
    EXPECT_EQ(p->SetPosition(300), kResultOk);
    uint32_t position = 0;
    EXPECT_EQ(p->GetPosition(&position), kResultOk);
    EXPECT_EQ(position, 300u);  // at once, before anything was dropped
    EXPECT_EQ(f->seeks, std::vector<uint32_t>{300});
    EXPECT_EQ(p->SetPosition(500), kResultOk);  // further on before reading: both stretches go
    // Dropping counts as progress, so one Read gets past the skip.
    const std::vector<uint8_t> got = read(p.get(), 100);
    ASSERT_EQ(got.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(got[i], static_cast<uint8_t>(500 + i)) << i;
    EXPECT_EQ(f->begins, 1);
}

TEST_F(PullStreamTest, BackwardWithoutSeekStartsOverFromTheSourcesStart) {
    auto source = newRecordingStream(*host, std::vector<uint8_t>(10));
    auto f = counting();
    auto p = opened(f.get(), 8, 1, 1.0, source.get());
    ASSERT_EQ(read(p.get(), 1000).size(), 1000u);
    source->position = 77;
    EXPECT_EQ(p->SetPosition(200), kResultOk);
    EXPECT_EQ(f->ends, 1);
    EXPECT_EQ(f->begins, 2);
    EXPECT_EQ(source->position, 0u);
    // After the restart the first 200 bytes are dropped again; readFully allows for Reads that
    // come back short on the way.
    const std::vector<uint8_t> got = readFully(p.get(), 50);
    ASSERT_EQ(got.size(), 50u);
    for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(got[i], static_cast<uint8_t>(200 + i)) << i;
    uint32_t position = 0;
    EXPECT_EQ(p->GetPosition(&position), kResultOk);
    EXPECT_EQ(position, 250u);
}

TEST_F(PullStreamTest, AFilterThatSeeksIsTrustedAndItsFailureReported) {
    auto f = counting();
    f->seekResult = kResultOk;
    auto p = opened(f.get(), 8, 1);
    EXPECT_EQ(p->SetPosition(700), kResultOk);
    // The double's Seek does not move the counter, so the first byte is 0. Had the stream dropped
    // 700 bytes as well, it would be 188, which is 700 mod 256.
    EXPECT_EQ(read(p.get(), 10)[0], 0);  // the filter placed itself; nothing is dropped
    f->seekResult = kResultFaultInjected;
    EXPECT_EQ(p->SetPosition(20), kResultFaultInjected);
    uint32_t position = 0;
    EXPECT_EQ(p->GetPosition(&position), kResultOk);
    EXPECT_EQ(position, 20u);  // moved all the same
    // Seek would still fail here, so success shows that the stream did not call it: the position
    // is already 20.
    EXPECT_EQ(p->SetPosition(20), kResultOk);
    EXPECT_EQ(f->seeks, (std::vector<uint32_t>{700, 20}));  // not asked for where it already is
}

// --- Chains of the module's own filters ---------------------------------------------------

TEST_F(PullStreamTest, DepthThereAndBackLosesOneStepAndClipsAtTheBottom) {
    std::vector<uint8_t> bytes(70001);
    // 31 is odd, so a full run of 256 bytes from a multiple of 256 goes through every value, 0
    // among them, which is the one that clips.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    auto source = host->newMemoryStream(bytes);
    ASSERT_EQ(source->Open(zelhost::kModeRead, 0), kResultOk);
    auto up = make<IZelSoundFilter>(kClsSoundServices, kIidSoundDepth);
    auto down = make<IZelSoundFilter>(kClsSoundServices, kIidSoundDepth);
    auto bits16 = ints({{"SoundFormat_iBitsPerSample", 16}});
    auto bits8 = ints({{"SoundFormat_iBitsPerSample", 8}});
    auto wide = opened(up.get(), 16, 1, 1.0, source.get(), nullptr, bits16.get());
    // Its source is the other pull stream: a Read here runs the narrowing filter, which reads
    // 16-bit samples from `wide`, whose filter in turn reads the bytes.
    auto narrow = opened(down.get(), 8, 1, 1.0, wide.get(), nullptr, bits8.get());
    up.reset();
    down.reset();
    source.reset();
    wide.reset();  // the chain holds what it needs

    std::vector<uint8_t> got;
    for (int guard = 0; guard < 100000; ++guard) {
        uint8_t buf[5000];
        uint32_t n = 0;
        ZelResult r = narrow->Read(buf, sizeof buf, &n);
        got.insert(got.end(), buf, buf + n);
        if (r == kResultEndOfStream) break;
        ASSERT_EQ(r, kResultOk);
    }
    ASSERT_EQ(got.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t expected = bytes[i] ? bytes[i] - 1 : 0;
        if (got[i] != expected) FAIL() << "byte " << i << ": " << int(bytes[i]) << " -> " << int(got[i]);
    }
}

struct RunCase {
    int32_t from, to, bits, channels;
};

// Minutes of sound through the resampler at several rate pairs: the stream delivers, to within
// one frame, the frame count that rescaling the record by the same ratio announces.
TEST_F(PullStreamTest, LongResamplingRunsDeliverTheAnnouncedFrameCount) {
    const RunCase cases[] = {{22050, 44100, 16, 2}, {44100, 22050, 16, 2}, {44100, 48000, 16, 2}, {48000, 44100, 8, 2},
                             {8000, 11025, 8, 1},   {11025, 8000, 16, 1},  {44100, 48000, 8, 1},  {22050, 44100, 8, 1}};
    const int seconds = 150;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ", " << c.bits << " bit x" << c.channels);
        const uint32_t frame = static_cast<uint32_t>(c.bits / 8 * c.channels);
        const uint64_t frames = uint64_t(c.from) * seconds + 17;  // not a whole number of blocks
        const double q = double(c.to) / c.from;
        // 22050 frames a second for 150 seconds plus 17 make 3307517 frames, announced as 6615034
        // at twice the rate; a fractional product is cut to a whole frame count.
        const auto announced = static_cast<uint64_t>(static_cast<double>(frames) * q);
        auto source = zelhost::makeHostObject<pull::GeneratedStream>(
            host->counts(), frames * frame, [](uint64_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); });
        auto resampler = make<IZelSoundFilter>(kClsSoundServices, kIidSoundResample);
        auto in = ints({{"SoundFormat_iBytesPerFrame", int32_t(frame)}, {"SoundFormat_iFrameRate", c.from}});
        auto out = ints({{"SoundFormat_iFrameRate", c.to}});
        auto p = opened(resampler.get(), c.bits, c.channels, q, source.get(), in.get(), out.get());

        std::vector<uint8_t> buf(6000);
        uint64_t delivered = 0;
        ZelResult r = kResultOk;
        int idle = 0;
        // A Read may succeed with nothing when it runs into one of its limits, so it takes 100
        // such in a row to end the loop.
        while (idle < 100) {
            uint32_t n = 0;
            r = p->Read(buf.data(), static_cast<uint32_t>(buf.size()), &n);
            delivered += n;
            if (r != kResultOk) break;
            idle = n ? 0 : idle + 1;
        }
        EXPECT_EQ(r, kResultEndOfStream);
        EXPECT_EQ(delivered % frame, 0u);
        const auto got = static_cast<int64_t>(delivered / frame);
        EXPECT_LE(std::llabs(got - static_cast<int64_t>(announced)), 1)
            << got << " frames, " << announced << " announced";
    }
}

/// Its bytes in reads of at most `most` bytes, each answering kResultOk while it delivers
/// something, as a stream that is not the host's may: a short read is not its end.
class DribblingStream final : public StreamDouble {
public:
    DribblingStream(zelhost::LiveCounts& counts, std::vector<uint8_t> bytes, uint32_t most)
        : StreamDouble(counts), bytes_(std::move(bytes)), most_(most) {}
    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override {
        size_t n = std::min<size_t>({count, most_, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        if (actualOut) *actualOut = static_cast<uint32_t>(n);
        return n == 0 && count ? kResultEndOfStream : kResultOk;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    uint32_t most_;
};

struct PartialFrameCase {
    int32_t bits, channels;
    uint32_t leftover;  // bytes after the last whole frame
};

// The interpolation takes whole frames. Part of a frame at the end of the source is dropped and
// the stream ends; part of one that a short read leaves mid-way is completed by the next read.
TEST_F(PullStreamTest, APartialFrameEndsTheResamplingOrIsCompleted) {
    const PartialFrameCase cases[] = {{16, 2, 1}, {16, 2, 3}, {16, 1, 1}, {8, 2, 1}};
    const uint32_t frames = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bit x" << c.channels << ", " << c.leftover << " left over");
        const uint32_t frame = static_cast<uint32_t>(c.bits / 8 * c.channels);
        std::vector<uint8_t> bytes(frames * frame + c.leftover);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 11);
        // Each run gets a new resampler and pull stream, so no interpolation state passes from the
        // first run to the second.
        auto resample = [&](IZelStream* source) {
            auto resampler = make<IZelSoundFilter>(kClsSoundServices, kIidSoundResample);
            auto in = ints({{"SoundFormat_iBytesPerFrame", int32_t(frame)}, {"SoundFormat_iFrameRate", 22050}});
            auto out = ints({{"SoundFormat_iFrameRate", 44100}});
            auto p = opened(resampler.get(), c.bits, c.channels, 2.0, source, in.get(), out.get());
            std::vector<uint8_t> delivered;
            ZelResult r = kResultOk;
            for (int i = 0; i < 2000 && r == kResultOk; ++i) {
                uint8_t buf[3000];
                uint32_t n = 0;
                r = p->Read(buf, sizeof buf, &n);
                delivered.insert(delivered.end(), buf, buf + n);
            }
            EXPECT_EQ(r, kResultEndOfStream);
            return delivered;
        };
        auto whole = host->newMemoryStream(bytes);
        ASSERT_EQ(whole->Open(zelhost::kModeRead, 0), kResultOk);
        const std::vector<uint8_t> once = resample(whole.get());
        EXPECT_EQ(once.size() % frame, 0u);
        EXPECT_NEAR(static_cast<double>(once.size() / frame), 2.0 * frames, 1.0);

        // The second run gets whole frames alone. That its output equals the first shows the
        // leftover bytes added nothing.
        bytes.resize(frames * frame);
        // 7 is not a multiple of 2 or 4, so source reads keep ending inside a frame.
        auto dribble = zelhost::makeHostObject<DribblingStream>(host->counts(), bytes, 7u);
        EXPECT_TRUE(resample(dribble.get()) == once);
    }
}

// --- Failures on every path ---------------------------------------------------------------

TEST_F(PullStreamTest, EveryPathReleasesWhatItTook) {
    std::vector<uint8_t> bytes(50000, 0x40);
    for (auto kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Stream, zelhost::FaultKind::Dictionary}) {
        // Pass n fails the nth operation of this kind. n rises until a pass ends without its fault
        // having fired, which means the path has no further one to fail.
        for (uint64_t n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << int(kind) << " #" << n);
            auto source = host->newMemoryStream(bytes);
            ASSERT_EQ(source->Open(zelhost::kModeRead, 0), kResultOk);
            auto in = ints({{"SoundFormat_iBytesPerFrame", 2}, {"SoundFormat_iFrameRate", 22050}});
            // 25000 source frames at 32000 / 22050 are 36281 whole frames, or 72562 bytes.
            auto out = ints({{"SoundFormat_iFrameRate", 32000}, {"SoundFormat_iSize", 72562}});
            // Armed after the test's own stream and dictionaries are made, so the fault falls on
            // the operations under test.
            host->faults().failAt(kind, n);
            ZelResult r = kResultOk;
            {
                // Declared in an inner scope so that the references are gone before the checks for
                // leaks below.
                ZelRef<IZelSoundServices> s;
                ZelRef<IZelPullStream> p;
                ZelRef<IZelSoundFilter> resampler;
                r = host->create(kClsSoundServices, kIidSoundServices, s);
                // After a failure the remaining steps are skipped, Close too, and leaving the
                // scope has to release what was taken so far.
                if (r >= 0) r = s->QueryInterface(&kIidStream, p.putVoid());
                if (r >= 0) r = host->create(kClsSoundServices, kIidSoundResample, resampler);
                if (r >= 0)
                    r = p->Configure(in.get(), source.get(), resampler.get(), 32000.0 / 22050, 16, 1, out.get());
                if (r >= 0) r = p->Open(0, 0);
                uint32_t end = 0;
                if (r >= 0) r = p->GetEnd(&end);
                uint32_t total = 0;
                while (r == kResultOk) {
                    uint8_t buf[4096];
                    uint32_t got = 0;
                    r = p->Read(buf, sizeof buf, &got);
                    total += got;
                }
                if (r == kResultEndOfStream) {
                    // The end of the stream is the expected outcome, so it is turned into success
                    // and the path goes on to SetPosition and Close.
                    r = kResultOk;
                    EXPECT_NEAR(total, 72562, 2);
                }
                if (r >= 0) r = p->SetPosition(100);  // the resampler moves the source
                if (r >= 0) r = p->Close();
            }
            // Saved before the faults are cleared, and they are cleared before the module is asked
            // whether it can unload, so that check runs without faults.
            const bool fired = host->faults().fired(kind);
            host->faults().clear();
            EXPECT_EQ(host->canUnloadNow(), kResultOk);
            EXPECT_EQ(host->counts().allocations, 0);
            if (!fired) {
                EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
                break;
            }
            // An injected fault has to surface as one of these two results; any other outcome,
            // success included, fails the test.
            EXPECT_TRUE(r == kResultOutOfMemory || r == kResultFaultInjected) << zelhost::resultText(r);
        }
    }
}

}  // namespace
}  // namespace zeltest
