// What the zelsound tool says of damaged files: a metadata chunk cut by the end of the file, or
// with a size past it, is named with its offset and what is left out, and the sound and every
// whole anchor are read and converted; a file the module refuses as malformed is said to be
// damaged where it is; a cue chunk listing more points than a file may give is read as far as
// that and said to be.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/agents/aiff_test_files.h"
#include "tests/agents/snd_test_files.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
namespace af = aifffiles;
namespace sf = sndfiles;
namespace wf = wavefiles;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<uint8_t> cut(std::vector<uint8_t> file, size_t n) {
    file.resize(file.size() - n);
    return file;
}

wf::Chunk sized(wf::Chunk c, uint32_t size) {
    c.storedSize = size;
    return c;
}

/// 16-bit mono at 8000 Hz, 100 frames, two cue points (the second labelled) after the data.
std::vector<uint8_t> labelled(const wf::Chunk& secondLabel = wf::labl(2, "two")) {
    return wf::riff({wf::fmt(1, 1, 8000, 16, 2), wf::data(200), wf::cue({{1, 10}, {2, 20}}),
                     wf::list("adtl", {wf::labl(1, "one"), secondLabel})});
}

class DamagedFileToolTest : public FolderTest {
protected:
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::string p = path(name);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    /// The tool's standard output in `out`, its standard error in `err`.
    using Run = SplitRun;
    Run tool(const std::string& args) const { return runToolApart(args, modulePath(), path("stderr.txt")); }
    nlohmann::json infoOf(const std::string& file) const {
        const Run run = tool("info --json " + quoted(file));
        return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
    }
};

TEST_F(DamagedFileToolTest, DamagedMetadataIsNamedAndTheSoundConverts) {
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::string said;  ///< on stderr of info and convert, and in info --json's "dropped"
        size_t anchors;    ///< as info finds them
    } cases[] = {
        {"cut.wav", cut(labelled(), 3),
         "cut.wav: the 'labl' chunk at byte 332 runs past the end of the file; its label is left out", 2},
        {"labl.wav", labelled(sized(wf::labl(2, "two"), 0xFFFFFFF0)),
         "labl.wav: the 'labl' chunk at byte 332 runs past the end of the file; its label is left out; the walk goes "
         "on after the LIST chunk at byte 304",
         2},
        {"cue.wav", cut(wf::riff({wf::fmt(1, 1, 8000, 16, 2), wf::data(200), wf::cue({{1, 10}, {2, 20}})}), 10),
         "cue.wav: the 'cue ' chunk at byte 244 runs past the end of the file; 1 of its 2 cue points is there; the "
         "rest "
         "are left out",
         1},
        {"before.wav",
         wf::riff({wf::fmt(1, 1, 8000, 16, 2), wf::cue({{1, 10}}), wf::list("adtl", {sized(wf::labl(1, "one"), 5000)}),
                   wf::data(200)}),
         "the 'labl' chunk at byte 84 runs past the end of the file; its label is left out; the walk goes on after the "
         "LIST chunk at byte 72",
         1},
        {"marks.aiff", cut(af::form({af::comm(1, 100, 16), af::ssnd(200), af::mark({{1, 2, "a"}, {2, 8, "b"}})}), 3),
         "marks.aiff: the 'MARK' chunk at byte 254 runs past the end of the file; 1 of its 2 markers are there, the "
         "rest are left out",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write(c.name, c.file);
        const Run info = tool("info " + quoted(file));
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_TRUE(has(info.err, c.said)) << info.err;
        const nlohmann::json line = infoOf(file);
        ASSERT_TRUE(line.contains("dropped")) << line.dump();
        EXPECT_TRUE(has(c.said, line["dropped"][0]["message"].get<std::string>())) << line.dump();
        EXPECT_EQ(line["frames"], 100);
        EXPECT_EQ(line["anchors"].size(), c.anchors);

        const std::string out = path("out.wav");
        const Run convert = tool("convert --quiet " + quoted(file) + " " + quoted(out));
        EXPECT_EQ(convert.status, 0) << convert.err;
        EXPECT_TRUE(has(convert.err, c.said)) << convert.err;
        const nlohmann::json converted = infoOf(out);
        EXPECT_EQ(converted["frames"], 100);
        EXPECT_EQ(converted["anchors"].size(), c.anchors);
        fs::remove(out);
    }
    // A whole file says nothing of chunks.
    const Run whole = tool("info " + quoted(write("whole.wav", labelled())));
    EXPECT_EQ(whole.status, 0);
    EXPECT_FALSE(has(whole.err, "chunk")) << whole.err;
}

TEST_F(DamagedFileToolTest, AMalformedFileIsSaidToBeDamagedWhereItIs) {
    const std::vector<uint8_t> extension{0xF9, 0x01};
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::string where;
    } cases[] = {
        {"rate.wav", wf::riff({wf::fmt(1, 1, 0xFFFFFFFFu, 16, 2), wf::data(200)}),
         "the 'fmt ' chunk at byte 12 gives a rate of 4294967295 Hz, outside 1 to 2147483647 Hz"},
        {"zero.wav", wf::riff({wf::fmt(1, 1, 0, 16, 2), wf::data(200)}),
         "the 'fmt ' chunk at byte 12 gives a rate of 0 Hz"},
        {"channels.wav", wf::riff({wf::fmt(1, 0, 8000, 16, 2), wf::data(200)}),
         "the 'fmt ' chunk at byte 12 gives 0 channels"},
        {"fmt.wav", cut(wf::riff({wf::fmt(17, 1, 8000, 4, 256, &extension)}), 4),
         "the 'fmt ' chunk at byte 12 runs past the end of the file"},
        {"cue.wav", wf::riff({wf::fmt(1, 1, 8000, 16, 2), sized(wf::cue({{1, 10}}), 100000), wf::data(200)}),
         "the 'cue ' chunk at byte 36 runs past the end of the file, before the 'data' chunk is found"},
        {"nodata.wav", wf::riff({wf::fmt(1, 1, 8000, 16, 2)}), "it holds no 'data' chunk"},
        {"comm.aiff", cut(af::form({af::comm(1, 100, 16)}), 4),
         "the 'COMM' chunk at byte 12 runs past the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write(c.name, c.file);
        const Run info = tool("info " + quoted(file));
        EXPECT_EQ(info.status, 1);
        // One line: the code, its meaning, and where the file is damaged.
        EXPECT_EQ(info.err.find('\n'), info.err.size() - 1) << info.err;
        EXPECT_TRUE(has(info.err, std::string(c.name) + ": kResult")) << info.err;
        EXPECT_TRUE(has(info.err, "; " + c.where)) << info.err;
        const Run json = tool("info --json " + quoted(file));
        EXPECT_TRUE(has(nlohmann::json::parse(json.out)["damage"].get<std::string>(), c.where)) << json.out;
    }
}

// A file of data nothing reads is refused in one line that names what it holds, in every
// command alike, and is not called damaged; a damaged one is called so and says where.
TEST_F(DamagedFileToolTest, ARefusalNamesWhatTheFileHolds) {
    const std::vector<uint8_t> twelve(12, 0),
        subFormat{0x10, 0x00, 0x04, 0x00, 0x00, 0x00, 0x55, 0x00, 0x00, 0x00, 0x00,
                  0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::vector<uint8_t> otherId = subFormat;
    otherId[20] = 0x00;  // an identifier of no standard sub-format
    const std::vector<uint8_t> shortFormat{1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0};
    const std::string unsupported = "kResultFormatNotSupported (0x8004044D): sound format not supported; ";
    const std::string damaged = "kResultBadSoundFile (0x800412C2): not a well-formed sound file; ";
    const std::string notRead = "kResultBadSoundFile (0x800412C2): ";
    const std::vector<uint8_t> two{2, 0, 0xF9, 0x01};  // the extension of IMA ADPCM: samples a block
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::string said;
    } cases[] = {
        // Codecs of no bits a sample, which none of the decoders read.
        {"mpeg.wav", wf::riff({wf::fmt(0x50, 2, 44100, 0, 1, &twelve), wf::fact(10), wf::data(40)}),
         unsupported + "its format tag 0x0050 (MPEG) is not supported"},
        {"wma.wav", wf::riff({wf::fmt(0x161, 1, 8000, 0, 65), wf::data(65)}),
         unsupported + "its format tag 0x0161 (Windows Media Audio 2) is not supported"},
        {"truespeech.wav", wf::riff({wf::fmt(0x22, 1, 8000, 1, 32, &twelve), wf::data(256)}),
         unsupported + "its format tag 0x0022 (TrueSpeech) is not supported"},
        {"unknown.wav", wf::riff({wf::fmt(0x1234, 1, 8000, 16, 2), wf::data(40)}),
         unsupported + "its format tag 0x1234 is not supported"},
        {"float16.wav", wf::riff({wf::fmt(3, 1, 8000, 16, 2), wf::data(40)}),
         unsupported + "its format tag 0x0003 (IEEE float) of 16 bits is not supported"},
        {"extensible.wav", wf::riff({wf::fmt(0xFFFE, 1, 8000, 16, 2, &subFormat), wf::data(40)}),
         unsupported + "its extensible sub-format 0x0055 (MPEG Layer 3) is not supported"},
        {"identifier.wav", wf::riff({wf::fmt(0xFFFE, 1, 8000, 16, 2, &otherId), wf::data(40)}),
         unsupported + "its extensible sub-format {5500000000001000800000aa00380071} is not supported"},
        {"rifx.wav", wf::rifx(17, 1, 8000, 4, 256, std::vector<uint8_t>(256)),
         unsupported + "its format tag 0x0011 (IMA ADPCM) is not supported in a big-endian (RIFX) file"},
        {"qdm2.aifc", af::form({af::commC(1, 10, 16, "QDM2", "QDesign"), af::ssnd(40)}, -1, "AIFC"),
         unsupported + "its compression 'QDM2' (QDesign Music 2) is not supported"},
        {"short.wav", wf::riff({{"fmt ", shortFormat}, wf::data(40)}),
         damaged + "the 'fmt ' chunk at byte 12 holds 14 bytes, fewer than its 16 bytes of fields"},
        {"wide.aiff", af::form({af::comm(1, 4, 40), af::ssnd(20)}),
         damaged + "the 'COMM' chunk at byte 12 gives linear samples of 40 bits, more than 32"},
        {"alaw16.wav", wf::riff({wf::fmt(6, 1, 8000, 16, 2), wf::data(40)}),
         damaged + "the 'fmt ' chunk at byte 12 gives A-law samples of 16 bits, not 8"},
        {"text.wav",
         {'n', 'o', ' ', 's', 'o', 'u', 'n', 'd', '\n'},
         damaged + "its first bytes are not those of a WAVE, AIFF, 'snd ' or Sun audio file"},
        {"empty.wav", {}, damaged + "it is empty"},
        {"block.wav", wf::riff({wf::fmt(17, 2, 8000, 4, 6, &two), wf::data(60)}),
         damaged + "the 'fmt ' chunk at byte 12 gives IMA ADPCM blocks of 6 bytes, fewer than the 8 of their headers"},
        {"bits.snd_", sf::format2(sf::extendedHeader({1, 0x1F400000}, 2, 40), std::vector<uint8_t>(10)),
         damaged + "the sound header at byte 14 gives linear samples of 40 bits, outside 1 to 32"},
        // The module refuses IMA data in more channels than its decoders take as malformed; the
        // file is not said to be.
        {"ima3.wav", wf::riff({wf::fmt(17, 3, 8000, 4, 1536, &two), wf::data(1536)}),
         notRead + "its IMA ADPCM data in 3 channels is not supported (1 or 2 are)"},
        {"ima3.aifc", af::form({af::commC(3, 1, 16, "ima4", "IMA 4:1"), af::ssnd(102)}, -1, "AIFC"),
         notRead + "its 'ima4' (IMA 4:1) data in 3 channels is not supported (1 or 2 are)"},
        {"ima3.snd_", sf::format2(sf::compressedHeader({3, 0x1F400000}, 1, "ima4", 0xFFFF), std::vector<uint8_t>(102)),
         notRead + "its 'ima4' (IMA 4:1) data in 3 channels is not supported (1 or 2 are)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write(c.name, c.file);
        const std::string line = "zelsound: " + file + ": " + c.said + "\n";
        for (const std::string& command :
             {"info " + quoted(file), "convert " + quoted(file) + " " + quoted(path("o.wav")),
              "plot " + quoted(file) + " " + quoted(path("o.svg"))}) {
            Run run = tool(command);
            run.err.erase(std::remove(run.err.begin(), run.err.end(), '\r'), run.err.end());  // Windows' line ends
            EXPECT_EQ(run.status, 1) << command;
            EXPECT_EQ(run.err, line) << command;
            EXPECT_FALSE(fs::exists(path("o.wav")));
        }
        const nlohmann::json json = nlohmann::json::parse(tool("info --json " + quoted(file)).out);
        const bool notDamaged = c.said.find("is not supported") != std::string::npos;
        const size_t after = notDamaged && c.said.starts_with(notRead) && !c.said.starts_with(damaged)
                                 ? notRead.size()
                                 : c.said.find("; ") + 2;
        EXPECT_EQ(json[notDamaged ? "unsupported" : "damage"], c.said.substr(after)) << json.dump();
    }
}

// More cue points than a file may give: the first are read, and the rest are said to be left out.
TEST_F(DamagedFileToolTest, CuePointsPastTheAnchorBoundAreSaidToBeLeftOut) {
    std::vector<wf::CuePoint> points(kZelMostFileAnchors + 1);
    for (size_t i = 0; i < points.size(); ++i) points[i] = {static_cast<int32_t>(i + 1), 5};
    const std::string file = write("many.wav", wf::riff({wf::fmt(1, 1, 8000, 16, 2), wf::data(200), wf::cue(points)}));
    const Run info = tool("info --json " + quoted(file));
    EXPECT_EQ(info.status, 0);
    EXPECT_TRUE(has(info.err, "the 'cue ' chunk at byte 244 lists " + std::to_string(kZelMostFileAnchors + 1) +
                                  " cue points, more than the " + std::to_string(kZelMostFileAnchors) +
                                  " anchors the module reads from a file; the rest are left out"))
        << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out)["anchors"].size(), kZelMostFileAnchors);
}

// Files sox and ffmpeg write, with labels and tags, cut inside their metadata by hand: every frame
// is read, as the peers read them.
TEST_F(DamagedFileToolTest, PeerFilesCutInsideTheirMetadataReadAsThePeersReadThem) {
    if (kIsWindows || !haveProgram("sox") || !haveProgram("ffmpeg") || !haveProgram("soxi"))
        GTEST_SKIP() << "sox and ffmpeg are not installed (or not Windows programs)";
    const std::string sox = path("sox.wav"), tagged = path("tagged.wav");
    ASSERT_EQ(runCommand("sox -n -r 8000 -b 16 -c 1 " + quoted(sox) + " synth 0.25 sine 440 2>&1").status, 0);
    ASSERT_EQ(runCommand("ffmpeg -v error -f lavfi -i sine=d=0.25:r=8000 -metadata title=tone -metadata artist=me " +
                         quoted(tagged) + " 2>&1")
                  .status,
              0);
    const auto bytesOf = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    // sox's file with labelled cue points appended, then cut inside the last label.
    std::vector<uint8_t> withLabels = bytesOf(sox);
    for (const wf::Chunk& c :
         {wf::cue({{1, 10}, {2, 20}}), wf::list("adtl", {wf::labl(1, "one"), wf::labl(2, "two")})}) {
        const std::vector<uint8_t> b = wf::chunkBytes(c);
        withLabels.insert(withLabels.end(), b.begin(), b.end());
    }
    // ffmpeg's tags (LIST INFO) come before its data: the first tag's size is made to run past
    // the file, which peers, stepping over the whole LIST, never look at.
    std::vector<uint8_t> tags = bytesOf(tagged);
    const std::string text(tags.begin(), tags.end());
    const size_t info = text.find("INFO");
    ASSERT_NE(info, std::string::npos);
    wf::storeLE32(tags.data() + info + 8, 0xFFFFFF00u);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* said;
    } files[] = {{"labels.wav", cut(withLabels, 3), "the 'labl' chunk at byte"},
                 {"tags.wav", tags, "runs past the end of the file; the walk goes on after the LIST chunk at byte"}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string file = write(f.name, f.file);
        const std::string soxFrames = runCommand("soxi -s " + quoted(file) + " 2>/dev/null").out;
        const std::string ffmpegFrames =
            runCommand("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + quoted(file) + " 2>/dev/null")
                .out;
        EXPECT_EQ(soxFrames, "2000\n");
        EXPECT_EQ(ffmpegFrames, "2000\n");
        const Run run = tool("info --json " + quoted(file));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(has(run.err, f.said)) << run.err;
        EXPECT_EQ(nlohmann::json::parse(run.out)["frames"], 2000);
    }
}

}  // namespace
}  // namespace zeltest
