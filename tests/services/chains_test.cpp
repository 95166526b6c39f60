// The stream-building operations: single steps and the export chain that strings them.
#include "tests/support/fixture.h"
#include "tests/support/test_streams.h"

namespace zeltest {
namespace {

using namespace zel;

// Builds small records and source streams, passes them to the sound services' stream-opening
// calls, and checks what comes back: the result code, the rewritten record and the stream. The
// fixture hangs an observer on the host, so the names of the interfaces created on the way collect
// in `made`; that list shows which steps a call chose and in what order. Where nothing needs
// changing, the tests expect the very pointer they passed in. Where a filter or decoder runs,
// several tests drain the result with readAll and hold its length against the record.
SoundFormat linear(int32_t rate, int32_t bits, int32_t channels, int32_t frames) {
    // Zeroing first leaves the loop fields and iOffset at 0 and the compression type null, which
    // is what marks the data as linear. For 22050 Hz, 16 bits, 2 channels and 100 frames, a frame
    // is 4 bytes, iSize 400 and iByteRate 88200.
    SoundFormat f{};
    f.iFrameRate = rate;
    f.iBitsPerSample = bits;
    f.iBytesPerSample = bits / 8;
    f.iNumChannels = channels;
    f.iBytesPerFrame = channels * bits / 8;
    f.iNumFrames = frames;
    f.iPlaybackEndFrame = frames;
    f.iSize = frames * f.iBytesPerFrame;
    f.iPlaybackEnd = f.iSize;
    f.iByteRate = rate * f.iBytesPerFrame;
    f.SampleType = kClsWave;
    return f;
}

/// 16-bit frames whose every sample is `value`.
std::vector<uint8_t> constant16(int32_t frames, int32_t channels, int16_t value) {
    std::vector<uint8_t> b;
    for (int32_t i = 0; i < frames * channels; ++i) {
        b.push_back(static_cast<uint8_t>(value));
        // The low byte goes first. Casting to uint16_t before the shift keeps the sign out of it:
        // -500 is 0xFE0C and is stored as 0x0C, 0xFE.
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
    }
    return b;
}

// Reads until a result is negative or three reads in a row bring nothing, so a stream that keeps
// answering success without data cannot hang the test.
std::vector<uint8_t> readAll(IZelStream* s) {
    std::vector<uint8_t> out;
    // An odd size, so with frames of 2 or 4 bytes a request ends inside a frame and the stream has
    // to cope with it.
    std::vector<uint8_t> buf(4099);
    for (int idle = 0; idle < 3;) {
        uint32_t n = 0;
        ZelResult r = s->Read(buf.data(), static_cast<uint32_t>(buf.size()), &n);
        // Bytes are kept before the result is looked at, because a read may deliver the tail of
        // the data and report the end in the same answer.
        out.insert(out.end(), buf.begin(), buf.begin() + n);
        if (r < 0) break;
        idle = n ? 0 : idle + 1;
    }
    return out;
}

class ChainsTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        // A fatal failure in the base set-up does not stop this function by itself; without the
        // return, the next line would use a host that may not exist.
        if (HasFatalFailure()) return;
        // Creating the services object itself is left out, so calling services() adds nothing to
        // `made`. Decoder interfaces get the prefix adpcm/, which tells them from those made by
        // the services class.
        host->setCreateObserver([this](const ZelId& cls, const ZelId& iid) {
            if (cls == kClsSoundServices && iid != kIidSoundServices) made.push_back(zelhost::interfaceName(iid));
            if (cls == kClsAdpcm) made.push_back("adpcm/" + zelhost::interfaceName(iid));
        });
    }
    void TearDown() override {
        // The observer captured `this`, so it is taken off before the base class tears down and
        // the fixture goes away.
        if (host) host->setCreateObserver({});
        ModuleTest::TearDown();
    }

    ZelRef<zelhost::MemoryStream> source(std::vector<uint8_t> bytes) {
        auto s = host->newMemoryStream(std::move(bytes));
        EXPECT_EQ(s->Open(zelhost::kModeRead, 0), kResultOk);
        return s;
    }

    std::vector<std::string> made;
};

TEST_F(ChainsTest, ResamplingToTheSameRateIsTheSourceItself) {
    auto s = services();
    auto src = source({});
    const SoundFormat in = linear(22050, 16, 2, 100);
    for (int32_t rate : {0, 22050}) {
        SoundFormat out;
        // A fill that is neither zero nor a plausible rate shows whether the call wrote to the
        // record at all; a zeroed one could hide a write of zeros.
        std::memset(&out, 0xAB, sizeof(out));
        ZelRef<IZelStream> stream;
        ASSERT_EQ(s->OpenResampledStream(&in, src.get(), rate, &out, stream.put()), kResultOk);
        EXPECT_EQ(stream.get(), static_cast<IZelStream*>(src.get()));
        EXPECT_EQ(out.iFrameRate, static_cast<int32_t>(0xABABABAB));  // not written
    }
    EXPECT_TRUE(made.empty());
}

TEST_F(ChainsTest, ResamplingRescalesTheRecordToWholeFrames) {
    auto s = services();
    auto src = source({});
    SoundFormat in = linear(22050, 16, 2, 250);
    // One byte more than 250 whole frames, so that the doubled size, 2002, is not a multiple of 4
    // and has to be cut to 2000.
    in.iSize = 1001;
    // iOffset is expected back unchanged, unlike the loop positions set below, which double with
    // the rate: frame 21 becomes 42 and byte 84 becomes 168.
    in.iOffset = 44;
    in.iLoopStartFrame = 10;
    in.iLoopStart = 40;
    in.iLoopEndFrame = 21;
    in.iLoopEnd = 84;
    SoundFormat out{};
    ZelRef<IZelStream> stream;
    ASSERT_EQ(s->OpenResampledStream(&in, src.get(), 44100, &out, stream.put()), kResultOk);
    EXPECT_NE(stream.get(), static_cast<IZelStream*>(src.get()));
    EXPECT_EQ(out.iSize, 2000);  // 2002 rounded down to whole frames
    EXPECT_EQ(out.iNumFrames, 500);
    EXPECT_EQ(out.iPlaybackEndFrame, 500);
    EXPECT_EQ(out.iFrameRate, 44100);
    EXPECT_EQ(out.iByteRate, 2 * in.iByteRate);
    EXPECT_EQ(out.iOffset, 44);
    EXPECT_EQ(out.iLoopStartFrame, 20);
    EXPECT_EQ(out.iLoopStart, 80);
    EXPECT_EQ(out.iLoopEndFrame, 42);
    EXPECT_EQ(out.iLoopEnd, 168);
    EXPECT_EQ(made, std::vector<std::string>{"IZelSoundResample"});
}

TEST_F(ChainsTest, RateChangesNeedARateAtMostTwoChannelsAndSamplesOfAtMostTwoBytes) {
    auto s = services();
    auto src = source({});
    SoundFormat noRate = linear(0, 16, 1, 10);
    SoundFormat many = linear(22050, 16, 3, 10);
    SoundFormat deep = linear(22050, 24, 2, 10);
    SoundFormat widest = linear(22050, 32, 1, 10);
    for (const SoundFormat* f : {&noRate, &many, &deep, &widest}) {
        SoundFormat out{};
        ZelRef<IZelStream> stream;
        EXPECT_EQ(s->OpenResampledStream(f, src.get(), 44100, &out, stream.put()), kResultFormatNotSupported);
        EXPECT_FALSE(stream);
    }
    auto options = host->newDictionary();
    options->putInt("PrefFrameRate", 48000);
    SoundFormat out{};
    ZelRef<IZelStream> stream;
    for (const SoundFormat* f : {&many, &deep, &widest}) {
        made.clear();
        EXPECT_EQ(s->BuildExportChain(f, src.get(), &kClsWave, options.get(), &out, stream.put()),
                  kResultFormatNotSupported);
        EXPECT_FALSE(stream);
        EXPECT_TRUE(made.empty());  // refused before anything was made
    }
    // Narrower samples in one- and two-byte containers change rate as 8- and 16-bit ones do.
    for (int32_t bits : {5, 12}) {
        SoundFormat f = linear(22050, bits, 1, 10);
        // linear() divides the bits by 8 and drops the remainder, which gives 5 bits no bytes and
        // 12 bits one, so the container is set here to 1 and 2 bytes.
        f.iBytesPerFrame = f.iBytesPerSample = bits <= 8 ? 1 : 2;
        EXPECT_EQ(s->OpenResampledStream(&f, src.get(), 44100, &out, stream.put()), kResultOk) << bits;
        EXPECT_TRUE(stream) << bits;
        stream.reset();
    }
}

TEST_F(ChainsTest, NoPreferencesAndLinearDataIsTheSourceItself) {
    auto s = services();
    auto src = source(constant16(10, 2, 5));
    const SoundFormat in = linear(44100, 16, 2, 10);
    auto options = host->newDictionary();
    SoundFormat out{};
    ZelRef<IZelStream> stream;
    ASSERT_EQ(s->BuildExportChain(&in, src.get(), &kClsWave, options.get(), &out, stream.put()), kResultOk);
    EXPECT_EQ(stream.get(), static_cast<IZelStream*>(src.get()));
    EXPECT_EQ(std::memcmp(&in, &out, sizeof(in)), 0);
    // An empty dictionary means no preferences, but a null one is refused.
    EXPECT_EQ(s->BuildExportChain(&in, src.get(), &kClsWave, nullptr, &out, stream.put()), kResultInvalidArgument);
}

// A frame-rate preference of 0 or less asks for no change: the rate stays, and a chain that
// changes nothing else is the source itself.
TEST_F(ChainsTest, AFrameRatePreferenceOfZeroOrLessKeepsTheRate) {
    struct Case {
        int32_t rate;
        int32_t bits;  // 0: no bit-size preference
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {0, 0, {}},
        {-1, 0, {}},
        {0, 8, {"IZelSoundDepth"}},
    };
    auto s = services();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", bits " << c.bits);
        made.clear();
        auto src = source(constant16(100, 2, 1000));
        const SoundFormat in = linear(44100, 16, 2, 100);
        auto options = host->newDictionary();
        options->putInt("PrefFrameRate", c.rate);
        // Without a bit size in the case the key stays unset, so the chain sees no such preference
        // rather than one of 0.
        if (c.bits) options->putInt("PrefBitsSample", c.bits);
        SoundFormat out{};
        ZelRef<IZelStream> stream;
        ASSERT_EQ(s->BuildExportChain(&in, src.get(), &kClsWave, options.get(), &out, stream.put()), kResultOk);
        EXPECT_EQ(made, c.steps);
        EXPECT_EQ(out.iFrameRate, 44100);
        EXPECT_EQ(stream.get() == static_cast<IZelStream*>(src.get()), c.steps.empty());
        // An unchanged stream gives 100 frames of 4 bytes, 400 in all; with 8-bit samples the
        // frame is 2 bytes and the total 200.
        EXPECT_EQ(readAll(stream.get()).size(), 100u * uint32_t(out.iBytesPerFrame));
    }
}

struct OrderCase {
    int32_t rate;
    std::vector<std::string> steps;
};

TEST_F(ChainsTest, ExportChainLowersRatesFirstAndRaisesThemLast) {
    // The order bounds the work: going down to 22050, depth and mix see half the frames; going up
    // to 48000, they run on the 44100 source frames before the resampler adds more.
    const OrderCase cases[] = {
        {22050, {"IZelSoundResample", "IZelSoundDepth", "IZelSoundMix"}},
        {48000, {"IZelSoundDepth", "IZelSoundMix", "IZelSoundResample"}},
    };
    auto s = services();
    const int32_t frames = 44100;  // one second
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.rate);
        made.clear();
        // A constant signal makes the value check independent of where the resampler reads, since
        // interpolating between equal samples gives that sample again.
        auto src = source(constant16(frames, 2, 1000));
        const SoundFormat in = linear(44100, 16, 2, frames);
        auto options = host->newDictionary();
        options->putInt("PrefFrameRate", c.rate);
        options->putInt("PrefBitsSample", 8);
        options->putInt("PrefNumChannels", 1);
        SoundFormat out{};
        ZelRef<IZelStream> stream;
        ASSERT_EQ(s->BuildExportChain(&in, src.get(), &kClsWave, options.get(), &out, stream.put()), kResultOk);
        EXPECT_EQ(made, c.steps);
        EXPECT_EQ(out.iFrameRate, c.rate);
        EXPECT_EQ(out.iBitsPerSample, 8);
        EXPECT_EQ(out.iNumChannels, 1);
        EXPECT_EQ(out.iBytesPerFrame, 1);
        std::vector<uint8_t> bytes = readAll(stream.get());
        // 1000 is 3 + 127 = 130 in 8 bits on each channel; the mix sums them less 127: 133.
        // The resampler's first outputs lean on silence before the sound.
        ASSERT_GT(bytes.size(), 2u);
        EXPECT_EQ(std::count(bytes.begin() + 2, bytes.end(), 133), static_cast<std::ptrdiff_t>(bytes.size() - 2));
        EXPECT_NEAR(static_cast<double>(bytes.size()), static_cast<double>(c.rate), 2.0);
    }
}

TEST_F(ChainsTest, ChannelChangesOtherThanMonoAndStereoAreRefused) {
    auto s = services();
    auto src = source({});
    for (int32_t from : {1, 2}) {
        const SoundFormat in = linear(8000, 16, from, 10);
        auto options = host->newDictionary();
        options->putInt("PrefNumChannels", 3);
        SoundFormat out{};
        ZelRef<IZelStream> stream;
        EXPECT_EQ(s->BuildExportChain(&in, src.get(), &kClsWave, options.get(), &out, stream.put()),
                  kResultFormatNotSupported);
        EXPECT_FALSE(stream);
    }
}

/// One 256-byte mono IMA ADPCM block of silence per `blocks`.
SoundFormat adpcmRecord(int32_t blocks) {
    SoundFormat f{};
    f.iFrameRate = 22050;
    f.iBitsPerSample = 4;
    f.iNumChannels = 1;
    f.iBytesPerBlock = 256;
    f.iSize = 256 * blocks;
    f.iPlaybackEnd = f.iSize;
    // A 256-byte mono block holds one sample in its 4-byte header and two in each of the other 252
    // bytes: 1 + 504 = 505.
    f.iNumFrames = 505 * blocks;
    f.iPlaybackEndFrame = f.iNumFrames;
    f.iByteRate = 11155;
    f.iCompressionType = kClsAdpcm;
    f.SampleType = kClsWave;
    return f;
}

TEST_F(ChainsTest, CompressedDataStaysCompressedWhereTheTargetHoldsIt) {
    auto s = services();
    const SoundFormat in = adpcmRecord(4);
    // No preferences: the two blocks below differ only in the target type.
    auto options = host->newDictionary();
    {
        auto src = source(std::vector<uint8_t>(1024, 0));
        SoundFormat out{};
        ZelRef<IZelStream> stream;
        ASSERT_EQ(s->BuildExportChain(&in, src.get(), &kClsWave, options.get(), &out, stream.put()), kResultOk);
        EXPECT_EQ(stream.get(), static_cast<IZelStream*>(src.get()));
        EXPECT_EQ(out.iCompressionType, kClsAdpcm);
    }
    {
        // AIFF cannot hold it: decoded, and not encoded again.
        made.clear();
        auto src = source(std::vector<uint8_t>(1024, 0));
        SoundFormat out{};
        ZelRef<IZelStream> stream;
        ASSERT_EQ(s->BuildExportChain(&in, src.get(), &kClsAiff, options.get(), &out, stream.put()), kResultOk);
        EXPECT_EQ(made, (std::vector<std::string>{"adpcm/IZelSoundDecompress", "adpcm/IZelCompressionInfo"}));
        EXPECT_TRUE(zelIsNull(out.iCompressionType));
        EXPECT_EQ(out.iBitsPerSample, 16);
        // Each block decodes to 505 samples of 2 bytes, 1010 bytes, so four give 4040.
        EXPECT_EQ(out.iSize, 4 * 1010);
        EXPECT_EQ(out.iByteRate, 22050 * 2);  // linear samples at the frame rate
        std::vector<uint8_t> bytes = readAll(stream.get());
        EXPECT_EQ(bytes.size(), 4u * 1010u);
    }
}

// A bit size comes from the depth filter (bytes to words and back) or, widening within the
// container, from the record alone; any other size asked for is refused rather than given as
// another one.
TEST_F(ChainsTest, BitSizesAreGivenAsAskedOrRefused) {
    struct Case {
        int32_t from, to;
        ZelResult result;
        bool filtered;  // a depth filter was made
    };
    // Container sizes explain the table. 12 to 8 and 5 to 16 cross between two bytes and one and
    // need the filter; 12 to 16 and 5 to 8 stay in theirs and change the record alone. 16 to 24
    // and 16 to 12 are turned down without a filter, while for 24 and 32 bits the filter is made
    // first and the refusal follows.
    const Case cases[] = {
        {8, 16, kResultOk, true},
        {16, 8, kResultOk, true},
        {12, 8, kResultOk, true},
        {5, 16, kResultOk, true},
        {12, 16, kResultOk, false},
        {5, 8, kResultOk, false},
        {16, 24, kResultFormatNotSupported, false},
        {16, 12, kResultFormatNotSupported, false},
        {24, 16, kResultFormatNotSupported, true},
        {32, 8, kResultFormatNotSupported, true},
    };
    auto s = services();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        made.clear();
        SoundFormat in = linear(22050, c.from, 1, 100);
        // Rounds up to whole bytes, 5 bits to 1 and 12 to 2, and the size is then worked out again
        // from the corrected frame.
        in.iBytesPerSample = in.iBytesPerFrame = (c.from + 7) / 8;
        in.iSize = 100 * in.iBytesPerFrame;
        auto options = host->newDictionary();
        options->putInt("PrefBitsSample", c.to);
        auto src = source(std::vector<uint8_t>(size_t(in.iSize), 0x80));
        SoundFormat out{};
        ZelRef<IZelStream> stream;
        EXPECT_EQ(s->BuildExportChain(&in, src.get(), &kClsWave, options.get(), &out, stream.put()), c.result);
        EXPECT_EQ(made == std::vector<std::string>{"IZelSoundDepth"}, c.filtered);
        if (c.result != kResultOk) {
            EXPECT_FALSE(stream);
            continue;
        }
        EXPECT_EQ(out.iBitsPerSample, c.to);
        // 12 to 16 keeps two bytes a sample, 200 in all; 12 to 8 halves that to 100.
        EXPECT_EQ(readAll(stream.get()).size(), size_t(100 * ((c.to + 7) / 8)));
    }
}

// A compressed source the target holds as it is still goes through a decoder when another
// compression is asked for: passing it on unchanged would lose the preference without a word.
TEST_F(ChainsTest, APreferredCompressorOtherThanTheSourcesIsNeverIgnored) {
    auto s = services();
    const SoundFormat in = adpcmRecord(4);
    auto options = host->newDictionary();
    ASSERT_EQ(options->putId("PrefCompressor", kClsIma4), kResultOk);
    auto src = source(std::vector<uint8_t>(1024, 0));
    SoundFormat out{};
    ZelRef<IZelStream> stream;
    const ZelResult r = s->BuildExportChain(&in, src.get(), &kClsWave, options.get(), &out, stream.put());
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.front(), "adpcm/IZelSoundDecompress");
    // This module has no compressor of its own: the chain fails rather than copy IMA ADPCM.
    EXPECT_LT(r, 0) << zelhost::resultText(r);
    EXPECT_FALSE(stream);
}

TEST_F(ChainsTest, DecodingAtAnotherRateRescalesTheDecodedRecord) {
    auto s = services();
    auto src = source(std::vector<uint8_t>(1024, 0));
    // Four blocks are 2020 frames at 22050 Hz; at half the rate that leaves 1010 frames, or 2020
    // bytes of 16-bit mono.
    SoundFormat in = adpcmRecord(4);
    in.iLoopStartFrame = 100;
    in.iLoopEndFrame = 300;
    SoundFormat out{};
    ZelRef<IZelStream> stream;
    ASSERT_EQ(s->OpenDecodedStream(&kClsAdpcm, &in, src.get(), 11025, &out, stream.put()), kResultOk);
    EXPECT_EQ(out.iFrameRate, 11025);
    EXPECT_EQ(out.iNumFrames, 1010);
    EXPECT_EQ(out.iSize, 2020);
    EXPECT_EQ(out.iPlaybackEnd, 2020);
    EXPECT_EQ(out.iLoopStartFrame, 100);  // the loop frames are not rescaled here
    EXPECT_EQ(out.iLoopStart, 200);
    // The test opens this stream before reading, whereas the streams from BuildExportChain are
    // read straight away.
    ASSERT_EQ(stream->Open(0, 0), kResultOk);
    std::vector<uint8_t> bytes = readAll(stream.get());
    EXPECT_NEAR(static_cast<double>(bytes.size()), 2020.0, 2.0);
}

TEST_F(ChainsTest, AFilterThatRefusesTheFormatMakesNoStream) {
    auto s = services();
    auto src = source({});
    auto mix = make<IZelSoundFilter>(kClsSoundServices, kIidSoundMix);
    const SoundFormat mono = linear(8000, 16, 1, 10);  // the mix takes two channels
    SoundFormat out{};
    ZelRef<IZelStream> stream;
    EXPECT_EQ(s->OpenFilteredStream(&mono, src.get(), mix.get(), &out, stream.put()), kResultFormatNotSupported);
    EXPECT_FALSE(stream);
}

TEST_F(ChainsTest, EveryFailureOfTheChainBuildersReleasesWhatWasTaken) {
    auto s = services();
    for (zelhost::FaultKind kind :
         {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary, zelhost::FaultKind::Stream}) {
        SCOPED_TRACE(static_cast<int>(kind));
        int runs = forEachFault(kind, [&] {
            // Built directly rather than through source(), whose EXPECT would report an injected
            // failure as a test failure. For the same reason the body uses plain ifs and returns
            // early.
            auto src = host->newMemoryStream(constant16(400, 2, -500));
            if (src->Open(zelhost::kModeRead, 0) < 0) return;
            const SoundFormat in = linear(44100, 16, 2, 400);
            auto options = host->newDictionary();
            options->putInt("PrefFrameRate", 22050);
            options->putInt("PrefBitsSample", 8);
            options->putInt("PrefNumChannels", 1);
            SoundFormat out{};
            ZelRef<IZelStream> stream;
            if (s->BuildExportChain(&in, src.get(), &kClsWave, options.get(), &out, stream.put()) >= 0)
                (void)readAll(stream.get());
            auto adpcm = host->newMemoryStream(std::vector<uint8_t>(512, 0));
            if (adpcm->Open(zelhost::kModeRead, 0) < 0) return;
            const SoundFormat packed = adpcmRecord(2);
            // 44100 from a 22050 record asks for a rate change on top of the decoding, so the
            // faults can reach both.
            if (s->OpenDecodedStream(&kClsAdpcm, &packed, adpcm.get(), 44100, &out, stream.put()) >= 0 &&
                stream->Open(0, 0) >= 0)
                (void)readAll(stream.get());
        });
        EXPECT_GT(runs, 0);
    }
}

}  // namespace
}  // namespace zeltest
