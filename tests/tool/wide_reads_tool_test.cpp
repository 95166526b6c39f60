// The tool's wide sample path is read by the module's writers in whatever pieces they take: the
// plain writers ask for a megabyte at a time, the encoders for a block of a few kilobytes. The
// converted sound must not depend on it: encoding the converted file afterwards gives the bytes
// of encoding while converting.
#include <cmath>
#include <fstream>
#include <iterator>

#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace wf = wavefiles;
using Bytes = std::vector<uint8_t>;

constexpr double kPi = 3.14159265358979323846;

/// 24-bit stereo: a sine on each side under a little noise, loud enough in its middle third to
/// clip, so that every rounding and clipping case comes up.
Bytes loudStereo24(uint32_t rate, uint32_t frames) {
    Bytes out;
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < frames; ++i) {
        const double level = i > frames / 3 && i < 2 * frames / 3 ? 1.3 : 0.6;
        for (double hz : {441.0, 2999.0}) {
            noise = noise * 1664525u + 1013904223u;
            const double v =
                level * std::sin(2 * kPi * hz * i / rate) + (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) / 64;
            const auto s =
                static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * 8388607.0)));
            for (uint32_t k = 0; k < 3; ++k) out.push_back(static_cast<uint8_t>(s >> (8 * k)));
        }
    }
    return out;
}

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WideReadsToolTest : public FolderTest {
protected:
    CommandRun convert(const std::string& args) {
        return runCommand(quoted(toolPath()) + " convert --quiet " + args + " --module " + quoted(modulePath()) +
                          " 2>&1");
    }
};

TEST_F(WideReadsToolTest, SmallReadsGiveTheBytesOfLargeOnes) {
    const std::string in = path("in.wav");
    {
        const Bytes file = wf::riff({wf::fmt(1, 2, 44100, 24, 6), {"data", loudStereo24(44100, 17000)}});
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    std::vector<std::string> conversions = {"--rate 32000 --bits 16", "--bits 16 --dither",
                                            "--rate 11025 --bits 16 --channels 1"};
#if !defined(_WIN32)  // the Windows build has no hq resampler
    for (const char* hq : {"--resample hq --rate 48000 --bits 16", "--resample hq --rate 96000 --bits 16",
                           "--resample hq --rate 22050 --bits 16 --channels 1", "--resample hq --rate 8000 --bits 8"})
        conversions.emplace_back(hq);
#endif
    const struct {
        const char* compress;
        const char* ext;
    } encodings[] = {{"adpcm", "wav"}, {"ulaw", "aifc"}};
    for (const std::string& conversion : conversions) {
        SCOPED_TRACE(conversion);
        const std::string whole = path("whole.wav");
        CommandRun run = convert(conversion + " " + quoted(in) + " " + quoted(whole));
        ASSERT_EQ(run.status, 0) << run.out;
        for (const auto& e : encodings) {
            SCOPED_TRACE(e.compress);
            const std::string after = path(std::string("after.") + e.ext);
            const std::string during = path(std::string("during.") + e.ext);
            run = convert(std::string("--compress ") + e.compress + " " + quoted(whole) + " " + quoted(after));
            ASSERT_EQ(run.status, 0) << run.out;
            run = convert(conversion + " --compress " + e.compress + " " + quoted(in) + " " + quoted(during));
            ASSERT_EQ(run.status, 0) << run.out;
            const Bytes a = fileBytes(after);
            const Bytes d = fileBytes(during);
            ASSERT_FALSE(a.empty());
            EXPECT_TRUE(a == d) << after << " (" << a.size() << " bytes) and " << during << " (" << d.size()
                                << " bytes) differ";
        }
    }
}

}  // namespace
}  // namespace zeltest
