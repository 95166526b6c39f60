// Instrument data and regions as libsndfile and exiftool read them: files made by hand and the
// files the module writes from them give those programs the same values, and the module reads
// the values they read.
#include <unistd.h>

#include <map>
#include <regex>
#include <string>

#include "host/transfer.h"
#include "tests/agents/import_support.h"
#include "tests/agents/instrument_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "zel/sound_data.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace instrumentfiles;
using zelhost::ImportMode;

class InstrumentInteropTest : public ModuleTest {
protected:
    void SetUp() override {
        for (const char* tool : {"sndfile-info", "exiftool"}) {
            if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        ModuleTest::SetUp();
    }
    void TearDown() override {
        for (const std::string& p : made_) zelhost::removeFile(p);
        ModuleTest::TearDown();
    }
    /// A path of this process and test alone, removed at the end.
    std::string path(const std::string& name) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string p =
            ::testing::TempDir() + "zel_instrument_" + std::to_string(::getpid()) + "_" + info->name() + "_" + name;
        made_.push_back(p);
        return p;
    }
    std::string peer(const std::string& command) {
        CommandRun run = runCommand(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
        return run.out;
    }
    std::string written(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = path(name);
        EXPECT_TRUE(aiffchunks::writeFile(p, bytes));
        return p;
    }
    /// `from` converted by the module into a file of `agent`, its further data along.
    std::string converted(const std::string& from, const ZelId& source, const ZelId& agent, const std::string& name) {
        zelhost::ImportedSound sound;
        EXPECT_EQ(zelhost::importFile(*host, from, source, ImportMode::Plain, sound), kResultOk);
        const std::string to = path(name);
        EXPECT_EQ(zelhost::exportFile(*host, agent, sound.format, sound.stream.get(), sound.anchors, nullptr, to,
                                      sound.data.get()),
                  kResultOk);
        return to;
    }

private:
    std::vector<std::string> made_;
};

/// The lines of `text` that `pattern` matches, each as its groups joined by spaces.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
        std::string line;
        for (size_t g = 1; g < it->size(); ++g) line += (g > 1 ? " " : "") + (*it)[g].str();
        out.push_back(line);
    }
    return out;
}

/// What libsndfile reads of a WAVE file's sampler chunk: the note and each loop.
std::vector<std::string> libsndfileSampler(const std::string& info) {
    std::vector<std::string> out = matches(info, R"(Midi Note\s*:\s*(\d+))");
    for (const std::string& loop :
         matches(info, R"(Type :\s*(\d+)\s+Start :\s*(\d+)\s+End :\s*(\d+)\s+Fraction :\s*\d+\s+Count :\s*(\d+))"))
        out.push_back("loop " + loop);
    return out;
}

/// What exiftool reads of a WAVE file's instrument data and regions.
std::string exiftoolInstrument(const std::string& out) {
    std::string text;
    for (const char* tag : {"MIDI Unity Note", "SMPTE Format", "SMPTE Offset", "Num Sample Loops", "Unshifted Note",
                            "Fine Tune", "Gain", "Low Note", "High Note", "Low Velocity", "High Velocity"})
        for (const std::string& v : matches(out, std::string("\\n") + tag + R"(\s*:\s*([^\n]*))"))
            text += std::string(tag) + "=" + v + "; ";
    for (const std::string& v : matches(out, R"(Labeled Text\s*:\s*(\d+ \d+) 'rgn ')")) text += "region " + v + "; ";
    return text;
}

TEST_F(InstrumentInteropTest, OurWaveGivesLibsndfileAndExiftoolTheValuesTheFileByHandGives) {
    const std::string hand = written("hand.wav", sampledWave());
    const std::string ours = converted(hand, kClsWave, kClsWave, "ours.wav");
    const std::vector<std::string> sampler = {"62", "loop 0 100 300 2", "loop 1 400 600 0"};
    EXPECT_EQ(libsndfileSampler(peer("sndfile-info " + quoted(hand))), sampler);
    EXPECT_EQ(libsndfileSampler(peer("sndfile-info " + quoted(ours))), sampler);
    const std::string expected =
        "MIDI Unity Note=62; SMPTE Format=25 fps; SMPTE Offset=01:02:03:04; Num Sample Loops=2; Unshifted Note=62; "
        "Fine Tune=-5; Gain=3; Low Note=10; High Note=100; Low Velocity=1; High Velocity=127; region 1 150; ";
    EXPECT_EQ(exiftoolInstrument(peer("exiftool " + quoted(hand))), expected);
    // The cue points are renumbered from 1 as they come, which gives them the same numbers.
    EXPECT_EQ(exiftoolInstrument(peer("exiftool " + quoted(ours))), expected);
}

/// What libsndfile reads of an AIFF instrument chunk, and of the markers its loops name.
std::string libsndfileInstrument(const std::string& info) {
    std::string out;
    for (const char* field :
         {"Base Note", "Detune", "Low  Note", "High Note", "Low  Vel.", "High Vel.", "Gain \\(dB\\)"})
        for (const std::string& v : matches(info, std::string(field) + R"(\s*:\s*(-?\d+))")) out += v + " ";
    // Each loop's mode, and its markers' positions.
    std::map<std::string, std::string> positions;
    for (const std::string& m : matches(info, R"(Mark ID\s*:\s*(\d+)\s+Position\s*:\s*(\d+))"))
        positions[m.substr(0, m.find(' '))] = m.substr(m.find(' ') + 1);
    for (const std::string& loop :
         matches(info, R"(mode\s*:\s*(\d+)[^\n]*\n\s*begin\s*:\s*(\d+)\s*\n\s*end\s*:\s*(\d+))")) {
        const size_t a = loop.find(' '), b = loop.rfind(' ');
        out += "loop " + loop.substr(0, a) + " " + positions[loop.substr(a + 1, b - a - 1)] + "-" +
               positions[loop.substr(b + 1)] + " ";
    }
    return out;
}

TEST_F(InstrumentInteropTest, AiffInstrumentChunksReadAsLibsndfileReadsThemAndOursTheSame) {
    const std::string hand = written("hand.aiff", releaseAiff());
    // libsndfile calls the forward-and-backward play mode 802; the loops' markers give their frames.
    const std::string expected = "64 246 5 90 2 126 -3 loop 801 100-300 loop 802 400-600 ";
    EXPECT_EQ(libsndfileInstrument(peer("sndfile-info " + quoted(hand))), expected);
    zelhost::ImportedSound sound;
    ASSERT_EQ(zelhost::importFile(*host, hand, kClsAiff, ImportMode::Plain, sound), kResultOk);
    EXPECT_EQ(sound.format.iLoopStartFrame, 100);
    EXPECT_EQ(sound.format.iLoopEndFrame, 300);
    EXPECT_EQ(intOf(sound.data.get(), sounddata::kNote), 64);
    EXPECT_EQ(intOf(sound.data.get(), sounddata::kDetune), -10);
    sound = zelhost::ImportedSound{};

    // Ours, from the file by hand and through WAVE, reads the same in libsndfile.
    const std::string aiff = converted(hand, kClsAiff, kClsAiff, "ours.aiff");
    EXPECT_EQ(libsndfileInstrument(peer("sndfile-info " + quoted(aiff))), expected);
    const std::string wave = converted(hand, kClsAiff, kClsWave, "ours.wav");
    const std::string back = converted(wave, kClsWave, kClsAiff, "back.aiff");
    EXPECT_EQ(libsndfileInstrument(peer("sndfile-info " + quoted(back))), expected);
    // And libsndfile reads the WAVE's loops where the AIFF had them, the release loop alternating.
    EXPECT_EQ(libsndfileSampler(peer("sndfile-info " + quoted(wave))),
              (std::vector<std::string>{"64", "loop 0 100 300 0", "loop 1 400 600 0"}));
}

}  // namespace
}  // namespace zeltest
