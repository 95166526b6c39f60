// The zelsound tool as a user runs it: its output and exit status.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "tests/agents/aiff_test_files.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

CommandRun runTool(const std::string& args) { return runCommand(quoted(toolPath()) + " " + args + " 2>&1"); }

TEST(ZelsoundTool, ClassesJsonListsTheTableInOrder) {
    CommandRun run = runTool("classes --json --module " + quoted(modulePath()));
    ASSERT_EQ(run.status, 0) << run.out;
    nlohmann::json modules = nlohmann::json::parse(run.out);
    ASSERT_TRUE(modules.is_array());
    ASSERT_FALSE(modules.empty());
    // The main module comes first, whatever else is loaded beside it.
    EXPECT_EQ(modules[0]["module"], zelhost::moduleFileName());
    const nlohmann::json& classes = modules[0]["classes"];
    ASSERT_TRUE(classes.is_array());
    const std::vector<std::string> names = {"CSoundServices",
                                            "CSoundStream8Bit",
                                            "CSoundStream8BitUnsigned",
                                            "CSoundStream16Bit",
                                            "ima4",
                                            "AIFF",
                                            "sndAgent",
                                            "WAVE",
                                            "adpcm"};
    const std::vector<int> sizes32 = {28, 36, 36, 40, 24, 380, 380, 380, 24};
    const std::vector<int> sizes64 = {56, 64, 64, 72, 48, 404, 404, 404, 48};
    ASSERT_EQ(classes.size(), names.size());
    size_t interfaces = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(classes[i]["class"], names[i]);
        if (kIs32BitWindows) {
            EXPECT_EQ(classes[i]["instanceSize"], sizes32[i]) << names[i];
        } else if (kIs64BitWindows) {
            EXPECT_EQ(classes[i]["instanceSize"], sizes64[i]) << names[i];
        }
        interfaces += classes[i]["interfaces"].size();
    }
    EXPECT_EQ(interfaces, 37u);
    EXPECT_EQ(classes[6]["interfaces"],
              nlohmann::json::parse(R"(["IZelRegister","IZelAgent","IZelReader","IZelStreamReader","IZelWriter",
                                       "IZelReceptorSoundStream"])"));
    EXPECT_EQ(classes[0]["interfaces"][7], "IZelStream");
}

TEST(ZelsoundTool, ExitStatusSaysWhatWentWrong) {
    EXPECT_EQ(runTool("classes --module " + quoted(modulePath())).status, 0);
    CommandRun missing = runTool("classes --module does-not-exist.dll");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("does-not-exist.dll"), std::string::npos) << missing.out;
    EXPECT_EQ(runTool("--version").status, 0);
    EXPECT_EQ(runTool("--help").status, 0);
}

// A usage error exits 2 with every line of its message the tool's own ("zelsound: ..."), and
// says by name what it did not understand.
TEST(ZelsoundTool, UsageErrorsSayWhatWasNotUnderstood) {
    struct Case {
        const char* args;
        const char* said;
    };
    const Case cases[] = {
        {"", "zelsound: A subcommand is required"},
        {"infoo x.wav", "zelsound: unknown command 'infoo'"},
        {"--module m.so infoo", "zelsound: unknown command 'infoo'"},
        {"--modul m.so info x.wav", "zelsound: unknown option '--modul'"},
        {"classes --no-such-option", "zelsound: unknown option '--no-such-option'"},
        {"info --jsno x.wav", "zelsound: unknown option '--jsno'"},
        {"classes stray", "zelsound: unexpected argument 'stray'"},
        {"info", "zelsound: FILE is required"},
        {"convert --bits 12 a.wav b.wav", "zelsound: --bits"},
        {"convert --jobs 2 a.wav b.wav", "zelsound: --jobs needs -o DIR"},
        {"plot --width 10 a.wav b.svg", "zelsound: --width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CommandRun run = runTool(c.args);
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("zelsound: ", 0), 0u) << line;
    }
}

// --module comes before or after any command, so every command's help says it is there.
TEST(ZelsoundTool, HelpNamesTheModuleOptionAndTheExitStatus) {
    CommandRun top = runTool("--help");
    EXPECT_NE(top.out.find("--module PATH"), std::string::npos) << top.out;
    EXPECT_NE(top.out.find("Exit status:"), std::string::npos) << top.out;
    EXPECT_NE(top.out.find("  0 success; 1 failure"), std::string::npos) << top.out;
    for (const char* command : {"classes", "info", "convert", "plot"}) {
        SCOPED_TRACE(command);
        CommandRun run = runTool(std::string(command) + " --help");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("--module PATH"), std::string::npos) << run.out;
    }
}

namespace fs = std::filesystem;
using namespace zeltest::wavefiles;

/// A folder of its own under the temporary folder, empty at the start of each test.
class ToolFilesTest : public zeltest::FolderTest {
protected:
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string tool(const std::string& args) { return args + " --module " + quoted(modulePath()); }
    nlohmann::json infoJson(const std::string& path, const std::string& flags = "") {
        CommandRun run = runTool(tool("info --json " + flags + " " + quoted(path)));
        EXPECT_EQ(run.status, 0) << run.out;
        return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<uint8_t> markedWave() {
    return riff({fmt(1, 1, 8000, 16, 2), data(200), cue({{1, 10}, {2, 20}, {3, 30}}),
                 list("adtl", {labl(1, "one"), labl(2, "two")}), smpl({{3, 30, 60}})});
}

/// Four 256-byte mono IMA ADPCM blocks of silence.
std::vector<uint8_t> adpcmWave() {
    const std::vector<uint8_t> samplesPerBlock = {0xF9, 0x01};  // 505
    Chunk format = fmt(17, 1, 22050, 4, 256, &samplesPerBlock);
    return riff({format, fact(2020), {"data", std::vector<uint8_t>(1024, 0)}});
}

TEST_F(ToolFilesTest, InfoJsonDescribesTheRecordCompressionAndAnchors) {
    nlohmann::json info = infoJson(write("marked.wav", markedWave()));
    EXPECT_EQ(info["agent"], "WAVE");
    const nlohmann::json& f = info["format"];
    ASSERT_EQ(f.size(), 20u);  // the 21 fields but the empty platform data
    EXPECT_EQ(f["iSize"], 200);
    EXPECT_EQ(f["iNumFrames"], 100);
    EXPECT_EQ(f["iFrameRate"], 8000);
    EXPECT_EQ(f["iLoopStartFrame"], 30);
    EXPECT_EQ(f["iLoopEndFrame"], 60);
    EXPECT_TRUE(f["iCompressionType"].is_null());
    EXPECT_EQ(f["SampleType"], "WAVE");
    // A format chunk without an extension leaves the platform data empty: not shown.
    EXPECT_FALSE(f.contains("uPlatformData"));
    EXPECT_TRUE(info["compression"].is_null());
    EXPECT_EQ(info["frames"], 100);
    EXPECT_DOUBLE_EQ(info["duration"].get<double>(), 0.0125);
    EXPECT_EQ(info["loop"], nlohmann::json::parse(R"({"start":30,"end":60})"));
    const nlohmann::json& anchors = info["anchors"];
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0]["key"], "1");
    EXPECT_EQ(anchors[0]["Anchor_Id"], 1);
    EXPECT_EQ(anchors[0]["Anchor_FrameStart"], 10);
    EXPECT_EQ(anchors[0]["Anchor_Label"], "one");
    EXPECT_EQ(anchors[1]["key"], "2");
    EXPECT_EQ(anchors[1]["Anchor_Label"], "two");
}

TEST_F(ToolFilesTest, InfoNamesTheCompressionAndShowsTheDecodedRecord) {
    const std::string path = write("adpcm.wav", adpcmWave());
    nlohmann::json stored = infoJson(path);
    EXPECT_EQ(stored["format"]["iCompressionType"], "adpcm");
    EXPECT_EQ(stored["format"]["iBitsPerSample"], 4);
    EXPECT_EQ(stored["format"]["iNumFrames"], 2020);
    EXPECT_EQ(stored["compression"]["name"], "IMA ADPCM");
    EXPECT_EQ(stored["compression"]["id"], 17);
    EXPECT_EQ(stored["format"]["uPlatformData"].get<std::string>().substr(0, 12), "02000000f901");
    EXPECT_EQ(stored["frames"], 2020);
    EXPECT_TRUE(stored["loop"].is_null());

    nlohmann::json decoded = infoJson(path, "--decoded");
    EXPECT_TRUE(decoded["format"]["iCompressionType"].is_null());
    EXPECT_EQ(decoded["format"]["iBitsPerSample"], 16);
    EXPECT_EQ(decoded["format"]["iSize"], 4 * 1010);
    EXPECT_TRUE(decoded["compression"].is_null());
}

// Every file that can be shown is, in order; each one that cannot is named on stderr with its
// cause, and with --json also as a line of its own, so the lines account for every file.
TEST_F(ToolFilesTest, InfoShowsEveryGoodFileAndNamesEachBadOne) {
    const std::string good = write("good.wav", markedWave());
    const std::string bad = write("bad.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    const std::string absent = (dir / "absent.wav").string();
    fs::create_directories(dir / "folder.wav");
    const std::string folder = (dir / "folder.wav").string();
    struct Failed {
        std::string file, said, result, message;
    };
    const Failed failed[] = {
        {bad, bad + ": kResultBadSoundFile (0x800412C2): not a well-formed sound file", "kResultBadSoundFile",
         "not a well-formed sound file"},
        {absent, absent + ": no such file", "", "no such file"},
        {folder, folder + ": a directory, not a sound file", "", "a directory, not a sound file"},
    };
    const std::string args =
        quoted(good) + " " + quoted(bad) + " " + quoted(absent) + " " + quoted(folder) + " " + quoted(good);

    CommandRun text =
        runCommand(quoted(toolPath()) + " " + tool("info " + args) + " 2>" + quoted((dir / "errors.txt").string()));
    EXPECT_EQ(text.status, 1);
    std::ifstream errorsFile(dir / "errors.txt");
    const std::string errors((std::istreambuf_iterator<char>(errorsFile)), std::istreambuf_iterator<char>());
    size_t shown = 0;
    for (size_t at = 0; (at = text.out.find(good + ": WAVE", at)) != std::string::npos; ++at) ++shown;
    EXPECT_EQ(shown, 2u) << text.out;
    for (const Failed& f : failed) EXPECT_NE(errors.find("zelsound: " + f.said), std::string::npos) << errors;

    CommandRun json = runCommand(quoted(toolPath()) + " " + tool("info --json " + args) + " 2>" +
                                 quoted((dir / "errors.txt").string()));
    EXPECT_EQ(json.status, 1);
    std::vector<nlohmann::json> lines;
    std::istringstream out(json.out);
    for (std::string line; std::getline(out, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 5u) << json.out;
    EXPECT_EQ(lines[0]["agent"], "WAVE");
    EXPECT_EQ(lines[4]["agent"], "WAVE");
    for (size_t i = 0; i < std::size(failed); ++i) {
        SCOPED_TRACE(failed[i].file);
        const nlohmann::json& line = lines[i + 1];
        EXPECT_EQ(line["file"], failed[i].file);
        EXPECT_FALSE(line.contains("format"));
        if (failed[i].result.empty()) {
            EXPECT_TRUE(line["result"].is_null());
        } else {
            EXPECT_EQ(line["result"], failed[i].result);
        }
        EXPECT_EQ(line["message"], failed[i].message);
    }
}

/// An AIFF-C file of `packets` IMA 4:1 packets per channel at 22050 Hz: its record counts
/// packets, 64 frames each.
std::vector<uint8_t> ima4Aiff(uint32_t channels, uint32_t packets, uint32_t bits = 16) {
    namespace af = zeltest::aifffiles;
    return af::form({{"FVER", af::Bytes().u32(0xA2805140).b},
                     af::commC(channels, packets, bits, "ima4", "IMA 4:1", af::extended(22050)),
                     af::ssnd(std::vector<uint8_t>(size_t{34} * packets * channels, 0))},
                    -1, "AIFC");
}

// The frames and the duration are the sound's as it decodes, whatever the record of the stored
// data counts (an ima4 record counts packets, and leaves the byte rate 0); the stored figures
// come beside them. Counts of one read as English.
TEST_F(ToolFilesTest, InfoTextShowsTheDecodedLengthBesideTheStoredFigures) {
    const std::vector<uint8_t> samplesPerBlock = {0xF9, 0x01};  // 505
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"mono.aifc",
         ima4Aiff(1, 345),
         {"  22050 Hz, 4 bits, 1 channel, 22080 frames (1.001 s)", "('ima4'), ima4\n", "  data: 11730 bytes at ",
          "  stored: 345 frames, byte rate "}},
        // As ffmpeg writes it: a sample size of 4 in the common chunk, and so no byte rate.
        {"nobits.aifc",
         ima4Aiff(1, 345, 4),
         {"  22050 Hz, 4 bits, 1 channel, 22080 frames (1.001 s)", ", 11714 bytes/s on average, ",
          "  stored: 345 frames, byte rate 0\n"}},
        {"stereo.aifc", ima4Aiff(2, 690), {"  22050 Hz, 4 bits, 2 channels, 44160 frames (2.003 s)"}},
        {"adpcm.wav",
         adpcmWave(),
         {"  22050 Hz, 4 bits, 1 channel, 2020 frames (0.092 s)", "  stored: 2020 frames, byte rate"}},
        // A loop over the first frame of 4-bit mono data lies at byte 0 to byte 0: it is found by
        // its frames.
        {"loop.wav",
         riff({fmt(17, 1, 22050, 4, 256, &samplesPerBlock),
               fact(2020),
               {"data", std::vector<uint8_t>(1024, 0)},
               smpl({{1, 0, 1}})}),
         {"  loop: frames 0 to 1\n"}},
        {"byte.wav",
         riff({fmt(1, 1, 8000, 8, 1), data(1)}),
         {"  8000 Hz, 8 bits, 1 channel, 1 frame (0.000 s)", "  data: 1 byte at ", ", 1 byte/frame, block 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRun run = runTool(tool("info " + quoted(write(c.name, c.file))));
        ASSERT_EQ(run.status, 0) << run.out;
        run.out.erase(std::remove(run.out.begin(), run.out.end(), '\r'), run.out.end());  // Windows' line ends
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
        if (std::string(c.name) == "byte.wav") {
            EXPECT_EQ(run.out.find("stored:"), std::string::npos) << run.out;
        }
    }
    nlohmann::json stereo = infoJson((dir / "stereo.aifc").string());
    EXPECT_EQ(stereo["frames"], 44160);
    EXPECT_NEAR(stereo["duration"].get<double>(), 44160.0 / 22050, 1e-9);
    EXPECT_EQ(stereo["format"]["iNumFrames"], 690);
    EXPECT_FALSE(stereo["format"].contains("uPlatformData"));
}

// Labels are bytes (AIFF marker names are often Mac Roman), and so are file names: what is not
// well-formed UTF-8 comes out with each such byte as \xHH, and every file still gets its line.
TEST_F(ToolFilesTest, InfoJsonEscapesTextThatIsNotUtf8) {
    struct Case {
        const char* name;
        std::string label;
        std::string shown;
    };
    const Case cases[] = {
        {"ASCII", "plain", "plain"},
        {"two-byte UTF-8", "Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"four-byte UTF-8", "\xf0\x9f\x8e\xb5 tune", "\xf0\x9f\x8e\xb5 tune"},
        {"Mac Roman", "Caf\x8e", "Caf\\x8e"},
        {"lone continuation byte",
         "\x80"
         "abc",
         "\\x80abc"},
        {"sequence cut short", "ab\xe2\x82", "ab\\xe2\\x82"},
        {"sequence cut by ASCII",
         "\xe2\x82"
         "A",
         "\\xe2\\x82A"},
        {"overlong form", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"never in UTF-8", "\xff\xfe", "\\xff\\xfe"},
    };
    std::vector<CuePoint> points;
    std::vector<Chunk> labels;
    for (size_t i = 0; i < std::size(cases); ++i) {
        points.push_back({static_cast<int32_t>(i + 1), static_cast<int32_t>(i)});
        labels.push_back(labl(static_cast<int32_t>(i + 1), cases[i].label));
    }
    const std::string labelled =
        write("labels.wav", riff({fmt(1, 1, 8000, 16, 2), data(200), cue(points), list("adtl", labels)}));
    const std::string good = write("good.wav", markedWave());
    std::vector<std::string> files = {good, labelled};
#if !defined(_WIN32)
    // Windows keeps names in UTF-16: a name that is not UTF-8 is made only elsewhere.
    const std::string oddName = write("Caf\x8e-\xff.wav", markedWave());
    files.push_back(oddName);
#endif
    files.push_back(good);
    std::string args;
    for (const std::string& f : files) args += " " + quoted(f);
    CommandRun run = runTool(tool("info --json" + args));
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<nlohmann::json> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), files.size()) << run.out;

    const nlohmann::json& anchors = lines[1]["anchors"];
    ASSERT_EQ(anchors.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(anchors[i]["Anchor_Label"], cases[i].shown);
    }
    EXPECT_EQ(lines.front()["file"], good);
    EXPECT_EQ(lines.back()["file"], good);
#if !defined(_WIN32)
    EXPECT_EQ(lines[2]["file"], (dir / "Caf\\x8e-\\xff.wav").string());
    EXPECT_EQ(lines[2]["anchors"][1]["Anchor_Label"], "two");
#endif
}

TEST_F(ToolFilesTest, ConvertKeepsAnchorsAndLoopAndDecodesOnRequest) {
    const std::string marked = write("marked.wav", markedWave());
    const std::string copy = (dir / "copy.wav").string();
    ASSERT_EQ(runTool(tool("convert " + quoted(marked) + " " + quoted(copy))).status, 0);
    nlohmann::json info = infoJson(copy);
    EXPECT_EQ(info["format"]["iLoopStartFrame"], 30);
    EXPECT_EQ(info["format"]["iLoopEndFrame"], 60);
    ASSERT_EQ(info["anchors"].size(), 2u);
    EXPECT_EQ(info["anchors"][1]["Anchor_Label"], "two");

    const std::string linear = (dir / "linear.wave").string();
    ASSERT_EQ(runTool(tool("convert --compress none " + quoted(write("adpcm.wav", adpcmWave())) + " " + quoted(linear)))
                  .status,
              0);
    nlohmann::json decoded = infoJson(linear);
    EXPECT_TRUE(decoded["format"]["iCompressionType"].is_null());
    EXPECT_EQ(decoded["format"]["iBitsPerSample"], 16);
    EXPECT_EQ(decoded["format"]["iByteRate"], 44100);

    const std::string slow = (dir / "slow.dat").string();
    ASSERT_EQ(runTool(tool("convert --to wav --rate 4000 --bits 8 " + quoted(marked) + " " + quoted(slow))).status, 0);
    nlohmann::json converted = infoJson(slow);
    EXPECT_EQ(converted["format"]["iFrameRate"], 4000);
    EXPECT_EQ(converted["format"]["iBitsPerSample"], 8);
    EXPECT_EQ(converted["anchors"][1]["Anchor_FrameStart"], 10);  // frame 20 at half the rate
}

TEST_F(ToolFilesTest, AFailedConversionLeavesNoFileAndTheOldOneAlone) {
    const std::string marked = write("marked.wav", markedWave());
    const std::string out = write("out.wav", {'o', 'l', 'd'});
    // IMA 4:1 data has no place in a WAVE file.
    CommandRun run = runTool(tool("convert --compress ima4 " + quoted(marked) + " " + quoted(out)));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("zelsound: " + out + ": kResult"), std::string::npos) << run.out;
    EXPECT_EQ(names(), (std::vector<std::string>{"marked.wav", "out.wav"}));
    std::ifstream in(out, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "old");

    CommandRun badInput =
        runTool(tool("convert " + quoted(write("bad.wav", {1, 2, 3})) + " " + quoted((dir / "new.wav").string())));
    EXPECT_EQ(badInput.status, 1);
    EXPECT_FALSE(fs::exists(dir / "new.wav"));
}

// An input the user may not read is said to be so, in JSON with no result code, as other files
// that are never read.
TEST_F(ToolFilesTest, AnUnreadableInputIsSaidToBeSo) {
#if defined(_WIN32)
    GTEST_SKIP() << "the standard library cannot take a file's reading away on Windows";
#else
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
#endif
    const std::string in = write("locked.wav", markedWave());
    fs::permissions(in, fs::perms::none);
    CommandRun text = runTool(tool("info " + quoted(in)));
    fs::permissions(in, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(text.status, 1) << text.out;
    EXPECT_NE(text.out.find(in + ": cannot read it: Permission denied"), std::string::npos) << text.out;
}

TEST_F(ToolFilesTest, ConvertUsageErrors) {
    const std::string marked = write("marked.wav", markedWave());
    struct Case {
        std::string args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {quoted(marked) + " " + quoted((dir / "out.xyz").string()), 2, "use --to wav|aiff|snd|au"},
        {"--bits 12 " + quoted(marked) + " " + quoted((dir / "o.wav").string()), 2, "--bits"},
        {"--to mp3 " + quoted(marked) + " " + quoted((dir / "o.wav").string()), 2, "--to"},
        // A rate is a number of Hz or kHz; a file name where it goes is said to be no rate, and
        // the error points to the command's own help.
        {"--rate " + quoted(marked) + " " + quoted((dir / "o.wav").string()), 2, "is not a rate: give it in Hz"},
        {"--rate 44.1 " + quoted(marked) + " " + quoted((dir / "o.wav").string()), 2, "see 'zelsound convert --help'"},
        // A file name that starts with '-' is read as options; the message says the way out.
        {"-q " + quoted(marked) + " -n.wav", 2, "'-n.wav' is read as options: put -- before file names that start"},
        {quoted(marked), 2, "convert needs IN and OUT"},
        // A missing input is a failure of the command, not of its use.
        {quoted((dir / "absent.wav").string()) + " " + quoted((dir / "o.wav").string()), 1, "absent.wav: no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CommandRun run = runTool(tool("convert " + c.args));
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        EXPECT_EQ(names(), std::vector<std::string>{"marked.wav"});
    }
    // Rates as sox takes them, in kHz.
    for (const char* rate : {"4k", "4kHz", "4000"}) {
        const std::string out = (dir / (std::string("rate-") + rate + ".wav")).string();
        ASSERT_EQ(
            runTool(tool("convert --rate " + std::string(rate) + " " + quoted(marked) + " " + quoted(out))).status, 0);
        EXPECT_EQ(infoJson(out)["format"]["iFrameRate"], 4000) << rate;
        fs::remove(out);
    }
    // Asked for by name, a resource may be called anything.
    const std::string named = (dir / "asked.snd").string();
    CommandRun asked = runTool(tool("convert --to snd " + quoted(marked) + " " + quoted(named)));
    EXPECT_EQ(asked.status, 0) << asked.out;
    EXPECT_EQ(infoJson(named)["agent"], "sndAgent");
}

#if !defined(_WIN32)
// On a terminal the progress line is cut to its width (the terminal's own, else COLUMNS), the
// file's name giving way first, so a redraw never wraps into a line of its own.
TEST_F(ToolFilesTest, ProgressFitsTheTerminalWidth) {
    if (!haveProgram("script")) GTEST_SKIP() << "script(1) runs the tool on a terminal";
    const std::string longName = std::string(90, 'n') + "-take-12.wav";
    const std::regex wholeParts(
        "zelsound: [^ ]*12\\.wav: [0-9]+%(, [0-9.]+ (bytes|kB|MB|GB) of [0-9.]+ (bytes|kB|MB|GB)(, [^,]* left)?)? *");
    const std::string in = write(longName, markedWave());
    for (int columns : {40, 80, 132}) {
        SCOPED_TRACE(columns);
        const std::string out = (dir / ("out" + std::to_string(columns) + ".wav")).string();
        const std::string command = "COLUMNS=" + std::to_string(columns) + " " + quoted(toolPath()) + " " +
                                    tool("convert " + quoted(in) + " " + quoted(out));
        // A terminal nobody sized says 0 columns; COLUMNS then gives the width.
        CommandRun run = runCommand("script -qfec '" + command + "' /dev/null </dev/null");
        ASSERT_EQ(run.status, 0) << run.out;
        // The erase of the rows below the line takes no columns of its own.
        std::string shown = run.out;
        for (size_t at; (at = shown.find("\x1b[J")) != std::string::npos;) shown.erase(at, 3);
        size_t drawn = 0;
        std::string segment;
        for (char ch : shown + "\n") {
            if (ch != '\r' && ch != '\n') {
                segment += ch;
                continue;
            }
            EXPECT_LT(segment.size(), static_cast<size_t>(columns)) << segment;
            // A narrow terminal loses whole parts of the line, never half a word.
            if (segment.find('%') != std::string::npos) {
                ++drawn;
                EXPECT_NE(segment.find("12.wav: "), std::string::npos) << segment;
                EXPECT_TRUE(std::regex_match(segment, wholeParts)) << segment;
            }
            segment.clear();
        }
        EXPECT_GT(drawn, 0u) << run.out;
    }
}
#endif

/// A linear WAVE of `frames` frames of a tone, 16-bit.
std::vector<uint8_t> toneWave(uint32_t rate, uint32_t channels, uint32_t frames) {
    std::vector<uint8_t> samples;
    for (uint32_t k = 0; k < frames * channels; ++k) {
        const auto v = static_cast<int16_t>(8000 * std::sin(0.05 * k));
        samples.push_back(uint8_t(uint16_t(v) & 0xFF));
        samples.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return riff({fmt(1, channels, rate, 16, 2 * channels), {"data", samples}});
}

// The encoders come from the codec pack beside the tool: linear sound becomes IMA ADPCM or MS
// ADPCM WAVE or IMA 4:1 AIFF-C and 'snd ', in the block size the rate asks for, and decodes back
// to every frame; ADPCM and ima4 data whose rate or depth must change is encoded again.
TEST_F(ToolFilesTest, ConvertCompressesAndReencodes) {
    CommandRun listing = runTool(tool("classes --json"));
    ASSERT_EQ(listing.status, 0) << listing.out;
    const nlohmann::json modules = nlohmann::json::parse(listing.out);
    // The codec pack, then the Sun/NeXT audio module, beside the main one.
    ASSERT_EQ(modules.size(), 3u);
    EXPECT_EQ(modules[1]["module"], zelhost::codecPackFileName());
    EXPECT_EQ(modules[2]["module"], zelhost::sunModuleFileName());
    EXPECT_EQ(modules[1]["classes"][0]["class"], "adpcm");
    EXPECT_EQ(modules[1]["classes"][1]["class"], "ima4");

    struct Case {
        uint32_t rate, channels;
        const char* compress;
        const char* out;
        int block;  // the WAVE codecs only
        uint32_t unitFrames;
    };
    const Case cases[] = {
        {11025, 1, "adpcm", "a.wav", 256, 505},     {22050, 2, "adpcm", "b.wav", 1024, 1017},
        {44100, 2, "adpcm", "c.wav", 2048, 2041},   {22050, 1, "ima4", "d.aiff", 0, 64},
        {8000, 2, "ima4", "e.snd_", 0, 64},         {11025, 1, "msadpcm", "f.wav", 256, 500},
        {44100, 2, "msadpcm", "g.wav", 2048, 2036},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const uint32_t frames = 3000;
        const std::string in = write("in.wav", toneWave(c.rate, c.channels, frames));
        const std::string out = (dir / c.out).string();
        CommandRun run =
            runTool(tool(std::string("convert --compress ") + c.compress + " " + quoted(in) + " " + quoted(out)));
        ASSERT_EQ(run.status, 0) << run.out;
        nlohmann::json info = infoJson(out);
        EXPECT_EQ(info["format"]["iCompressionType"], c.compress);
        EXPECT_EQ(info["format"]["iFrameRate"], c.rate);
        if (c.block > 0) {
            EXPECT_EQ(info["format"]["iBytesPerBlock"], c.block);
        }
        nlohmann::json decoded = infoJson(out, "--decoded");
        const uint32_t units = (frames + c.unitFrames - 1) / c.unitFrames;
        EXPECT_EQ(decoded["format"]["iNumFrames"], units * c.unitFrames);

        // A rate change keeps the compression, and ADPCM its block size.
        const std::string slower = (dir / (std::string("slow-") + c.out)).string();
        run = runTool(tool("convert --rate 4000 " + quoted(out) + " " + quoted(slower)));
        ASSERT_EQ(run.status, 0) << run.out;
        nlohmann::json again = infoJson(slower);
        EXPECT_EQ(again["format"]["iCompressionType"], c.compress);
        EXPECT_EQ(again["format"]["iFrameRate"], 4000);
        if (c.block > 0) {
            EXPECT_EQ(again["format"]["iBytesPerBlock"], c.block);
        }
        // --bits asks for linear samples of that depth, as sox's -b does: decoded, not encoded again.
        run = runTool(tool("convert --bits 8 --channels 1 " + quoted(out) + " " + quoted(slower)));
        ASSERT_EQ(run.status, 0) << run.out;
        again = infoJson(slower);
        EXPECT_TRUE(again["format"]["iCompressionType"].is_null()) << again.dump();
        EXPECT_EQ(again["format"]["iBitsPerSample"], 8);
        EXPECT_EQ(again["format"]["iNumChannels"], 1);
    }

    // Each compression only where its file type holds it; nothing is written otherwise.
    const std::string in = write("in.wav", toneWave(8000, 1, 100));
    CommandRun refused =
        runTool(tool("convert --compress adpcm " + quoted(in) + " " + quoted((dir / "x.aiff").string())));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("IMA ADPCM data cannot be stored in AIFF files"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(dir / "x.aiff"));
    refused = runTool(tool("convert --compress msadpcm " + quoted(in) + " " + quoted((dir / "x.snd_").string())));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("MS ADPCM data cannot be stored in 'snd ' resources; it goes in WAVE files"),
              std::string::npos)
        << refused.out;
    EXPECT_FALSE(fs::exists(dir / "x.snd_"));
}

// Which modules a session loads: the main module beside the tool and every file beside it named
// as a module (one that is not a module is reported and left out); with no main module beside
// the tool, the first --module is the main one and the modules beside it come along. A module
// named twice loads once.
TEST_F(ToolFilesTest, ModulesBesideTheMainOneAndNamedOnesLoad) {
    const fs::path bin = fs::path(toolPath()).parent_path();
    const std::string exe = fs::path(toolPath()).filename().string();
    const std::string mainName = zelhost::moduleFileName(), packName = zelhost::codecPackFileName();
#if defined(_WIN32)
    const std::string junkName = "zeljunk.dll";
#else
    const std::string junkName = "libzeljunk.so";
#endif
    const fs::path beside = dir / "beside";
    fs::create_directories(beside);
    for (const std::string& name : {exe, mainName, packName}) fs::copy_file(bin / name, beside / name);
    write("beside/" + junkName, {'n', 'o', 't'});
    // A module's heading is its file and its path; reports begin with "zelsound:".
    auto modulesListed = [](const std::string& out) {
        std::vector<std::string> files;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != ' ' && line.rfind("zelsound:", 0) != 0 &&
                line.find(" (") != std::string::npos)
                files.push_back(line.substr(0, line.find(" (")));
        return files;
    };
    CommandRun run = runCommand(quoted((beside / exe).string()) + " classes 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(modulesListed(run.out), (std::vector<std::string>{mainName, packName})) << run.out;
    EXPECT_NE(run.out.find("zelsound: left out "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(junkName + ", not a module"), std::string::npos) << run.out;

    const fs::path alone = dir / "alone";
    fs::create_directories(alone);
    fs::copy_file(bin / exe, alone / exe);
    const std::string main = quoted((bin / mainName).string()), pack = quoted((bin / packName).string());
    run = runCommand(quoted((alone / exe).string()) + " classes --module " + main + " --module " + pack + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(modulesListed(run.out), (std::vector<std::string>{mainName, packName, zelhost::sunModuleFileName()}))
        << run.out;
    run = runCommand(quoted((alone / exe).string()) + " classes 2>&1");
    EXPECT_EQ(run.status, 1) << run.out;
}

}  // namespace
}  // namespace zeltest
