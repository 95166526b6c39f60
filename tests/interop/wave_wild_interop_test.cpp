// WAVE files as they come from elsewhere: RIFX from sox, RF64 (and BW64) from ffmpeg,
// recordings whose writer never fixed its sizes, and 12-bit samples in 16-bit containers. The
// module decodes each as the peers that read it do.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/transfer.h"
#include "tests/agents/import_support.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::ImportMode;

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class WaveWildInteropTest : public ModuleTest {
protected:
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "sndfile-convert"}) {
            if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        ModuleTest::SetUp();
    }

    void TearDown() override {
        for (const std::string& p : made_) (void)std::remove(p.c_str());
        ModuleTest::TearDown();
    }

    /// A path of this process and test alone; removed at the end.
    std::string path(const std::string& name) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        made_.push_back(::testing::TempDir() + "zel_wave_wild_" + std::to_string(getpid()) + "_" + info->name() + "_" +
                        name);
        return made_.back();
    }

    void peer(const std::string& command) {
        CommandRun run = runCommand(command + " 2>&1");
        ASSERT_EQ(run.status, 0) << command << "\n" << run.out;
    }

    /// 16-bit signed little-endian samples as each peer decodes the file; empty for a peer
    /// that cannot read it.
    std::vector<uint8_t> viaSox(const std::string& file) {
        CommandRun run = runCommand("sox " + quoted(file) + " -t raw -e signed -b 16 -L - 2>/dev/null");
        return run.status == 0 ? std::vector<uint8_t>(run.out.begin(), run.out.end()) : std::vector<uint8_t>{};
    }
    std::vector<uint8_t> viaFfmpeg(const std::string& file) {
        CommandRun run = runCommand("ffmpeg -v error -i " + quoted(file) + " -f s16le - 2>/dev/null");
        return run.status == 0 ? std::vector<uint8_t>(run.out.begin(), run.out.end()) : std::vector<uint8_t>{};
    }
    std::vector<uint8_t> viaLibsndfile(const std::string& file) {
        const std::string raw = path("sndfile.raw");
        CommandRun run = runCommand("sndfile-convert -pcm16 " + quoted(file) + " " + quoted(raw) + " 2>&1");
        return run.status == 0 ? fileBytes(raw) : std::vector<uint8_t>{};
    }

    /// The samples the module delivers in the host's conventions (16-bit little-endian).
    std::vector<uint8_t> viaModule(const std::string& file, SoundFormat* format = nullptr) {
        ZelId agent{};
        EXPECT_EQ(zelhost::agentForFile(file, agent), kResultOk) << file;
        zelhost::ImportedSound sound;
        ZelResult r = zelhost::importFile(*host, file, agent, ImportMode::Plain, sound);
        EXPECT_EQ(r, kResultOk) << file << ": " << zelhost::resultText(r);
        std::vector<uint8_t> out;
        if (r < 0) return out;
        if (format) *format = sound.format;
        return readAll(sound.stream.get());
    }

    /// The identifier and frame of each anchor the module reads from `file`, in order.
    std::vector<std::pair<int32_t, int32_t>> anchorFrames(const std::string& file) {
        std::vector<std::pair<int32_t, int32_t>> out;
        ZelId agent{};
        EXPECT_EQ(zelhost::agentForFile(file, agent), kResultOk) << file;
        zelhost::ImportedSound sound;
        EXPECT_EQ(zelhost::importFile(*host, file, agent, ImportMode::Plain, sound), kResultOk) << file;
        for (const auto& a : sound.anchors) {
            int32_t id = -1, frame = -1;
            EXPECT_EQ(a->Get(kZelTypeInt32, &id, 4, "Anchor_Id"), kResultOk);
            EXPECT_EQ(a->Get(kZelTypeInt32, &frame, 4, "Anchor_FrameStart"), kResultOk);
            out.emplace_back(id, frame);
        }
        return out;
    }

    /// The cue points as ffmpeg places them: its chapters' identifiers and starts, in frames.
    static std::vector<std::pair<int32_t, int32_t>> ffmpegCuePoints(const std::string& file) {
        CommandRun run =
            runCommand("ffprobe -v error -show_entries chapter=id,start -of csv=p=0 " + quoted(file) + " 2>/dev/null");
        std::vector<std::pair<int32_t, int32_t>> out;
        std::istringstream lines(run.out);
        int32_t id = 0, start = 0;
        char comma = 0;
        while (lines >> id >> comma >> start) out.emplace_back(id, start);
        return out;
    }

    /// The cue points as libsndfile places them: the markers of the AIFF file it makes of them.
    std::vector<std::pair<int32_t, int32_t>> libsndfileCuePoints(const std::string& file) {
        const std::string aiff = path("sndfile.aiff");
        peer("sndfile-convert " + quoted(file) + " " + quoted(aiff));
        return anchorFrames(aiff);
    }

    /// A 16-bit stereo tone of 1000 frames written by sox, and its samples.
    std::string tone(std::vector<uint8_t>& samples) {
        const std::string wav = path("tone.wav");
        peer("sox -n -r 8000 -b 16 -c 2 " + quoted(wav) + " synth 0.125 sine 440 sine 660 gain -3");
        samples = viaSox(wav);
        EXPECT_EQ(samples.size(), 4000u);
        return wav;
    }

    std::vector<std::string> made_;
};

TEST_F(WaveWildInteropTest, RifxFromSoxDecodesAsThePeersDecodeIt) {
    std::vector<uint8_t> samples;
    const std::string wav = tone(samples);
    const std::string rifx = path("rifx.wav");
    peer("sox " + quoted(wav) + " -B " + quoted(rifx));
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(fileBytes(rifx).data()), 4), "RIFX");
    SoundFormat f{};
    EXPECT_EQ(viaModule(rifx, &f), samples);
    EXPECT_EQ(f.iNumFrames, 1000);
    EXPECT_EQ(f.SampleType, kClsSndAgent);
    EXPECT_EQ(f.iBitsPerSample, 16);
    EXPECT_EQ(viaSox(rifx), samples);
    EXPECT_EQ(viaLibsndfile(rifx), samples);
    // ffmpeg is left out: it hands these samples on in the file's byte order.
}

TEST_F(WaveWildInteropTest, Rf64FromFfmpegDecodesAsThePeersDecodeIt) {
    std::vector<uint8_t> samples;
    const std::string wav = tone(samples);
    const std::string rf64 = path("rf64.wav");
    peer("ffmpeg -v error -y -i " + quoted(wav) + " -rf64 always " + quoted(rf64));
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(fileBytes(rf64).data()), 4), "RF64");
    SoundFormat f{};
    EXPECT_EQ(viaModule(rf64, &f), samples);
    EXPECT_EQ(f.iNumFrames, 1000);
    EXPECT_EQ(viaFfmpeg(rf64), samples);
    EXPECT_EQ(viaLibsndfile(rf64), samples);
    EXPECT_EQ(viaSox(rf64), samples);

    // BW64 is the same layout under another name; of the peers only ffmpeg takes it.
    std::vector<uint8_t> bytes = fileBytes(rf64);
    std::memcpy(bytes.data(), "BW64", 4);
    const std::string bw64 = path("bw64.wav");
    writeBytes(bw64, bytes);
    EXPECT_EQ(viaModule(bw64, &f), samples);
    EXPECT_EQ(viaFfmpeg(bw64), samples);
}

TEST_F(WaveWildInteropTest, UnfinishedRecordingsReadToTheEndOfTheFile) {
    std::vector<uint8_t> samples;
    const std::vector<uint8_t> sox = fileBytes(tone(samples));
    // sox's 16-bit stereo header is the plain 44 bytes: RIFF size at 4, data size at 40.
    ASSERT_EQ(sox.size(), 4044u);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(sox.data()) + 36, 4), "data");
    // libsndfile and sox read a data size of 0 as an empty sound; all ones they read to the end.
    const struct {
        const char* name;
        uint32_t riffSize, dataSize;
        bool allPeers;
    } cases[] = {{"zero", 0, 0, false}, {"all_ones", 0xFFFFFFFF, 0xFFFFFFFF, true}, {"header_only", 36, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = sox;
        wavefiles::storeLE32(bytes.data() + 4, c.riffSize);
        wavefiles::storeLE32(bytes.data() + 40, c.dataSize);
        const std::string file = path(std::string(c.name) + ".wav");
        writeBytes(file, bytes);
        SoundFormat f{};
        EXPECT_EQ(viaModule(file, &f), samples);
        EXPECT_EQ(f.iNumFrames, 1000);
        EXPECT_EQ(viaFfmpeg(file), samples);
        if (c.allPeers) {
            EXPECT_EQ(viaLibsndfile(file), samples);
            EXPECT_EQ(viaSox(file), samples);
        }
    }
}

TEST_F(WaveWildInteropTest, TwelveBitSamplesSitInSixteenBitContainers) {
    // 12-bit stereo with the block alignment of its containers, 4; the low four bits are 0.
    std::vector<uint8_t> samples(4000);
    for (size_t i = 0; i < samples.size(); i += 2) {
        const uint16_t v = static_cast<uint16_t>((i * 37) << 4);
        samples[i] = static_cast<uint8_t>(v);
        samples[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    using namespace wavefiles;
    const std::string file = path("twelve.wav");
    writeBytes(file, riff({fmt(1, 2, 8000, 12, 4), {"data", samples}}));
    SoundFormat f{};
    EXPECT_EQ(viaModule(file, &f), samples);
    EXPECT_EQ(f.iNumFrames, 1000);
    EXPECT_EQ(f.iBytesPerFrame, 4);
    // sox takes no 12-bit WAVE at all; ffmpeg and libsndfile do.
    EXPECT_EQ(viaFfmpeg(file), samples);
    EXPECT_EQ(viaLibsndfile(file), samples);

    // What the module writes of it reads back the same in the peers.
    ZelId agent{};
    ASSERT_EQ(zelhost::agentForFile(file, agent), kResultOk);
    zelhost::ImportedSound sound;
    ASSERT_EQ(zelhost::importFile(*host, file, agent, ImportMode::Plain, sound), kResultOk);
    const std::string out = path("twelve_out.wav");
    ASSERT_EQ(zelhost::exportFile(*host, kClsWave, sound.format, sound.stream.get(), sound.anchors, nullptr, out),
              kResultOk);
    const std::vector<uint8_t> written = fileBytes(out);
    ASSERT_GE(written.size(), 50u);
    EXPECT_EQ(wavefiles::loadLE32(written, 44) & 0xFFFF, 4u);  // block alignment
    EXPECT_EQ(viaFfmpeg(out), samples);
    EXPECT_EQ(viaLibsndfile(out), samples);
}

TEST_F(WaveWildInteropTest, ListsLabelsAndCuePointsAsThePeersReadThem) {
    std::vector<uint8_t> samples;
    const std::vector<uint8_t> sox = fileBytes(tone(samples));
    ASSERT_EQ(sox.size(), 4044u);
    using namespace wavefiles;
    const Chunk format{"fmt ", std::vector<uint8_t>(sox.begin() + 20, sox.begin() + 36)};
    const Chunk sound{"data", samples};
    // Room after the data, so sizes that run past a LIST before it stay inside the file.
    const Chunk room{"junk", std::vector<uint8_t>(6000)};
    // Cue points whose position field and sample offset disagree.
    const uint32_t cuePoints[][3] = {{1, 0, 5}, {2, 700, 300}};  // id, position, sample offset
    Bytes cueBody;
    cueBody.u32(2);
    for (const auto& p : cuePoints) cueBody.u32(p[0]).u32(p[1]).tag("data").u32(0).u32(0).u32(p[2]);
    const Chunk points{"cue ", cueBody.b};
    Chunk pastList = labl(1, "one");
    pastList.storedSize = 30;
    // A 3-byte INFO string with no pad byte, then an empty one: the headers after it are read
    // out of step, the third saying 1108 bytes.
    Bytes info;
    info.text("INFOINAM").u32(3).text("ab").u8(0);
    info.text("ISFT").u32(2).u16(0);
    info.text("IART").u32(4).text("abc").u8(0);
    const Chunk unpadded{"LIST", info.b};
    const Chunk notSubChunks{"LIST", Bytes().text("abcdzzzz").u32(24).u32(0).b};
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"label_past_list", riff({format, points, list("adtl", {pastList}), sound, room})},
        {"info_unpadded", riff({format, unpadded, points, sound, room})},
        {"not_sub_chunks", riff({format, notSubChunks, points, sound, room})},
        {"labels_before_cue", riff({format, list("adtl", {labl(1, "one"), labl(2, "two")}), sound, points})},
    };
    const std::vector<std::pair<int32_t, int32_t>> placed{{1, 5}, {2, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".wav");
        writeBytes(file, c.file);
        SoundFormat f{};
        EXPECT_EQ(viaModule(file, &f), samples);
        EXPECT_EQ(f.iNumFrames, 1000);
        EXPECT_EQ(viaSox(file), samples);
        EXPECT_EQ(viaFfmpeg(file), samples);
        EXPECT_EQ(viaLibsndfile(file), samples);
        EXPECT_EQ(anchorFrames(file), placed);
        EXPECT_EQ(ffmpegCuePoints(file), placed);
        EXPECT_EQ(libsndfileCuePoints(file), placed);
    }
}

}  // namespace
}  // namespace zeltest
