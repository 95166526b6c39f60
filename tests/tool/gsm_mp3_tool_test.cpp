// `zelsound info` and `convert` on GSM 6.10 and MPEG Layer 3 WAVE files, made here by hand (no
// peer runs under Wine): natively they read, convert and, for GSM, encode; in a build without
// libgsm and libmpg123 (the Windows one) every command that meets such a file says the codec is
// missing and why, and fails.
#include <filesystem>

#include "tests/agents/wave_test_files.h"
#include "tests/pack/pack_files.h"
#include "tests/support/codec_libraries.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

using wavefiles::Bytes;
using wavefiles::Chunk;

Chunk format(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t byteRate, uint32_t blockAlign,
             const std::vector<uint8_t>& extension) {
    Bytes b;
    b.u16(tag).u16(channels).u32(rate).u32(byteRate).u16(blockAlign).u16(0);
    b.u16(uint32_t(extension.size())).raw(extension);
    return {"fmt ", b.b};
}

/// Four GSM blocks (1280 frames, any bytes are codes) of which "fact" counts 1000.
std::vector<uint8_t> gsmFile() {
    return wavefiles::riff(
        {format(49, 1, 8000, 1625, 65, Bytes().u16(320).b), wavefiles::fact(1000), {"data", wavefiles::ramp(4 * 65)}});
}

/// Ten silent MPEG-1 Layer 3 frames, one channel at 44100 Hz and 128 kbit/s (417 bytes each:
/// the header, then side information and data all zero), of which "fact" counts 10000 frames.
std::vector<uint8_t> mp3File() {
    std::vector<uint8_t> stream;
    for (int k = 0; k < 10; ++k) {
        std::vector<uint8_t> frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0xC0;
        packfiles::append(stream, frame);
    }
    const std::vector<uint8_t> ext = Bytes().u16(1).u32(2).u16(417).u16(1).u16(0).b;
    return wavefiles::riff({format(85, 1, 44100, 16000, 1, ext), wavefiles::fact(10000), {"data", stream}});
}

/// A mono 16-bit WAVE file of `frames` frames of a ramp, and a stereo one.
std::vector<uint8_t> linearFile(uint32_t channels, size_t frames) {
    std::vector<uint8_t> data = wavefiles::ramp(frames * 2 * channels);
    return wavefiles::riff({wavefiles::fmt(1, channels, 8000, 16, 2 * channels), {"data", data}});
}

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

class GsmMp3ToolTest : public FolderTest {
protected:
    CommandRun tool(const std::string& args) {
        return runCommand(quoted(toolPath()) + " " + args + " --module " + quoted(modulePath()) + " 2>&1");
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = (dir / name).string();
        EXPECT_TRUE(aiffchunks::writeFile(p, bytes));
        return p;
    }
};

TEST_F(GsmMp3ToolTest, InfoAndConvertReadBothOrSayWhyNot) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool have;
        const char* compression;  // what info says of it
        const char* missing;      // what a build without the library says
        uint32_t frames;          // converted
    } rows[] = {
        {"gsm.wav", gsmFile(), kHaveGsm, "compression: GSM 6.10 (49), gsm",
         "this build of zelsound has no GSM 6.10 decoder (it is built without libgsm)", 1280},
        {"mp3.wav", mp3File(), kHaveMp3, "compression: MPEG Layer 3 (85), mp3",
         "this build of zelsound has no MPEG Layer 3 decoder (it is built without libmpg123)", 10000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string in = file(row.name, row.bytes);
        const std::string out = (dir / (std::string("out_") + row.name)).string();
        const CommandRun info = tool("info " + quoted(in));
        const CommandRun convert = tool("convert --compress none " + quoted(in) + " " + quoted(out));
        const CommandRun plot = tool("plot " + quoted(in) + " " + quoted(out + ".svg"));
        if (!row.have) {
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
        const std::vector<uint8_t> wav = aiffchunks::readFile(out);
        const std::vector<uint8_t> fmt = riffChunk(wav, "fmt ");
        ASSERT_GE(fmt.size(), 16u);
        EXPECT_EQ(fmt[0] | fmt[1] << 8, 1) << "linear samples";
        EXPECT_EQ(fmt[14] | fmt[15] << 8, 16);
        EXPECT_EQ(riffChunk(wav, "data").size(), size_t{row.frames} * 2);
        // Kept compressed, the data is copied as it is stored.
        const std::string kept = (dir / (std::string("kept_") + row.name)).string();
        const CommandRun copy = tool("convert " + quoted(in) + " " + quoted(kept));
        ASSERT_EQ(copy.status, 0) << copy.out;
        EXPECT_EQ(riffChunk(aiffchunks::readFile(kept), "data"), riffChunk(row.bytes, "data"));
    }
}

// --compress gsm writes one channel in WAVE files as the peers do, and says what it cannot.
TEST_F(GsmMp3ToolTest, CompressGsmWritesWaveBlocksOrSaysWhyNot) {
    const std::string mono = file("mono.wav", linearFile(1, 1000));
    const std::string out = (dir / "gsm_out.wav").string();
    const CommandRun run = tool("convert --compress gsm " + quoted(mono) + " " + quoted(out));
    if (!kHaveGsm) {
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("this build of zelsound has no GSM 6.10 encoder (it is built without libgsm)"),
                  std::string::npos)
            << run.out;
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<uint8_t> wav = aiffchunks::readFile(out);
    const std::vector<uint8_t> fmt = riffChunk(wav, "fmt ");
    ASSERT_EQ(fmt.size(), 20u);
    EXPECT_EQ(fmt[0] | fmt[1] << 8, 49);
    EXPECT_EQ(fmt[12] | fmt[13] << 8, 65);                             // block
    EXPECT_EQ(fmt[14] | fmt[15] << 8, 0);                              // bits
    EXPECT_EQ(fmt[18] | fmt[19] << 8, 320);                            // samples per block
    EXPECT_EQ(wavefiles::loadLE32(riffChunk(wav, "fact"), 0), 1000u);  // the sound's frames
    EXPECT_EQ(riffChunk(wav, "data").size(), size_t{4 * 65});

    const struct {
        const char* args;
        const char* says;
    } refusals[] = {
        {"--compress gsm {stereo} {out}.wav", "GSM 6.10 holds one channel; this sound has 2"},
        {"--compress gsm {mono} {out}.aiff", "GSM 6.10 data cannot be stored in AIFF files; it goes in WAVE"},
        {"--compress gsm --bits 24 {mono} {out}.wav", "GSM 6.10 encodes 8- or 16-bit samples"},
    };
    const std::string stereo = file("stereo.wav", linearFile(2, 1000));
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.args);
        std::string args = r.args;
        const std::string target = (dir / "refused").string();
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{stereo}", quoted(stereo)},
                                         {"{mono}", quoted(mono)},
                                         {"{out}", target}})
            if (const size_t at = args.find(key); at != std::string::npos) args.replace(at, key.size(), value);
        const CommandRun refused = tool("convert " + args);
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.out.find(r.says), std::string::npos) << refused.out;
    }
}

}  // namespace
}  // namespace zeltest
