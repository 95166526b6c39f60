// Instrument data and regions through the agents: what each reader hands a host that takes a
// sound's further data, what each writer makes of it, and the round trips between them.
#include <string>

#include "host/transfer.h"
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/import_support.h"
#include "tests/agents/instrument_test_files.h"
#include "tests/agents/snd_test_files.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "zel/sound_data.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::ImportMode;
namespace wf = wavefiles;
namespace af = aifffiles;
using namespace instrumentfiles;

/// The further data as one line: "key=value" of each field, then each loop as
/// "loop start+length mode xcount", in the order they came.
std::string dataText(IZelDictionary* data) {
    // A null dictionary is how a sound without further data arrives, so "none" in the tests means
    // that no dictionary came at all, not that an empty one did.
    if (!data) return "none";
    std::vector<zelhost::DictionaryValue> values;
    if (zelhost::readDictionary(data, values) < 0) return "unreadable";
    std::string out;
    for (const zelhost::DictionaryValue& v : values) {
        // The separator for whatever comes next is written here, so the first loop below adds none
        // of its own.
        if (!out.empty()) out += ' ';
        if (v.type != kZelTypeDictionary) {
            // The key loses everything up to its first underscore; a key without one stays whole,
            // since npos + 1 wraps to 0. Values print as signed 32-bit numbers, so a stored
            // fraction of 0x80000000 reads -2147483648.
            out += v.key.substr(v.key.find('_') + 1) + "=" + std::to_string(v.i);
            continue;
        }
        // A dictionary value is taken as the list of further loops: each entry of sub is one loop,
        // and that entry's own sub holds the loop's fields.
        for (size_t i = 0; i < v.sub.size(); ++i) {
            int32_t f[4] = {};
            // Fields may come in any order, as the key picks the slot: start, length, mode, and
            // play count for every other key. A field that is absent prints as 0, so "x0" can mean
            // a count of zero or none given.
            for (const zelhost::DictionaryValue& l : v.sub[i].sub)
                f[l.key == "Anchor_FrameStart"   ? 0
                  : l.key == "Anchor_FrameCount" ? 1
                  : l.key == sounddata::kMode    ? 2
                                                 : 3] = l.i;
            out += (i == 0 ? "" : " ") + std::string("loop ") + std::to_string(f[0]) + "+" + std::to_string(f[1]) +
                   " m" + std::to_string(f[2]) + " x" + std::to_string(f[3]);
        }
    }
    return out;
}

/// The anchors as "start[+length] label", in order.
std::string anchorsText(const std::vector<ZelRef<IZelDictionary>>& anchors) {
    std::string out;
    for (const auto& a : anchors) {
        if (!out.empty()) out += ", ";
        out += std::to_string(intOf(a.get(), "Anchor_FrameStart"));
        // intOf gives -1 for a key that is absent, which marks a point; only an anchor with a
        // stored length prints as a region, such as "50+150 verse" for frames 50 to 200.
        if (const int32_t n = intOf(a.get(), "Anchor_FrameCount"); n != -1) out += "+" + std::to_string(n);
        out += " " + labelOf(a.get());
    }
    return out;
}

// Carries a sound from bytes to the host's view of it and back to bytes, so that a test can chain
// readers and writers. The helpers return values, where gtest's ASSERT macros cannot be used;
// after a failed EXPECT they go on, and the caller's own comparisons run on whatever came back.
class InstrumentTest : public ModuleTest {
protected:
    zelhost::ImportedSound import(const std::vector<uint8_t>& bytes, const ZelId& agent) {
        auto file = host->newMemoryStream(bytes);
        EXPECT_EQ(file->Open(zelhost::kModeRead, 0), kResultOk);
        zelhost::ImportedSound sound;
        // The sound holds the file stream it was read from.
        EXPECT_EQ(zelhost::importStream(*host, file.get(), agent, ImportMode::Plain, sound), kResultOk);
        return sound;
    }
    std::vector<uint8_t> exportAs(const ZelId& agent, const zelhost::ImportedSound& sound) {
        auto out = host->newMemoryStream();
        EXPECT_EQ(out->Open(zelhost::kModeCreate, 0), kResultOk);
        // The first loop travels in the format, the further loops and instrument fields in the
        // data dictionary, and regions in the anchors. All three must be handed over for a round
        // trip to keep them; the dictionary pointer is null when the import gave none.
        EXPECT_EQ(zelhost::exportStream(*host, agent, sound.format, sound.stream.get(), sound.anchors, nullptr,
                                        out.get(), sound.data.get()),
                  kResultOk);
        return out->bytes();
    }
};

// One file and what the host should see of it. The first sampler loop is expected in loopStart and
// loopEnd, both 0 without a loop; data shows that loop's mode and play count only when they differ
// from a plain endless loop, and lists the later loops in full.
struct WaveCase {
    const char* name;
    std::vector<wf::Chunk> chunks;
    std::string data;     ///< dataText of what the host receives
    std::string anchors;  ///< anchorsText
    int32_t loopStart, loopEnd;
};

TEST_F(InstrumentTest, WaveChunksGiveTheInstrumentDataTheLoopsAndTheRegions) {
    // The sound has 2000 bytes of 16-bit mono, so 1000 frames: a loop from 900 to 1200 runs past
    // it, one from 10 to 20 fits. A stored loop type comes out one higher, so type 1 reads m2, and
    // a length is end minus start: 400 to 600 is 400+200. In the regions case, the length 1 for
    // cue 2 leaves a point, and the length for id 7 has no cue point to belong to.
    const std::vector<WaveCase> cases = {
        {"what this writer writes without instrument data: nothing",
         {wf::fmt(1, 1, 8000, 16, 2), wf::data(2000), sampler(60, 0, 0, 0, {{100, 300, 0, 0}})},
         "none",
         "",
         100,
         300},
        {"every field of the sampler chunk and a second loop",
         {wf::fmt(1, 1, 8000, 16, 2), wf::data(2000),
          sampler(62, 0x80000000u, 25, 0x01020304, {{100, 300, 1, 2}, {400, 600, 1, 3}})},
         "Note=62 Fraction=-2147483648 SmpteFormat=25 SmpteOffset=16909060 LoopMode=2 LoopPlayCount=2 loop 400+200 m2 "
         "x3",
         "",
         100,
         300},
        {"a loop past the sound's last frame is left out, the others kept",
         {wf::fmt(1, 1, 8000, 16, 2), wf::data(2000),
          sampler(60, 0, 0, 0, {{100, 300, 0, 0}, {900, 1200, 2, 0}, {10, 20, 2, 0}})},
         "loop 10+10 m3 x0",
         "",
         100,
         300},
        {"a count past what the chunk holds reads the loops it holds",
         {wf::fmt(1, 1, 8000, 16, 2), wf::data(2000), sampler(60, 0, 0, 0, {{100, 300, 0, 0}, {5, 50, 0, 0}}, 1000)},
         "loop 5+45 m1 x0",
         "",
         100,
         300},
        {"the instrument chunk, every field",
         {wf::fmt(1, 1, 8000, 16, 2), wf::data(2000), instChunk(64, -5, 3, 10, 100, 1, 120)},
         "Note=64 Detune=-5 Gain=3 LowNote=10 HighNote=100 LowVelocity=1 HighVelocity=120",
         "",
         0,
         0},
        {"the sampler's note before the instrument chunk's",
         {wf::fmt(1, 1, 8000, 16, 2), wf::data(2000), instChunk(64, 0, 0, 0, 127, 0, 127), sampler(62, 0, 0, 0, {})},
         "Note=62 Detune=0 Gain=0 LowNote=0 HighNote=127 LowVelocity=0 HighVelocity=127",
         "",
         0,
         0},
        {"regions of two frames or more, their lengths before or after the cue points",
         {wf::fmt(1, 1, 8000, 16, 2), wf::data(2000), wf::list("adtl", {ltxt(1, 150), ltxt(2, 1), ltxt(7, 9)}),
          wf::cue({{1, 50}, {2, 700}, {3, 800}}), wf::list("adtl", {wf::labl(1, "verse"), ltxt(3, 2)})},
         "none",
         "50+150 verse, 700 (none), 800+2 (none)",
         0,
         0},
        {"an instrument chunk cut short says nothing",
         {wf::fmt(1, 1, 8000, 16, 2), wf::data(2000), {"inst", {64, 0, 3}}},
         "none",
         "",
         0,
         0},
    };
    // The trace names the case in each failure, as the checks are shared by all rows.
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        zelhost::ImportedSound sound = import(wf::riff(c.chunks), kClsWave);
        EXPECT_EQ(dataText(sound.data.get()), c.data);
        EXPECT_EQ(anchorsText(sound.anchors), c.anchors);
        EXPECT_EQ(sound.format.iLoopStartFrame, c.loopStart);
        EXPECT_EQ(sound.format.iLoopEndFrame, c.loopEnd);
    }
}

TEST_F(InstrumentTest, AiffInstrumentChunkGivesItsFieldsTheReleaseLoopAndMarkerPairsTheirRegions) {
    // The numbers are marker ids, which the instrument chunk refers to, and not positions in the
    // list. "verse end" comes well after "verse" here, so a pair has to be found by name and not
    // by being neighbours.
    const std::vector<af::Marker> markers = {{1, 50, "verse"},  {2, 100, "beg"},    {3, 300, "end"},
                                             {4, 400, "rel a"}, {5, 600, "rel b"},  {6, 200, "verse end"},
                                             {7, 900, "hit"},   {8, 950, "hit end"}};
    // The last six arguments are two loops as mode, begin marker, end marker: sustain 2, 2, 3
    // gives frames 100 to 300 with LoopMode=2, and release 2, 4, 5 gives frames 400 to 600, the
    // "loop 400+200 m2" below.
    const std::vector<uint8_t> file = af::form({af::comm(1, 1000, 16), af::ssnd(2000), af::mark(markers),
                                                instrumentChunk(64, -10, 5, 90, 2, 126, -3, 2, 2, 3, 2, 4, 5)});
    zelhost::ImportedSound sound = import(file, kClsAiff);
    EXPECT_EQ(sound.format.iLoopStartFrame, 100);
    EXPECT_EQ(sound.format.iLoopEndFrame, 300);
    EXPECT_EQ(dataText(sound.data.get()),
              "Note=64 Detune=-10 Gain=-3 LowNote=5 HighNote=90 LowVelocity=2 HighVelocity=126 LoopMode=2 "
              "loop 400+200 m2 x0");
    // The loops' markers are no anchors; "verse" and "verse end" are one region, as are "hit" and
    // "hit end".
    EXPECT_EQ(anchorsText(sound.anchors), "50+150 verse, 900+50 hit");
    // A name pair whose first marker stands past the 32-bit frame range starts no region (its
    // length would not fit): two points.
    const std::vector<uint8_t> far =
        af::form({af::comm(1, 1000, 16), af::ssnd(2000), af::mark({{1, -2147483646, "far"}, {2, 30, "far end"}})});
    // The length would be 30 + 2147483646 = 2147483676, above the int32 maximum of 2147483647. The
    // start prints negative because the anchor's frame is a signed 32-bit number.
    EXPECT_EQ(anchorsText(import(far, kClsAiff).anchors), "-2147483646 far, 30 far end");

    // The instrument chunk this writer writes without instrument data says nothing; one cut
    // before its release loop keeps its sustain loop.
    const std::vector<uint8_t> plain =
        af::form({af::comm(1, 1000, 16), af::ssnd(2000), af::mark({{1, 100, "a"}, {2, 300, "b"}}), af::inst(1, 1, 2)});
    EXPECT_EQ(dataText(import(plain, kClsAiff).data.get()), "none");
    af::Chunk cut = instrumentChunk(64, 0, 0, 127, 0, 127, 0, 1, 1, 2, 1, 1, 2);
    // Six single bytes, the gain's two and the sustain loop's three 16-bit words make 14, so the
    // cut falls exactly where the release loop would begin.
    cut.body.resize(14);
    zelhost::ImportedSound shortened = import(
        af::form({af::comm(1, 1000, 16), af::ssnd(2000), af::mark({{1, 100, "a"}, {2, 300, "b"}}), cut}), kClsAiff);
    // Fields at their neutral values (no detune or gain, the full note and velocity ranges, mode
    // 1) are not listed by the AIFF reader, which leaves the note alone.
    EXPECT_EQ(dataText(shortened.data.get()), "Note=64");
    EXPECT_EQ(shortened.format.iLoopEndFrame, 300);
}

TEST_F(InstrumentTest, AiffWriterPutsTheInstrumentDataAndTheReleaseLoopIntoItsChunkAndRegionsIntoMarkerPairs) {
    // The two chunks agree on note 62, so the result does not depend on which one wins. The second
    // loop, of type 1, is the one that should become the release loop.
    const std::vector<uint8_t> wave =
        wf::riff({wf::fmt(1, 1, 8000, 16, 2), wf::data(2000), wf::cue({{1, 50}}),
                  wf::list("adtl", {wf::labl(1, "verse"), ltxt(1, 150)}),
                  sampler(62, 0, 0, 0, {{100, 300, 0, 0}, {400, 600, 1, 0}}), instChunk(62, -5, 3, 10, 100, 1, 127)});
    zelhost::ImportedSound sound = import(wave, kClsWave);
    aiffchunks::Form aiff;
    ASSERT_TRUE(aiffchunks::split(exportAs(kClsAiff, sound), aiff));
    const aiffchunks::Chunk* inst = aiff.find("INST");
    const aiffchunks::Chunk* mark = aiff.find("MARK");
    // Both chunks are dereferenced below, so a missing one has to end the test here.
    ASSERT_NE(inst, nullptr);
    ASSERT_NE(mark, nullptr);
    // Markers: the anchor 1, its region's end 2, the sustain loop 3 and 4, the release loop 5 and 6.
    aiffchunks::Bytes expected;
    // In order: note, detune (-5 as the byte 0xFB), low and high note, low and high velocity, gain
    // 3, then each loop as mode and two marker ids. The sampler's types 0 and 1 become the modes 1
    // and 2. The gain comes after the ranges here, while WAVE's chunk stores it before them.
    expected.u8(62).u8(0xFB).u8(10).u8(100).u8(1).u8(127).u16(3).u16(1).u16(3).u16(4).u16(2).u16(5).u16(6);
    EXPECT_EQ(inst->body, expected.b);
    aiffchunks::Bytes marks;
    // The leading 6 counts the markers. The region's end is its start plus its length, 50 + 150 =
    // 200, under the anchor's name with " end" added, the form the reader pairs up again.
    marks.u16(6).u16(1).u32(50).pstring("verse").u16(2).u32(200).pstring("verse end");
    marks.u16(3).u32(100).pstring("beg loop").u16(4).u32(300).pstring("end loop");
    marks.u16(5).u32(400).pstring("beg release").u16(6).u32(600).pstring("end release");
    EXPECT_EQ(mark->body, marks.b);
}

TEST_F(InstrumentTest, RoundTripsKeepWhatEachFormatHolds) {
    const std::vector<uint8_t> wave = wf::riff(
        {wf::fmt(1, 1, 8000, 16, 2), wf::data(2000), wf::cue({{1, 50}, {2, 700}}),
         wf::list("adtl", {wf::labl(1, "verse"), ltxt(1, 150), wf::labl(2, "hit")}),
         sampler(62, 0, 30, 0x00010203, {{100, 300, 0, 0}, {400, 600, 1, 0}}), instChunk(62, -5, 3, 10, 100, 1, 127)});
    zelhost::ImportedSound original = import(wave, kClsWave);
    // The fields follow the reader's order and not that of the chunks: the sampler chunk is stored
    // first, yet its time code comes after the instrument chunk's fields. The offset 0x00010203 is
    // 66051.
    const std::string everything =
        "Note=62 Detune=-5 Gain=3 LowNote=10 HighNote=100 LowVelocity=1 HighVelocity=127 SmpteFormat=30 "
        "SmpteOffset=66051 loop 400+200 m2 x0";
    // Every later comparison starts from this sound, so a wrong first import stops the test.
    ASSERT_EQ(dataText(original.data.get()), everything);

    // WAVE to WAVE keeps it all, and writes what it read.
    zelhost::ImportedSound again = import(exportAs(kClsWave, original), kClsWave);
    EXPECT_EQ(dataText(again.data.get()), everything);
    EXPECT_EQ(anchorsText(again.anchors), "50+150 verse, 700 hit");

    // Through AIFF the time code has no place; the rest comes back.
    zelhost::ImportedSound aiff = import(exportAs(kClsAiff, original), kClsAiff);
    // HighVelocity is missing along with the time code because 127 is the full range, which the
    // AIFF reader does not list. It returns below, once the WAVE writer has stored it in an
    // instrument chunk, whose fields are all listed when read.
    const std::string held = "Note=62 Detune=-5 Gain=3 LowNote=10 HighNote=100 LowVelocity=1 loop 400+200 m2 x0";
    EXPECT_EQ(dataText(aiff.data.get()), held);
    EXPECT_EQ(anchorsText(aiff.anchors), "50+150 verse, 700 hit");
    zelhost::ImportedSound back = import(exportAs(kClsWave, aiff), kClsWave);
    EXPECT_EQ(dataText(back.data.get()),
              "Note=62 Detune=-5 Gain=3 LowNote=10 HighNote=100 LowVelocity=1 "
              "HighVelocity=127 loop 400+200 m2 x0");
    // The first loop is not part of the data text, so its way through both formats is checked on
    // its own.
    EXPECT_EQ(back.format.iLoopStartFrame, 100);
    EXPECT_EQ(back.format.iLoopEndFrame, 300);
    EXPECT_EQ(anchorsText(back.anchors), "50+150 verse, 700 hit");

    // A 'snd ' resource holds the note alone, in its base frequency.
    const std::vector<uint8_t> resource = exportAs(kClsSndAgent, original);
    // 14 bytes stand before the sound header, and the base frequency is byte 21 of that header.
    // The size is checked first, so that the index 35 lies inside the resource.
    ASSERT_GT(resource.size(), 14u + 22u);
    EXPECT_EQ(resource[14 + 21], 62);
    EXPECT_EQ(dataText(import(resource, kClsSndAgent).data.get()), "Note=62");
}

TEST_F(InstrumentTest, SndBaseFrequencyIsTheNoteUnlessItIsMiddleCOrNone) {
    // The values sit on both sides of each limit: 0 for none, 60 for middle C with 61 just above
    // it, 127 as the highest note and 128 just past it.
    for (const uint32_t note : {0u, 60u, 61u, 127u, 128u}) {
        SCOPED_TRACE(note);
        sndfiles::Common c;
        // The count matches the 100 sample bytes passed below, so that only the note differs
        // between the runs.
        c.countOrChannels = 100;
        std::vector<uint8_t> header = sndfiles::standardHeader(c);
        // The same byte that the round trip test reads at 14 + 21, here without the resource's
        // leading bytes.
        header[21] = static_cast<uint8_t>(note);
        zelhost::ImportedSound sound = import(sndfiles::format2(header, std::vector<uint8_t>(100, 0x80)), kClsSndAgent);
        const bool carried = note != 0 && note != 60 && note <= 127;
        EXPECT_EQ(dataText(sound.data.get()), carried ? "Note=" + std::to_string(note) : "none");
    }
}

}  // namespace
}  // namespace zeltest
