// Writing WAVE files through the module's writer: the exact bytes of the headers, anchors and
// loop, padding of a short source, compressed data, and a write read back by the reader.
#include "tests/agents/wave_test_files.h"
#include "tests/agents/writer_support.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace wavefiles;

/// IMA ADPCM as the reader finds it: mono, 256-byte blocks of 505 samples.
SoundFormat adpcm(int32_t blocks) {
    SoundFormat f{};
    f.iNumChannels = 1;
    f.iBitsPerSample = 4;
    f.iFrameRate = 22050;
    f.iByteRate = 11155;
    f.iNumFrames = 505 * blocks;
    f.iSize = 256 * blocks;
    f.iBytesPerBlock = 256;
    f.iCompressionType = kClsAdpcm;
    f.SampleType = kClsWave;
    const uint8_t platform[6] = {2, 0, 0, 0, 0xF9, 0x01};
    std::memcpy(f.uPlatformData, platform, sizeof(platform));
    return f;
}

class WaveWriterTest : public WriterTest {
protected:
    WaveWriterTest() : WriterTest(kClsWave) {}

    std::vector<SeenAnchor> readBack(const std::vector<uint8_t>& file, SoundFormat& record) {
        ZelRef<IZelStreamReader> reader = make<IZelStreamReader>(kClsWave, kIidStreamReader);
        auto stream = host->newMemoryStream(file);
        EXPECT_EQ(stream->Open(zelhost::kModeRead, 0), kResultOk);
        auto anchors = zelhost::makeHostObject<RecordingAnchors>(host->counts());
        EXPECT_EQ(reader->Parse(stream.get(), anchors.get(), &record), kResultOk);
        return anchors->seen;
    }

    /// The header bytes up to and including "fmt " of an uncompressed sound.
    static Bytes head(uint32_t riffSize, const SoundFormat& f) {
        Bytes b;
        b.tag("RIFF").u32(riffSize).tag("WAVE").tag("fact").u32(4).u32(static_cast<uint32_t>(f.iNumFrames));
        b.tag("fmt ").u32(18).u16(1).u16(static_cast<uint32_t>(f.iNumChannels));
        b.u32(static_cast<uint32_t>(f.iFrameRate)).u32(static_cast<uint32_t>(f.iByteRate));
        b.u16(static_cast<uint32_t>(f.iBytesPerFrame)).u16(static_cast<uint32_t>(f.iBitsPerSample)).u16(0);
        return b;
    }
};

TEST_F(WaveWriterTest, SixteenBitStereoFile) {
    const SoundFormat f = pcm(2, 16, 44100, 1000);
    const std::vector<uint8_t> samples = ramp(4000);
    Written w = write(f, samples);
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
    Bytes expected = head(4050, f);
    expected.tag("data").u32(4000).raw(samples);
    ASSERT_EQ(expected.b.size(), 4058u);
    EXPECT_EQ(w.bytes, expected.b);

    // An output that takes a few bytes per Write gets the same file.
    auto source = host->newMemoryStream(samples);
    ASSERT_EQ(source->Open(zelhost::kModeRead, 0), kResultOk);
    auto chunky = newRecordingStream(*host);
    chunky->acceptLimit = 7;
    EXPECT_EQ(write(f, source.get(), nullptr, chunky.get()).result, kResultOk);
    EXPECT_EQ(chunky->bytes, expected.b);

    // A source that splits samples between its reads gives the same file: no byte is dropped.
    auto split = zelhost::makeHostObject<ChunkyStream>(host->counts(), samples, 3u);
    EXPECT_EQ(write(f, split.get()).bytes, expected.b);

    // A host that refuses the first copy buffer is asked for half of it.
    host->faults().failAt(zelhost::FaultKind::Handle, 1);
    Written halved = write(f, samples);
    EXPECT_TRUE(host->faults().fired(zelhost::FaultKind::Handle));
    EXPECT_EQ(halved.result, kResultOk);
    EXPECT_EQ(halved.bytes, expected.b);

    // An empty sound: the file ends with an empty data chunk.
    Written empty = write(pcm(2, 16, 44100, 0), std::vector<uint8_t>{});
    ASSERT_EQ(empty.result, kResultOk);
    Bytes none = head(50, pcm(2, 16, 44100, 0));
    none.tag("data").u32(0);
    EXPECT_EQ(empty.bytes, none.b);
}

TEST_F(WaveWriterTest, OneAnchorAsCuePointRegionAndLabel) {
    const SoundFormat f = pcm(2, 16, 44100, 10);
    ZelRef<IZelDictionary> anchors;
    ASSERT_EQ(anchorList({{7, 100, 50, "abc"}}, anchors), kResultOk);
    Written w = write(f, ramp(40), anchors.get());
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
    Bytes expected = head(50 + 40 + 36 + 56, f);
    expected.tag("cue ").u32(28).u32(1).u32(7).u32(100).tag("data").u32(0).u32(0).u32(100);
    expected.tag("LIST").u32(48).tag("adtl");
    expected.tag("ltxt").u32(20).u32(7).u32(50).tag("rgn ").u32(0).u32(0);
    expected.tag("labl").u32(8).u32(7).text("abc").u8(0);
    expected.tag("data").u32(40).raw(ramp(40));
    EXPECT_EQ(w.bytes, expected.b);
}

TEST_F(WaveWriterTest, AnchorsAreCompletedAndLabelsCut) {
    const std::string longLabel(300, 'x');
    ZelRef<IZelDictionary> anchors;
    ASSERT_EQ(anchorList({{7, 100, 50, "abc"},
                          {9, 5, std::nullopt, std::nullopt},  // no length, no label
                          {std::nullopt, 20, 4, longLabel},    // no identifier
                          {11, 30, 2, std::string(255, 'y')}},
                         anchors),
              kResultOk);
    Written w = write(pcm(1, 8, 8000, 60), ramp(60), anchors.get());
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);

    // The host's anchors keep the values filled in.
    IZelDictionary* a = nullptr;
    int32_t v = 0;
    ASSERT_EQ(anchors->Get(kZelTypeDictionary, &a, sizeof(a), "3"), kResultOk);
    EXPECT_EQ(a->Get(kZelTypeInt32, &v, 4, "Anchor_Id"), kResultOk);
    EXPECT_EQ(v, 3);
    ASSERT_EQ(anchors->Get(kZelTypeDictionary, &a, sizeof(a), "2"), kResultOk);
    EXPECT_EQ(a->Get(kZelTypeInt32, &v, 4, "Anchor_FrameCount"), kResultOk);
    EXPECT_EQ(v, 1);

    // The sizes written agree with the bytes: the RIFF size is the file's, the LIST chunk ends
    // where "data" begins, and the reader finds every label.
    ASSERT_GE(w.bytes.size(), 8u);
    EXPECT_EQ(loadLE32(w.bytes, 4), w.bytes.size() - 8);
    const size_t list = 50 + 8 + 24 * 4 + 4;
    ASSERT_EQ(std::string(w.bytes.begin() + list, w.bytes.begin() + list + 4), "LIST");
    const size_t dataAt = list + 8 + loadLE32(w.bytes, list + 4);
    ASSERT_LT(dataAt + 4, w.bytes.size());
    EXPECT_EQ(std::string(w.bytes.data() + dataAt, w.bytes.data() + dataAt + 4), "data");
    SoundFormat back{};
    std::vector<SeenAnchor> seen = readBack(w.bytes, back);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].label, "abc");
    EXPECT_EQ(seen[1].id, 9);
    EXPECT_TRUE(seen[1].hasLabel);
    EXPECT_EQ(seen[1].label, "");
    EXPECT_EQ(seen[2].id, 3);
    EXPECT_EQ(seen[2].label, longLabel.substr(0, 255));
    EXPECT_EQ(seen[3].label, std::string(255, 'y'));
}

TEST_F(WaveWriterTest, LoopAsSamplerChunk) {
    const struct {
        int32_t rate;
        uint32_t period;
    } cases[] = {{22050, 45351}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        SoundFormat f = pcm(1, 8, c.rate, 30);
        f.iLoopStartFrame = 10;
        f.iLoopEndFrame = 20;
        f.iLoopStart = 10;
        f.iLoopEnd = 20;
        Written w = write(f, ramp(30));
        ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
        Bytes expected = head(50 + 30 + 68, f);
        expected.tag("smpl").u32(60).u32(0).u32(0).u32(c.period).u32(60).u32(0).u32(0).u32(0).u32(1).u32(0);
        expected.u32(0).u32(0).u32(10).u32(20).u32(0).u32(0);
        expected.tag("data").u32(30).raw(ramp(30));
        EXPECT_EQ(w.bytes, expected.b);
    }
}

TEST_F(WaveWriterTest, ShortSourceIsPaddedWithSilence) {
    const struct {
        int32_t bits;
        uint8_t silence;
        bool quietEnd;  // the source's last read succeeds with nothing instead of failing
    } cases[] = {{8, 0x80, false}, {16, 0x00, false}, {8, 0x80, true}, {16, 0x00, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, quiet end " << c.quietEnd);
        const SoundFormat f = pcm(1, c.bits, 8000, 1000);
        const std::vector<uint8_t> samples = ramp(static_cast<size_t>(f.iSize) - 100);
        Written w;
        if (c.quietEnd) {
            auto source = zelhost::makeHostObject<QuietEndStream>(host->counts(), samples);
            w = write(f, source.get());
        } else {
            w = write(f, samples);
        }
        ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
        ASSERT_EQ(w.bytes.size(), 58u + static_cast<size_t>(f.iSize));
        std::vector<uint8_t> expected = samples;
        expected.insert(expected.end(), 100, c.silence);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), w.bytes.begin() + 58));
    }

    // One empty read while data is left is not the end: nothing is padded.
    const SoundFormat f = pcm(1, 16, 8000, 1000);
    auto source = zelhost::makeHostObject<QuietEndStream>(host->counts(), ramp(static_cast<size_t>(f.iSize)));
    source->hiccupAt = 1;
    Written w = write(f, source.get());
    ASSERT_EQ(w.result, kResultOk);
    EXPECT_TRUE(std::equal(w.bytes.begin() + 58, w.bytes.end(), ramp(static_cast<size_t>(f.iSize)).begin()));
}

TEST_F(WaveWriterTest, CompressedData) {
    // The tag comes from the codec's registration, the extension from the record.
    const SoundFormat f = adpcm(2);
    Written w = write(f, ramp(512));
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
    Bytes expected;
    expected.tag("RIFF").u32(50 + 2 + 512).tag("WAVE").tag("fact").u32(4).u32(1010);
    expected.tag("fmt ").u32(20).u16(17).u16(1).u32(22050).u32(11155).u16(256).u16(4).u16(2).u8(0xF9).u8(0x01);
    expected.tag("data").u32(512).raw(ramp(512));
    EXPECT_EQ(w.bytes, expected.b);

    // An extension length beyond what the record holds is written as 248 bytes.
    SoundFormat big = f;
    storeLE32(big.uPlatformData, 300);
    Written longer = write(big, ramp(512));
    ASSERT_EQ(longer.result, kResultOk);
    EXPECT_EQ(loadLE32(longer.bytes, 28), 18u + 248u);
    EXPECT_EQ(longer.bytes[28 + 4 + 16] | longer.bytes[28 + 4 + 17] << 8, 248);
    EXPECT_EQ(loadLE32(longer.bytes, 4), longer.bytes.size() - 8);

    // An odd extension makes the format chunk odd-sized: its pad byte is written and counted,
    // so the file reads back.
    SoundFormat odd = f;
    const uint8_t one[5] = {1, 0, 0, 0, 0xAA};
    std::memcpy(odd.uPlatformData, one, sizeof(one));
    Written padded = write(odd, ramp(512));
    ASSERT_EQ(padded.result, kResultOk);
    EXPECT_EQ(loadLE32(padded.bytes, 28), 19u);
    EXPECT_EQ(padded.bytes[28 + 4 + 18], 0xAA);
    EXPECT_EQ(padded.bytes[28 + 4 + 19], 0x00);
    EXPECT_EQ(loadLE32(padded.bytes, 4), padded.bytes.size() - 8);
    SoundFormat back{};
    (void)readBack(padded.bytes, back);
    EXPECT_EQ(back.iSize, 512);
    EXPECT_EQ(back.iCompressionType, kClsAdpcm);

    // Compressed data cannot be padded, whichever way the source ends.
    EXPECT_EQ(write(f, ramp(400)).result, kResultEndOfStream);
    auto quiet = zelhost::makeHostObject<QuietEndStream>(host->counts(), ramp(400));
    EXPECT_EQ(write(f, quiet.get()).result, kResultEndOfStream);
}

TEST_F(WaveWriterTest, ALoopIsFoundByItsFrames) {
    // In 4-bit mono the first frames share byte 0: a loop from frame 0 to frame 1 has both byte
    // positions 0 and is a loop all the same. A record with neither has none.
    const struct {
        int32_t startFrame, endFrame;
        bool loop;
    } cases[] = {{0, 1, true}, {1, 2, true}, {0, 1010, true}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startFrame << " to " << c.endFrame);
        SoundFormat f = adpcm(2);
        f.iLoopStartFrame = c.startFrame;
        f.iLoopEndFrame = c.endFrame;
        f.iLoopStart = c.startFrame / 2;
        f.iLoopEnd = c.endFrame / 2;
        Written w = write(f, ramp(512));
        ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
        EXPECT_EQ(w.bytes.size(), 8u + 50 + 2 + 512 + (c.loop ? 68 : 0));
        EXPECT_EQ(loadLE32(w.bytes, 4), w.bytes.size() - 8);
        SoundFormat back{};
        (void)readBack(w.bytes, back);
        EXPECT_EQ(back.iLoopStartFrame, c.startFrame);
        EXPECT_EQ(back.iLoopEndFrame, c.endFrame);
        EXPECT_EQ(back.iSize, 512);
    }
}

TEST_F(WaveWriterTest, RoundTrip) {
    SoundFormat f = pcm(1, 16, 22050, 500);
    f.iLoopStartFrame = 100;
    f.iLoopEndFrame = 300;
    f.iLoopStart = 200;
    f.iLoopEnd = 600;
    ZelRef<IZelDictionary> anchors;
    ASSERT_EQ(anchorList({{1, 10, 5, "intro"}, {2, 400, 1, "outro"}}, anchors), kResultOk);
    Written w = write(f, ramp(1000), anchors.get());
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);

    SoundFormat back{};
    std::vector<SeenAnchor> seen = readBack(w.bytes, back);
    EXPECT_EQ(back.iSize, f.iSize);
    EXPECT_EQ(back.iNumFrames, f.iNumFrames);
    EXPECT_EQ(back.iFrameRate, f.iFrameRate);
    EXPECT_EQ(back.iByteRate, f.iByteRate);
    EXPECT_EQ(back.iNumChannels, f.iNumChannels);
    EXPECT_EQ(back.iBitsPerSample, f.iBitsPerSample);
    EXPECT_EQ(back.iBytesPerFrame, f.iBytesPerFrame);
    EXPECT_EQ(back.iLoopStartFrame, 100);
    EXPECT_EQ(back.iLoopEndFrame, 300);
    EXPECT_EQ(back.iLoopStart, 200);
    EXPECT_EQ(back.iLoopEnd, 600);
    EXPECT_TRUE(zelIsNull(back.iCompressionType));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].id, 1);
    EXPECT_EQ(seen[0].frameStart, 10);
    EXPECT_EQ(seen[0].label, "intro");
    EXPECT_EQ(seen[1].frameStart, 400);
    EXPECT_EQ(seen[1].label, "outro");
    ASSERT_LE(static_cast<size_t>(back.iOffset + back.iSize), w.bytes.size());
    EXPECT_TRUE(std::equal(w.bytes.begin() + back.iOffset, w.bytes.end(), ramp(1000).begin()));
}

TEST_F(WaveWriterTest, FiguresTheFormatChunkCannotHoldAreRefused) {
    for (int32_t channels : {0, 65536}) {
        SoundFormat f = pcm(1, 16, 8000, 10);
        f.iNumChannels = channels;
        Written w = write(f, ramp(20));
        EXPECT_EQ(w.result, kResultFormatNotSupported) << channels;
        EXPECT_TRUE(w.bytes.empty());
    }
    // Frames wider than the 16-bit block alignment, or a byte rate past 32 bits: nothing is
    // written rather than a block alignment or byte rate cut to fit.
    const struct {
        int32_t channels, bits, rate;
    } wide[] = {{65535, 16, 8000}, {32768, 16, 8000}, {16384, 32, 8000}, {16000, 32, 2000000000}};
    for (const auto& c : wide) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels of " + std::to_string(c.bits) + " bits at " +
                     std::to_string(c.rate));
        SoundFormat f = pcm(1, c.bits, c.rate, 0);
        f.iNumChannels = c.channels;
        Written w = write(f, ramp(4));
        EXPECT_EQ(w.result, kResultFormatNotSupported);
        EXPECT_TRUE(w.bytes.empty());
    }
}

TEST_F(WaveWriterTest, LinearFiguresFollowWholeByteContainers) {
    // 12 bits in 2 bytes, 20 in 3, 5 in 1: block alignment, byte rate and fact follow the
    // container, whatever the record says of its frames.
    const struct {
        int32_t channels, bits;
        uint32_t block;
    } cases[] = {{2, 12, 4}, {1, 20, 3}, {2, 20, 6}, {3, 5, 3}, {2, 24, 6}, {1, 32, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits) + " bits");
        SoundFormat f = pcm(c.channels, c.bits, 8000, 10);
        f.iSize = static_cast<int32_t>(10 * c.block);
        Written w = write(f, ramp(10 * c.block));
        ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
        ASSERT_GE(w.bytes.size(), 50u);
        EXPECT_EQ(loadLE32(w.bytes, 20), 10u);                                  // fact
        EXPECT_EQ(loadLE32(w.bytes, 40), 8000u * c.block);                      // byte rate
        EXPECT_EQ(loadLE32(w.bytes, 44) & 0xFFFF, c.block);                     // block alignment
        EXPECT_EQ(loadLE32(w.bytes, 44) >> 16, static_cast<uint32_t>(c.bits));  // bits
        SoundFormat back{};
        (void)readBack(w.bytes, back);
        EXPECT_EQ(back.iNumFrames, 10);
        EXPECT_EQ(back.iBytesPerFrame, static_cast<int32_t>(c.block));
    }
}

TEST_F(WaveWriterTest, EveryFailureReleasesWhatWasTaken) {
    SoundFormat f = pcm(2, 16, 22050, 300);
    f.iLoopStart = 4;
    f.iLoopEnd = 40;
    const std::vector<NewAnchor> wanted = {{std::nullopt, 10, std::nullopt, "a"}, {5, 20, 3, std::string(400, 'z')}};
    for (auto kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary, zelhost::FaultKind::Stream,
                      zelhost::FaultKind::Handle}) {
        int faults = forEachFault(kind, [&] {
            ZelRef<IZelDictionary> anchors;
            if (anchorList(wanted, anchors) < 0) return;
            (void)write(f, ramp(1100), anchors.get());  // 100 bytes short: padded
        });
        EXPECT_GT(faults, 0);
    }
    ASSERT_EQ(write(adpcm(1), ramp(256)).result, kResultOk);
    for (auto kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Stream, zelhost::FaultKind::Handle})
        EXPECT_GT(forEachFault(kind, [&] { (void)write(adpcm(1), ramp(256)); }), 0);
}

}  // namespace
}  // namespace zeltest
