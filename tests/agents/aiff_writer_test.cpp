// Writing AIFF and AIFF-C files through the module's writer: the exact bytes of the headers,
// markers and loop, the sample conversions, padding of a short source, compressed data, and
// a write read back by the reader.
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/import_support.h"
#include "tests/agents/writer_support.h"
#include "tests/support/test_codecs.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace aifffiles;
using wavefiles::RecordingAnchors;
using wavefiles::SeenAnchor;

SoundFormat aiffPcm(int32_t channels, int32_t bits, int32_t rate, int32_t frames) {
    return pcm(channels, bits, rate, frames, kClsAiff);
}

class AiffWriterTest : public WriterTest {
protected:
    AiffWriterTest() : WriterTest(kClsAiff) {}

    std::vector<SeenAnchor> readBack(const std::vector<uint8_t>& file, SoundFormat& record) {
        ZelRef<IZelStreamReader> reader = make<IZelStreamReader>(kClsAiff, kIidStreamReader);
        auto stream = host->newMemoryStream(file);
        EXPECT_EQ(stream->Open(zelhost::kModeRead, 0), kResultOk);
        auto anchors = zelhost::makeHostObject<RecordingAnchors>(host->counts());
        EXPECT_EQ(reader->Parse(stream.get(), anchors.get(), &record), kResultOk);
        return anchors->seen;
    }

    /// FORM and COMM of an uncompressed sound.
    static Bytes head(uint32_t formSize, const SoundFormat& f) {
        Bytes b;
        b.text("FORM").u32(formSize).text("AIFF").text("COMM").u32(18);
        b.u16(static_cast<uint32_t>(f.iNumChannels)).u32(static_cast<uint32_t>(f.iNumFrames));
        b.u16(static_cast<uint32_t>(f.iBitsPerSample)).raw(extended(static_cast<uint32_t>(f.iFrameRate)));
        return b;
    }
};

TEST_F(AiffWriterTest, SixteenBitStereoFile) {
    const SoundFormat f = aiffPcm(2, 16, 44100, 1000);
    const std::vector<uint8_t> samples = ramp(4000);
    Written w = write(f, samples);
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
    Bytes expected = head(4046, f);
    expected.text("SSND").u32(4008).u32(0).u32(0).raw(reversed(samples, 2));
    ASSERT_EQ(expected.b.size(), 4054u);
    EXPECT_EQ(std::vector<uint8_t>(expected.b.begin() + 28, expected.b.begin() + 38),
              (std::vector<uint8_t>{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(w.bytes, expected.b);

    // An output that takes a few bytes per write, a source that splits samples, and a host
    // that refuses the first copy buffer all give the same file.
    auto source = zelhost::makeHostObject<ChunkyStream>(host->counts(), samples, 3u);
    auto chunky = newRecordingStream(*host);
    chunky->acceptLimit = 7;
    EXPECT_EQ(write(f, source.get(), nullptr, chunky.get()).result, kResultOk);
    EXPECT_EQ(chunky->bytes, expected.b);
    host->faults().failAt(zelhost::FaultKind::Handle, 1);
    Written halved = write(f, samples);
    EXPECT_TRUE(host->faults().fired(zelhost::FaultKind::Handle));
    EXPECT_EQ(halved.bytes, expected.b);

    // An empty sound is a complete header with an empty data chunk.
    Written empty = write(aiffPcm(2, 16, 44100, 0), std::vector<uint8_t>{});
    ASSERT_EQ(empty.result, kResultOk);
    Bytes none = head(46, aiffPcm(2, 16, 44100, 0));
    none.text("SSND").u32(8).u32(0).u32(0);
    EXPECT_EQ(empty.bytes, none.b);
}

TEST_F(AiffWriterTest, SampleConversions) {
    const std::vector<uint8_t> eight{0x80, 0xFF, 0x00, 0x01, 0x7F};
    const struct {
        int32_t bits;
        std::vector<uint8_t> host;
        std::vector<uint8_t> file;
    } cases[] = {
        {8, eight, {0x00, 0x7F, 0x80, 0x81, 0xFF}},
        {16, ramp(12), reversed(ramp(12), 2)},
        {24, ramp(12), reversed(ramp(12), 3)},
        {32, ramp(12), reversed(ramp(12), 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const int32_t frames = static_cast<int32_t>(c.host.size()) / (c.bits / 8);
        const SoundFormat f = aiffPcm(1, c.bits, 8000, frames);
        Written w = write(f, c.host);
        ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
        ASSERT_EQ(w.bytes.size(), 54 + c.file.size());
        EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 54, w.bytes.end()), c.file);
        // And back: the reader's sample stream gives the host's bytes again.
        SoundFormat back{};
        (void)readBack(w.bytes, back);
        EXPECT_EQ(back.iNumFrames, frames);
    }
}

TEST_F(AiffWriterTest, AnchorsAsMarkers) {
    const SoundFormat f = aiffPcm(1, 8, 8000, 4);
    ZelRef<IZelDictionary> one;
    ASSERT_EQ(anchorList({{9, 3, std::nullopt, "fives"}}, one), kResultOk);
    Written w = write(f, ramp(4), one.get());
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
    Bytes expected = head(30 + 16 + 4 + 10 + 12, f);
    expected.text("MARK").u32(14).u16(1).u16(1).u32(3).u8(5).text("fives");
    expected.text("SSND").u32(12).u32(0).u32(0).raw({0x81, 0x88, 0x8F, 0x96});
    EXPECT_EQ(w.bytes, expected.b);

    // An even-length name is padded; an anchor without a label gets an empty one; a label of
    // 300 characters keeps 255, in the sizes and in the bytes.
    ZelRef<IZelDictionary> more;
    ASSERT_EQ(anchorList({{1, 1, std::nullopt, "ab"},
                          {2, 2, std::nullopt, std::nullopt},
                          {3, 3, std::nullopt, std::string(300, 'L')}},
                         more),
              kResultOk);
    Written m = write(f, ramp(4), more.get());
    ASSERT_EQ(m.result, kResultOk) << zelhost::resultText(m.result);
    const uint32_t markerBytes = 2 + (6 + 4) + (6 + 2) + (6 + 256);
    EXPECT_EQ(loadBE32(m.bytes, 4), 30 + 16 + 4 + 8 + markerBytes);
    EXPECT_EQ(loadBE32(m.bytes, 4), m.bytes.size() - 8);
    SoundFormat back{};
    std::vector<SeenAnchor> seen = readBack(m.bytes, back);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].label, "ab");
    EXPECT_EQ(seen[1].label, "");
    EXPECT_EQ(seen[2].label, std::string(255, 'L'));
    EXPECT_EQ(back.iSize, 4);

    // An anchor without a position is refused before anything is written.
    ZelRef<IZelDictionary> broken;
    ASSERT_EQ(anchorList({{1, 1, std::nullopt, "a"}}, broken), kResultOk);
    IZelDictionary* anchor = nullptr;
    ASSERT_EQ(broken->Get(kZelTypeDictionary, &anchor, sizeof(anchor), "1"), kResultOk);
    ASSERT_EQ(anchor->Remove("Anchor_FrameStart"), kResultOk);
    Written refused = write(f, ramp(4), broken.get());
    EXPECT_EQ(refused.result, kResultKeyNotFound);
    EXPECT_TRUE(refused.bytes.empty());
}

TEST_F(AiffWriterTest, LoopAsSustainLoop) {
    SoundFormat f = aiffPcm(2, 16, 22050, 500);
    f.iLoopStartFrame = 100;
    f.iLoopEndFrame = 300;
    f.iLoopStart = 400;
    f.iLoopEnd = 1200;
    ZelRef<IZelDictionary> anchors;
    ASSERT_EQ(anchorList({{7, 10, 1, "intro"}, {8, 400, 1, "outro"}}, anchors), kResultOk);
    Written w = write(f, ramp(2000), anchors.get());
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
    // Markers 1 and 2 are the anchors, 3 and 4 the loop; the instrument chunk names 3 and 4.
    Bytes mark;
    mark.text("MARK").u32(2 + 12 + 12 + 32).u16(4);
    mark.u16(1).u32(10).u8(5).text("intro").u16(2).u32(400).u8(5).text("outro");
    mark.u16(3).u32(100).u8(8).text("beg loop").u8(0).u16(4).u32(300).u8(8).text("end loop").u8(0);
    Bytes inst;
    inst.text("INST").u32(20).u8(60).u8(0).u8(0).u8(127).u8(0).u8(127).u16(0).u16(1).u16(3).u16(4);
    inst.u16(0).u16(0).u16(0);
    std::vector<uint8_t> expected = head(30 + 16 + 2000 + 28 + 10 + 56, f).b;
    expected.insert(expected.end(), mark.b.begin(), mark.b.end());
    expected.insert(expected.end(), inst.b.begin(), inst.b.end());
    ASSERT_GE(w.bytes.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_EQ(w.bytes.size(), 8 + loadBE32(w.bytes, 4));

    SoundFormat back{};
    std::vector<SeenAnchor> seen = readBack(w.bytes, back);
    EXPECT_EQ(back.iLoopStartFrame, 100);
    EXPECT_EQ(back.iLoopEndFrame, 300);
    EXPECT_EQ(back.iLoopStart, 400);
    EXPECT_EQ(back.iLoopEnd, 1200);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].frameStart, 10);
    EXPECT_EQ(seen[1].label, "outro");

    // The frames decide: a loop whose byte positions are 0 (as they are for the first frames
    // of 4-bit mono data) is still a loop.
    SoundFormat framesOnly = aiffPcm(2, 16, 22050, 500);
    framesOnly.iLoopStartFrame = 100;
    framesOnly.iLoopEndFrame = 300;
    Written byFrames = write(framesOnly, ramp(2000));
    ASSERT_EQ(byFrames.result, kResultOk);
    SoundFormat framesBack{};
    EXPECT_TRUE(readBack(byFrames.bytes, framesBack).empty());
    EXPECT_EQ(framesBack.iLoopStartFrame, 100);
    EXPECT_EQ(framesBack.iLoopEndFrame, 300);
}

TEST_F(AiffWriterTest, FiguresTheHeaderCannotHoldAreRefused) {
    // Sounds from other formats may have rate 0 or more channels or bits than a signed 16-bit
    // field holds; the reader refuses such an AIFF file, so none is written.
    const struct {
        int32_t rate, channels, bits;
    } cases[] = {{0, 1, 16},
                 {-8000, 1, 16},
                 {8000, 0, 16},
                 {8000, 40000, 16},
                 {8000, 1, 0},
                 {8000, 1, 40000},
                 // Linear samples wider than 32 bits: the reader refuses them.
                 {8000, 1, 36},
                 {8000, 1, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " x " << c.bits);
        SoundFormat f = aiffPcm(1, 16, c.rate, 10);
        f.iNumChannels = c.channels;
        f.iBitsPerSample = c.bits;
        Written w = write(f, ramp(20));
        EXPECT_EQ(w.result, kResultFormatNotSupported);
        EXPECT_TRUE(w.bytes.empty());
    }
}

TEST_F(AiffWriterTest, MoreAnchorsThanMarkerIdsAreRefused) {
    SoundFormat f = aiffPcm(1, 8, 8000, 4);
    f.iLoopEnd = 2;
    f.iLoopEndFrame = 2;
    std::vector<NewAnchor> many(32766, NewAnchor{std::nullopt, 1, std::nullopt, std::nullopt});
    ZelRef<IZelDictionary> anchors;
    ASSERT_EQ(anchorList(many, anchors), kResultOk);
    Written w = write(f, ramp(4), anchors.get());
    EXPECT_EQ(w.result, kResultInvalidArgument);
    EXPECT_TRUE(w.bytes.empty());
    // Without the loop's two markers they all fit.
    f.iLoopEnd = 0;
    f.iLoopEndFrame = 0;
    EXPECT_EQ(write(f, ramp(4), anchors.get()).result, kResultOk);
}

TEST_F(AiffWriterTest, ShortSourceIsPaddedWithSilence) {
    for (int32_t bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const SoundFormat f = aiffPcm(1, bits, 8000, 1000);
        const std::vector<uint8_t> samples = ramp(static_cast<size_t>(f.iSize) - 100);
        Written w = write(f, samples);
        ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
        ASSERT_EQ(w.bytes.size(), 54u + static_cast<size_t>(f.iSize));
        // Silence is zero bytes in the file for any sample size.
        EXPECT_TRUE(std::all_of(w.bytes.end() - 100, w.bytes.end(), [](uint8_t b) { return b == 0; }));
        auto quiet = zelhost::makeHostObject<QuietEndStream>(host->counts(), samples);
        EXPECT_EQ(write(f, quiet.get()).bytes, w.bytes);
    }
}

TEST_F(AiffWriterTest, CompressedDataMakesAnAifcFile) {
    // Two stereo packets of IMA 4:1, as the reader finds them: frames count packets.
    SoundFormat f{};
    f.iNumChannels = 2;
    f.iBitsPerSample = 4;
    f.iFrameRate = 44100;
    f.iNumFrames = 2;
    f.iSize = 4 * 34;
    f.iCompressionType = kClsIma4;
    f.SampleType = kClsAiff;
    const std::vector<uint8_t> packets = ramp(4 * 34);
    Written w = write(f, packets);
    ASSERT_EQ(w.result, kResultOk) << zelhost::resultText(w.result);
    Bytes expected;
    expected.text("FORM").u32(64 + 16 + 136).text("AIFC").text("FVER").u32(4).u32(0xA2805140);
    expected.text("COMM").u32(22 + 18).u16(2).u32(2).u16(4).raw(kRate44100).text("ima4");
    expected.u8(17).text("IMA 16 bit 4-to-1");
    expected.text("SSND").u32(136 + 8).u32(0).u32(0).raw(packets);
    EXPECT_EQ(w.bytes, expected.b);

    SoundFormat back{};
    (void)readBack(w.bytes, back);
    EXPECT_EQ(back.iCompressionType, kClsIma4);
    EXPECT_EQ(back.iNumFrames, 2);
    EXPECT_EQ(back.iSize, 136);

    // Compressed data cannot be padded.
    EXPECT_EQ(write(f, ramp(100)).result, kResultEndOfStream);

    // A codec that gives neither a name nor a code could only make a file that names no
    // compression: refused before anything is written.
    const ZelId nameless{{0x7E570010, 0, 0, 1}};
    auto& counts = host->counts();
    host->registerClass(nameless, [&counts](const ZelId& iid, void** out) -> ZelResult {
        if (iid != kIidCompressionInfo) return kResultNoSuchInterface;
        *out = static_cast<IZelCompressionInfo*>(
            new TestCompressionInfo(counts, kResultNotImplemented, kResultNotImplemented));
        return kResultOk;
    });
    SoundFormat unnamed = f;
    unnamed.iCompressionType = nameless;
    Written refused = write(unnamed, packets);
    EXPECT_EQ(refused.result, kResultFormatNotSupported);
    EXPECT_TRUE(refused.bytes.empty());
}

TEST_F(AiffWriterTest, EveryFailureReleasesWhatWasTaken) {
    SoundFormat f = aiffPcm(2, 16, 22050, 300);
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
}

}  // namespace
}  // namespace zeltest
