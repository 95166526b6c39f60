// The module against the peers: files that sox and ffmpeg write decode through the module as
// sox decodes them, and files the module writes read back in sox and libsndfile.
#include <cstdio>
#include <fstream>
#include <regex>

#include "host/transfer.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::ImportMode;

class InteropTest : public ModuleTest {
protected:
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "sndfile-info"}) {
            if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        ModuleTest::SetUp();
    }

    std::string path(const std::string& name) { return ::testing::TempDir() + "zel_interop_" + name; }

    /// Runs a peer; the test fails when it does.
    std::string peer(const std::string& command) {
        CommandRun run = runCommand(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
        return run.out;
    }

    std::vector<uint8_t> importBytes(const std::string& file, ImportMode mode, SoundFormat* format = nullptr,
                                     std::vector<ZelRef<IZelDictionary>>* anchors = nullptr) {
        zelhost::ImportedSound sound;
        ZelResult r = zelhost::importFile(*host, file, kClsWave, mode, sound);
        EXPECT_EQ(r, kResultOk) << file << ": " << zelhost::resultText(r);
        std::vector<uint8_t> out;
        if (r < 0) return out;
        if (format) *format = sound.format;
        if (anchors)
            for (auto& a : sound.anchors) anchors->push_back(ZelRef<IZelDictionary>::retain(a.get()));
        std::vector<uint8_t> buf(10000);
        for (;;) {
            uint32_t n = 0;
            r = sound.stream->Read(buf.data(), static_cast<uint32_t>(buf.size()), &n);
            out.insert(out.end(), buf.begin(), buf.begin() + n);
            if (r < 0 || n == 0) break;
        }
        return out;
    }
};

std::vector<uint8_t> asBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(InteropTest, LinearWaveFromSoxReadsAsSoxReadsIt) {
    for (int bits : {8, 16}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
            const std::string file = path("pcm.wav");
            peer("sox -n -r 22050 -c " + std::to_string(channels) + " -b " + std::to_string(bits) + " " + quoted(file) +
                 " synth 0.4 sine 440 sine 660 vol 0.9");
            SoundFormat f{};
            std::vector<uint8_t> ours = importBytes(file, ImportMode::Plain, &f);
            // Raw output keeps the file's encoding: unsigned bytes, little-endian words.
            std::vector<uint8_t> theirs = asBytes(peer("sox " + quoted(file) + " -t raw -"));
            EXPECT_EQ(f.iFrameRate, 22050);
            EXPECT_EQ(f.iNumChannels, channels);
            EXPECT_EQ(f.iBitsPerSample, bits);
            EXPECT_EQ(f.iNumFrames, static_cast<int32_t>(theirs.size() / (channels * bits / 8)));
            EXPECT_TRUE(ours == theirs) << ours.size() << " bytes against " << theirs.size();
        }
    }
}

TEST_F(InteropTest, ImaAdpcmFromSoxAndFfmpegDecodesAsSoxDecodesIt) {
    struct Case {
        std::string maker;
        int channels;
        int blockSize;  // 0: the maker's default
    };
    const Case cases[] = {
        {"sox", 1, 0},       {"sox", 2, 0},       {"ffmpeg", 1, 256},  {"ffmpeg", 2, 512},
        {"ffmpeg", 1, 1024}, {"ffmpeg", 2, 2048}, {"ffmpeg", 1, 4096}, {"ffmpeg", 2, 4096},
        {"ffmpeg", 1, 8192}, {"ffmpeg", 2, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maker + " " + std::to_string(c.channels) + " channels, block " + std::to_string(c.blockSize));
        const std::string linear = path("adpcm_source.wav");
        const std::string file = path("adpcm.wav");
        // 1.7 s of two tones: several 32 KB input refills and a short last block.
        peer("sox -n -r 22050 -c " + std::to_string(c.channels) + " -b 16 " + quoted(linear) +
             " synth 1.7 sine 300 sine 1200 vol 0.8");
        if (c.maker == "sox")
            peer("sox " + quoted(linear) + " -e ima-adpcm " + quoted(file));
        else
            peer("ffmpeg -hide_banner -loglevel error -y -i " + quoted(linear) + " -c:a adpcm_ima_wav -block_size " +
                 std::to_string(c.blockSize) + " " + quoted(file));
        SoundFormat plain{};
        std::vector<uint8_t> stored = importBytes(file, ImportMode::Plain, &plain);
        EXPECT_EQ(plain.iCompressionType, kClsAdpcm);
        EXPECT_EQ(plain.iBitsPerSample, 4);

        SoundFormat decoded{};
        std::vector<uint8_t> ours = importBytes(file, ImportMode::Decode, &decoded);
        std::vector<uint8_t> theirs = asBytes(peer("sox " + quoted(file) + " -t s16 -"));
        EXPECT_EQ(decoded.iBitsPerSample, 16);
        EXPECT_TRUE(zelIsNull(decoded.iCompressionType));
        ASSERT_EQ(ours.size(), theirs.size());
        size_t firstDifference = 0;
        while (firstDifference < ours.size() && ours[firstDifference] == theirs[firstDifference]) ++firstDifference;
        EXPECT_EQ(firstDifference, ours.size()) << "first difference at byte " << firstDifference;
    }
}

TEST_F(InteropTest, WaveWrittenByTheModuleReadsBackInSoxAndLibsndfile) {
    for (int bits : {8, 16}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
            const std::string source = path("written_source.wav");
            const std::string file = path("written.wav");
            peer("sox -n -r 11025 -c " + std::to_string(channels) + " -b " + std::to_string(bits) + " " +
                 quoted(source) + " synth 0.5 sine 500");
            zelhost::ImportedSound sound;
            ASSERT_EQ(zelhost::importFile(*host, source, kClsWave, ImportMode::Plain, sound), kResultOk);
            // Two labelled anchors and a loop, as a host would hand them over.
            std::vector<ZelRef<IZelDictionary>> anchors;
            for (int i = 0; i < 2; ++i) {
                auto a = host->newDictionary();
                a->putInt("Anchor_Id", 11 + i);
                a->putInt("Anchor_FrameStart", 1000 * (i + 1));
                a->putInt("Anchor_FrameCount", 100);
                a->putString("Anchor_Label", i == 0 ? "attack" : "tail");
                anchors.push_back(ZelRef<IZelDictionary>::adopt(static_cast<IZelDictionary*>(a.detach())));
            }
            SoundFormat f = sound.format;
            f.iLoopStartFrame = 2000;
            f.iLoopEndFrame = 4000;
            f.iLoopStart = 2000 * f.iBytesPerFrame;
            f.iLoopEnd = 4000 * f.iBytesPerFrame;
            ASSERT_EQ(zelhost::exportFile(*host, kClsWave, f, sound.stream.get(), anchors, nullptr, file), kResultOk);
            sound = zelhost::ImportedSound{};

            EXPECT_EQ(peer("sox " + quoted(file) + " -t raw -"), peer("sox " + quoted(source) + " -t raw -"));
            EXPECT_EQ(peer("soxi -r " + quoted(file)), "11025\n");
            EXPECT_EQ(peer("soxi -c " + quoted(file)), std::to_string(channels) + "\n");
            EXPECT_EQ(peer("soxi -b " + quoted(file)), std::to_string(bits) + "\n");

            const std::string info = peer("sndfile-info " + quoted(file));
            std::regex cueLine(R"(Cue ID :\s*(\d+)\s+Pos :\s*(\d+))");
            std::vector<std::pair<int, int>> cues;
            for (std::sregex_iterator it(info.begin(), info.end(), cueLine), end; it != end; ++it)
                cues.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
            // The cue points, then the loop's own line, which libsndfile also begins with "Cue ID".
            ASSERT_GE(cues.size(), 2u) << info;
            EXPECT_EQ(cues[0], std::make_pair(11, 1000));
            EXPECT_EQ(cues[1], std::make_pair(12, 2000));
            // The labels follow a region text chunk in "adtl", where the peers stop reading the
            // list; the module's own round trip checks them.
            std::smatch loop;
            ASSERT_TRUE(std::regex_search(info, loop, std::regex(R"(Start :\s*(\d+)\s+End :\s*(\d+))"))) << info;
            EXPECT_EQ(std::stoi(loop[1]), 2000);
            EXPECT_EQ(std::stoi(loop[2]), 4000);
        }
    }
}

}  // namespace
}  // namespace zeltest
