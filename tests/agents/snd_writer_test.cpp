// Writing 'snd ' resources through the module's writer: the exact bytes of the resource and
// sound headers, the sample conversions, padding of a short source, compressed data, and a
// write read back by the reader.
#include "tests/agents/snd_test_files.h"
#include "tests/agents/wave_test_files.h"
#include "tests/agents/writer_support.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace sndfiles;
using wavefiles::ramp;

SoundFormat sndPcm(int32_t channels, int32_t bits, int32_t rate, int32_t frames) {
    return pcm(channels, bits, rate, frames, kClsSndAgent);
}

std::vector<uint8_t> swapped(std::vector<uint8_t> samples) {
    for (size_t i = 0; i + 2 <= samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
    return samples;
}

/// The resource header with its one buffer command, pointing at offset 14.
const std::vector<uint8_t> kResourceHeader{0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x80,
                                           0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E};

class SndWriterTest : public WriterTest {
protected:
    SndWriterTest() : WriterTest(kClsSndAgent) {}

    SoundFormat readBack(const std::vector<uint8_t>& resource) {
        ZelRef<IZelStreamReader> reader = make<IZelStreamReader>(kClsSndAgent, kIidStreamReader);
        auto stream = host->newMemoryStream(resource);
        EXPECT_EQ(stream->Open(zelhost::kModeRead, 0), kResultOk);
        SoundFormat record{};
        EXPECT_EQ(reader->Parse(stream.get(), nullptr, &record), kResultOk);
        return record;
    }
};

TEST_F(SndWriterTest, EightBitMonoHasTheStandardHeader) {
    SoundFormat f = sndPcm(1, 8, 22050, 1000);
    f.iLoopStartFrame = 100;
    f.iLoopEndFrame = 900;
    f.iLoopStart = 100;
    f.iLoopEnd = 900;
    const std::vector<uint8_t> samples = ramp(1000);
    Written w = write(f, samples);
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
    Bytes expected;
    expected.raw(kResourceHeader).u32(0).u32(1000).u32(0x56220000).u32(100).u32(900).u8(0).u8(0x3C).raw(samples);
    EXPECT_EQ(w.bytes, expected.b);
    const SoundFormat back = readBack(w.bytes);
    EXPECT_EQ(back.iSize, 1000);
    EXPECT_EQ(back.iLoopStartFrame, 100);
    EXPECT_EQ(back.iLoopEndFrame, 900);

    // An empty sound is the headers alone.
    Written empty = write(sndPcm(1, 8, 22050, 0), std::vector<uint8_t>{});
    ASSERT_EQ(empty.result, kResultOk);
    EXPECT_EQ(empty.bytes.size(), 36u);
}

TEST_F(SndWriterTest, OtherLinearSoundHasTheExtendedHeader) {
    const struct { int32_t channels, bits; } cases[] = {{2, 16}, {1, 16}, {2, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.bits);
        SoundFormat f = sndPcm(c.channels, c.bits, 44100, 100);
        f.iLoopStartFrame = 10;
        f.iLoopEndFrame = 90;
        f.iLoopStart = 10 * f.iBytesPerFrame;
        f.iLoopEnd = 90 * f.iBytesPerFrame;
        const std::vector<uint8_t> samples = ramp(static_cast<size_t>(f.iSize));
        Written w = write(f, samples);
        ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
        Bytes expected;
        expected.raw(kResourceHeader).u32(0).u32(static_cast<uint32_t>(c.channels)).u32(0xAC440000).u32(10).u32(90);
        expected.u8(0xFF).u8(0x3C).u32(100).raw({0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}).u32(0).u32(0).u32(0);
        expected.u16(static_cast<uint32_t>(c.bits)).u16(0).u32(0).u32(0).u32(0);
        expected.raw(c.bits == 16 ? swapped(samples) : samples);
        EXPECT_EQ(w.bytes, expected.b);
        const SoundFormat back = readBack(w.bytes);
        EXPECT_EQ(back.iNumChannels, c.channels);
        EXPECT_EQ(back.iBitsPerSample, c.bits);
        EXPECT_EQ(back.iNumFrames, 100);
        EXPECT_EQ(back.iLoopStartFrame, 10);
        EXPECT_EQ(back.iLoopEnd, f.iLoopEnd);
    }
}

TEST_F(SndWriterTest, RatesBeyondSixteenBits) {
    // 70000 Hz: the 16.16 field keeps the low 16 bits of the integer part, the 80-bit one all.
    Written w = write(sndPcm(1, 16, 70000, 2), ramp(4));
    ASSERT_EQ(w.result, kResultOk);
    EXPECT_EQ(aiffchunks::be32(w.bytes, 14 + 8), 0x11700000u);
    const std::vector<uint8_t> rate80(w.bytes.begin() + 14 + 26, w.bytes.begin() + 14 + 36);
    EXPECT_EQ(rate80, (std::vector<uint8_t>{0x40, 0x0F, 0x88, 0xB8, 0, 0, 0, 0, 0, 0}));

    // Each rate comes back exactly; 8-bit mono above 65535 Hz takes the extended header, as the
    // standard one has only the 16.16 field.
    const struct {
        int32_t bits, rate;
        size_t header;
    } cases[] = {{16, 96000, 64}, {16, 65536, 64}, {8, 192000, 64}, {8, 65535, 22}, {24, 384000, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits at " << c.rate << " Hz");
        const SoundFormat f = sndPcm(1, c.bits, c.rate, 2);
        const std::vector<uint8_t> samples = ramp(static_cast<size_t>(f.iSize));
        Written fast = write(f, samples);
        ASSERT_EQ(fast.result, kResultOk) << zelhost::resultText(fast.result);
        EXPECT_EQ(fast.bytes.size(), kResourceHeader.size() + c.header + samples.size());
        const SoundFormat back = readBack(fast.bytes);
        EXPECT_EQ(back.iFrameRate, c.rate);
        EXPECT_EQ(back.iByteRate, f.iByteRate);
    }
}

TEST_F(SndWriterTest, CompressedDataHasTheCompressedHeader) {
    // Two stereo ima4 frames of packets, as the reader finds them.
    SoundFormat f{};
    f.iNumChannels = 2;
    f.iBitsPerSample = 4;
    f.iFrameRate = 22050;
    f.iNumFrames = 2;
    f.iSize = 4 * 34;
    f.iBytesPerFrame = 4;
    f.iCompressionType = kClsIma4;
    f.SampleType = kClsSndAgent;
    const std::vector<uint8_t> packets = ramp(136);
    Written w = write(f, packets);
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
    Bytes expected;
    expected.raw(kResourceHeader).u32(0).u32(2).u32(0x56220000).u32(0).u32(0).u8(0xFE).u8(0x3C).u32(2);
    expected.raw({0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}).u32(0).text("ima4").u32(0).u32(0).u32(0);
    // The codec's code does not fit 16 bits, so the identifier leaves the naming to the format.
    expected.u16(0xFFFF).u16(0).u16(0).u16(16).raw(packets);
    EXPECT_EQ(w.bytes, expected.b);
    const SoundFormat back = readBack(w.bytes);
    EXPECT_EQ(back.iCompressionType, kClsIma4);
    EXPECT_EQ(back.iNumFrames, 2);
    EXPECT_EQ(back.iSize, 136);

    EXPECT_EQ(write(f, ramp(100)).result, kResultEndOfStream);
}

TEST_F(SndWriterTest, ShortSourcesAreFinishedWithSilence) {
    // Samples of fewer than 8 bits fill whole bytes as 8-bit ones do: unsigned, silent at 0x80,
    // and in the standard header when mono.
    const struct {
        int32_t channels;
        int32_t bits;
        uint8_t silence;
        size_t headerBytes;
    } cases[] = {{1, 8, 0x80, 36}, {1, 16, 0x00, 78}, {1, 4, 0x80, 36}, {1, 1, 0x80, 36}, {2, 6, 0x80, 78}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.bits);
        SoundFormat f = sndPcm(c.channels, c.bits, 8000, 500);
        f.iBytesPerSample = (c.bits + 7) / 8;
        f.iBytesPerFrame = c.channels * f.iBytesPerSample;
        f.iByteRate = f.iFrameRate * f.iBytesPerFrame;
        f.iSize = f.iNumFrames * f.iBytesPerFrame;
        f.iPlaybackEnd = f.iSize;
        const std::vector<uint8_t> samples = ramp(static_cast<size_t>(f.iSize) - 100);
        Written w = write(f, samples);
        ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
        ASSERT_EQ(w.bytes.size(), c.headerBytes + static_cast<size_t>(f.iSize));
        EXPECT_TRUE(std::all_of(w.bytes.end() - 100, w.bytes.end(), [&](uint8_t b) { return b == c.silence; }));
        // A source that ends quietly, or splits samples between reads, gives the same bytes.
        auto quiet = zelhost::makeHostObject<QuietEndStream>(host->counts(), samples);
        EXPECT_EQ(write(f, quiet.get()).bytes, w.bytes);
        auto split = zelhost::makeHostObject<ChunkyStream>(host->counts(), samples, 3u);
        EXPECT_EQ(write(f, split.get()).bytes, w.bytes);
        const SoundFormat back = readBack(w.bytes);
        EXPECT_EQ(back.iNumFrames, 500);
        EXPECT_EQ(back.iNumChannels, c.channels);
    }
}

TEST_F(SndWriterTest, FiguresTheHeaderCannotHoldAreRefused) {
    // Nothing the reader would refuse is written: no channels or too many, linear samples wider
    // than 32 bits, no rate.
    const struct {
        int32_t channels, bits, rate;
    } cases[] = {{0, 16, 8000}, {70000, 16, 8000}, {1, 40, 8000}, {1, 64, 8000}, {1, 16, 0}, {1, 8, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.bits << " at " << c.rate << " Hz");
        SoundFormat f = sndPcm(1, 16, 8000, 10);
        f.iNumChannels = c.channels;
        f.iBitsPerSample = c.bits;
        f.iFrameRate = c.rate;
        Written w = write(f, ramp(20));
        EXPECT_EQ(w.result, kResultFormatNotSupported);
        EXPECT_TRUE(w.bytes.empty());
    }
}

TEST_F(SndWriterTest, EveryFailureReleasesWhatWasTaken) {
    SoundFormat f = sndPcm(2, 16, 22050, 300);
    f.iLoopStart = 4;
    f.iLoopEnd = 40;
    for (auto kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary, zelhost::FaultKind::Stream,
                      zelhost::FaultKind::Handle}) {
        int faults = forEachFault(kind, [&] { (void)write(f, ramp(1100)); });
        EXPECT_GT(faults, 0);
    }
}

}  // namespace
}  // namespace zeltest
