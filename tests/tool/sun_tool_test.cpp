// The zelsound tool with Sun/NeXT audio, read through the module beside the main one: info,
// convert into it and out of it, batches to it, the names that mean it, what it cannot hold
// said on stderr, and headers it refuses said with their fault.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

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

CommandRun runTool(const std::string& args) { return runCommand(quoted(toolPath()) + " " + args + " 2>&1"); }

/// The six header words, then `rest`: annotation and data.
Bytes sunFile(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate, uint32_t channels, const Bytes& rest) {
    return ac::Bytes().text(".snd").u32(offset).u32(size).u32(encoding).u32(rate).u32(channels).raw(rest).b;
}

/// The sound data of a file the module wrote: from the offset, as long as the header says.
Bytes sunData(const Bytes& file) {
    if (file.size() < 24) return {};
    const uint32_t offset = ac::be32(file, 4), size = ac::be32(file, 8);
    if (offset > file.size() || size > file.size() - offset) return {};
    return Bytes(file.begin() + offset, file.begin() + offset + size);
}

/// Each 16-bit sample's bytes swapped.
Bytes swapped16(Bytes b) {
    for (size_t i = 1; i < b.size(); i += 2) std::swap(b[i - 1], b[i]);
    return b;
}

class SunToolTest : public zeltest::FolderTest {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        std::string p = path(name);
        EXPECT_TRUE(ac::writeFile(p, bytes)) << p;
        return p;
    }
    std::string tool(const std::string& args) { return args + " --module " + quoted(modulePath()); }
    CommandRun run(const std::string& args) { return runTool(tool(args)); }
    nlohmann::json infoJson(const std::string& p) {
        CommandRun r = run("info --json " + quoted(p));
        EXPECT_EQ(r.status, 0) << r.out;
        return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
    }
    std::string infoText(const std::string& p) {
        CommandRun r = run("info " + quoted(p));
        EXPECT_EQ(r.status, 0) << r.out;
        std::string text = r.out;
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
    std::string convert(const std::string& args) {
        CommandRun r = run("convert " + args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
        return r.out;
    }
};

TEST_F(SunToolTest, InfoShowsTheFormatAndTheAnnotation) {
    const std::string file =
        write("x.au", sunFile(32, 0xFFFFFFFF, 3, 8000, 2, ac::Bytes().text("take 2").u16(0).raw(wf::ramp(40)).b));
    const std::string text = infoText(file);
    EXPECT_EQ(text, file +
                        ": sunAgent (au)\n"
                        "  8000 Hz, 16 bits, 2 channels, 10 frames (0.001 s)\n"
                        "  compression: none\n"
                        "  data: 40 bytes at 0, 32000 bytes/s, 4 bytes/frame, block 0\n"
                        "  annotation: \"take 2\"\n"
                        "  anchors: 0\n");
    const nlohmann::json info = infoJson(file);
    EXPECT_EQ(info["agent"], "sunAgent");
    EXPECT_EQ(info["fileType"], "au");
    EXPECT_EQ(info["annotation"], "take 2");
    // mu-law: the stored samples are bytes, the decoded ones 16 bits.
    const nlohmann::json law = infoJson(write("law.au", sunFile(24, 8, 1, 8000, 1, wf::ramp(8))));
    EXPECT_EQ(law["frames"], 8);
    EXPECT_EQ(law["compression"]["name"], "mu-law 2:1");
    EXPECT_FALSE(law.contains("annotation"));
}

// Into Sun audio and back: the samples as they were, big-endian in the file; the anchors and
// the loop, which it cannot hold, counted on stderr.
TEST_F(SunToolTest, ConvertIntoItAndOutOfItKeepsTheSamplesAndSaysWhatItLeavesOut) {
    const Bytes samples = wf::ramp(200);
    const std::string marked = write("marked.wav", wf::riff({wf::fmt(1, 1, 8000, 16, 2),
                                                             {"data", samples},
                                                             wf::cue({{1, 10}, {2, 20}, {3, 30}}),
                                                             wf::list("adtl", {wf::labl(1, "one"), wf::labl(2, "two")}),
                                                             wf::smpl({{3, 30, 60}})}));
    const std::string au = path("y.au");
    const std::string said = convert(quoted(marked) + " " + quoted(au));
    EXPECT_NE(said.find("zelsound: " + au + ": a Sun audio file holds no anchors; 2 left out"), std::string::npos)
        << said;
    EXPECT_NE(said.find("zelsound: " + au + ": a Sun audio file holds no loop; the loop is left out"),
              std::string::npos)
        << said;
    const Bytes file = ac::readFile(au);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 28), sunFile(28, 200, 3, 8000, 1, {0, 0, 0, 0}));
    EXPECT_EQ(sunData(file), swapped16(samples));

    const std::string dry = run("convert --dry-run " + quoted(marked) + " " + quoted(path("z.au"))).out;
    EXPECT_NE(dry.find("Sun audio, 8000 Hz, 1 channel, 16 bits, 100 frames, 200 bytes of sample data; 2 anchors "
                       "left out (the file type holds none); the loop left out (the file type holds none)"),
              std::string::npos)
        << dry;

    const std::string aiff = path("back.aiff");
    EXPECT_EQ(convert(quoted(au) + " " + quoted(aiff)), "");
    ac::Form form;
    ASSERT_TRUE(ac::split(ac::readFile(aiff), form));
    const ac::Chunk* ssnd = form.find("SSND");
    ASSERT_NE(ssnd, nullptr);
    EXPECT_EQ(Bytes(ssnd->body.begin() + 8, ssnd->body.end()), swapped16(samples));
}

// .au and .snd name Sun audio as they do to every other program; a resource is .snd_ or asked
// for by --to snd, under any name.
TEST_F(SunToolTest, TheNamesThatMeanSunAudio) {
    const std::string from = write("in.wav", wf::riff({wf::fmt(1, 1, 8000, 8, 1), {"data", wf::ramp(16)}}));
    const struct {
        const char* out;
        const char* to;
        const char* agent;
    } cases[] = {{"a.au", "", "sunAgent"},    {"b.snd", "", "sunAgent"},  {"C.SND", "", "sunAgent"},
                 {"d.AU", "", "sunAgent"},    {"e.snd_", "", "sndAgent"}, {"f.snd", "snd", "sndAgent"},
                 {"g.wav", "au", "sunAgent"}, {"h.raw", "au", "sunAgent"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string to = std::string(c.to).empty() ? "" : std::string("--to ") + c.to + " ";
        convert(to + quoted(from) + " " + quoted(path(c.out)));
        EXPECT_EQ(infoJson(path(c.out))["agent"], c.agent);
    }
    // Signed 8-bit samples in the file, unsigned in WAVE.
    Bytes signedSamples = wf::ramp(16);
    for (uint8_t& b : signedSamples) b ^= 0x80;
    EXPECT_EQ(sunData(ac::readFile(path("a.au"))), signedSamples);
}

TEST_F(SunToolTest, ABatchWritesSunAudioIntoAFolder) {
    write("one.wav", wf::riff({wf::fmt(1, 2, 8000, 16, 4), {"data", wf::ramp(40)}}));
    write("two.aiff", ac::join("AIFF", {ac::comm(1, 20, 16, 8000), ac::ssnd(wf::ramp(40))}));
    const std::string out = path("out");
    CommandRun r =
        run("convert --to au -o " + quoted(out) + " " + quoted(path("one.wav")) + " " + quoted(path("two.aiff")));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(sunData(ac::readFile(path("out/one.au"))), swapped16(wf::ramp(40)));
    EXPECT_EQ(sunData(ac::readFile(path("out/two.au"))), wf::ramp(40));
    EXPECT_EQ(infoJson(path("out/two.au"))["format"]["iNumChannels"], 1);
}

// Every encoding --compress names that the format holds goes in; the IMA ones are refused,
// naming where they go.
TEST_F(SunToolTest, CompressedEncodingsItHoldsAndOnesItDoesNot) {
    const std::string from = write("in.wav", wf::riff({wf::fmt(1, 1, 8000, 16, 2), {"data", wf::ramp(64)}}));
    const struct {
        const char* compress;
        uint32_t encoding;
    } held[] = {{"ulaw", 1}, {"alaw", 27}, {"fl32", 6}, {"fl64", 7}, {"none", 3}};
    for (const auto& c : held) {
        SCOPED_TRACE(c.compress);
        const std::string out = path(std::string(c.compress) + ".au");
        convert("--compress " + std::string(c.compress) + " " + quoted(from) + " " + quoted(out));
        EXPECT_EQ(ac::be32(ac::readFile(out), 12), c.encoding);
        EXPECT_EQ(infoJson(out)["frames"], 32);
    }
    CommandRun refused = run("convert --compress adpcm " + quoted(from) + " " + quoted(path("adpcm.au")));
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.out.find("IMA ADPCM data cannot be stored in Sun audio files; it goes in WAVE files"),
              std::string::npos)
        << refused.out;
    EXPECT_FALSE(std::filesystem::exists(path("adpcm.au")));
}

// A size past the end of the file is read as far as the file goes, as the peers read it, and
// said to be; a size of all ones says nothing of the data, which runs to the end.
TEST_F(SunToolTest, DataPastTheEndIsReadAsFarAsItGoesAndSaidToBe) {
    const std::string cut = write("cut.au", sunFile(24, 4096, 3, 8000, 1, wf::ramp(8)));
    CommandRun r = run("convert " + quoted(cut) + " " + quoted(path("cut.wav")));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(cut + ": the header promises 2048 frames; the file holds 4 (read as far as it goes)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(infoJson(path("cut.wav"))["frames"], 4);
    const std::string open = write("open.au", sunFile(24, 0xFFFFFFFF, 3, 8000, 1, wf::ramp(8)));
    r = run("convert " + quoted(open) + " " + quoted(path("open.wav")));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(infoJson(path("open.wav"))["frames"], 4);
}

TEST_F(SunToolTest, AHeaderItRefusesIsSaidWithItsFault) {
    const struct {
        const char* name;
        Bytes file;
        const char* said;
    } cases[] = {
        {"g721.au", sunFile(24, 4, 23, 8000, 1, wf::ramp(4)),
         "its encoding 23 is not supported (zelsound reads 1, mu-law;"},
        {"offset.au", sunFile(16, 4, 3, 8000, 1, wf::ramp(4)),
         "its data offset is 16, inside the 24 bytes of the header"},
        {"past.au", sunFile(64, 4, 3, 8000, 1, wf::ramp(4)), "its data offset 64 runs past the end of the file"},
        {"mono0.au", sunFile(24, 4, 3, 8000, 0, wf::ramp(4)), "it gives 0 channels"},
        {"rate0.au", sunFile(24, 4, 3, 0, 1, wf::ramp(4)), "it gives a rate of 0 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write(c.name, c.file);
        for (const std::string& command :
             {"info " + quoted(file), "convert " + quoted(file) + " " + quoted(path("out.wav"))}) {
            CommandRun r = run(command);
            EXPECT_EQ(r.status, 1) << r.out;
            // One line: the file, what the module found, then where or what.
            EXPECT_NE(r.out.find(file + ": "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("; " + std::string(c.said)), std::string::npos) << r.out;
        }
        EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
    }
}

}  // namespace
}  // namespace zeltest
