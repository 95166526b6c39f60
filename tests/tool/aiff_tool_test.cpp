// The zelsound tool with AIFF and AIFF-C files: what info shows of them, and conversions to and
// from WAVE that carry markers, anchors and the sustain loop.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <tuple>

#include "tests/agents/wave_test_files.h"
#include "tests/support/aiff_chunks.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
namespace ac = aiffchunks;
namespace wf = wavefiles;

CommandRun runTool(const std::string& args) { return runCommand(quoted(toolPath()) + " " + args + " 2>&1"); }

/// A folder of its own under the temporary folder, empty at the start of each test.
class AiffToolTest : public zeltest::FolderTest {
protected:
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = (dir / name).string();
        EXPECT_TRUE(ac::writeFile(path, bytes)) << path;
        return path;
    }
    std::string in(const std::string& name) const { return (dir / name).string(); }
    std::string tool(const std::string& args) { return args + " --module " + quoted(modulePath()); }
    nlohmann::json infoJson(const std::string& path, const std::string& flags = "") {
        CommandRun run = runTool(tool("info --json " + flags + " " + quoted(path)));
        EXPECT_EQ(run.status, 0) << run.out;
        return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
    }
    /// What info prints, with lines ended by "\n" alone on every platform.
    std::string infoText(const std::string& path) {
        CommandRun run = runTool(tool("info " + quoted(path)));
        EXPECT_EQ(run.status, 0) << run.out;
        std::string text = run.out;
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
    void convert(const std::string& args) {
        CommandRun run = runTool(tool("convert " + args));
        EXPECT_EQ(run.status, 0) << args << "\n" << run.out;
    }
    ac::Form form(const std::string& path) {
        ac::Form f;
        EXPECT_TRUE(ac::split(ac::readFile(path), f)) << path;
        return f;
    }
};

/// [id, frame, label] of each anchor info lists.
std::vector<std::tuple<int, int, std::string>> anchorsOf(const nlohmann::json& info) {
    std::vector<std::tuple<int, int, std::string>> out;
    for (const nlohmann::json& a : info["anchors"])
        out.emplace_back(a["Anchor_Id"].get<int>(), a["Anchor_FrameStart"].get<int>(),
                         a["Anchor_Label"].get<std::string>());
    return out;
}

/// 300 frames of 16-bit stereo at 8000 Hz. Marker ids neither in order nor from 1, the sustain
/// loop's two markers among the others, one marker without a name.
std::vector<uint8_t> markedAiff() {
    return ac::join(
        "AIFF", {ac::comm(2, 300, 16, 8000),
                 ac::mark({{5, 10, "one"}, {2, 20, "two!"}, {8, 40, "loop start"}, {9, 90, "loop end"}, {3, 120, ""}}),
                 ac::inst(8, 9), ac::ssnd(wf::ramp(1200))});
}

/// An AIFF-C form whose common chunk has the plain AIFF size: uncompressed samples.
std::vector<uint8_t> plainAifc() {
    return ac::join("AIFC",
                    {{"FVER", ac::Bytes().u32(0xA2805140).b}, ac::comm(1, 100, 16, 8000), ac::ssnd(wf::ramp(200))});
}

/// Four mono IMA 4:1 packets of 34 bytes (64 frames each) in an AIFF-C file, as the classic
/// writers lay it out: the sample size states the decoded 16 bits, the frames count packets.
std::vector<uint8_t> ima4Aifc() {
    ac::Bytes packets;
    for (int p = 0; p < 4; ++p) {
        packets.u16(0x0005);  // predictor 0, step index 5
        for (int k = 0; k < 32; ++k) packets.u8(static_cast<uint32_t>(p * 32 + k) * 7 + 1);
    }
    return ac::join("AIFC", {{"FVER", ac::Bytes().u32(0xA2805140).b},
                             ac::comm(1, 4, 16, 8000, "ima4", "IMA 16 bit 4-to-1"),
                             ac::ssnd(packets.b)});
}

std::vector<uint8_t> markedWave() {
    return wf::riff({wf::fmt(1, 1, 8000, 16, 2), wf::data(200), wf::cue({{1, 10}, {2, 20}, {3, 30}}),
                     wf::list("adtl", {wf::labl(1, "one"), wf::labl(2, "two")}), wf::smpl({{3, 30, 60}})});
}

TEST_F(AiffToolTest, InfoShowsTheMarkersAndTheSustainLoop) {
    const std::string path = write("marked.aiff", markedAiff());
    nlohmann::json info = infoJson(path);
    EXPECT_EQ(info["agent"], "AIFF");
    EXPECT_EQ(info["fileType"], "AIFF");
    EXPECT_TRUE(info["compression"].is_null());
    const nlohmann::json& f = info["format"];
    EXPECT_EQ(f["SampleType"], "AIFF");
    EXPECT_EQ(f["iNumFrames"], 300);
    EXPECT_EQ(f["iFrameRate"], 8000);
    EXPECT_EQ(f["iLoopStartFrame"], 40);
    EXPECT_EQ(f["iLoopEndFrame"], 90);
    EXPECT_EQ(f["iLoopStart"], 160);
    EXPECT_EQ(f["iLoopEnd"], 360);
    // The loop's markers are the loop, not anchors.
    EXPECT_EQ(anchorsOf(info),
              (std::vector<std::tuple<int, int, std::string>>{{5, 10, "one"}, {2, 20, "two!"}, {3, 120, ""}}));

    const std::string text = infoText(path);
    EXPECT_NE(text.find(path + ": AIFF\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  loop: frames 40 to 90\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  anchors: 3\n    1: Id=5 FrameStart=10 Label=\"one\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    3: Id=3 FrameStart=120 Label=\"\"\n"), std::string::npos) << text;
}

// A label is shown as it is held, its bytes escaped where a terminal would take them for
// something else: quotes, backslashes, control characters and bytes that are not UTF-8, the
// last as JSON gives them.
TEST_F(AiffToolTest, InfoEscapesWhatALabelHolds) {
    const std::string label = std::string("say \"hi\" \\ caf\xC3\xA9 \xFF\x1B[31m");
    const std::string path = write("odd.wav", wf::riff({wf::fmt(1, 1, 8000, 16, 2), wf::data(20), wf::cue({{1, 0}}),
                                                        wf::list("adtl", {wf::labl(1, label)})}));
    const std::string text = infoText(path);
    EXPECT_NE(text.find("Label=\"say \\\"hi\\\" \\\\ caf\xC3\xA9 \\xff\\x1b[31m\"\n"), std::string::npos) << text;
    EXPECT_EQ(std::get<2>(anchorsOf(infoJson(path)).at(0)), "say \"hi\" \\ caf\xC3\xA9 \\xff\x1B[31m");
}

TEST_F(AiffToolTest, InfoTellsAnAiffCFileFromAnAiffFile) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string type;
        std::string firstLine;
    };
    const Case cases[] = {
        {"plain.aif", markedAiff(), "AIFF", ": AIFF\n"},
        {"plain.aifc", plainAifc(), "AIFF-C", ": AIFF (AIFF-C)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        nlohmann::json info = infoJson(path);
        EXPECT_EQ(info["agent"], "AIFF");
        EXPECT_EQ(info["fileType"], c.type);
        EXPECT_TRUE(info["compression"].is_null());
        const std::string text = infoText(path);
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), path + c.firstLine);
    }
}

// Needs the IMA 4:1 decoder: until it accepts "ima4", the file is refused.
TEST_F(AiffToolTest, InfoNamesTheIma4CompressionAndShowsTheDecodedRecord) {
    const std::string path = write("ima4.aifc", ima4Aifc());
    nlohmann::json stored = infoJson(path);
    EXPECT_EQ(stored["fileType"], "AIFF-C");
    EXPECT_EQ(stored["format"]["iCompressionType"], "ima4");
    EXPECT_EQ(stored["format"]["iBitsPerSample"], 4);
    EXPECT_EQ(stored["format"]["iNumFrames"], 4);
    EXPECT_EQ(stored["format"]["iSize"], 4 * 34);
    EXPECT_EQ(stored["compression"]["name"], "IMA 16 bit 4-to-1");
    EXPECT_EQ(stored["compression"]["id"], 0x696D6134);
    const std::string text = infoText(path);
    EXPECT_NE(text.find(path + ": AIFF (AIFF-C)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  compression: IMA 16 bit 4-to-1 ('ima4'), ima4\n"), std::string::npos) << text;

    nlohmann::json decoded = infoJson(path, "--decoded");
    EXPECT_TRUE(decoded["format"]["iCompressionType"].is_null());
    EXPECT_EQ(decoded["format"]["iBitsPerSample"], 16);
    EXPECT_EQ(decoded["format"]["iNumFrames"], 4 * 64);
    EXPECT_EQ(decoded["format"]["iSize"], 4 * 128);
    EXPECT_TRUE(decoded["compression"].is_null());
}

TEST_F(AiffToolTest, ConvertCarriesMarkersAndTheLoopBetweenWaveAndAiff) {
    // WAVE to AIFF: cue points become markers numbered from 1, the loop two more markers that
    // the instrument chunk names; and back to WAVE with nothing lost.
    const std::string wave = write("marked.wav", markedWave());
    const std::string aiff = in("marked.aif");
    convert(quoted(wave) + " " + quoted(aiff));
    ac::Form written = form(aiff);
    EXPECT_EQ(written.type, "AIFF");
    EXPECT_EQ(written.ids(), (std::vector<std::string>{"COMM", "MARK", "INST", "SSND"}));
    if (const ac::Chunk* mark = written.find("MARK")) {
        EXPECT_EQ(ac::markersIn(*mark),
                  (std::vector<ac::Marker>{{1, 10, "one"}, {2, 20, "two"}, {3, 30, "beg loop"}, {4, 60, "end loop"}}));
    }
    const std::vector<std::tuple<int, int, std::string>> anchors = {{1, 10, "one"}, {2, 20, "two"}};
    const std::string back = in("back.wav");
    convert(quoted(aiff) + " " + quoted(back));
    for (const std::string& path : {aiff, back}) {
        SCOPED_TRACE(path);
        nlohmann::json info = infoJson(path);
        EXPECT_EQ(anchorsOf(info), anchors);
        EXPECT_EQ(info["format"]["iLoopStartFrame"], 30);
        EXPECT_EQ(info["format"]["iLoopEndFrame"], 60);
        EXPECT_EQ(info["format"]["iNumFrames"], 100);
    }
    EXPECT_EQ(infoJson(back)["fileType"], "WAVE");

    // AIFF to WAVE under a name that says nothing, then to AIFF under the AIFF-C extension:
    // linear data makes a plain AIFF file whatever the name, its markers numbered anew.
    const std::string other = in("marked.dat");
    convert("--to wav " + quoted(write("marked.aiff", markedAiff())) + " " + quoted(other));
    nlohmann::json wavInfo = infoJson(other);
    EXPECT_EQ(wavInfo["agent"], "WAVE");
    EXPECT_EQ(anchorsOf(wavInfo),
              (std::vector<std::tuple<int, int, std::string>>{{5, 10, "one"}, {2, 20, "two!"}, {3, 120, ""}}));
    EXPECT_EQ(wavInfo["format"]["iLoopStartFrame"], 40);
    EXPECT_EQ(wavInfo["format"]["iLoopEndFrame"], 90);
    const std::string again = in("again.aifc");
    convert(quoted(other) + " " + quoted(again));
    ac::Form linear = form(again);
    EXPECT_EQ(linear.type, "AIFF");
    EXPECT_EQ(linear.ids(), (std::vector<std::string>{"COMM", "MARK", "INST", "SSND"}));
    if (const ac::Chunk* mark = linear.find("MARK")) {
        EXPECT_EQ(ac::markersIn(*mark),
                  (std::vector<ac::Marker>{
                      {1, 10, "one"}, {2, 20, "two!"}, {3, 120, ""}, {4, 40, "beg loop"}, {5, 90, "end loop"}}));
    }
    if (const ac::Chunk* inst = linear.find("INST")) {
        EXPECT_EQ(inst->body, ac::inst(4, 5).body);
    }
    const ac::Chunk* sound = linear.find("SSND");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(sound->body.begin() + 8, sound->body.end()), wf::ramp(1200));
}

// Needs the IMA 4:1 decoder: until it accepts "ima4", the file is refused.
TEST_F(AiffToolTest, ConvertKeepsIma4DataCompressedInAnAiffCFile) {
    const std::string source = write("ima4.aifc", ima4Aifc());
    const std::string copy = in("copy.aiff");
    convert(quoted(source) + " " + quoted(copy));
    ac::Form written = form(copy);
    EXPECT_EQ(written.type, "AIFC");
    EXPECT_EQ(written.ids(), (std::vector<std::string>{"FVER", "COMM", "SSND"}));
    ac::Form original = form(source);
    const ac::Chunk* sound = written.find("SSND");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->body, original.find("SSND")->body);
    // The sample size written is the record's, 4 bits for the compressed data.
    if (const ac::Chunk* comm = written.find("COMM")) {
        EXPECT_EQ(comm->body, ac::comm(1, 4, 4, 8000, "ima4", "IMA 16 bit 4-to-1").body);
    }
    const std::string text = infoText(copy);
    EXPECT_NE(text.find(copy + ": AIFF (AIFF-C)\n"), std::string::npos) << text;

    const std::string linear = in("linear.aiff");
    convert("--compress none " + quoted(source) + " " + quoted(linear));
    ac::Form decoded = form(linear);
    EXPECT_EQ(decoded.type, "AIFF");
    if (const ac::Chunk* comm = decoded.find("COMM")) {
        EXPECT_EQ(comm->body, ac::comm(1, 256, 16, 8000).body);
    }
    if (const ac::Chunk* ssnd = decoded.find("SSND")) {
        EXPECT_EQ(ssnd->body.size(), 8u + 512u);
    }
}

}  // namespace
}  // namespace zeltest
