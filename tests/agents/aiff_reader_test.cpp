// Parsing AIFF and AIFF-C files through the module's stream reader: the record, the 80-bit
// rate, the chunk walk, markers and the sustain loop, malformed files, and a sweep over
// damaged files.
#include "tests/agents/aiff_test_files.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace aifffiles;
using wavefiles::RecordingAnchors;
using wavefiles::SeenAnchor;

// Builds AIFF and AIFF-C files in memory, runs them through the module's stream reader and checks
// the resulting sound record and anchors. The tests go through one path: the helpers make the
// bytes, parse() opens them as a stream and hands them to the reader, and a Parsed carries back
// the result code, the record and what the anchor object saw. The first tests cover well-formed
// files, the later ones truncated, malformed and systematically damaged ones. The last test
// repeats a parse while the host makes allocations, dictionary calls or stream calls fail.
struct Parsed {
    // Holds the code of the last step parse() reached, so a failed creation or open shows up here
    // just as a failed Parse does.
    ZelResult result = kResultOk;
    SoundFormat record{};
    std::vector<SeenAnchor> anchors;
    // Counts the lists begun, which separates a file without a marker chunk (0) from one whose
    // marker chunk is empty (1); the anchors vector is empty in both cases.
    int anchorLists = 0;
};

class AiffReaderTest : public ModuleTest {
protected:
    // Creates a new reader, stream and anchor object per call, so one test can parse many files
    // without one parse affecting the next. A failed creation or open returns early with the
    // record still zeroed.
    Parsed parse(const std::vector<uint8_t>& file) {
        Parsed out;
        ZelRef<IZelStreamReader> reader;
        out.result = host->create(kClsAiff, kIidStreamReader, reader);
        // Only negative codes count as failure, so a non-negative code other than kResultOk would
        // let the parse go on.
        if (out.result < 0) return out;
        auto stream = host->newMemoryStream(file);
        out.result = stream->Open(zelhost::kModeRead, 0);
        if (out.result < 0) return out;
        auto anchors = zelhost::makeHostObject<RecordingAnchors>(host->counts());
        out.result = reader->Parse(stream.get(), anchors.get(), &out.record);
        // Copied without looking at the result, so anchors delivered before a failing Parse gave
        // up are visible to the caller too.
        out.anchors = anchors->seen;
        out.anchorLists = anchors->begins;
        return out;
    }

    // One file that reaches the reader's main branches: odd-sized APPL and SSND chunks that need a
    // pad byte, names of odd and even length, and a loop over markers 1 and 2. 101 bytes are 25
    // frames of 4 bytes plus one spare byte. Marker 3 lies at frame 30, past the last frame, and
    // still becomes an anchor.
    static std::vector<uint8_t> fullFile() {
        return form({comm(2, 25, 16),
                     {"APPL", {1, 2, 3}},
                     mark({{1, 10, "one"}, {2, 20, "two!"}, {3, 30, "x"}}),
                     inst(1, 1, 2),
                     ssnd(101)});
    }
};

TEST_F(AiffReaderTest, SixteenBitStereoRecord) {
    Parsed p = parse(form({comm(2, 1000, 16), ssnd(4000)}));
    ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
    const SoundFormat& f = p.record;
    // The offset is that of the first sample byte: 12 bytes of FORM header and type, 8 + 18 for
    // COMM, then the 8-byte SSND header and the 8 bytes of offset and block size before the
    // samples.
    EXPECT_EQ(f.iOffset, 12 + 26 + 16);
    EXPECT_EQ(f.iSize, 4000);
    EXPECT_EQ(f.iNumFrames, 1000);
    EXPECT_EQ(f.iPlaybackEnd, 4000);
    EXPECT_EQ(f.iPlaybackEndFrame, 1000);
    EXPECT_EQ(f.iFrameRate, 44100);
    EXPECT_EQ(f.iByteRate, 176400);
    EXPECT_EQ(f.iBitsPerSample, 16);
    EXPECT_EQ(f.iBytesPerSample, 2);
    EXPECT_EQ(f.iBytesPerFrame, 4);
    EXPECT_EQ(f.iBytesPerBlock, 0);
    EXPECT_TRUE(zelIsNull(f.iCompressionType));
    EXPECT_EQ(f.SampleType, kClsAiff);
    // With no marker chunk in the file the reader does not even begin an anchor list.
    EXPECT_EQ(p.anchorLists, 0);
}

TEST_F(AiffReaderTest, SampleRatesAndSizes) {
    // The exponent 0x400D less the bias 0x3FFF is 14, so the top 15 bits of the mantissa are the
    // whole part: 0xADDD >> 1 = 0x56EE = 22254. The remaining bits are the fraction, which is
    // dropped and not rounded up to 22255.
    const std::vector<uint8_t> rate22254{0x40, 0x0D, 0xAD, 0xDD, 0x17, 0x45, 0xD1, 0x74, 0x5D, 0x17};
    const struct {
        const char* name;
        std::vector<uint8_t> rate;
        uint32_t channels, bits;
        int32_t frameRate, bytesPerSample, bytesPerFrame;
    } cases[] = {
        {"44100", kRate44100, 2, 16, 44100, 2, 4},
        {"22254.54... truncates", rate22254, 1, 8, 22254, 1, 1},
        // Linear samples take the whole bytes their size needs.
        {"12-bit mono in 2-byte containers", extended(8000), 1, 12, 8000, 2, 2},
        {"20-bit stereo in 3-byte containers", extended(8000), 2, 20, 8000, 3, 6},
        {"1-bit mono in a byte", extended(8000), 1, 1, 8000, 1, 1},
        {"24-bit stereo", extended(96000), 2, 24, 96000, 3, 6},
        {"largest rate", extended(2147483647), 1, 8, 2147483647, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parse(form({comm(c.channels, 10, c.bits, c.rate), ssnd(1000)}));
        ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
        EXPECT_EQ(p.record.iFrameRate, c.frameRate);
        EXPECT_EQ(p.record.iBytesPerSample, c.bytesPerSample);
        EXPECT_EQ(p.record.iBytesPerFrame, c.bytesPerFrame);
        // The product is computed in int32_t, so a row's rate times its frame size has to fit.
        // That is why the largest rate is paired with 8-bit mono, one byte per frame.
        EXPECT_EQ(p.record.iByteRate, c.frameRate * c.bytesPerFrame);
    }
}

TEST_F(AiffReaderTest, ChunkWalk) {
    // Unknown chunks of odd size before and after the data are stepped over with their pad;
    // any form type holding the chunks reads alike.
    Parsed odd = parse(form({{"APPL", {1, 2, 3}},
                             comm(1, 3, 8),
                             {"COMT", {9}},
                             ssnd(ramp(3)),
                             {"NAME", {'a', 'b', 'c'}},
                             mark({{4, 2, "m"}})},
                            -1, "XYZW"));
    ASSERT_EQ(odd.result, kResultOk) << zelhost::resultText(odd.result);
    // APPL takes 8 + 3 + 1 pad = 12 bytes and COMT 8 + 1 + 1 pad = 10. A reader that skipped a pad
    // byte would land one byte off and miss the following chunk's id.
    EXPECT_EQ(odd.record.iOffset, 12 + 12 + 26 + 10 + 16);
    // The size counts sample bytes alone: neither the 8 bytes of offset and block size nor the pad
    // after the odd third byte.
    EXPECT_EQ(odd.record.iSize, 3);
    ASSERT_EQ(odd.anchors.size(), 1u);
    // This marker chunk comes after the odd-sized SSND and NAME chunks, so finding it shows that
    // both pads were stepped over.
    EXPECT_EQ(odd.anchors[0].id, 4);
    EXPECT_EQ(odd.anchors[0].frameStart, 2);
    EXPECT_EQ(odd.anchors[0].label, "m");

    // A chunk after the end the FORM size gives is not read, though the bytes are there.
    const std::vector<uint8_t> inside = form({comm(1, 3, 8), ssnd(4)});
    // A FORM size leaves out its own 8 bytes of id and size, hence the minus 8. The size stated is
    // the one that fits COMM and SSND alone, which puts the marker chunk beyond the end.
    Parsed cut = parse(form({comm(1, 3, 8), ssnd(4), mark({{1, 1, "late"}})}, int64_t(inside.size()) - 8));
    ASSERT_EQ(cut.result, kResultOk);
    EXPECT_TRUE(cut.anchors.empty());

    // An AIFF-C form whose common chunk has the plain size is uncompressed.
    Parsed plainC = parse(form({{"FVER", Bytes().u32(0xA2805140).b}, comm(1, 4, 16), ssnd(8)}, -1, "AIFC"));
    ASSERT_EQ(plainC.result, kResultOk);
    EXPECT_TRUE(zelIsNull(plainC.record.iCompressionType));

    // Sizes that would bring the walk back or past the end stop it, and the walk ends.
    for (uint32_t size : {0xFFFFFFF8u, 0xFFFFFFF9u, 0xFFFFFFFFu}) {
        // The largest FORM size keeps the form's own end from stopping the walk before the junk
        // chunk's size is looked at.
        Parsed wrap = parse(form({comm(1, 3, 8), ssnd(4), {"junk", {}, size}, mark({{1, 1, "a"}})}, 0xFFFFFFFF));
        ASSERT_EQ(wrap.result, kResultOk);
        EXPECT_TRUE(wrap.anchors.empty());
    }
}

TEST_F(AiffReaderTest, MarkersBecomeAnchors) {
    // Names of odd and even length (the even ones padded), negative ids, a count the chunk
    // cannot hold, an empty chunk, a name that is not UTF-8.
    Parsed p =
        parse(form({comm(1, 100, 8), mark({{1, 5, "odd"}, {-5, 6, "ev"}, {7, 7, ""}, {8, 8, "\xA5\xE9"}}), ssnd(100)}));
    ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
    ASSERT_EQ(p.anchors.size(), 4u);
    EXPECT_EQ(p.anchors[0].label, "odd");
    EXPECT_EQ(p.anchors[1].id, -5);
    // The position is checked along with the id because a wrongly skipped name pad shifts the
    // fields of the markers that follow.
    EXPECT_EQ(p.anchors[1].frameStart, 6);
    EXPECT_EQ(p.anchors[1].label, "ev");
    EXPECT_EQ(p.anchors[2].label, "");
    // The label's bytes come through unchanged, with no conversion or replacement of what is not
    // valid UTF-8.
    EXPECT_EQ(p.anchors[3].label, "\xA5\xE9");

    // The count of 60000 is only an upper limit: reading stops where the chunk's bytes end, and
    // the two markers really there are kept.
    Parsed over = parse(form({comm(1, 100, 8), mark({{1, 5, "a"}, {2, 6, "b"}}, 60000), ssnd(100)}));
    ASSERT_EQ(over.result, kResultOk) << zelhost::resultText(over.result);
    EXPECT_EQ(over.anchors.size(), 2u);

    Parsed none = parse(form({comm(1, 100, 8), mark({}), ssnd(100)}));
    ASSERT_EQ(none.result, kResultOk);
    // An empty marker chunk still begins a list, unlike a file with no marker chunk at all.
    EXPECT_EQ(none.anchorLists, 1);
    EXPECT_TRUE(none.anchors.empty());

    // A second marker chunk replaces the first.
    Parsed twice = parse(form({comm(1, 100, 8), mark({{1, 5, "a"}}), mark({{2, 6, "b"}}), ssnd(100)}));
    ASSERT_EQ(twice.result, kResultOk);
    ASSERT_EQ(twice.anchors.size(), 1u);
    EXPECT_EQ(twice.anchors[0].id, 2);
}

// The instrument chunk names two markers by id as the ends of the loop. When the loop is accepted,
// those two markers move into the record and leave the anchors; when it is dropped, they stay.
TEST_F(AiffReaderTest, SustainLoop) {
    const std::vector<Marker> markers{{1, 1000, "start"}, {2, 2000, "end"}, {3, 3000, "cue"}};
    const struct {
        const char* name;
        std::vector<Chunk> extra;
        // Positions in frames. The end is exclusive: with 5000 frames an end of 5000 is accepted
        // and 5001 drops the loop. 0 and 0 stand for no loop.
        int32_t loopStart, loopEnd;
        // The ids expected to remain, in file order.
        std::vector<int32_t> anchorIds;
    } cases[] = {
        {"loop over markers 1 and 2", {mark(markers), inst(1, 1, 2)}, 1000, 2000, {3}},
        {"instrument before the markers", {inst(1, 1, 2), mark(markers)}, 1000, 2000, {3}},
        {"no loop when it does not play", {mark(markers), inst(0, 1, 2)}, 0, 0, {1, 2, 3}},
        // A loop that does not lie inside the sound is dropped and its markers stay anchors.
        {"begin and end name one marker", {mark(markers), inst(1, 3, 3)}, 0, 0, {1, 2, 3}},
        {"end before the start", {mark(markers), inst(1, 2, 1)}, 0, 0, {1, 2, 3}},
        {"end past the last frame", {mark({{1, 1000, "a"}, {2, 5001, "b"}}), inst(1, 1, 2)}, 0, 0, {1, 2}},
        {"start at 2^31 and more", {mark({{1, INT32_MIN, "a"}, {2, -1, "b"}}), inst(1, 1, 2)}, 0, 0, {1, 2}},
        {"the whole sound", {mark({{1, 0, "a"}, {2, 5000, "b"}}), inst(1, 1, 2)}, 0, 5000, {}},
        {"a marker the file lacks drops the loop", {mark(markers), inst(1, 1, 7)}, 0, 0, {1, 2, 3}},
        {"no markers at all", {inst(1, 1, 2)}, 0, 0, {}},
        {"a short instrument chunk", {mark(markers), {"INST", {60, 0, 0, 127, 0, 127, 0, 0, 0, 1}}}, 0, 0, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The common chunk comes first and the sound last, so a row's extra chunks keep their own
        // order between them and are read before the data.
        std::vector<Chunk> chunks{comm(2, 5000, 16)};
        chunks.insert(chunks.end(), c.extra.begin(), c.extra.end());
        chunks.push_back(ssnd(20000));
        Parsed p = parse(form(chunks));
        ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
        EXPECT_EQ(p.record.iLoopStartFrame, c.loopStart);
        EXPECT_EQ(p.record.iLoopEndFrame, c.loopEnd);
        // Stereo 16-bit frames are 4 bytes, so frames 1000 to 2000 become bytes 4000 to 8000,
        // counted from the start of the sound and not of the file.
        EXPECT_EQ(p.record.iLoopStart, c.loopStart * 4);
        EXPECT_EQ(p.record.iLoopEnd, c.loopEnd * 4);
        std::vector<int32_t> ids;
        for (const SeenAnchor& a : p.anchors) ids.push_back(a.id);
        EXPECT_EQ(ids, c.anchorIds);
    }
}

TEST_F(AiffReaderTest, TruncatedDataImportsWhatItHolds) {
    // The data chunk claims 4000 bytes and the common chunk 1000 frames; 402 bytes are there.
    Chunk longData = ssnd(402);
    // The stored size includes the 8 bytes of offset and block size, so 4008 claims 4000 sample
    // bytes.
    longData.storedSize = 4008;
    Parsed p = parse(form({comm(2, 1000, 16), longData}));
    ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
    // The size keeps all 402 bytes while the frame count rounds down: 402 / 4 = 100, with 2 bytes
    // left over. Playback therefore ends at 100 * 4 = 400, not at 402.
    EXPECT_EQ(p.record.iSize, 402);
    EXPECT_EQ(p.record.iNumFrames, 100);
    EXPECT_EQ(p.record.iPlaybackEndFrame, 100);
    EXPECT_EQ(p.record.iPlaybackEnd, 400);

    // A common chunk promising more frames than the data holds is held to the data too.
    Parsed promised = parse(form({comm(1, 5000, 24), ssnd(30)}));
    ASSERT_EQ(promised.result, kResultOk);
    // 24-bit mono takes 3 bytes per frame, so 30 bytes hold 10 frames of the 5000 promised.
    EXPECT_EQ(promised.record.iNumFrames, 10);
}

// Markers and the instrument chunk after the sound, the file cut inside them: the sound, every
// whole marker and a loop whose fields are all there are read.
TEST_F(AiffReaderTest, MetadataCutAtTheEndCostsOnlyItself) {
    // The tail is what the cuts below count back from: each marker takes 8 bytes (id, position,
    // one-letter name) and the instrument chunk 28, of which the last 6 belong to a second loop
    // that the reader does not need.
    const std::vector<uint8_t> file =
        form({comm(2, 10, 16), ssnd(40), mark({{1, 2, "a"}, {2, 8, "b"}, {3, 5, "c"}}), inst(1, 1, 2)});
    const struct {
        const char* name;
        // Bytes removed from the end. 6 spare the sustain loop, 8 take its end marker's id, 24
        // leave only the four letters INST, and 32 remove the instrument chunk and half of marker
        // 3. The FORM size still states the full length.
        size_t cut;
        int32_t loopEnd;
        std::vector<int32_t> anchorIds;
    } cases[] = {
        {"after the loop's fields", 6, 8, {3}},
        {"inside the loop's fields", 8, 0, {1, 2, 3}},
        {"inside the instrument chunk's header", 24, 0, {1, 2, 3}},
        {"inside the last marker", 32, 0, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parse(std::vector<uint8_t>(file.begin(), file.end() - static_cast<std::ptrdiff_t>(c.cut)));
        ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
        EXPECT_EQ(p.record.iNumFrames, 10);
        // Without a whole loop the end stays 0, and markers 1 and 2 remain among the anchors.
        EXPECT_EQ(p.record.iLoopEndFrame, c.loopEnd);
        std::vector<int32_t> ids;
        for (const SeenAnchor& a : p.anchors) ids.push_back(a.id);
        EXPECT_EQ(ids, c.anchorIds);
    }
}

TEST_F(AiffReaderTest, Ima4RecordsHaveTheCompressedFiguresWhateverTheSampleSize) {
    // Writers state 4 bits (the compressed samples) or 16 (the decoded ones) for ima4 data; the
    // stored record is the same for both: bytes per frame and byte rate of 4-bit samples, loop
    // positions at half a byte per frame and channel.
    const struct {
        uint32_t channels;
        // Whole bytes from 4 bits per channel: 4 / 8 gives 0 for mono and 8 / 8 gives 1 for
        // stereo. The byte rate and the playback end are multiples of this, so both are 0 for
        // mono.
        int32_t bytesPerFrame;
        // The loop end cannot be derived from bytesPerFrame, which is 0 for mono. It is 200 frames
        // at half a byte per channel: 100 bytes for mono, 200 for stereo.
        int32_t loopEnd;
    } cases[] = {{1, 0, 100}, {2, 1, 200}};
    for (const auto& c : cases) {
        std::vector<SoundFormat> records;
        for (uint32_t bits : {4u, 16u}) {
            SCOPED_TRACE(testing::Message() << c.channels << " channels, " << bits << " bits stated");
            const std::vector<Marker> loop{{1, 64, "beg loop"}, {2, 200, "end loop"}};
            // The common chunk's 4 counts packets, each 34 bytes per channel and 64 decoded
            // frames. The loop's end at frame 200 thus lies inside the 256 decoded frames although
            // it is far above 4.
            Parsed p = parse(form({commC(c.channels, 4, bits, "ima4", "IMA 16 bit 4-to-1"), mark(loop), inst(1, 1, 2),
                                   ssnd(34 * 4 * c.channels)},
                                  -1, "AIFC"));
            ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
            EXPECT_EQ(p.record.iBitsPerSample, 4);
            EXPECT_EQ(p.record.iBytesPerSample, 0);
            EXPECT_EQ(p.record.iBytesPerFrame, c.bytesPerFrame);
            EXPECT_EQ(p.record.iByteRate, 44100 * c.bytesPerFrame);
            EXPECT_EQ(p.record.iPlaybackEnd, 4 * c.bytesPerFrame);
            EXPECT_EQ(p.record.iLoopEnd, c.loopEnd);
            records.push_back(p.record);
        }
        ASSERT_EQ(records.size(), 2u);
        // Comparing the raw bytes also covers the fields not checked one by one above.
        EXPECT_EQ(std::memcmp(&records[0], &records[1], sizeof(SoundFormat)), 0);
    }
}

// Each row breaks one thing and names the code it must give, so a refusal for the wrong reason
// fails too. The rate rows sit at the edges of the accepted range: 0x3FFE with mantissa 0x80 is
// 0.5, and 0x401E with 0x80 is 2^31, one more than an int32_t holds.
TEST_F(AiffReaderTest, MalformedFiles) {
    const std::vector<uint8_t> valid = form({comm(2, 10, 16), ssnd(40)});
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        // Sample width is judged before compression: NONE at 40 bits is a bad file, while NONE at
        // 16 bits is an unsupported format. End of stream is for bytes that run out inside the
        // common chunk: a cut at 24 leaves the 12-byte FORM header, the 8-byte COMM header and 4
        // of its 18 bytes.
        ZelResult expected;
    } cases[] = {
        {"empty", {}, kResultBadSoundFile},
        {"not FORM",
         [&] {
             // Changes a copy, because the row that cuts the file inside the common chunk also
             // starts from valid.
             std::vector<uint8_t> v = valid;
             v[0] = 'X';
             return v;
         }(),
         kResultBadSoundFile},
        {"no common chunk", form({ssnd(40)}), kResultBadSoundFile},
        {"no sound data", form({comm(2, 10, 16)}), kResultBadSoundFile},
        {"common chunk of 16 bytes", form({{"COMM", std::vector<uint8_t>(16, 1)}, ssnd(40)}), kResultBadSoundFile},
        {"no channels", form({comm(0, 10, 16), ssnd(40)}), kResultBadSoundFile},
        {"negative channels", form({comm(0xFFFF, 10, 16), ssnd(40)}), kResultBadSoundFile},
        {"no sample size", form({comm(2, 10, 0), ssnd(40)}), kResultBadSoundFile},
        {"rate 0", form({comm(2, 10, 16, extended(0)), ssnd(40)}), kResultBadSoundFile},
        {"rate below 1", form({comm(2, 10, 16, {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}), ssnd(40)}),
         kResultBadSoundFile},
        {"negative rate", form({comm(2, 10, 16, {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}), ssnd(40)}),
         kResultBadSoundFile},
        {"rate of 2^31", form({comm(2, 10, 16, {0x40, 0x1E, 0x80, 0, 0, 0, 0, 0, 0, 0}), ssnd(40)}),
         kResultBadSoundFile},
        {"infinite rate", form({comm(2, 10, 16, {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}), ssnd(40)}),
         kResultBadSoundFile},
        {"rate not a number", form({comm(2, 10, 16, {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 1, 0}), ssnd(40)}),
         kResultBadSoundFile},
        {"sound data shorter than its header", form({comm(2, 10, 16), {"SSND", {0, 0, 0, 0}}}), kResultBadSoundFile},
        {"sound data offset past its end", form({comm(1, 10, 16), ssnd(ramp(20), 21)}), kResultBadSoundFile},
        // Linear samples wider than 32 bits, plain or under an AIFF-C type of linear data.
        {"36-bit samples", form({comm(1, 10, 36), ssnd(50)}), kResultBadSoundFile},
        {"40-bit samples", form({comm(1, 10, 40), ssnd(50)}), kResultBadSoundFile},
        {"64-bit samples", form({comm(1, 10, 64), ssnd(80)}), kResultBadSoundFile},
        {"NONE, 40 bits", form({commC(1, 10, 40, "NONE", ""), ssnd(50)}, -1, "AIFC"), kResultBadSoundFile},
        {"twos, 64 bits", form({commC(1, 10, 64, "twos", ""), ssnd(80)}, -1, "AIFC"), kResultBadSoundFile},
        {"sowt, 36 bits", form({commC(1, 10, 36, "sowt", ""), ssnd(50)}, -1, "AIFC"), kResultBadSoundFile},
        // The one decoder of ima4 judges three channels a bad file, and that is what the file is.
        {"ima4, 3 channels", form({commC(3, 1, 16, "ima4", ""), ssnd(102)}, -1, "AIFC"), kResultBadSoundFile},
        // A common chunk of 19 to 21 bytes has no room for a type: uncompressed, as at 18.
        {"common chunk of 20 bytes",
         form({{"COMM", Bytes().u16(1).u32(10).u16(16).raw(kRate44100).u16(0x6E6F).b}, ssnd(20)}, -1, "AIFC"),
         kResultOk},
        {"compression no decompressor takes", form({commC(2, 10, 16, "sowt", ""), ssnd(40)}, -1, "AIFC"),
         kResultFormatNotSupported},
        {"NONE is also a compression type", form({commC(2, 10, 16, "NONE", "not compressed"), ssnd(40)}, -1, "AIFC"),
         kResultFormatNotSupported},
        {"cut inside the common chunk", std::vector<uint8_t>(valid.begin(), valid.begin() + 24), kResultEndOfStream},
        {"FORM size ending at the form type", form({comm(2, 10, 16), ssnd(40)}, 4), kResultBadSoundFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parse(c.file);
        // EXPECT and not ASSERT, so one wrong code does not hide the rows after it.
        EXPECT_EQ(p.result, c.expected) << zelhost::resultText(p.result);
    }
}

// Results are ignored in the sweeps, since some damage still leaves a readable file. What is
// tested is that parse comes back at all, without a crash or an endless walk.
TEST_F(AiffReaderTest, DamagedFilesAlwaysReturn) {
    const std::vector<uint8_t> file = fullFile();
    Parsed whole = parse(file);
    ASSERT_EQ(whole.result, kResultOk) << zelhost::resultText(whole.result);
    // One anchor left of three shows that the markers and the loop were both read, so the sweeps
    // start from a file that reaches those paths.
    ASSERT_EQ(whole.anchors.size(), 1u);
    // Tries each shorter length, from the empty file to one byte short of the whole.
    for (size_t n = 0; n < file.size(); ++n)
        (void)parse(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    for (size_t i = 0; i < file.size(); ++i) {
        // Zero, one, and the values around the sign bit and the top of a byte, which upset counts,
        // sizes and signed fields.
        for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            // A new copy for each value keeps the damage to one place at a time.
            std::vector<uint8_t> damaged = file;
            damaged[i] = static_cast<uint8_t>(v);
            (void)parse(damaged);
        }
    }
    // Chunks and markers are padded to even lengths, so their 4-byte sizes and positions start at
    // even offsets and a step of 2 reaches them all.
    for (size_t i = 0; i + 4 <= file.size(); i += 2) {
        for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
            std::vector<uint8_t> damaged = file;
            // Written high byte first, as the file stores its numbers: 0x7FFFFFFF goes in as 7F FF
            // FF FF.
            for (size_t k = 0; k < 4; ++k) damaged[i + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
            (void)parse(damaged);
        }
    }
}

TEST_F(AiffReaderTest, EveryFailureReleasesWhatWasTaken) {
    // Each kind gets its own run, so a failure met in one kind of host call is not masked by
    // another.
    for (auto kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary, zelhost::FaultKind::Stream}) {
        int faults = forEachFault(kind, [&] { (void)parse(fullFile()); });
        // At least one fault must have struck; otherwise a kind the parse does not touch would
        // pass without testing anything.
        EXPECT_GT(faults, 0);
    }
}

}  // namespace
}  // namespace zeltest
