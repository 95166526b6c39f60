// `zelsound convert` reading every format the codec pack decodes, as a user runs it: with the
// pack found beside the main module, a file of each format converts to linear samples, in this
// build natively and in the Windows build under Wine; `zelsound info` of MS ADPCM.
#include <algorithm>
#include <filesystem>

#include "tests/pack/msadpcm_files.h"
#include "tests/pack/pack_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;

/// The body of the first RIFF chunk `id`, or nothing.
std::vector<uint8_t> riffChunk(const std::vector<uint8_t>& file, const std::string& id) {
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = wavefiles::loadLE32(file, at + 4);
        if (std::string(file.begin() + long(at), file.begin() + long(at) + 4) == id && at + 8 + size <= file.size())
            return std::vector<uint8_t>(file.begin() + long(at) + 8, file.begin() + long(at + 8 + size));
        at += 8 + size + (size & 1);
    }
    return {};
}

class PackToolTest : public zeltest::FolderTest {
protected:
    CommandRun info(const std::string& file) {
        return runCommand(quoted(toolPath()) + " info " + quoted(file) + " --module " + quoted(modulePath()) + " 2>&1");
    }
    CommandRun convert(const std::string& from, const std::string& to, const std::string& flags) {
        return runCommand(quoted(toolPath()) + " convert " + flags + " " + quoted(from) + " " + quoted(to) +
                          " --module " + quoted(modulePath()) + " 2>&1");
    }
};

TEST_F(PackToolTest, ConvertReadsEveryFormatThePackDecodes) {
    for (const packfiles::KnownFile& k : packfiles::knownFiles()) {
        SCOPED_TRACE(k.name);
        const std::string in = (dir / k.name).string();
        ASSERT_TRUE(aiffchunks::writeFile(in, k.bytes));
        const std::string out = (dir / (k.name + ".out.wav")).string();
        const CommandRun run = convert(in, out, "--compress none");
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<uint8_t> wav = aiffchunks::readFile(out);
        const std::vector<uint8_t> format = riffChunk(wav, "fmt ");
        ASSERT_GE(format.size(), 16u);
        EXPECT_EQ(format[0] | format[1] << 8, 1) << "linear samples";
        EXPECT_EQ(format[2] | format[3] << 8, k.channels);
        EXPECT_EQ(format[14] | format[15] << 8, k.bits);
        EXPECT_EQ(riffChunk(wav, "data"), k.decoded);
    }
}

TEST_F(PackToolTest, ConvertingToAnotherFileTypeDecodesWithoutBeingAsked) {
    // Float WAVE data keeps its form in AIFF-C, byte for byte in that file type's order; AIFF-C
    // "sowt" data has no WAVE form of its own, so it arrives there as 16-bit samples.
    const std::vector<packfiles::KnownFile> files = packfiles::knownFiles();
    for (const char* name : {"float32.wav", "sowt16.aifc"}) {
        SCOPED_TRACE(name);
        const auto known = std::find_if(files.begin(), files.end(), [&](const auto& k) { return k.name == name; });
        ASSERT_NE(known, files.end());
        const std::string in = (dir / name).string();
        ASSERT_TRUE(aiffchunks::writeFile(in, known->bytes));
        const bool toAiff = std::string(name).ends_with(".wav");
        const std::string out = (dir / (std::string(name) + (toAiff ? ".aiff" : ".wav"))).string();
        const CommandRun run = convert(in, out, "");
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<uint8_t> file = aiffchunks::readFile(out);
        if (toAiff) {
            aiffchunks::Form form;
            ASSERT_TRUE(aiffchunks::split(file, form));
            EXPECT_EQ(form.type, "AIFC");
            const aiffchunks::Chunk* comm = form.find("COMM");
            ASSERT_NE(comm, nullptr);
            ASSERT_GE(comm->body.size(), 22u);
            EXPECT_EQ(std::string(comm->body.begin() + 18, comm->body.begin() + 22), "fl32");
            const aiffchunks::Chunk* ssnd = form.find("SSND");
            ASSERT_NE(ssnd, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(ssnd->body.begin() + 8, ssnd->body.end()), packfiles::floats(true, false));
        } else {
            EXPECT_EQ(riffChunk(file, "data"), packfiles::pcm16(known->samples, false));
        }
    }
}

TEST_F(PackToolTest, AChangeOfCompressedDataKeepsItsForm) {
    // At a new rate the data is decoded, resampled and written in its own form again: the pack
    // encodes floats and companded data, and wide linear samples keep their width.
    struct Case {
        const char* name;
        uint16_t tag;   ///< WAVE format tag written (0: an AIFF-C file)
        uint16_t bits;  ///< bits per sample written
        const char* formType;
    };
    const Case cases[] = {
        {"float64.wav", 3, 64, ""},
        {"extensible-pcm24.wav", 1, 24, ""},
        {"ulaw.aifc", 0, 0, "AIFC"},
    };
    const std::vector<packfiles::KnownFile> files = packfiles::knownFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto known = std::find_if(files.begin(), files.end(), [&](const auto& k) { return k.name == c.name; });
        ASSERT_NE(known, files.end());
        const std::string in = (dir / c.name).string();
        ASSERT_TRUE(aiffchunks::writeFile(in, known->bytes));
        const std::string out = (dir / ("resampled-" + std::string(c.name))).string();
        const CommandRun run = convert(in, out, "--rate 16000");
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<uint8_t> file = aiffchunks::readFile(out);
        if (c.tag != 0) {
            const std::vector<uint8_t> format = riffChunk(file, "fmt ");
            ASSERT_GE(format.size(), 16u);
            EXPECT_EQ(format[0] | format[1] << 8, c.tag);
            EXPECT_EQ(wavefiles::loadLE32(format, 4), 16000u);
            EXPECT_EQ(format[14] | format[15] << 8, c.bits);
            // Twice the frames at twice the rate, give or take the interpolation's last one.
            const double bytes = c.bits / 8.0;
            EXPECT_NEAR(double(riffChunk(file, "data").size()), 2.0 * bytes * double(known->samples.size()),
                        2.0 * bytes * known->channels);
        } else {
            aiffchunks::Form form;
            ASSERT_TRUE(aiffchunks::split(file, form));
            EXPECT_EQ(form.type, c.formType);
        }
    }
}

// 64-bit linear samples are read as their top 32 bits, which the tool says where they are
// decoded (not where they are copied as they are stored, nor under --quiet).
TEST_F(PackToolTest, SixtyFourBitSamplesAreSaidToBeReadAs32Bit) {
    const std::vector<packfiles::KnownFile> files = packfiles::knownFiles();
    const auto known = std::find_if(files.begin(), files.end(), [](const auto& k) { return k.name == "pcm64.wav"; });
    ASSERT_NE(known, files.end());
    const std::string in = (dir / "pcm64.wav").string();
    ASSERT_TRUE(aiffchunks::writeFile(in, known->bytes));
    const std::string said = "zelsound: " + in + ": 64-bit samples read as 32-bit";
    const struct {
        const char* out;
        const char* flags;
        bool says;
    } cases[] = {
        {"decoded.wav", "--compress none", true},
        {"decoded.aiff", "", true},
        {"quiet.aiff", "--quiet", false},
        {"copied.wav", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string out = (dir / c.out).string();
        const CommandRun run = convert(in, out, c.flags);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out.find(said) != std::string::npos, c.says) << run.out;
    }
    // The copy keeps every bit; the decoded file holds the top 32 bits.
    const std::vector<uint8_t> copied = aiffchunks::readFile((dir / "copied.wav").string());
    EXPECT_EQ(riffChunk(copied, "data"), packfiles::pcm64(false));
    EXPECT_EQ(riffChunk(aiffchunks::readFile((dir / "decoded.wav").string()), "data"), packfiles::pcm32(false));
}

// An MS ADPCM file cut inside its last block: info counts the frames every block gives (the cut
// one as far as its codes go) beside the "fact" count, and names the compression; converting
// it delivers those frames. A file whose extension states more samples than a block holds is
// refused as damaged, and nothing is written.
TEST_F(PackToolTest, InfoAndConvertOfMsAdpcm) {
    using msadpcmfiles::Header;
    std::vector<uint8_t> data = msadpcmfiles::noiseBlocks(1, 256, 3, 5);
    data.resize(2 * 256 + 100);
    const std::string in = (dir / "cut.wav").string();
    ASSERT_TRUE(aiffchunks::writeFile(in, msadpcmfiles::file(Header{}, data, 1100)));
    CommandRun run = info(in);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("8000 Hz, 4 bits, 1 channel, 1188 frames"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("compression: MS ADPCM (2), msadpcm"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("block 256"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("stored: 1100 frames"), std::string::npos) << run.out;
    const std::string out = (dir / "cut.out.wav").string();
    run = convert(in, out, "--compress none");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(riffChunk(aiffchunks::readFile(out), "data").size(), 2u * 1188);

    Header tooMany;
    tooMany.samplesPerBlock = 501;
    const std::string bad = (dir / "bad.wav").string();
    ASSERT_TRUE(aiffchunks::writeFile(bad, msadpcmfiles::file(tooMany, data)));
    run = info(bad);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("not a well-formed sound file"), std::string::npos) << run.out;
    const std::string none = (dir / "bad.out.wav").string();
    run = convert(bad, none, "--compress none");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_FALSE(fs::exists(none));
}

}  // namespace
}  // namespace zeltest
