// convert --resample: hq changes the rate in the tool, linear in the module's chain. Both must
// put the anchors, the loop and the sizes in the same places; hq must keep a tone in the
// passband as it was and leave nothing of a tone above the new Nyquist frequency.
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
namespace wf = wavefiles;
using Bytes = std::vector<uint8_t>;

CommandRun runTool(const std::string& args) { return runCommand(quoted(toolPath()) + " " + args + " 2>&1"); }

constexpr double kPi = 3.14159265358979323846;

/// Linear samples in WAVE's conventions (8, 16 or 24 bits): one sine per channel (frequency 0
/// is silence).
[[maybe_unused]] Bytes sines(uint32_t rate, uint32_t bits, const std::vector<double>& hz, uint32_t frames,
                             double level) {
    Bytes out;
    for (uint32_t i = 0; i < frames; ++i) {
        for (double f : hz) {
            const double v = level * std::sin(2 * kPi * f * i / rate);
            if (bits == 8) {
                out.push_back(static_cast<uint8_t>(std::lround(v * 127.0) + 128));
                continue;
            }
            const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
            const auto s = static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * full)));
            for (uint32_t k = 0; k < bits / 8; ++k) out.push_back(static_cast<uint8_t>(s >> (8 * k)));
        }
    }
    return out;
}

/// The samples of a WAVE file's data chunk, each channel in -1..1.
[[maybe_unused]] std::vector<std::vector<double>> samplesOf(const std::string& path, uint32_t bits, uint32_t channels) {
    std::ifstream in(path, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<double>> out(channels);
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = wf::loadLE32(b, at + 4);
        if (std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4) != "data") {
            at += 8 + size + (size & 1);
            continue;
        }
        const size_t sampleBytes = bits / 8;
        for (size_t i = 0; (i + 1) * sampleBytes <= size && at + 8 + (i + 1) * sampleBytes <= b.size(); ++i) {
            const uint8_t* p = b.data() + at + 8 + i * sampleBytes;
            uint32_t u = 0;
            for (size_t k = 0; k < sampleBytes; ++k) u |= static_cast<uint32_t>(p[k]) << (8 * k);
            u <<= 8 * (4 - sampleBytes);
            const double v = bits == 8 ? (p[0] - 128) / 128.0 : static_cast<int32_t>(u) / 2147483648.0;
            out[i % channels].push_back(v);
        }
        break;
    }
    return out;
}

class ResampleToolTest : public zeltest::FolderTest {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    CommandRun convert(const std::string& args) {
        return runTool("convert " + args + " --module " + quoted(modulePath()));
    }
    nlohmann::json info(const std::string& file) {
        CommandRun run = runTool("info --json " + quoted(file) + " --module " + quoted(modulePath()));
        EXPECT_EQ(run.status, 0) << run.out;
        return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
    }
};

#if defined(_WIN32)
TEST_F(ResampleToolTest, WithoutTheResamplerHqSaysSo) {
    const std::string in = write("in.wav", wf::riff({wf::fmt(1, 1, 8000, 16, 2), {"data", Bytes(200, 0)}}));
    CommandRun run = convert("--resample hq --rate 4000 " + quoted(in) + " " + quoted(path("out.wav")));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("no hq resampler"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(path("out.wav")));
}
#else

// The resampler's library is loaded only for hq: hidden from the tool (an empty file over it, in
// a mount namespace of the test's own), hq says what a build without it says, and the other
// conversions do not notice.
TEST_F(ResampleToolTest, WithItsLibraryMissingHqSaysSoAndLinearConverts) {
    if (runCommand("unshare -m true 2>/dev/null").status != 0)
        GTEST_SKIP() << "hiding a library needs a mount namespace (root, unshare)";
    const std::string in = write("in.wav", wf::riff({wf::fmt(1, 1, 8000, 16, 2), {"data", Bytes(200, 0)}}));
    auto hidden = [&](const std::string& mode, const std::string& out) {
        const std::string convert = quoted(toolPath()) + " convert --resample " + mode + " --rate 4000 " + quoted(in) +
                                    " " + quoted(path(out)) + " --module " + quoted(modulePath());
        const std::string script = path(mode + ".sh");
        std::ofstream(script) << "for f in $(ldconfig -p | awk '/libsoxr[.]so[.]0 /{print $NF}'); do\n"
                                 "  mount --bind /dev/null \"$(readlink -f \"$f\")\" || exit 99\n"
                                 "done\n"
                              << convert << " 2>&1\n";
        return runCommand("unshare -m sh " + quoted(script));
    };
    CommandRun hq = hidden("hq", "hq.wav");
    EXPECT_EQ(hq.status, 1) << hq.out;
    EXPECT_NE(hq.out.find("this build of zelsound has no hq resampler"), std::string::npos) << hq.out;
    EXPECT_FALSE(fs::exists(path("hq.wav")));
    CommandRun linear = hidden("linear", "linear.wav");
    EXPECT_EQ(linear.status, 0) << linear.out;
    EXPECT_TRUE(fs::exists(path("linear.wav")));
}

// Whatever else changes on the way (bit depth, channels, the file type), the record, the loop
// and the anchors of an hq conversion are those of a linear one.
TEST_F(ResampleToolTest, HqPlacesAnchorsLoopAndSizesAsLinearDoes) {
    struct Case {
        uint32_t bits, channels, rate;
        const char* options;
        const char* out;
    };
    const Case cases[] = {
        {16, 1, 11025, "", "wav"},
        {16, 2, 44100, "", "wav"},
        {8, 1, 16000, "", "wav"},
        {8, 2, 7000, "--bits 16", "wav"},
        {24, 2, 22050, "", "aiff"},
        {16, 2, 8000, "--channels 1 --bits 8", "wav"},
        {16, 1, 32000, "--channels 2", "aiff"},
        {16, 1, 11025, "", "snd_"},
    };
    constexpr uint32_t kFrames = 2205;  // a quarter of a second at 8820 Hz
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(c.bits) + "-" + std::to_string(c.channels) + "-" + std::to_string(c.rate) + "." + c.out;
        SCOPED_TRACE(name + " " + c.options);
        const std::vector<double> hz(c.channels, 440.0);
        const uint32_t frameBytes = c.channels * c.bits / 8;
        const std::string in =
            write("in-" + name + ".wav",
                  wf::riff({wf::fmt(1, c.channels, 8820, c.bits, frameBytes),
                            {"data", sines(8820, c.bits, hz, kFrames, 0.5)},
                            wf::cue({{1, 0}, {2, 441}, {3, 1999}}),
                            wf::list("adtl", {wf::labl(1, "one"), wf::labl(2, "two"), wf::labl(3, "three")}),
                            wf::smpl({{9, 300, 1777}})}));
        nlohmann::json results[2];
        const char* modes[] = {"linear", "hq"};
        for (int m = 0; m < 2; ++m) {
            const std::string out = path(std::string(modes[m]) + "-" + name);
            CommandRun run = convert("--resample " + std::string(modes[m]) + " --rate " + std::to_string(c.rate) + " " +
                                     c.options + " " + quoted(in) + " " + quoted(out));
            ASSERT_EQ(run.status, 0) << modes[m] << ": " << run.out;
            results[m] = info(out);
        }
        const nlohmann::json& linear = results[0]["format"];
        const nlohmann::json& hq = results[1]["format"];
        EXPECT_EQ(hq["iFrameRate"], c.rate);
        for (const char* key : {"iFrameRate", "iNumFrames", "iSize", "iLoopStartFrame", "iLoopEndFrame",
                                "iBitsPerSample", "iNumChannels", "iByteRate"})
            EXPECT_EQ(hq[key], linear[key]) << key;
        EXPECT_EQ(results[1]["anchors"], results[0]["anchors"]);
    }
}

// Compressed data is decoded before hq resamples it, and the compression is asked for again
// where the module's chain would have encoded it again: both modes write the same kind of data.
TEST_F(ResampleToolTest, HqTreatsCompressedDataAsLinearDoes) {
    ASSERT_EQ(
        runCommand(quoted(zelhost::programDirectory() + "/zelsound-make-examples") + " " + quoted(dir.string())).status,
        0);
    struct Case {
        const char* options;
        const char* out;
    };
    const Case cases[] = {
        {"--compress none", "wav"}, {"", "aiff"}, {"--channels 2", "snd_"}, {"", "wav"},  // encoded again as IMA ADPCM
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " to ." + c.out);
        nlohmann::json results[2];
        const char* modes[] = {"linear", "hq"};
        for (int m = 0; m < 2; ++m) {
            const std::string out = path(std::string("out-") + modes[m] + "." + c.out);
            CommandRun run = convert("--resample " + std::string(modes[m]) + " --rate 16000 " + c.options + " " +
                                     quoted(path("tone-adpcm.wav")) + " " + quoted(out));
            ASSERT_EQ(run.status, 0) << modes[m] << ": " << run.out;
            results[m] = info(out);
        }
        EXPECT_EQ(results[1]["format"], results[0]["format"]);
        EXPECT_EQ(results[1]["anchors"], results[0]["anchors"]);
    }
}

// A tone well inside the passband comes out as the same tone, in time with the input and
// within a few steps of the ideal samples; a tone above the new Nyquist frequency, which
// interpolation folds back into the band, comes out as silence. Each channel keeps its own.
TEST_F(ResampleToolTest, HqKeepsThePassbandAndRemovesWhatWouldAlias) {
    struct Case {
        uint32_t bits, rateIn, rateOut;
        double passHz, stopHz;  // channel 0 carries passHz, channel 1 stopHz
        double passTolerance;   // in full-scale units
    };
    const Case cases[] = {
        {16, 44100, 22050, 1000, 15000, 3.0 / 32768},   {16, 22050, 48000, 3000, 0, 3.0 / 32768},
        {16, 48000, 8000, 440, 6000, 3.0 / 32768},      {8, 22050, 11025, 500, 8000, 1.5 / 128},
        {24, 44100, 32000, 2000, 20000, 3.0 / 8388608},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.rateIn) + " to " +
                     std::to_string(c.rateOut) + " Hz");
        const uint32_t frames = c.rateIn / 2;
        const std::string in =
            write("in.wav", wf::riff({wf::fmt(1, 2, c.rateIn, c.bits, 2 * c.bits / 8),
                                      {"data", sines(c.rateIn, c.bits, {c.passHz, c.stopHz}, frames, 0.5)}}));
        const std::string out = path("out.wav");
        CommandRun run =
            convert("--resample hq --rate " + std::to_string(c.rateOut) + " " + quoted(in) + " " + quoted(out));
        ASSERT_EQ(run.status, 0) << run.out;
        const auto got = samplesOf(out, c.bits, 2);
        // Rounded to the nearest frame, halves up, as sox counts them.
        const size_t expected = (2 * static_cast<size_t>(frames) * c.rateOut + c.rateIn) / (2 * c.rateIn);
        ASSERT_EQ(got[0].size(), expected);
        ASSERT_EQ(got[1].size(), expected);
        // The ends, where the filter meets the silence around the sound, are left out.
        double passError = 0, stopPeak = 0;
        for (size_t i = expected / 10; i < expected - expected / 10; ++i) {
            const double ideal = 0.5 * std::sin(2 * kPi * c.passHz * static_cast<double>(i) / c.rateOut);
            passError = std::max(passError, std::abs(got[0][i] - ideal));
            stopPeak = std::max(stopPeak, std::abs(got[1][i]));
        }
        EXPECT_LE(passError, c.passTolerance);
        EXPECT_LE(stopPeak, c.passTolerance);
    }
}

#endif

// The hq resampler's cost is weighed before it is made: a ratio it would never finish, or a
// state past its budget for a file of a few bytes, is refused at once, naming the cause and the
// way out, with nothing written; what lies within both is converted (where the library is).
TEST_F(ResampleToolTest, HqRefusesWhatItCannotFinishOrHoldAndSaysTheWayOut) {
    struct Case {
        uint32_t channels, rate, to;
        const char* said;  ///< a part of the refusal; empty: converted where there is hq
    };
    const Case cases[] = {
        {1, 1, 700000, "changes a rate by a factor below 524288, which 1 Hz to 700000 Hz is not"},
        {1, 1000000, 1, "changes a rate by a factor below 524288, which 1000000 Hz to 1 Hz is not"},
        {64, 1, 48000, "hq resampling of 64 channels from 1 Hz to 48000 Hz would take about"},
        {8, 1, 500000, "past the 256 MB it may"},
        {2, 1, 524287, ""},
        {64, 44100, 48000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.rate) + " to " +
                     std::to_string(c.to));
        const std::string in = write("in.wav", wf::riff({wf::fmt(1, c.channels, c.rate, 16, 2 * c.channels),
                                                         {"data", Bytes(size_t{2} * c.channels * 20, 0)}}));
        const std::string out = path("out.wav");
        fs::remove(out);
        CommandRun run = convert("--resample hq --rate " + std::to_string(c.to) + " " + quoted(in) + " " + quoted(out));
        if (c.said[0] == 0) {
            if (run.out.find("no hq resampler") != std::string::npos) continue;
            EXPECT_EQ(run.status, 0) << run.out;
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--resample linear"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
}  // namespace zeltest
