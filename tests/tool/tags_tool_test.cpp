// The zelsound tool with text tags and broadcast data: what each container holds of them after
// a conversion and what it says it leaves out, the broadcast chunk kept whole from WAVE to WAVE
// with its time reference moved by a rate change, --tag and --no-tags, AIFF's text chunks and
// comments, ID3 chunks, damaged tag chunks read as far as they go, the plot's title, and files
// the peers tag read as the peers read them (and ours read back by them).
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/agents/wave_test_files.h"
#include "tests/support/aiff_chunks.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace ac = aiffchunks;
namespace wf = wavefiles;
using Bytes = std::vector<uint8_t>;
using json = nlohmann::json;

/// The twelve tags, each with the INFO chunk that holds it in WAVE.
struct Tag {
    const char* name;
    const char* info;
    const char* value;
};
const Tag kTags[] = {
    {"title", "INAM", "A title"},    {"artist", "IART", "Me"},       {"comment", "ICMT", "hello"},
    {"copyright", "ICOP", "(c) me"}, {"date", "ICRD", "2024-05-06"}, {"software", "ISFT", "hand"},
    {"album", "IPRD", "Album"},      {"genre", "IGNR", "Noise"},     {"track", "ITRK", "7"},
    {"engineer", "IENG", "Eng"},     {"subject", "ISBJ", "Subj"},    {"keywords", "IKEY", "a; b"},
};

wf::Chunk infoText(const char* id, const std::string& text) { return {id, wf::Bytes().text(text).u8(0).b}; }

wf::Chunk infoList(const std::vector<wf::Chunk>& texts) { return wf::list("INFO", texts); }

wf::Chunk allTags() {
    std::vector<wf::Chunk> texts;
    for (const Tag& t : kTags) texts.push_back(infoText(t.info, t.value));
    return infoList(texts);
}

/// A text field of `width` bytes, NUL-filled.
wf::Bytes& field(wf::Bytes& b, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) b.u8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return b;
}

/// A version 1 "bext" with a UMID and a coding history.
wf::Chunk bext(uint64_t timeReference, const std::string& description, const std::string& originator,
               const std::string& history) {
    wf::Bytes b;
    field(b, description, 256);
    field(b, originator, 32);
    field(b, "REF-1", 32);
    field(b, "2021-02-03", 10);
    field(b, "04:05:06", 8);
    b.u32(static_cast<uint32_t>(timeReference)).u32(static_cast<uint32_t>(timeReference >> 32)).u16(1);
    for (int i = 0; i < 64; ++i) b.u8(static_cast<uint32_t>(i + 1));
    for (int i = 0; i < 190; ++i) b.u8(0);  // loudness (version 2 only) and the reserved bytes
    b.text(history);
    return {"bext", b.b};
}

Bytes wave(const std::vector<wf::Chunk>& more) {
    std::vector<wf::Chunk> chunks{wf::fmt(1, 1, 8000, 16, 2), {"data", wf::ramp(200)}};
    chunks.insert(chunks.end(), more.begin(), more.end());
    return wf::riff(chunks);
}

/// A top-level chunk of a RIFF file, or empty when it has none.
Bytes riffChunk(const Bytes& file, const std::string& id) {
    for (size_t p = 12; p + 8 <= file.size();) {
        const uint32_t size = wf::loadLE32(file, p + 4);
        if (size > file.size() - p - 8) break;
        const auto at = file.begin() + static_cast<std::ptrdiff_t>(p);
        if (std::string(at, at + 4) == id) return Bytes(at + 8, at + 8 + static_cast<std::ptrdiff_t>(size));
        p += 8 + size + (size & 1u);
    }
    return {};
}

/// An ID3 version 2.3 tag of text frames, each given as its identifier and its body.
Bytes id3(const std::vector<std::pair<std::string, Bytes>>& frames, uint8_t flags = 0) {
    ac::Bytes body;
    for (const auto& [id, b] : frames) body.text(id).u32(static_cast<uint32_t>(b.size())).u16(0).raw(b);
    const auto n = static_cast<uint32_t>(body.b.size());
    ac::Bytes tag;
    tag.text("ID3").u8(3).u8(0).u8(flags).u8(n >> 21 & 0x7F).u8(n >> 14 & 0x7F).u8(n >> 7 & 0x7F).u8(n & 0x7F);
    return tag.raw(body.b).b;
}

Bytes latin1Frame(const std::string& text) { return ac::Bytes().u8(0).text(text).b; }

class TagsToolTest : public FolderTest {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        std::string p = path(name);
        EXPECT_TRUE(ac::writeFile(p, bytes)) << p;
        return p;
    }
    /// The tool's run with stdout and stderr apart.
    SplitRun run(const std::string& args) { return runToolApart(args, modulePath(), path("stderr.txt")); }
    json info(const std::string& p) {
        SplitRun r = run("info --json " + quoted(p));
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0 ? json::parse(r.out) : json();
    }
    json tagsOf(const std::string& p) { return info(p).value("tags", json::object()); }
    json broadcastOf(const std::string& p) { return info(p).value("broadcast", json::object()); }
    /// Converts and gives what was said on stderr.
    std::string convert(const std::string& args) {
        SplitRun r = run("convert --quiet " + args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        std::erase(r.err, '\r');  // the line ends of a Windows console
        return r.err;
    }
};

json tagsNamed(const std::vector<std::string>& names) {
    json out = json::object();
    for (const Tag& t : kTags)
        for (const std::string& n : names)
            if (n == t.name) out[t.name] = t.value;
    return out;
}

// Every tag into each container and back to WAVE: what arrives is what the target holds, and
// the rest is said on stderr, as anchors are for a 'snd ' resource.
TEST_F(TagsToolTest, EachContainerKeepsTheTagsItHoldsAndSaysWhatItLeavesOut) {
    const std::string in = write("in.wav", wave({allTags(), bext(12345, "desc", "orig", "A=PCM\r\n")}));
    EXPECT_EQ(tagsOf(in), tagsNamed({"title", "artist", "comment", "copyright", "date", "software", "album", "genre",
                                     "track", "engineer", "subject", "keywords"}));
    struct Case {
        const char* name;
        std::vector<std::string> kept;
        std::vector<std::string> said;
    };
    const std::string rest = "date, software, album, genre, track, engineer, subject, keywords";
    const Case cases[] = {
        {"out.wav",
         {"title", "artist", "comment", "copyright", "date", "software", "album", "genre", "track", "engineer",
          "subject", "keywords"},
         {}},
        {"out.aiff",
         {"title", "artist", "comment", "copyright"},
         {"an AIFF file has no place for the broadcast data but its description and originator; left out",
          "an AIFF file has no place for the tags " + rest + "; left out"}},
        {"out.snd_",
         {},
         {"a 'snd ' resource has no place for the broadcast data; left out",
          "a 'snd ' resource has no place for the tags title, artist, comment, copyright, " + rest + "; left out"}},
        {"out.au",
         {"comment"},
         {"a Sun audio file has no place for the broadcast data; left out",
          "a Sun audio file has no place for the tags title, artist, copyright, " + rest + "; left out"}},
    };
    for (const Case& c : cases) {
        const std::string out = path(c.name);
        std::string expected;
        for (const std::string& s : c.said) expected += "zelsound: " + out + ": " + s + "\n";
        EXPECT_EQ(convert(quoted(in) + " " + quoted(out)), expected) << c.name;
        const std::string back = path(std::string(c.name) + ".wav");
        EXPECT_EQ(convert(quoted(out) + " " + quoted(back)), "") << c.name;
        EXPECT_EQ(tagsOf(back), tagsNamed(c.kept)) << c.name;
    }
}

// WAVE to WAVE the broadcast chunk is written as it was read; a rate change moves its time
// reference as it moves anchors, and nothing else in it.
TEST_F(TagsToolTest, BroadcastDataGoesWholeFromWaveToWaveAndItsTimeReferenceMovesWithTheRate) {
    const wf::Chunk chunk = bext(0x123456789ull, "A description", "An originator", "A=PCM,F=8000\r\n");
    const std::string in = write("in.wav", wave({chunk}));
    const std::string same = path("same.wav"), faster = path("faster.wav");
    EXPECT_EQ(convert(quoted(in) + " " + quoted(same)), "");
    EXPECT_EQ(riffChunk(ac::readFile(same), "bext"), chunk.body);
    EXPECT_EQ(convert("--rate 16000 " + quoted(in) + " " + quoted(faster)), "");
    Bytes moved = chunk.body;
    const uint64_t doubled = 0x123456789ull * 2;
    for (size_t k = 0; k < 8; ++k) moved[338 + k] = static_cast<uint8_t>(doubled >> (8 * k));
    EXPECT_EQ(riffChunk(ac::readFile(faster), "bext"), moved);
    const json b = broadcastOf(faster);
    EXPECT_EQ(b["description"], "A description");
    EXPECT_EQ(b["originatorReference"], "REF-1");
    EXPECT_EQ(b["originationDate"], "2021-02-03");
    EXPECT_EQ(b["originationTime"], "04:05:06");
    EXPECT_EQ(b["timeReference"], doubled);
    EXPECT_EQ(b["version"], 1);
    EXPECT_EQ(b["codingHistory"], "A=PCM,F=8000\r\n");
    EXPECT_EQ(b["umid"].get<std::string>().substr(0, 8), "01020304");
    // Into AIFF the description and the originator take the comment's and the artist's places.
    const std::string aiff = path("out.aiff");
    convert(quoted(in) + " " + quoted(aiff));
    EXPECT_EQ(tagsOf(aiff), json({{"artist", "An originator"}, {"comment", "A description"}}));
}

TEST_F(TagsToolTest, TagOptionsSetRemoveAndLeaveOutTags) {
    const std::string in =
        write("in.wav", wave({infoList({infoText("INAM", "Old"), infoText("IART", "Me")}), bext(1, "d", "o", "")}));
    struct Case {
        std::string options;
        json tags;
        bool broadcast;
    };
    const Case cases[] = {
        {"--tag title=New --tag genre=Rock", {{"title", "New"}, {"artist", "Me"}, {"genre", "Rock"}}, true},
        {"--tag artist=", {{"title", "Old"}}, true},
        {"--tag title=a=b", {{"title", "a=b"}, {"artist", "Me"}}, true},
        {"--no-tags", json::object(), false},
        {"--no-tags --tag album=Only", {{"album", "Only"}}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = path("out" + std::to_string(++n) + ".wav");
        EXPECT_EQ(convert(c.options + " " + quoted(in) + " " + quoted(out)), "") << c.options;
        const json i = info(out);
        EXPECT_EQ(i.value("tags", json::object()), c.tags) << c.options;
        EXPECT_EQ(i.contains("broadcast"), c.broadcast) << c.options;
    }
    for (const char* bad : {"--tag nosuch=x", "--tag title"}) {
        SplitRun r = run(std::string("convert ") + bad + " " + quoted(in) + " " + quoted(path("bad.wav")));
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("tags: title, artist, comment"), std::string::npos) << r.err;
    }
    // A file without tags converts as it did: no tag chunk appears.
    const std::string plain = write("plain.wav", wave({}));
    convert(quoted(plain) + " " + quoted(path("plain2.wav")));
    const Bytes written = ac::readFile(path("plain2.wav"));
    EXPECT_TRUE(riffChunk(written, "LIST").empty() && riffChunk(written, "bext").empty());
}

// AIFF's text chunks: several annotations and the comments of COMT join the comment, a line
// each, in the order of the file.
TEST_F(TagsToolTest, AiffTextChunksAndCommentsAreRead) {
    const ac::Bytes comments =
        ac::Bytes().u16(2).u32(100).u16(0).u16(5).text("first").u8(0).u32(200).u16(1).u16(6).text("second");
    const std::string in = write("in.aiff", ac::join("AIFF", {ac::comm(1, 100, 16, 8000),
                                                              {"NAME", ac::Bytes().text("Name").b},
                                                              {"AUTH", ac::Bytes().text("Author").b},
                                                              {"(c) ", ac::Bytes().text("2020 X").b},
                                                              {"ANNO", ac::Bytes().text("one").b},
                                                              {"ANNO", ac::Bytes().text("two").b},
                                                              {"COMT", comments.b},
                                                              ac::ssnd(wf::ramp(200))}));
    EXPECT_EQ(tagsOf(in), json({{"title", "Name"},
                                {"artist", "Author"},
                                {"copyright", "2020 X"},
                                {"comment", "one\ntwo\nfirst\nsecond"}}));
    // Written back as AIFF chunks of their own.
    const std::string out = path("out.aiff");
    convert(quoted(in) + " " + quoted(out));
    ac::Form form;
    ASSERT_TRUE(ac::split(ac::readFile(out), form));
    ASSERT_NE(form.find("NAME"), nullptr);
    EXPECT_EQ(form.find("NAME")->body, ac::Bytes().text("Name").b);
    ASSERT_NE(form.find("ANNO"), nullptr);
    EXPECT_EQ(form.find("ANNO")->body, ac::Bytes().text("one\ntwo\nfirst\nsecond").b);
}

// An ID3 tag gives the tags the file's own chunks do not, UTF-16 text as UTF-8, and goes as it is
// into AIFF.
TEST_F(TagsToolTest, AnId3ChunkGivesTagsAndIsCarriedAsItIs) {
    const Bytes artist = {1, 0xFF, 0xFE, 'A', 0, 'r', 0, 't', 0, 0xED, 0, 's', 0, 't', 0};  // "Artíst"
    const Bytes comment = ac::Bytes().u8(0).text("eng").u8(0).text("a note").b;
    const Bytes tag =
        id3({{"TIT2", latin1Frame("Id3 title")}, {"TPE1", artist}, {"COMM", comment}, {"TALB", latin1Frame("LP")}});
    const std::string in = write("in.wav", wave({infoList({infoText("INAM", "Info title")}), {"id3 ", tag}}));
    const json t = tagsOf(in);
    EXPECT_EQ(t["title"], "Info title");
    EXPECT_EQ(t["artist"], "Art\xC3\xADst");
    EXPECT_EQ(t["comment"], "a note");
    EXPECT_EQ(t["album"], "LP");
    EXPECT_EQ(t["id3Bytes"], tag.size());
    const std::string aiff = path("out.aiff");
    convert(quoted(in) + " " + quoted(aiff));
    ac::Form form;
    ASSERT_TRUE(ac::split(ac::readFile(aiff), form));
    ASSERT_NE(form.find("ID3 "), nullptr);
    EXPECT_EQ(form.find("ID3 ")->body, tag);
    const std::string back = path("back.wav");
    convert(quoted(aiff) + " " + quoted(back));
    EXPECT_EQ(riffChunk(ac::readFile(back), "id3 "), tag);
}

// Damaged tag chunks: each is read as far as it holds whole, and the sound is read all the same.
TEST_F(TagsToolTest, DamagedTagChunksAreReadAsFarAsTheyGo) {
    struct Case {
        const char* name;
        Bytes file;
        json tags;
        json broadcast;
    };
    wf::Chunk pastList = infoList({infoText("INAM", "abcdef")});
    pastList.body[8] = 100;  // INAM's size runs past the LIST
    wf::Chunk unterminated = infoList({{"IART", wf::Bytes().text("xyz").b}});
    const ac::Bytes comments = ac::Bytes().u16(9).u32(0).u16(0).u16(3).text("one").u8(0);
    const Case cases[] = {
        {"text past its list", wave({pastList}), {{"title", "abcdef"}}, json::object()},
        {"text without its terminator", wave({unterminated}), {{"artist", "xyz"}}, json::object()},
        {"broadcast chunk cut short",
         wave({{"bext", ac::Bytes().text("short").b}}),
         json::object(),
         {{"description", "short"}, {"timeReference", 0}, {"version", 0}}},
        {"id3 frame past the tag",
         wave({{"id3 ",
                [] {
                    Bytes t = id3({{"TIT2", latin1Frame("x")}});
                    t[17] = 0x7F;  // the frame's size
                    return t;
                }()}}),
         {{"id3Bytes", 22}},
         json::object()},
        {"unsynchronised id3 tag",
         wave({{"id3 ", id3({{"TIT2", latin1Frame("x")}}, 0x80)}}),
         {{"id3Bytes", 22}},
         json::object()},
        {"comments counted past the chunk",
         ac::join("AIFF", {ac::comm(1, 100, 16, 8000), {"COMT", comments.b}, ac::ssnd(wf::ramp(200))}),
         {{"comment", "one"}},
         json::object()},
    };
    for (const Case& c : cases) {
        const json i = info(write("damaged", c.file));
        EXPECT_EQ(i.value("tags", json::object()), c.tags) << c.name;
        EXPECT_EQ(i.value("broadcast", json::object()), c.broadcast) << c.name;
        EXPECT_EQ(i["frames"], 100) << c.name;
    }
}

TEST_F(TagsToolTest, PlotIsTitledWithTheSoundsTitle) {
    const std::string in = write("in.wav", wave({infoList({infoText("INAM", "Take <1>")})}));
    const std::string svg = path("p.svg");
    ASSERT_EQ(run("plot " + quoted(in) + " " + quoted(svg)).status, 0);
    const Bytes picture = ac::readFile(svg);
    const std::string text(picture.begin(), picture.end());
    EXPECT_NE(text.find("<title>Take &lt;1&gt;</title>"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find(">Take &lt;1&gt;</text>"), std::string::npos);
}

// The peers: what libsndfile and ffmpeg write is read as they read it, and they, with exiftool,
// read ours as we read theirs.
TEST_F(TagsToolTest, TagsOfThePeersFilesAreReadAndOursAreReadByThem) {
    if (kIsWindows || !haveProgram("sndfile-metadata-set") || !haveProgram("ffmpeg") || !haveProgram("exiftool"))
        GTEST_SKIP() << "needs sndfile-metadata-set, ffmpeg and exiftool";
    const std::string plain = write("plain.wav", wave({}));
    const std::string tagged = path("sndfile.wav");
    ASSERT_EQ(runCommand("sndfile-metadata-set --str-title 'My Title' --str-artist Me --str-comment hello "
                         "--str-copyright Cee --bext-description Desc --bext-originator Orig "
                         "--bext-orig-ref Ref --bext-orig-date 2020-01-02 --bext-orig-time 10:11:12 " +
                         quoted(plain) + " " + quoted(tagged) + " >/dev/null 2>&1")
                  .status,
              0);
    const json t = tagsOf(tagged);
    EXPECT_EQ(t, json({{"title", "My Title"}, {"artist", "Me"}, {"comment", "hello"}, {"copyright", "Cee"}}));
    const json b = broadcastOf(tagged);
    EXPECT_EQ(b["description"], "Desc");
    EXPECT_EQ(b["originator"], "Orig");
    EXPECT_EQ(b["originationTime"], "10:11:12");

    const std::string ffmpegFile = path("ffmpeg.wav");
    ASSERT_EQ(runCommand("ffmpeg -v quiet -y -i " + quoted(plain) +
                         " -metadata title=FTitle -metadata artist=FArtist -write_bext 1 " + quoted(ffmpegFile))
                  .status,
              0);
    EXPECT_EQ(tagsOf(ffmpegFile)["title"], "FTitle");
    EXPECT_EQ(tagsOf(ffmpegFile)["artist"], "FArtist");
    EXPECT_TRUE(info(ffmpegFile).contains("broadcast"));

    for (const char* name : {"ours.wav", "ours.aiff"}) {
        const std::string ours = path(name);
        convert(quoted(tagged) + " " + quoted(ours));
        const std::string got =
            runCommand("sndfile-metadata-get --str-title --str-artist --str-comment " + quoted(ours)).out;
        EXPECT_NE(got.find("My Title"), std::string::npos) << name << got;
        EXPECT_NE(got.find("Me"), std::string::npos) << name << got;
        EXPECT_NE(got.find("hello"), std::string::npos) << name << got;
        const std::string probe = runCommand("ffprobe -v quiet -show_format " + quoted(ours)).out;
        EXPECT_NE(probe.find("TAG:title=My Title"), std::string::npos) << name << probe;
        EXPECT_NE(probe.find("TAG:comment=hello"), std::string::npos) << name << probe;
        const std::string exif = runCommand("exiftool -s " + quoted(ours)).out;
        EXPECT_NE(exif.find("My Title"), std::string::npos) << name << exif;
        EXPECT_NE(exif.find("Cee"), std::string::npos) << name << exif;
    }
    const std::string bextOut =
        runCommand("sndfile-metadata-get --bext-description --bext-originator " + quoted(path("ours.wav"))).out;
    EXPECT_NE(bextOut.find("Desc"), std::string::npos) << bextOut;
    EXPECT_NE(bextOut.find("Orig"), std::string::npos) << bextOut;
}

}  // namespace
}  // namespace zeltest
