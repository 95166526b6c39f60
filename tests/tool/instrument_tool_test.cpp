// The zelsound tool with instrument data and regions: what info shows of them, what convert
// carries from one container into another (and says it leaves out), loops and regions moved
// with the rate, and regions drawn by plot.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/agents/instrument_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace wf = wavefiles;
using namespace instrumentfiles;
using json = nlohmann::ordered_json;

CommandRun runTool(const std::string& args) { return runCommand(quoted(toolPath()) + " " + args + " 2>&1"); }

class InstrumentToolTest : public FolderTest {
protected:
    std::string tool(const std::string& args) { return args + " --module " + quoted(modulePath()); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = path(name);
        EXPECT_TRUE(aiffchunks::writeFile(p, bytes)) << p;
        return p;
    }
    json infoJson(const std::string& file) {
        CommandRun run = runTool(tool("info --json " + quoted(file)));
        EXPECT_EQ(run.status, 0) << run.out;
        return run.status == 0 ? json::parse(run.out) : json();
    }
    /// Runs convert, which must succeed; what it said.
    std::string convert(const std::string& args) {
        CommandRun run = runTool(tool("convert " + args));
        EXPECT_EQ(run.status, 0) << args << "\n" << run.out;
        return run.out;
    }
};

/// What info --json says of the loops, the instrument and the regions, in one line.
std::string carried(const json& j) {
    std::string out = j.contains("instrument") ? j["instrument"].dump() : "no instrument";
    out += " loop " + (j["loop"].is_null() ? std::string("none") : j["loop"].dump());
    if (j.contains("loops")) out += " loops " + j["loops"].dump();
    for (const json& a : j["anchors"])
        out += " " + a["Anchor_Label"].get<std::string>() + (a.contains("region") ? a["region"].dump() : "");
    return out;
}

TEST_F(InstrumentToolTest, WaveToAiffAndBackKeepsEveryItemAiffHoldsAndSaysWhatItLeavesOut) {
    const std::string in = write("in.wav", sampledWave());
    const std::string instrument = R"({"note":62,"detune":-5,"gain":3,"lowNote":10,"highNote":100,"lowVelocity":1,)";
    EXPECT_EQ(carried(infoJson(in)),
              instrument + R"("highVelocity":127,"smpteFormat":25,"smpteOffset":16909060,"loopPlayCount":2})"
                           R"( loop {"start":100,"end":300})"
                           R"( loops [{"start":400,"end":600,"mode":"alternating","playCount":0}])"
                           R"( verse{"start":50,"end":200} hit)");

    const std::string aiff = path("out.aiff");
    const std::string said = convert(quoted(in) + " " + quoted(aiff));
    EXPECT_NE(said.find("out.aiff: an AIFF file has no place for the SMPTE time code; left out"), std::string::npos)
        << said;
    EXPECT_NE(said.find("out.aiff: an AIFF file has no place for loop play counts; left out"), std::string::npos)
        << said;
    // The highest velocity, 127, is what AIFF's instrument chunk says without instrument data;
    // the instrument chunk of WAVE states every field.
    const std::string rest = R"( loop {"start":100,"end":300})"
                             R"( loops [{"start":400,"end":600,"mode":"alternating","playCount":0}])"
                             R"( verse{"start":50,"end":200} hit)";
    EXPECT_EQ(carried(infoJson(aiff)), instrument.substr(0, instrument.size() - 1) + "}" + rest);
    const std::string back = path("back.wav");
    EXPECT_EQ(convert(quoted(aiff) + " " + quoted(back)), "");
    EXPECT_EQ(carried(infoJson(back)), instrument + R"("highVelocity":127})" + rest);
}

TEST_F(InstrumentToolTest, ARateChangeMovesTheLoopsAndTheRegions) {
    const std::string in = write("in.wav", sampledWave());
    const std::string out = path("half.wav");
    convert("--rate 4000 " + quoted(in) + " " + quoted(out));
    const json j = infoJson(out);
    EXPECT_EQ(j["loop"].dump(), R"({"start":50,"end":150})");
    EXPECT_EQ(j["loops"].dump(), R"([{"start":200,"end":300,"mode":"alternating","playCount":0}])");
    EXPECT_EQ(j["anchors"][0]["region"].dump(), R"({"start":25,"end":100})");
    // The time code is a time, not a frame: it stays.
    EXPECT_EQ(j["instrument"]["smpteOffset"], 16909060);
}

TEST_F(InstrumentToolTest, ContainersWithLessRoomKeepWhatTheyCanAndSaySo) {
    const std::string in = write("in.wav", sampledWave());
    struct Case {
        const char* out;
        std::vector<std::string> said;  ///< each said of the output, after its name
        const char* instrument;         ///< what info --json shows of the output's instrument
    };
    const Case cases[] = {
        {"out.snd_",
         {": a 'snd ' resource holds no anchors; 2 left out\n",
          ": a 'snd ' resource has no place for the instrument data but the note; left out\n",
          ": a 'snd ' resource has no place for 1 further loop; left out\n"},
         R"({"note":62})"},
        {"out.au",
         {": a Sun audio file holds no anchors; 2 left out\n",
          ": a Sun audio file holds no loop; the loop is left out\n",
          ": a Sun audio file has no place for the instrument data; left out\n",
          ": a Sun audio file has no place for 1 further loop; left out\n"},
         "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string out = path(c.out);
        // The dry run says what the run will say of the data left out.
        std::string dry = convert("--dry-run " + quoted(in) + " " + quoted(out));
        dry.erase(std::remove(dry.begin(), dry.end(), '\r'), dry.end());
        for (const std::string& line : c.said) {
            if (line.find("has no place for") != std::string::npos) {
                EXPECT_NE(dry.find(std::string(c.out) + line), std::string::npos) << line << dry;
            }
        }
        EXPECT_FALSE(std::filesystem::exists(out));
        std::string said = convert(quoted(in) + " " + quoted(out));
        said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
        for (const std::string& line : c.said)
            EXPECT_NE(said.find(std::string(c.out) + line), std::string::npos) << line << said;
        const json j = infoJson(out);
        EXPECT_EQ(j.contains("instrument") ? j["instrument"].dump() : "null", c.instrument);
        EXPECT_FALSE(j.contains("loops"));
    }
    // The resource's note comes back into a sampler chunk.
    const std::string back = path("back.wav");
    convert(quoted(path("out.snd_")) + " " + quoted(back));
    EXPECT_EQ(infoJson(back)["instrument"].dump(), R"({"note":62})");
}

TEST_F(InstrumentToolTest, InfoShowsTheInstrumentTheLoopsAndRegionsAsSpans) {
    const std::string in = write("in.wav", sampledWave());
    CommandRun run = runTool(tool("info " + quoted(in)));
    ASSERT_EQ(run.status, 0) << run.out;
    std::string text = run.out;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    EXPECT_NE(text.find("  loop: frames 100 to 300\n"
                        "  instrument: note 62, detune -5 cents, gain 3 dB, notes 10 to 100, velocities 1 to 127, "
                        "SMPTE format 25, SMPTE offset 01:02:03:04\n"
                        "  loop plays: forward, played 2 times\n"
                        "  further loops: 1\n"
                        "    1: frames 400 to 600, alternating, endless\n"
                        "  anchors: 2\n"
                        "    1: Id=1 FrameStart=50 Label=\"verse\" FrameCount=150 (region: frames 50 to 200)\n"
                        "    2: Id=2 FrameStart=700 Label=\"hit\"\n"),
              std::string::npos)
        << text;
}

/// The x and the width of the first rectangle of `cls` in `svg`, or -1s when there is none.
std::pair<int, int> rectOf(const std::string& svg, const std::string& cls) {
    const size_t at = svg.find("<rect class='" + cls + "'");
    if (at == std::string::npos) return {-1, -1};
    const auto number = [&](const char* attribute) {
        const size_t v = svg.find(attribute, at) + std::string(attribute).size();
        return std::stoi(svg.substr(v));
    };
    return {number("x='"), number("width='")};
}

TEST_F(InstrumentToolTest, PlotDrawsARegionAsABandFromItsStartToItsEnd) {
    const std::string in = write("in.wav", sampledWave());
    const std::string svg = path("in.svg");
    CommandRun run = runTool(tool("plot " + quoted(in) + " " + quoted(svg)));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<uint8_t> bytes = aiffchunks::readFile(svg);
    const std::string picture(bytes.begin(), bytes.end());
    // The region spans frames 50 to 200, the loop 100 to 300: the band starts a quarter of the
    // loop's width before it and is three quarters as wide, to the pixel.
    const auto [regionX, regionWidth] = rectOf(picture, "region");
    const auto [loopX, loopWidth] = rectOf(picture, "loop");
    ASSERT_GT(regionWidth, 0) << picture;
    ASSERT_GT(loopWidth, 0) << picture;
    EXPECT_NEAR(loopX - regionX, loopWidth / 4.0, 1.0);
    EXPECT_NEAR(regionWidth, loopWidth * 0.75, 1.0);
    EXPECT_EQ(picture.find("<rect class='region'", picture.find("<rect class='region'") + 1), std::string::npos);
}

TEST_F(InstrumentToolTest, AiffRefusesMoreMarkersThanItsIdsCountWithEachRegionTakingTwo) {
    // 16384 regions need 32768 markers, one more than AIFF's positive 16-bit ids; 16383 fit.
    for (const uint32_t regions : {16383u, 16384u}) {
        SCOPED_TRACE(regions);
        std::vector<wf::CuePoint> points;
        std::vector<wf::Chunk> lengths;
        for (uint32_t i = 1; i <= regions; ++i) {
            points.push_back({static_cast<int32_t>(i), static_cast<int32_t>(i % 900)});
            lengths.push_back(ltxt(i, 5));
        }
        const std::string in =
            write("many.wav",
                  wf::riff({wf::fmt(1, 1, 8000, 16, 2), wf::data(2000), wf::cue(points), wf::list("adtl", lengths)}));
        const std::string out = path("many" + std::to_string(regions) + ".aiff");
        CommandRun run = runTool(tool("convert " + quoted(in) + " " + quoted(out)));
        if (regions == 16383) {
            EXPECT_EQ(run.status, 0) << run.out;
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(
            run.out.find("many16384.aiff: an AIFF file holds at most 32767 markers; this sound needs 32768 (16384 "
                         "anchors, 16384 regions ending in one more)"),
            std::string::npos)
            << run.out;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
}  // namespace zeltest
