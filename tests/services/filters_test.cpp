// The sound filters of CSoundServices: the formats they produce, their block conversions, how
// they map positions, and how Process hands data on when the output takes only part of it.
#include <cstring>
#include <functional>

#include "tests/support/fixture.h"
#include "tests/support/test_streams.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::kModeCreate;
using zelhost::kModeRead;

// Runs the depth, mix, split and resample filters directly, without the stream that normally
// drives them. A test begins a filter with dictionaries that carry the formats, then calls Process
// until the input is exhausted, while memory or recording streams stand at both ends. The filter
// keeps converted output and unread input between those calls, and many tests are about that
// state: what happens to it when an output takes only part, when a stream fails or when a seek
// comes in between. Others check AcceptFormat, which rewrites a format dictionary in place, and
// how Seek turns an output position into an input position.
std::vector<uint8_t> words(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        const auto w = static_cast<uint16_t>(static_cast<int16_t>(v));
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

// Small builders for the filter tests. They use non-fatal checks where they return a value, so a
// failed step is reported and the test goes on.
class FilterTest : public ModuleTest {
protected:
    // Makes a new filter on each call, so a test that needs buffered data to survive must hold on
    // to one object.
    ZelRef<IZelSoundFilter> filter(const ZelId& iid) { return make<IZelSoundFilter>(kClsSoundServices, iid); }

    ZelRef<zelhost::Dictionary> ints(std::initializer_list<std::pair<const char*, int32_t>> values) {
        auto d = host->newDictionary();
        for (const auto& [key, value] : values) EXPECT_EQ(d->putInt(key, value), kResultOk);
        return d;
    }
    /// Begins `f` with the output bit size the sample filters read.
    void begin(IZelSoundFilter* f, int32_t outputBits) {
        auto out = ints({{"SoundFormat_iBitsPerSample", outputBits}});
        // The input dictionary and both streams may be null here, because depth, mix and split
        // need only the output bit size. A failed ASSERT leaves just this helper, not the test
        // that called it.
        ASSERT_EQ(f->Begin(nullptr, nullptr, out.get(), nullptr), kResultOk);
    }
    ZelRef<zelhost::MemoryStream> reader(std::vector<uint8_t> bytes) {
        auto s = host->newMemoryStream(std::move(bytes));
        EXPECT_EQ(s->Open(kModeRead, 0), kResultOk);
        return s;
    }
    ZelRef<zelhost::MemoryStream> writer() {
        auto s = host->newMemoryStream();
        EXPECT_EQ(s->Open(kModeCreate, 0), kResultOk);
        return s;
    }
    /// Calls Process until it reports a failure or the end of the input, at most `limit` times;
    /// gives the last result.
    static ZelResult drain(IZelSoundFilter* f, IZelStream* in, IZelStream* out, int limit = 1000) {
        ZelResult r = kResultOk;
        // Any result other than kResultOk stops the loop. Getting kResultOk back therefore means
        // the limit was reached first, which some tests below expect.
        for (int i = 0; i < limit && r == kResultOk; ++i) r = f->Process(in, out);
        return r;
    }

    // With readBack this makes a round trip: AcceptFormat works on a dictionary, while the tests
    // compare whole records.
    ZelRef<IZelDictionary> formatDict(const SoundFormat& f) {
        ZelRef<IZelDictionary> d;
        EXPECT_EQ(services()->NewFormatDictionary(&f, d.put()), kResultOk);
        return d;
    }
    SoundFormat readBack(IZelDictionary* d) {
        // Cleared first, so that bytes GetSoundFormat does not write are the same in each
        // comparison.
        SoundFormat f{};
        EXPECT_EQ(services()->GetSoundFormat(d, &f), kResultOk);
        return f;
    }
};

// --- Block conversions ---------------------------------------------------------------------

struct ConversionCase {
    const char* name;
    ZelId iid;
    // For the depth filter this also selects the direction: 16 turns bytes into words, and 8 turns
    // words into bytes.
    int32_t outputBits;
    std::vector<uint8_t> in, out;
};

TEST_F(FilterTest, BlockConversionsGiveTheirValues) {
    // Mix 8: 0x80 + 0x80 - 127 is 129, or 0x81; 510 - 127 is too large and becomes 0xFF; 16 - 127
    // is negative and becomes 0. Depth to 16 is (b - 128) * 256, so 0xFF gives 32512. Depth to 8
    // divides by 256 toward zero and adds 127, so -256 gives 126 while -255 still gives 127.
    const ConversionCase cases[] = {
        // The 8-bit mix takes away 127, so silence comes out one above silence; sums clip.
        {"mix 8", kIidSoundMix, 8, {0x80, 0x80, 0xFF, 0xFF, 0x00, 0x10}, {0x81, 0xFF, 0x00}},
        {"mix 16", kIidSoundMix, 16, words({20000, 20000, -20000, -20000, 100, -50}), words({32767, -32768, 50})},
        {"split 8", kIidSoundSplit, 8, {0x12, 0x34}, {0x12, 0x12, 0x34, 0x34}},
        {"split 16", kIidSoundSplit, 16, words({1, 2}), words({1, 1, 2, 2})},
        {"depth 8 to 16", kIidSoundDepth, 16, {0x00, 0x80, 0xFF}, words({-32768, 0, 32512})},
        // -32768 clips to 0x00 instead of wrapping to 0xFF.
        {"depth 16 to 8",
         kIidSoundDepth,
         8,
         words({0, 32767, -256, -255, -32767, -32768}),
         {0x7F, 0xFE, 0x7E, 0x7F, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = filter(c.iid);
        begin(f.get(), c.outputBits);
        auto in = reader(c.in);
        auto out = writer();
        // The end is reported only after the converted data has been written, so the output can be
        // compared in full right away.
        EXPECT_EQ(drain(f.get(), in.get(), out.get()), kResultSourceExhausted);
        EXPECT_EQ(out->bytes(), c.out);
    }
}

// A second, plain statement of each conversion, one frame at a time, against which the block code
// is compared.
struct LongCase {
    const char* name;
    ZelId iid;
    int32_t outputBits;
    uint32_t inFrame;  // bytes per input frame
    // Takes a pointer to the first byte of an input frame and returns the output bytes for that
    // frame.
    std::function<std::vector<uint8_t>(const uint8_t*)> frame;
};

// Many reads of the 32768-byte input buffer and many 4096-byte output blocks, with frames
// across the read boundaries when the input frame does not divide 32768.
TEST_F(FilterTest, LongInputsComeOutWholeAndInOrder) {
    // Puts a signed sample together from two bytes, the low one first; the shift binds tighter
    // than the or.
    auto word = [](const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); };
    const LongCase cases[] = {
        {"split 16", kIidSoundSplit, 16, 2,
         [](const uint8_t* p) {
             return std::vector<uint8_t>{p[0], p[1], p[0], p[1]};
         }},
        {"mix 16", kIidSoundMix, 16, 4,
         [word](const uint8_t* p) {
             int v = word(p) + word(p + 2);
             return words({v < -32768 ? -32768 : v > 32767 ? 32767 : v});
         }},
        {"depth 8 to 16", kIidSoundDepth, 16, 1, [](const uint8_t* p) { return words({(p[0] - 128) * 256}); }},
    };
    // Three full reads of 32768 bytes and a fourth of 1696. The length divides by 1, 2 and 4, so
    // no case ends in a partial frame, which would keep the filter from ever reporting the end.
    std::vector<uint8_t> source(100000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 7919) >> 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expected;
        for (size_t i = 0; i + c.inFrame <= source.size(); i += c.inFrame) {
            auto v = c.frame(&source[i]);
            expected.insert(expected.end(), v.begin(), v.end());
        }
        auto f = filter(c.iid);
        begin(f.get(), c.outputBits);
        auto in = reader(source);
        auto out = writer();
        EXPECT_EQ(drain(f.get(), in.get(), out.get()), kResultSourceExhausted);
        EXPECT_EQ(out->bytes(), expected);
    }
}

TEST_F(FilterTest, APartialLastFrameIsNeverConvertedAndNeverEnds) {
    auto f = filter(kIidSoundMix);
    begin(f.get(), 16);
    auto in = reader(words({100, 200, 300}));  // one frame and half of the next
    auto out = writer();
    // Each of the 50 calls reports success. The two bytes left over stay buffered, so the filter
    // never gets to the point of calling the input exhausted.
    EXPECT_EQ(drain(f.get(), in.get(), out.get(), 50), kResultOk);
    // This 300 is the sum of 100 and 200, not the unpaired third sample.
    EXPECT_EQ(out->bytes(), words({300}));
}

TEST_F(FilterTest, OutputBitsOtherThan8Or16ConvertNothing) {
    auto f = filter(kIidSoundSplit);
    // Begin accepts the size, as the helper asserts. Only Process shows that there is no
    // conversion for it.
    begin(f.get(), 24);
    auto in = reader({1, 2, 3, 4});
    auto out = writer();
    // No failure and no end either, so a caller that loops until the end needs its own limit.
    EXPECT_EQ(drain(f.get(), in.get(), out.get(), 10), kResultOk);
    EXPECT_TRUE(out->bytes().empty());
}

// --- Pending output -----------------------------------------------------------------------

TEST_F(FilterTest, PartlyAcceptedOutputIsWrittenFirstOnTheNextCall) {
    auto f = filter(kIidSoundSplit);
    begin(f.get(), 8);
    std::vector<uint8_t> source(3000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);
    auto in = newRecordingStream(*host, source);
    auto out = newRecordingStream(*host);
    // The stream takes at most 1000 bytes of a write, while writes records how many were offered.
    out->acceptLimit = 1000;

    EXPECT_EQ(f->Process(in.get(), out.get()), kResultOk);  // reads and converts 2048 frames
    // The filter asks for a full buffer although the input holds just 3000 bytes.
    EXPECT_EQ(in->reads, std::vector<uint32_t>{32768});
    // The first call only converts: 2048 input bytes become one 4096-byte block that waits for the
    // next call.
    EXPECT_TRUE(out->writes.empty());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f->Process(in.get(), out.get()), kResultOk);
    // Each call offers all that is left of the block, and 1000 bytes are taken each time until the
    // last 96 fit.
    EXPECT_EQ(out->writes, (std::vector<uint32_t>{4096, 3096, 2096, 1096, 96}));
    EXPECT_EQ(in->reads.size(), 1u);  // nothing read while output was pending

    // Converts the other 952 input bytes, which were already in the buffer.
    EXPECT_EQ(drain(f.get(), in.get(), out.get()), kResultSourceExhausted);
    std::vector<uint8_t> expected;
    for (uint8_t b : source) expected.insert(expected.end(), {b, b});
    EXPECT_EQ(out->bytes, expected);
}

TEST_F(FilterTest, ResamplerPassesBytesOnAndKeepsWhatWasNotTaken) {
    auto f = filter(kIidSoundResample);
    auto in = newRecordingStream(*host, std::vector<uint8_t>(5000, 0x5A));
    auto out = newRecordingStream(*host);
    out->acceptLimit = 1000;
    // The resampler needs the frame size and rate of its input and the rate of its output.
    // BeginReturnsTheDictionarysCode shows what happens when either dictionary lacks them.
    auto inDict = ints({{"SoundFormat_iBytesPerFrame", 4}, {"SoundFormat_iFrameRate", 22050}});
    auto outDict = ints({{"SoundFormat_iFrameRate", 44100}});
    ASSERT_EQ(f->Begin(inDict.get(), in.get(), outDict.get(), out.get()), kResultOk);
    EXPECT_EQ(drain(f.get(), in.get(), out.get()), kResultSourceExhausted);
    EXPECT_EQ(out->writes, (std::vector<uint32_t>{5000, 4000, 3000, 2000, 1000}));
    EXPECT_EQ(in->reads, (std::vector<uint32_t>{32768, 32768}));  // the second finds the end
    // The rates differ by a factor of two, yet 5000 bytes go in and the same 5000 come out:
    // Process itself does not change the data.
    EXPECT_EQ(out->bytes, in->bytes);
}

// A failing stream costs nothing: what was buffered stays, and the next call carries on.
TEST_F(FilterTest, AFailingStreamLosesNoData) {
    // More than one 32768-byte read, so a fault can also strike while data from an earlier read is
    // still buffered.
    std::vector<uint8_t> source(40000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 13);
    for (const ZelId& iid : {kIidSoundDepth, kIidSoundResample}) {
        std::vector<uint8_t> clean;
        // Round 0 is the undisturbed run that supplies the bytes to compare with. Round n makes
        // the nth stream operation fail; once n is past the last operation, the run is simply
        // another undisturbed one.
        for (uint64_t n = 0; n < 40; ++n) {
            SCOPED_TRACE(n);
            auto f = filter(iid);
            // One dictionary serves as input and output. The depth filter takes the bit size from
            // it and the resampler the frame size and the rates.
            auto dict = ints({{"SoundFormat_iBitsPerSample", 16},
                              {"SoundFormat_iBytesPerFrame", 1},
                              {"SoundFormat_iFrameRate", 8000}});
            ASSERT_EQ(f->Begin(dict.get(), nullptr, dict.get(), nullptr), kResultOk);
            auto in = reader(source);
            auto out = writer();
            host->faults().failAt(zelhost::FaultKind::Stream, n);
            ZelResult r = drain(f.get(), in.get(), out.get());
            if (n != 0 && host->faults().fired(zelhost::FaultKind::Stream)) {
                EXPECT_EQ(r, kResultFaultInjected);
                // Goes on with the same filter and streams. Bytes lost or written twice around the
                // failure would make the output differ from the first run.
                r = drain(f.get(), in.get(), out.get());
            }
            // Disarmed here so that a fault which never fired cannot hit the next round.
            host->faults().clear();
            EXPECT_EQ(r, kResultSourceExhausted);
            if (n == 0) clean = out->bytes();
            EXPECT_EQ(out->bytes(), clean);
        }
    }
}

// --- Formats ------------------------------------------------------------------------------

SoundFormat stereo16() {
    SoundFormat f{};
    f.iOffset = 44;
    f.iSize = 1000;
    f.iPlaybackEnd = 1000;
    f.iLoopStart = 400;
    f.iLoopStartFrame = 100;
    // One byte past frame 200, which starts at 800. Halving must drop the odd half: 801 becomes
    // 400.
    f.iLoopEnd = 801;
    f.iLoopEndFrame = 200;
    f.iPlaybackEndFrame = 250;
    f.iNumFrames = 250;
    f.iFrameRate = 44100;
    f.iByteRate = 176400;
    f.iBitsPerSample = 16;
    f.iBytesPerSample = 2;
    f.iNumChannels = 2;
    f.iBytesPerFrame = 4;
    f.SampleType = kClsWave;
    // No filter has a use for this value; it is there to show that AcceptFormat leaves it as it
    // was.
    f.uPlatformData[0] = 7;
    return f;
}
// The same 250 frames in one byte each. iPlaybackEnd keeps the 1000 of the stereo record, because
// the filters work it out again from offset and size: 44 + 500 = 544.
SoundFormat mono8() {
    SoundFormat f = stereo16();
    f.iSize = 250;
    f.iLoopStart = 100;
    // One past the 200 bytes before the loop end; doubling keeps the odd byte and gives 402.
    f.iLoopEnd = 201;
    f.iByteRate = 44100;
    f.iBitsPerSample = 8;
    f.iBytesPerSample = 1;
    f.iNumChannels = 1;
    f.iBytesPerFrame = 1;
    return f;
}

struct AcceptCase {
    const char* name;
    ZelId iid;
    SoundFormat in;
    ZelResult result;
    std::function<void(SoundFormat&)> change;  // what becomes of `in`
};

TEST_F(FilterTest, AcceptFormatRewritesTheRecord) {
    SoundFormat deep = stereo16();
    deep.iBitsPerSample = 24;
    SoundFormat huge = mono8();
    huge.iSize = 0x7FFFFFF0;  // twice that is no 32-bit size
    SoundFormat monoMix = stereo16();
    monoMix.iNumChannels = 1;
    // Samples narrower than their container are sized by it: 12 bits in two bytes, 5 in one.
    SoundFormat twelve = stereo16();
    // Only the bit count changes, so the record still has two bytes per sample and four per frame.
    twelve.iBitsPerSample = 12;
    SoundFormat five = mono8();
    five.iBitsPerSample = 5;
    const AcceptCase cases[] = {
        {"depth 12 to 8 halves by the container", kIidSoundDepth, twelve, kResultOk,
         [](SoundFormat& f) {
             // Halved from 1000. Playback now starts at the offset, 44, and ends at 44 + 500,
             // while the frame counts and the rate stay, since each frame only gets smaller.
             f.iSize = 500;
             f.iPlaybackStart = 44;
             f.iPlaybackEnd = 544;
             f.iLoopStart = 200;
             f.iLoopEnd = 400;
             f.iByteRate = 88200;
             f.iBitsPerSample = 8;
             f.iBytesPerSample = 1;
             f.iBytesPerFrame = 2;
         }},
        {"depth 5 to 16 doubles by the container", kIidSoundDepth, five, kResultOk,
         [](SoundFormat& f) {
             f.iSize = 500;
             f.iPlaybackStart = 44;
             f.iPlaybackEnd = 544;
             f.iLoopStart = 200;
             f.iLoopEnd = 402;
             f.iByteRate = 88200;
             f.iBitsPerSample = 16;
             f.iBytesPerSample = 2;
             f.iBytesPerFrame = 2;
         }},
        {"split takes 5-bit samples as bytes", kIidSoundSplit, five, kResultOk,
         [](SoundFormat& f) {
             // The size doubles because each frame now holds the sample twice; iBitsPerSample
             // stays at 5.
             f.iSize = 500;
             f.iPlaybackStart = 44;
             f.iPlaybackEnd = 544;
             f.iLoopStart = 200;
             f.iLoopEnd = 402;
             f.iByteRate = 88200;
             f.iBytesPerFrame = 2;
             f.iNumChannels = 2;
         }},
        {"mix", kIidSoundMix, stereo16(), kResultOk,
         [](SoundFormat& f) {
             f.iSize = 500;
             f.iPlaybackStart = 44;
             f.iPlaybackEnd = 544;
             f.iLoopStart = 200;
             f.iLoopEnd = 400;
             f.iByteRate = 88200;
             f.iBytesPerFrame = 2;
             f.iNumChannels = 1;
         }},
        {"split", kIidSoundSplit, mono8(), kResultOk,
         [](SoundFormat& f) {
             f.iSize = 500;
             f.iPlaybackStart = 44;
             f.iPlaybackEnd = 544;
             f.iLoopStart = 200;
             f.iLoopEnd = 402;
             f.iByteRate = 88200;
             f.iBytesPerFrame = 2;
             f.iNumChannels = 2;
         }},
        {"depth 8 to 16", kIidSoundDepth, mono8(), kResultOk,
         [](SoundFormat& f) {
             f.iSize = 500;
             f.iPlaybackStart = 44;
             f.iPlaybackEnd = 544;
             f.iLoopStart = 200;
             f.iLoopEnd = 402;
             f.iByteRate = 88200;
             f.iBitsPerSample = 16;
             f.iBytesPerSample = 2;
             f.iBytesPerFrame = 2;
         }},
        {"depth 16 to 8", kIidSoundDepth, stereo16(), kResultOk,
         [](SoundFormat& f) {
             f.iSize = 500;
             f.iPlaybackStart = 44;
             f.iPlaybackEnd = 544;
             f.iLoopStart = 200;
             f.iLoopEnd = 400;
             f.iByteRate = 88200;
             f.iBitsPerSample = 8;
             f.iBytesPerSample = 1;
             f.iBytesPerFrame = 2;
         }},
        {"resample keeps everything", kIidSoundResample, deep, kResultOk, [](SoundFormat&) {}},
        {"depth refuses 24 bits", kIidSoundDepth, deep, kResultFormatNotSupported, [](SoundFormat&) {}},
        {"mix refuses 24 bits", kIidSoundMix, deep, kResultFormatNotSupported, [](SoundFormat&) {}},
        {"split refuses 24 bits", kIidSoundSplit, deep, kResultFormatNotSupported, [](SoundFormat&) {}},
        {"mix refuses mono", kIidSoundMix, monoMix, kResultFormatNotSupported, [](SoundFormat&) {}},
        {"split refuses stereo", kIidSoundSplit, stereo16(), kResultFormatNotSupported, [](SoundFormat&) {}},
        {"split refuses a size past 32 bits", kIidSoundSplit, huge, kResultFormatNotSupported, [](SoundFormat&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dict = formatDict(c.in);
        EXPECT_EQ(filter(c.iid)->AcceptFormat(dict.get()), c.result);
        // For a refused format the change does nothing, so the comparison also proves that
        // AcceptFormat left the dictionary as it found it.
        SoundFormat expected = c.in;
        c.change(expected);
        SoundFormat got = readBack(dict.get());
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
        // The comparison above covers the whole record but only tells that something differs.
        // These three name the likely field and its values.
        EXPECT_EQ(got.iSize, expected.iSize);
        EXPECT_EQ(got.iPlaybackEnd, expected.iPlaybackEnd);
        EXPECT_EQ(got.iBytesPerFrame, expected.iBytesPerFrame);
    }
}

TEST_F(FilterTest, AcceptFormatReleasesWhatItTookWhenTheHostFails) {
    for (auto kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary}) {
        // Has no upper limit: it ends at the first n that is past the last operation AcceptFormat
        // performs, and that run must succeed.
        for (uint64_t n = 1;; ++n) {
            SCOPED_TRACE(n);
            auto f = filter(kIidSoundMix);
            auto dict = formatDict(stereo16());
            // Armed only after the filter and the dictionary exist, so n counts the operations of
            // AcceptFormat alone.
            host->faults().failAt(kind, n);
            ZelResult r = f->AcceptFormat(dict.get());
            // Read before the faults are cleared, while the record of this run is still there.
            const bool fired = host->faults().fired(kind);
            host->faults().clear();
            if (!fired) {
                EXPECT_EQ(r, kResultOk);
                break;
            }
            EXPECT_TRUE(r == kResultOutOfMemory || r == kResultFaultInjected) << zelhost::resultText(r);
        }
    }
}

TEST_F(FilterTest, BeginReturnsTheDictionarysCode) {
    auto rates = ints({{"SoundFormat_iBytesPerFrame", 4}, {"SoundFormat_iFrameRate", 22050}});
    auto empty = host->newDictionary();
    // Here the output lacks its rate, and in the next line the input lacks its entries. The depth
    // filter is then given no input dictionary at all, so its missing key can only be the output
    // bit size.
    EXPECT_EQ(filter(kIidSoundResample)->Begin(rates.get(), nullptr, empty.get(), nullptr), kResultKeyNotFound);
    EXPECT_EQ(filter(kIidSoundResample)->Begin(empty.get(), nullptr, rates.get(), nullptr), kResultKeyNotFound);
    EXPECT_EQ(filter(kIidSoundDepth)->Begin(nullptr, nullptr, empty.get(), nullptr), kResultKeyNotFound);
}

// --- Seeking ------------------------------------------------------------------------------

struct SeekCase {
    const char* name;
    ZelId iid;
    // Entries for the input dictionary; the bit size is copied to the output dictionary as well.
    std::vector<std::pair<const char*, int32_t>> begin;
    uint32_t position;
    ZelResult result;
    uint32_t inputPosition;  // where the input is afterwards
};

TEST_F(FilterTest, SeekMovesTheInputToTheMatchingPosition) {
    const std::vector<std::pair<const char*, int32_t>> up = {
        {"SoundFormat_iBytesPerFrame", 4}, {"SoundFormat_iFrameRate", 22050}, {"SoundFormat_iBitsPerSample", 0}};
    // Resampling scales by the rates and then rounds up to a frame: 1002 becomes 501, then 504 for
    // 4-byte frames. Mix and depth to 8 double the position. Split and depth to 16 halve it and
    // drop the remainder, so 101 gives 50.
    const SeekCase cases[] = {
        {"resample 22050 to 44100", kIidSoundResample, up, 1000, kResultOk, 500},
        {"resample rounds up to a frame", kIidSoundResample, up, 1002, kResultOk, 504},
        {"mix", kIidSoundMix, {{"SoundFormat_iBitsPerSample", 16}}, 100, kResultOk, 200},
        {"split", kIidSoundSplit, {{"SoundFormat_iBitsPerSample", 16}}, 101, kResultOk, 50},
        {"depth to 8", kIidSoundDepth, {{"SoundFormat_iBitsPerSample", 8}}, 100, kResultOk, 200},
        {"depth to 16", kIidSoundDepth, {{"SoundFormat_iBitsPerSample", 16}}, 101, kResultOk, 50},
        {"depth to 24", kIidSoundDepth, {{"SoundFormat_iBitsPerSample", 24}}, 100, kResultNotImplemented, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = filter(c.iid);
        auto in = ints({});
        for (const auto& [k, v] : c.begin) EXPECT_EQ(in->putInt(k, v), kResultOk);
        // The output rate of the resampler; the sample filters read only the bit size.
        auto out = ints({{"SoundFormat_iFrameRate", 44100}});
        int32_t bits = 0;
        if (in->getInt("SoundFormat_iBitsPerSample", bits) == kResultOk) {
            EXPECT_EQ(out->putInt("SoundFormat_iBitsPerSample", bits), kResultOk);
        }
        ASSERT_EQ(f->Begin(in.get(), nullptr, out.get(), nullptr), kResultOk);
        auto source = newRecordingStream(*host);
        // A start that no successful case leads to, so a refused seek can be seen to have left the
        // input alone.
        source->position = 7;
        EXPECT_EQ(f->Seek(c.position, source.get(), nullptr, nullptr), c.result);
        EXPECT_EQ(source->position, c.inputPosition);
    }
}

TEST_F(FilterTest, SeekDropsBufferedDataUnlessTheInputRefusesToMove) {
    std::vector<uint8_t> source(10000);
    // Byte 0 is 0 and byte 500 is 250, which makes the two blocks compared below easy to tell
    // apart.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i / 2);
    auto f = filter(kIidSoundSplit);
    begin(f.get(), 8);
    auto in = reader(source);
    auto out = newRecordingStream(*host);
    ASSERT_EQ(f->Process(in.get(), out.get()), kResultOk);  // a block converted, not yet written

    // The next stream operation is the one by which Seek moves the input, so the seek fails before
    // anything has been dropped.
    host->faults().failAt(zelhost::FaultKind::Stream, 1);
    EXPECT_EQ(f->Seek(1000, in.get(), out.get(), nullptr), kResultFaultInjected);
    ASSERT_EQ(f->Process(in.get(), out.get()), kResultOk);
    ASSERT_EQ(out->bytes.size(), 4096u);
    EXPECT_EQ(out->bytes[0], source[0]);  // the old block, kept

    // The same seek now succeeds, and the filter must forget both its converted output and the
    // input it has already read.
    EXPECT_EQ(f->Seek(1000, in.get(), out.get(), nullptr), kResultOk);  // input to 500
    // Empties the recording so that its first byte is the first one written after the seek.
    out->bytes.clear();
    out->position = 0;
    while (out->bytes.empty()) ASSERT_EQ(f->Process(in.get(), out.get()), kResultOk);
    // Had the buffered input been kept, the output would go on from byte 2048, whose value is 0,
    // and not from byte 500 with its 250.
    EXPECT_EQ(out->bytes[0], source[500]);
    EXPECT_EQ(f->End(in.get(), out.get()), kResultOk);
    EXPECT_EQ(f->Stop(), kResultOk);
}

}  // namespace
}  // namespace zeltest
