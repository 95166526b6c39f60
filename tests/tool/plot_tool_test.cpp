// zelsound plot: the smallest and largest sample of every pixel column, the anchors and the
// loop where their frames are, in an SVG file that parses whatever the labels hold and that a
// browser draws with each line and the band on its own pixel columns.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
namespace wf = wavefiles;
using Bytes = std::vector<uint8_t>;

std::string programPath(const std::string& name) {
#if defined(_WIN32)
    return zelhost::programDirectory() + "\\" + name + ".exe";
#else
    return zelhost::programDirectory() + "/" + name;
#endif
}

CommandRun runTool(const std::string& args) {
    return runCommand(quoted(programPath("zelsound")) + " " + args + " --module " + quoted(modulePath()) + " 2>&1");
}

// The plot area: the tool's margins around it.
constexpr int kLeft = 56, kRight = 16, kTop = 28, kBottom = 40;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PlotToolTest : public zeltest::FolderTest {};

// 800 frames over 200 columns: four frames a column. In channel 0 column k holds a peak of
// 1000 * (k % 10) and a trough of -500 * (k % 7) among zeros; channel 1 is silent, drawn as a
// line one pixel tall. Labels with markup, bytes that are not UTF-8 and a control character
// still make a file that parses.
TEST_F(PlotToolTest, DrawsEachColumnsExtremesAndEscapesEveryLabel) {
    constexpr int kWidth = 200 + kLeft + kRight, kHeight = 200 + kTop + kBottom;
    constexpr int kColumns = 200, kFrames = 800;
    wf::Bytes samples;
    for (int f = 0; f < kFrames; ++f) {
        const int k = f / 4;
        const int v = f % 4 == 1 ? 1000 * (k % 10) : f % 4 == 2 ? -500 * (k % 7) : 0;
        samples.u16(static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v)))).u16(0);
    }
    const std::string label = "<a & \"b\">\x01 Caf\x8e";
    const std::string in = path("in.wav");
    const Bytes file = wf::riff(
        {wf::fmt(1, 2, 8000, 16, 4), {"data", samples.b}, wf::cue({{1, 400}}), wf::list("adtl", {wf::labl(1, label)})});
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const std::string out = path("out.svg");
    CommandRun run = runTool("plot --width " + std::to_string(kWidth) + " --height " + std::to_string(kHeight) + " " +
                             quoted(in) + " " + quoted(out));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string svg = readFile(out);

    const std::regex wavePath("<path class='wave'[^>]* d='([^']*)'");
    std::vector<std::string> lanes;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), wavePath); it != std::sregex_iterator(); ++it)
        lanes.push_back((*it)[1]);
    ASSERT_EQ(lanes.size(), 2u) << svg;
    const std::regex segment("M([0-9.]+) ([0-9.]+)V([0-9.]+)");
    for (size_t ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const double middle = kTop + 50.0 + 100.0 * double(ch), half = 48.0;
        int column = 0;
        for (auto it = std::sregex_iterator(lanes[ch].begin(), lanes[ch].end(), segment); it != std::sregex_iterator();
             ++it, ++column) {
            const double high = ch == 0 ? 1000.0 * (column % 10) / 32768 : 0;
            const double low = ch == 0 ? -500.0 * (column % 7) / 32768 : 0;
            const double top = middle - high * half;
            ASSERT_NEAR(std::stod((*it)[1]), kLeft + column + 0.5, 0.006) << column;
            ASSERT_NEAR(std::stod((*it)[2]), top, 0.006) << column;
            ASSERT_NEAR(std::stod((*it)[3]), std::max(middle - low * half, top + 1), 0.006) << column;
        }
        EXPECT_EQ(column, kColumns);
    }
    // The sound lasts 0.1 s: ticks every 0.01 s, 0.05 s in the middle, and the axis named.
    EXPECT_NE(svg.find("<text x='" + std::to_string(kLeft + 100) + "' y='" + std::to_string(kHeight - kBottom + 17) +
                       "' text-anchor='middle' fill='#444444'>0.05</text>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find(">time (s)</text>"), std::string::npos);
    // Frame 400 of 800: the middle column.
    EXPECT_NE(svg.find("<line class='anchor' x1='" + std::to_string(kLeft + 100) + ".5'"), std::string::npos);
    EXPECT_NE(svg.find(">&lt;a &amp; &quot;b&quot;&gt;\xEF\xBF\xBD Caf\xEF\xBF\xBD</text>"), std::string::npos) << svg;
#if !defined(_WIN32)
    ASSERT_TRUE(haveProgram("xmllint")) << "xmllint is missing; scripts/setup.sh installs it";
    CommandRun lint = runCommand("xmllint --noout " + quoted(out) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.out;
#endif
}

// Usage errors exit with 2, a file that is not a sound with 1; neither leaves a picture or a
// temporary file behind.
TEST_F(PlotToolTest, RefusesWhatItCannotDrawAndLeavesNoFile) {
    const std::string sound = path("in.wav"), notSound = path("text.wav"), out = path("out.svg");
    const Bytes file = wf::riff({wf::fmt(1, 1, 8000, 16, 2), wf::data(200)});
    std::ofstream(sound, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    std::ofstream(notSound) << "not a sound";
    fs::create_directories(path("folder"));
    struct Case {
        std::string args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {quoted(sound), 2, "OUT is required"},
        {"--width 10 " + quoted(sound) + " " + quoted(out), 2, "--width"},
        {"--height 0 " + quoted(sound) + " " + quoted(out), 2, "--height"},
        // What is written is SVG, and only under that name.
        {quoted(sound) + " " + quoted(path("out.png")), 2, "out.png: a plot is an SVG picture; name it .svg"},
        {quoted(sound) + " " + quoted(path("out")), 2, "name it .svg"},
        {quoted(sound) + " " + quoted(path("out.svg.png")), 2, "name it .svg"},
        {quoted(notSound) + " " + quoted(out), 1, "kResultBadSoundFile"},
        // A missing input or a folder is a failure of the command, not of its use.
        {quoted(path("missing.wav")) + " " + quoted(out), 1, "missing.wav: no such file"},
        {quoted(path("folder")) + " " + quoted(out), 1, "folder: a directory, not a sound file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CommandRun run = runTool("plot " + c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"folder", "in.wav", "text.wav"}));
    }
}

/// A mono 8-bit WAVE of `frames` frames of silence at `rate`, with a labelled cue point at each
/// of `anchors`.
Bytes quietWave(uint32_t rate, uint32_t frames, const std::vector<std::pair<int32_t, std::string>>& anchors = {}) {
    std::vector<wf::CuePoint> points;
    std::vector<wf::Chunk> labels;
    for (size_t i = 0; i < anchors.size(); ++i) {
        points.push_back({static_cast<int32_t>(i + 1), anchors[i].first});
        labels.push_back(wf::labl(static_cast<int32_t>(i + 1), anchors[i].second));
    }
    std::vector<wf::Chunk> chunks = {wf::fmt(1, 1, rate, 8, 1), {"data", Bytes(frames, 0x80)}};
    if (!anchors.empty()) {
        chunks.push_back(wf::cue(points));
        chunks.push_back(wf::list("adtl", labels));
    }
    return wf::riff(chunks);
}

// Past a minute the time axis reads as a clock: m:ss, and h:mm:ss past an hour, at steps a
// clock divides evenly; the axis says which.
TEST_F(PlotToolTest, TimeTicksPastAMinuteReadAsAClock) {
    struct Case {
        uint32_t rate, frames;
        std::vector<std::string> ticks;
    };
    const Case cases[] = {
        {8000, 8000 * 5, {"0", "0.5", "1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5", "time (s)"}},
        {100,
         100 * 90,
         {"0:00", "0:10", "0:20", "0:30", "0:40", "0:50", "1:00", "1:10", "1:20", "1:30", "time (m:ss)"}},
        {20,
         20 * 3600,
         {"0:00:00", "0:10:00", "0:20:00", "0:30:00", "0:40:00", "0:50:00", "1:00:00", "time (h:mm:ss)"}},
        {20,
         20 * 7500,
         {"0:00:00", "0:15:00", "0:30:00", "0:45:00", "1:00:00", "1:15:00", "1:30:00", "1:45:00", "2:00:00",
          "time (h:mm:ss)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames / c.rate) + " s");
        const std::string in = path("in.wav"), out = path("out.svg");
        const Bytes file = quietWave(c.rate, c.frames);
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        CommandRun run = runTool("plot " + quoted(in) + " " + quoted(out));
        ASSERT_EQ(run.status, 0) << run.out;
        const std::string svg = readFile(out);
        const std::regex tick("text-anchor='[a-z]+' fill='#444444'>([^<]*)</text>");
        std::vector<std::string> ticks;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator(); ++it)
            ticks.push_back((*it)[1]);
        EXPECT_EQ(ticks, c.ticks);
    }
}

// A label that would run past the right edge is drawn to the left of its line; the others
// to its right. Either way it ends inside the picture.
TEST_F(PlotToolTest, AnchorLabelsStayInsideThePicture) {
    constexpr int kWidth = 400;
    const std::string in = path("in.wav"), out = path("out.svg");
    const Bytes file =
        quietWave(8000, 16000, {{0, "start"}, {8000, "half way"}, {15000, "one and a half seconds and more"}});
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    CommandRun run = runTool("plot --width " + std::to_string(kWidth) + " " + quoted(in) + " " + quoted(out));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string svg = readFile(out);
    const std::regex label("<text x='(-?[0-9]+)'( text-anchor='end')? y='[0-9]+' fill='#d0202a'>([^<]*)</text>");
    std::vector<bool> toTheLeft;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it) {
        const int x = std::stoi((*it)[1]);
        const bool left = (*it)[2].matched;
        // 7 pixels a character is more than the 11-pixel face takes.
        const int width = 7 * static_cast<int>((*it)[3].length());
        SCOPED_TRACE((*it)[3].str());
        EXPECT_GE(left ? x - width : x, 0);
        EXPECT_LE(left ? x : x + width, kWidth);
        toTheLeft.push_back(left);
    }
    EXPECT_EQ(toTheLeft, (std::vector<bool>{false, false, true})) << svg;
}

// 500 labelled anchors over 800 pixels: no two labels of a row overlap, the ones without room are
// counted in the picture, every lane is named and has its scale, and the last time label of
// an hour stays inside the picture.
TEST_F(PlotToolTest, ManyLabelsStayLegibleAndEveryLaneIsNamed) {
    std::vector<std::pair<int32_t, std::string>> marks;
    for (int32_t k = 0; k < 500; ++k) marks.emplace_back(k * 144, "mark " + std::to_string(k));
    const std::string in = path("in.wav"), out = path("out.svg");
    const Bytes file = quietWave(20, 20 * 3600, marks);
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    CommandRun run = runTool("plot --width 800 " + quoted(in) + " " + quoted(out));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string svg = readFile(out);
    const std::regex label("<text x='(-?[0-9]+)'( text-anchor='end')? y='([0-9]+)' fill='#d0202a'>([^<]*)</text>");
    std::map<int, std::vector<std::pair<int, int>>> rows;  // y: the spans drawn there
    size_t shown = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it, ++shown) {
        const int x = std::stoi((*it)[1]), width = 7 * static_cast<int>((*it)[4].length());
        rows[std::stoi((*it)[3])].push_back((*it)[2].matched ? std::make_pair(x - width, x)
                                                             : std::make_pair(x, x + width));
    }
    EXPECT_LE(rows.size(), 2u);
    for (auto& [y, spans] : rows) {
        std::sort(spans.begin(), spans.end());
        for (size_t k = 1; k < spans.size(); ++k) EXPECT_GE(spans[k].first, spans[k - 1].second) << "row " << y;
    }
    EXPECT_GT(shown, 10u);
    EXPECT_LT(shown, 500u);
    EXPECT_NE(svg.find(">" + std::to_string(500 - shown) + " labels not shown, for room</text>"), std::string::npos)
        << svg;
    EXPECT_NE(svg.find("text-anchor='end' fill='#444444'>1:00:00</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<text class='channel' x='4' y='"), std::string::npos);
    EXPECT_NE(svg.find(">mono</text>"), std::string::npos);
    EXPECT_NE(svg.find("fill='#888888'>+1</text>"), std::string::npos);
}

#if defined(_WIN32)
TEST_F(PlotToolTest, ABrowserDrawsTheExampleAnchorsAndLoopOnTheirColumns) {
    GTEST_SKIP() << "the headless browser and ffmpeg that read the picture back run on the build machine only";
}
#else
// The bundled example (44100 frames at 22050 Hz, anchors at frames 0, 11025 and 33075, the loop
// from 22050 to 33075) drawn by the tool and rendered by headless Chromium to PNG: each anchor's
// line and the loop band are on the pixel columns their frames map to, and nowhere else.
TEST_F(PlotToolTest, ABrowserDrawsTheExampleAnchorsAndLoopOnTheirColumns) {
    for (const char* program : {"chromium-headless-shell", "ffmpeg"})
        ASSERT_TRUE(haveProgram(program)) << program << " is missing; scripts/setup.sh installs it";
    constexpr int kWidth = 1000, kHeight = 320, kColumns = kWidth - kLeft - kRight;
    ASSERT_EQ(runCommand(quoted(programPath("zelsound-make-examples")) + " " + quoted(dir.string())).status, 0);
    const std::string svg = path("tone.svg"), png = path("tone.png"), rgb = path("tone.rgb");
    CommandRun plot = runTool("plot " + quoted(path("tone.wav")) + " " + quoted(svg));
    ASSERT_EQ(plot.status, 0) << plot.out;
    CommandRun shot = runCommand(
        "chromium-headless-shell --no-sandbox --disable-gpu --hide-scrollbars "
        "--force-device-scale-factor=1 --user-data-dir=" +
        quoted(path("profile")) + " --window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight) +
        " --screenshot=" + quoted(png) + " " + quoted("file://" + fs::absolute(svg).string()) + " 2>&1");
    ASSERT_TRUE(fs::exists(png)) << shot.out;
    CommandRun raw =
        runCommand("ffmpeg -v error -y -i " + quoted(png) + " -f rawvideo -pix_fmt rgb24 " + quoted(rgb) + " 2>&1");
    ASSERT_EQ(raw.status, 0) << raw.out;
    const std::string pixels = readFile(rgb);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight * 3);
    auto pixel = [&](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3;
        return std::array<int, 3>{static_cast<unsigned char>(pixels[at]), static_cast<unsigned char>(pixels[at + 1]),
                                  static_cast<unsigned char>(pixels[at + 2])};
    };
    // The colours the tool draws with: anchors #d0202a, the loop band #f5c65b.
    auto isAnchor = [](std::array<int, 3> p) { return p[0] > 160 && p[1] < 90 && p[2] < 90; };
    auto isLoop = [](std::array<int, 3> p) { return p[0] > 200 && p[1] > 170 && p[1] < 225 && p[2] < 130; };
    auto columnOf = [&](int frame) { return kLeft + frame * kColumns / 44100; };

    // Rows of the plot area above and below the waveform, which at its loudest fills less than
    // a third of the lane: only the band and the lines are there.
    for (int y : {kTop + 4, kHeight - kBottom - 16}) {
        SCOPED_TRACE("row " + std::to_string(y));
        std::vector<int> anchorColumns, loopColumns;
        for (int x = 0; x < kWidth; ++x) {
            if (isAnchor(pixel(x, y))) anchorColumns.push_back(x);
            if (isLoop(pixel(x, y))) loopColumns.push_back(x);
        }
        EXPECT_EQ(anchorColumns, (std::vector<int>{columnOf(0), columnOf(11025), columnOf(33075)}));
        ASSERT_FALSE(loopColumns.empty());
        // The band runs from the loop's first frame up to its end frame's column, where the
        // anchor at the same frame (33075) is drawn over it.
        EXPECT_EQ(loopColumns.front(), columnOf(22050));
        EXPECT_EQ(loopColumns.back(), columnOf(33075) - 1);
        EXPECT_EQ(loopColumns.size(), static_cast<size_t>(columnOf(33075) - columnOf(22050)));
    }
}
#endif

}  // namespace
}  // namespace zeltest
