// `zelsound info`, `convert` and `plot` on MACE 3:1 and 6:1 sounds, made here by hand (any bytes
// are MACE packets): natively they read and decode to 16-bit samples, six frames a packet; in a
// build without libavcodec (the Windows one) each command says MACE and the library, and fails.
#include <filesystem>

#include "tests/agents/aiff_test_files.h"
#include "tests/agents/snd_test_files.h"
#include "tests/support/codec_libraries.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"

namespace zeltest {
namespace {

using aifffiles::Bytes;

/// 100 MAC3 packets of one channel at 22050 Hz.
std::vector<uint8_t> mace3Aiffc() {
    using namespace aifffiles;
    return form({{"FVER", Bytes().u32(0xA2805140).b},
                 commC(1, 100, 8, "MAC3", "MACE 3-to-1", extended(22050)),
                 ssnd(ramp(200))},
                -1, "AIFC");
}

/// 50 MAC6 packets of each of two channels in a 'snd ' compressed header with identifier 4.
std::vector<uint8_t> mace6Snd() {
    sndfiles::Common c;
    c.countOrChannels = 2;
    c.exactRate = aiffchunks::extended(22050);
    return sndfiles::format2(sndfiles::compressedHeader(c, 50, "MAC6", 4), aifffiles::ramp(100));
}

class MaceToolTest : public FolderTest {
protected:
    CommandRun tool(const std::string& args) {
        return runCommand(quoted(toolPath()) + " " + args + " --module " + quoted(modulePath()) + " 2>&1");
    }
};

TEST_F(MaceToolTest, InfoConvertAndPlotDecodeOrSayWhyNot) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* compression;  // what info says of it
        const char* missing;      // what a build without the library says
        const char* decoded;      // what info says of the converted file
    } rows[] = {
        {"mace3.aifc", mace3Aiffc(), "compression: MACE 3-to-1 ('MAC3'), mace3",
         "this build of zelsound has no MACE 3:1 decoder (it is built without libavcodec)",
         "22050 Hz, 16 bits, 1 channel, 600 frames"},
        {"mace6.snd_", mace6Snd(), "compression: MACE 6-to-1 ('MAC6'), mace6",
         "this build of zelsound has no MACE 6:1 decoder (it is built without libavcodec)",
         "22050 Hz, 16 bits, 2 channels, 300 frames"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string in = (dir / row.name).string();
        ASSERT_TRUE(aiffchunks::writeFile(in, row.bytes));
        const std::string out = (dir / (std::string(row.name) + ".wav")).string();
        const CommandRun info = tool("info " + quoted(in));
        const CommandRun convert = tool("convert " + quoted(in) + " " + quoted(out));
        const CommandRun plot = tool("plot " + quoted(in) + " " + quoted(out + ".svg"));
        if (!kHaveMace) {
            for (const CommandRun* run : {&info, &convert, &plot}) {
                EXPECT_EQ(run->status, 1) << run->out;
                EXPECT_NE(run->out.find(row.missing), std::string::npos) << run->out;
            }
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        ASSERT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find(row.compression), std::string::npos) << info.out;
        ASSERT_EQ(convert.status, 0) << convert.out;
        EXPECT_EQ(plot.status, 0) << plot.out;
        const CommandRun back = tool("info " + quoted(out));
        EXPECT_NE(back.out.find(row.decoded), std::string::npos) << back.out;
        EXPECT_NE(back.out.find("compression: none"), std::string::npos) << back.out;
    }
}

}  // namespace
}  // namespace zeltest
