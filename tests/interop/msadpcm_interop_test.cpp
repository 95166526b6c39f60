// MS ADPCM against the peers. Files sox and ffmpeg write (one and two channels, blocks of 256 to
// 2048 bytes, a file cut inside its last block) decode through the modules to exactly the
// samples sox and libsndfile decode them to; ffmpeg's decoding is compared on ffmpeg's own
// files, which use only the first pair (ffmpeg rounds the prediction toward zero, sox and
// libsndfile round it down, and the pairs after the third make the two differ). What the
// module's encoder writes, every peer reads back to the module's own samples, with its frames,
// rate and channels; and its signal to noise ratio against the source stays near the peers'
// own encoders'.

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/transfer.h"
#include "tests/agents/import_support.h"
#include "tests/pack/pack_fixture.h"
#include "tests/support/aiff_chunks.h"
#include "tests/support/process.h"
#include "zel/pack_ids.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::ImportMode;

std::vector<int16_t> s16(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t k = 0; k < out.size(); ++k) out[k] = int16_t(uint8_t(bytes[2 * k]) | uint8_t(bytes[2 * k + 1]) << 8);
    return out;
}

double snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
    double signal = 0, error = 0;
    for (size_t k = 0; k < reference.size() && k < decoded.size(); ++k) {
        signal += double(reference[k]) * reference[k];
        const double e = double(reference[k]) - decoded[k];
        error += e * e;
    }
    return error == 0 ? 200.0 : 10 * std::log10(signal / error);
}

class MsAdpcmInteropTest : public PackTest {
protected:
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "ffprobe", "sndfile-convert", "sndfile-info"})
            if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        PackTest::SetUp();
        if (HasFatalFailure()) return;
        // Music-like material at the rates whose block sizes differ: a tone in each channel,
        // modulated by noise, with a fade in and out.
        for (const auto& [key, shape] : std::vector<std::pair<std::string, std::string>>{
                 {"8000_1", "-r 8000 -c 1"}, {"22050_2", "-r 22050 -c 2"}, {"44100_2", "-r 44100 -c 2"}}) {
            sources[key] = path("source" + key + ".wav");
            peer("sox -D -n " + shape + " -b 16 " + zeltest::quoted(sources[key]) +
                 " synth 0.7 sine 220 sine 331 synth 0.7 pinknoise amod 0.7 fade q 0.05 0.7 0.1 gain -1");
        }
    }

    void TearDown() override {
        for (const auto& entry : sources) std::remove(entry.second.c_str());
        PackTest::TearDown();
    }

    std::string path(const std::string& name) { return tempPath(name); }

    std::string peer(const std::string& command) {
        CommandRun run = runCommand(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
        return run.out;
    }

    enum Peer { kSox, kFfmpeg, kSndfile };

    /// `file` as a peer decodes it to 16-bit samples.
    std::vector<int16_t> peerDecode(Peer who, const std::string& file) {
        if (who == kSox) return s16(peer("sox -D " + zeltest::quoted(file) + " -t raw -e signed -b 16 -L -"));
        if (who == kFfmpeg) return s16(peer("ffmpeg -v error -i " + zeltest::quoted(file) + " -f s16le -"));
        const std::string raw = path("sndfile.raw");
        std::remove(raw.c_str());
        peer("sndfile-convert -endian=little -pcm16 " + zeltest::quoted(file) + " " + zeltest::quoted(raw) + " 2>&1");
        const std::vector<uint8_t> bytes = aiffchunks::readFile(raw);
        std::remove(raw.c_str());
        return s16(std::string(bytes.begin(), bytes.end()));
    }

    /// The module's decoding of `file`; its format in `format`.
    std::vector<int16_t> moduleDecode(const std::string& file, SoundFormat& format) {
        zelhost::ImportedSound sound;
        const ZelResult r = zelhost::importFile(*host, file, kClsWave, ImportMode::Decode, sound);
        EXPECT_EQ(r, kResultOk) << file << ": " << zelhost::resultText(r);
        if (r < 0) return {};
        format = sound.format;
        const std::vector<uint8_t> bytes = readAll(sound.stream.get());
        return s16(std::string(bytes.begin(), bytes.end()));
    }

    /// `from` written by the module as MS ADPCM WAVE.
    void encode(const std::string& from, const std::string& to) {
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, from, kClsWave, ImportMode::Plain, sound), kResultOk);
        auto options = host->newDictionary();
        ASSERT_EQ(options->putId("PrefCompressor", pack::kClsMsAdpcm), kResultOk);
        const ZelResult r =
            zelhost::exportFile(*host, kClsWave, sound.format, sound.stream.get(), sound.anchors, options.get(), to);
        ASSERT_EQ(r, kResultOk) << to << ": " << zelhost::resultText(r);
    }

    /// "rate channels frames" as a peer reports them.
    std::string peerShape(Peer who, const std::string& file) {
        std::string s;
        if (who == kSox) {
            s = peer("sox --i -r " + zeltest::quoted(file)) + peer("sox --i -c " + zeltest::quoted(file)) +
                peer("sox --i -s " + zeltest::quoted(file));
        } else if (who == kFfmpeg) {
            s = peer("ffprobe -v error -show_entries stream=sample_rate,channels -of default=nw=1:nk=1 " +
                     zeltest::quoted(file));
            s += std::to_string(peerDecode(kFfmpeg, file).size()) + "\n";  // frames x channels, below
        } else {
            const std::string info = peer("sndfile-info " + zeltest::quoted(file));
            for (const char* key : {"Sample Rate : ", "Channels    : ", "Frames      : "}) {
                const size_t at = info.rfind(key);
                if (at == std::string::npos) return "no " + std::string(key);
                s += info.substr(at + std::string(key).size(), info.find('\n', at) - at - std::string(key).size()) +
                     "\n";
            }
        }
        return s;
    }

    std::map<std::string, std::string> sources;
};

TEST_F(MsAdpcmInteropTest, PeerFilesDecodeAsSoxAndLibsndfileDecodeThem) {
    struct Row {
        const char* name;
        const char* command;  // makes {out} from {in}
        const char* source;
        uint32_t blockAlign;
        bool ffmpegAgrees;  // the file uses the first pair only
    };
    const Row rows[] = {
        {"sox_8000_1.wav", "sox -D {in} -e ms-adpcm {out}", "8000_1", 256, false},
        {"sox_22050_2.wav", "sox -D {in} -e ms-adpcm {out}", "22050_2", 1024, false},
        {"sox_44100_2.wav", "sox -D {in} -e ms-adpcm {out}", "44100_2", 2048, false},
        {"ffmpeg_8000_1.wav", "ffmpeg -v error -i {in} -c:a adpcm_ms {out}", "8000_1", 1024, true},
        {"ffmpeg_44100_2.wav", "ffmpeg -v error -i {in} -c:a adpcm_ms {out}", "44100_2", 1024, true},
        {"ffmpeg_22050_2_512.wav", "ffmpeg -v error -i {in} -c:a adpcm_ms -block_size 512 {out}", "22050_2", 512, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = path(row.name);
        std::remove(out.c_str());
        std::string command = std::string(row.command);
        command.replace(command.find("{in}"), 4, zeltest::quoted(sources[row.source]));
        command.replace(command.find("{out}"), 5, zeltest::quoted(out));
        peer(command + " 2>&1");
        SoundFormat f{};
        const std::vector<int16_t> ours = moduleDecode(out, f);
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(int64_t(f.iSize), int64_t(2 * ours.size()));
        const std::vector<int16_t> bySox = peerDecode(kSox, out);
        EXPECT_EQ(bySox.size(), ours.size());
        EXPECT_TRUE(bySox == ours) << "sox's samples differ";
        EXPECT_TRUE(peerDecode(kSndfile, out) == ours) << "libsndfile's samples differ";
        if (row.ffmpegAgrees) {
            EXPECT_TRUE(peerDecode(kFfmpeg, out) == ours) << "ffmpeg's samples differ";
        }

        // Cut inside the last block: sox decodes it as far as its codes go, libsndfile leaves
        // it out, and the blocks before it are the same in all.
        std::vector<uint8_t> bytes = aiffchunks::readFile(out);
        const size_t data = std::string(bytes.begin(), bytes.end()).find("data") + 8;
        const uint32_t dataBytes = uint32_t(bytes.size() - data) / row.blockAlign * row.blockAlign - row.blockAlign / 2;
        bytes.resize(data + dataBytes);
        for (int k = 0; k < 4; ++k) bytes[data - 4 + size_t(k)] = uint8_t(dataBytes >> (8 * k));
        const uint32_t riff = uint32_t(bytes.size() - 8);
        for (int k = 0; k < 4; ++k) bytes[4 + size_t(k)] = uint8_t(riff >> (8 * k));
        const std::string cut = path(std::string("cut_") + row.name);
        ASSERT_TRUE(aiffchunks::writeFile(cut, bytes));
        const std::vector<int16_t> oursCut = moduleDecode(cut, f);
        EXPECT_TRUE(peerDecode(kSox, cut) == oursCut) << "sox's samples of the cut file differ";
        const std::vector<int16_t> sfCut = peerDecode(kSndfile, cut);
        EXPECT_GT(oursCut.size(), sfCut.size());
        EXPECT_TRUE(std::equal(sfCut.begin(), sfCut.end(), oursCut.begin())) << "libsndfile's whole blocks differ";
        std::remove(cut.c_str());
        std::remove(out.c_str());
    }
}

TEST_F(MsAdpcmInteropTest, EncodedFilesReadBackInEveryPeerAsTheModuleDecodesThem) {
    struct Case {
        const char* source;
        const char* rate;
        const char* channels;
    };
    // The module's encoder chooses among the first three pairs only, whose predictions every
    // decoder rounds alike; sox's, choosing among all seven, gains a little on this material
    // (half a decibel at 8000 Hz), more on noisier sound at low rates.
    constexpr double kBelowSox = 1.0;
    const Case cases[] = {{"8000_1", "8000", "1"}, {"22050_2", "22050", "2"}, {"44100_2", "44100", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string& in = sources[c.source];
        const std::string out = path(std::string("enc_") + c.source + ".wav");
        encode(in, out);
        SoundFormat f{};
        const std::vector<int16_t> ours = moduleDecode(out, f);
        ASSERT_FALSE(ours.empty());
        const std::string frames = std::to_string(ours.size() / std::stoul(c.channels));
        const std::string shape = std::string(c.rate) + "\n" + c.channels + "\n" + frames + "\n";
        EXPECT_EQ(peerShape(kSox, out), shape);
        EXPECT_EQ(peerShape(kSndfile, out), shape);
        EXPECT_EQ(peerShape(kFfmpeg, out),
                  std::string(c.rate) + "\n" + c.channels + "\n" + std::to_string(ours.size()) + "\n");
        for (Peer who : {kSox, kFfmpeg, kSndfile}) EXPECT_TRUE(peerDecode(who, out) == ours) << "peer " << who;

        // Against the source, beside the peers' own encoders.
        const std::vector<int16_t> source = peerDecode(kSox, in);
        const std::string bySox = path(std::string("sox_") + c.source + ".wav");
        const std::string byFfmpeg = path(std::string("ffmpeg_") + c.source + ".wav");
        peer("sox -D " + zeltest::quoted(in) + " -e ms-adpcm " + zeltest::quoted(bySox));
        peer("ffmpeg -v error -y -i " + zeltest::quoted(in) + " -c:a adpcm_ms " + zeltest::quoted(byFfmpeg));
        const double mine = snr(source, ours);
        const double soxs = snr(source, peerDecode(kSox, bySox));
        const double ffmpegs = snr(source, peerDecode(kSox, byFfmpeg));
        std::printf("%s: SNR module %.2f dB, sox %.2f dB, ffmpeg %.2f dB\n", c.source, mine, soxs, ffmpegs);
        EXPECT_GT(mine, soxs - kBelowSox);
        EXPECT_GT(mine, ffmpegs - 0.25);
        for (const std::string& p : {out, bySox, byFfmpeg}) std::remove(p.c_str());
    }
}

}  // namespace
}  // namespace zeltest
