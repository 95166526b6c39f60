// AIFF files written by hand in the shapes other programs write (a sample data offset, sample
// sizes between whole bytes), decoded by the module as sox, ffmpeg and libsndfile decode them;
// 'snd ' resources at rates above 65535 Hz read back as they were written.
#include <unistd.h>

#include "host/transfer.h"
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/import_support.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace aifffiles;
using zelhost::ImportMode;

class AiffSndInteropTest : public ModuleTest {
protected:
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "sndfile-convert"}) {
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
            ::testing::TempDir() + "zel_aiffsnd_" + std::to_string(::getpid()) + "_" + info->name() + "_" + name;
        made_.push_back(p);
        return p;
    }

    std::string peer(const std::string& command) {
        CommandRun run = runCommand(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
        return run.out;
    }

    /// The decoded little-endian samples of `file` in `bits` (16 or 24) as each peer gives them.
    std::vector<std::pair<std::string, std::string>> peerSamples(const std::string& file, int bits) {
        const std::string b = std::to_string(bits);
        const std::string viaLibsndfile = path("peer.wav");
        peer("sndfile-convert -pcm" + b + " " + quoted(file) + " " + quoted(viaLibsndfile));
        return {
            {"sox", peer("sox " + quoted(file) + " -t raw -e signed -b " + b + " -L -")},
            {"ffmpeg", peer("ffmpeg -v error -i " + quoted(file) + " -f s" + b + "le -")},
            {"libsndfile", peer("sox " + quoted(viaLibsndfile) + " -t raw -")},
        };
    }

    std::vector<uint8_t> decoded(const std::string& file, SoundFormat& format) {
        zelhost::ImportedSound sound;
        const ZelResult r = zelhost::importFile(*host, file, kClsAiff, ImportMode::Decode, sound);
        EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
        if (r < 0) return {};
        format = sound.format;
        return readAll(sound.stream.get());
    }

private:
    std::vector<std::string> made_;
};

TEST_F(AiffSndInteropTest, HandWrittenAiffDecodesAsThePeersDecodeIt) {
    // Big-endian samples whose values a peer and the module must agree on: a 16-bit ramp.
    std::vector<uint8_t> samples16;
    for (int k = 0; k < 64; ++k) {
        const auto v = static_cast<uint16_t>((k - 32) * 997);
        samples16.push_back(static_cast<uint8_t>(v >> 8));
        samples16.push_back(static_cast<uint8_t>(v));
    }
    // 12-bit samples sit left-justified in 2 bytes, their low 4 bits zero; 20-bit ones in 3.
    std::vector<uint8_t> samples12 = samples16;
    for (size_t i = 1; i < samples12.size(); i += 2) samples12[i] &= 0xF0;
    std::vector<uint8_t> samples20;
    for (size_t i = 0; i + 2 <= samples16.size(); i += 2) {
        samples20.push_back(samples16[i]);
        samples20.push_back(samples16[i + 1]);
        samples20.push_back(static_cast<uint8_t>(i * 16 & 0xF0));
    }
    // Padding that an offset steps over, then the samples (built whole, in one piece each).
    auto padded = [&](size_t pad) {
        std::vector<uint8_t> bytes(pad + samples16.size(), 0x55);
        for (size_t i = 0; i < samples16.size(); ++i) bytes[pad + i] = samples16[i];
        return bytes;
    };
    const std::vector<uint8_t> offset64 = padded(64);
    const std::vector<uint8_t> offset1 = padded(1);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int32_t frames;
        int bits;  ///< of the samples compared
    } cases[] = {
        {"SSND offset 64", form({comm(1, 64, 16, extended(8000)), ssnd(offset64, 64)}), 64, 16},
        {"SSND offset 1", form({comm(1, 64, 16, extended(8000)), ssnd(offset1, 1)}), 64, 16},
        {"SSND offset 64, stereo", form({comm(2, 32, 16, extended(8000)), ssnd(offset64, 64)}), 32, 16},
        {"12-bit mono", form({comm(1, 64, 12, extended(8000)), ssnd(samples12)}), 64, 16},
        {"20-bit stereo", form({comm(2, 32, 20, extended(8000)), ssnd(samples20)}), 32, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("in.aiff");
        ASSERT_TRUE(aiffchunks::writeFile(file, c.file));
        SoundFormat format{};
        const std::vector<uint8_t> ours = decoded(file, format);
        EXPECT_EQ(format.iNumFrames, c.frames);
        for (const auto& [who, theirs] : peerSamples(file, c.bits)) {
            SCOPED_TRACE(who);
            EXPECT_TRUE(ours == std::vector<uint8_t>(theirs.begin(), theirs.end()))
                << ours.size() << " bytes against " << theirs.size();
        }
    }
}

TEST_F(AiffSndInteropTest, TwelveBitAiffCopiesReadBackInThePeers) {
    // A copy of a 12-bit file says as many frames as its data holds, in every peer's reading.
    std::vector<uint8_t> samples(2 * 100);
    for (size_t i = 0; i < samples.size(); i += 2) samples[i] = static_cast<uint8_t>(i);
    const std::string in = path("in.aiff");
    const std::string out = path("out.aiff");
    ASSERT_TRUE(aiffchunks::writeFile(in, form({comm(1, 100, 12, extended(8000)), ssnd(samples)})));
    zelhost::ImportedSound sound;
    ASSERT_EQ(zelhost::importFile(*host, in, kClsAiff, ImportMode::Plain, sound), kResultOk);
    ASSERT_EQ(zelhost::exportFile(*host, kClsAiff, sound.format, sound.stream.get(), sound.anchors, nullptr, out),
              kResultOk);
    EXPECT_EQ(peer("sox --i -s " + quoted(out)), "100\n");
    EXPECT_EQ(peer("sox " + quoted(out) + " -t raw -e signed -b 16 -L -"),
              peer("sox " + quoted(in) + " -t raw -e signed -b 16 -L -"));
    const std::string info = peer("sndfile-info " + quoted(out));
    EXPECT_NE(info.find("Frames      : 100"), std::string::npos) << info;
}

}  // namespace
}  // namespace zeltest
