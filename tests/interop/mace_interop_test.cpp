// MACE 3:1 and 6:1 against ffmpeg. Nothing here encodes MACE, but every byte string is a MACE
// stream: the same pseudo-random packets go into an AIFF-C file and into a 'snd ' compressed
// header, and the modules' decoding of each is exactly ffmpeg's decoding of the AIFF-C file.
// The data is long enough that ffmpeg hands its decoder several pieces.

#include <cstdio>
#include <string>
#include <vector>

#include "host/transfer.h"
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/import_support.h"
#include "tests/agents/snd_test_files.h"
#include "tests/pack/pack_fixture.h"
#include "tests/support/codec_libraries.h"
#include "tests/support/process.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::ImportMode;

/// `n` bytes of a fixed pseudo-random sequence.
std::vector<uint8_t> noiseBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return out;
}

class MaceInteropTest : public PackTest {
protected:
    void SetUp() override {
        if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        if (!kHaveMace) GTEST_SKIP() << "this build has no MACE decoder";
        PackTest::SetUp();
    }

    std::vector<uint8_t> moduleDecode(const std::string& file, const ZelId& agent, SoundFormat& format) {
        zelhost::ImportedSound sound;
        const ZelResult r = zelhost::importFile(*host, file, agent, ImportMode::Decode, sound);
        EXPECT_EQ(r, kResultOk) << file << ": " << zelhost::resultText(r);
        if (r < 0) return {};
        format = sound.format;
        return readAll(sound.stream.get());
    }

    std::vector<uint8_t> ffmpegDecode(const std::string& file) {
        const std::string command = "ffmpeg -v error -i " + quoted(file) + " -f s16le -";
        CommandRun run = runCommand(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
        return {run.out.begin(), run.out.end()};
    }
};

TEST_F(MaceInteropTest, AiffcAndSndPacketsDecodeAsFfmpegDecodesThem) {
    const struct {
        const char type[5];
        uint32_t sndId;  // the compressed header's identifier; 0xFFFF leaves it to the format
        uint32_t channels;
        uint32_t packetBytes;
    } rows[] = {
        {"MAC3", 3, 1, 2},
        {"MAC6", 4, 1, 1},
        {"MAC3", 0xFFFF, 2, 2},
        {"MAC6", 0xFFFF, 2, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " x" + std::to_string(row.channels));
        const uint32_t groups = 3001;  // not a whole number of any piece size
        const std::vector<uint8_t> packets = noiseBytes(size_t{groups} * row.packetBytes * row.channels, groups);
        const std::string aiff = tempPath("mace.aifc"), snd = tempPath("mace.snd_");
        using namespace aifffiles;
        ASSERT_TRUE(aiffchunks::writeFile(aiff, form({{"FVER", Bytes().u32(0xA2805140).b},
                                                      commC(row.channels, groups, 8, row.type, "", extended(22050)),
                                                      ssnd(packets)},
                                                     -1, "AIFC")));
        sndfiles::Common c;
        c.countOrChannels = row.channels;
        c.exactRate = extended(22050);
        ASSERT_TRUE(aiffchunks::writeFile(
            snd, sndfiles::format2(sndfiles::compressedHeader(c, groups, row.type, row.sndId, 16), packets)));

        const std::vector<uint8_t> reference = ffmpegDecode(aiff);
        ASSERT_EQ(reference.size(), size_t{groups} * 6 * 2 * row.channels);
        for (const auto& [file, agent] : {std::pair{aiff, kClsAiff}, std::pair{snd, kClsSndAgent}}) {
            SCOPED_TRACE(file);
            SoundFormat f{};
            const std::vector<uint8_t> decoded = moduleDecode(file, agent, f);
            EXPECT_TRUE(decoded == reference) << "the samples differ from ffmpeg's";
            EXPECT_EQ(f.iNumFrames, int32_t(groups * 6));
            EXPECT_EQ(f.iNumChannels, int32_t(row.channels));
            EXPECT_EQ(f.iBitsPerSample, 16);
        }
        std::remove(aiff.c_str());
        std::remove(snd.c_str());
    }
}

}  // namespace
}  // namespace zeltest
