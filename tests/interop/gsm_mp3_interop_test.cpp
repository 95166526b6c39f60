// GSM 6.10 and MPEG Layer 3 WAVE files against the peers.
//
// GSM 6.10: the files sox, ffmpeg and libsndfile write decode through the modules to exactly
// the samples each peer decodes them to, every sample of the whole blocks (all three decode the
// whole blocks, whatever "fact" counts); what the module encodes is the code sox and ffmpeg make
// of the same 16-bit samples, and each peer decodes it as it decodes its own file.
//
// MPEG Layer 3: files ffmpeg writes with its LAME encoder, and one made by hand of an MPEG
// stream in a WAVE file with no "fact", decode within one step of ffmpeg's decoding (measured:
// at most 1 apart, about 105 dB of signal to difference), sample for sample from the first, the
// encoder's delay included, for the frames "fact" counts (the byte rate's count without one).
// libsndfile's converter is no reference here: it scales decoded MPEG data to full scale.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/transfer.h"
#include "tests/agents/import_support.h"
#include "tests/agents/wave_test_files.h"
#include "tests/pack/pack_files.h"
#include "tests/pack/pack_fixture.h"
#include "tests/support/codec_libraries.h"
#include "tests/support/process.h"
#include "zel/pack_ids.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::ImportMode;

enum Peer : unsigned { kSox = 1, kFfmpeg = 2, kSndfile = 4 };

std::string replaced(std::string s, const std::string& what, const std::string& with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

std::vector<int16_t> s16(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t k = 0; k < out.size(); ++k) out[k] = int16_t(bytes[2 * k] | bytes[2 * k + 1] << 8);
    return out;
}

class GsmMp3InteropTest : public PackTest {
protected:
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "sndfile-convert"})
            if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        PackTest::SetUp();
        if (HasFatalFailure()) return;
        // Speech-like material at the telephone rate, 1.01 s: not a whole number of blocks.
        mono8k = path("mono8k.wav");
        peer("sox -D -n -r 8000 -c 1 -b 16 " + zeltest::quoted(mono8k) +
             " synth 1.01 sine 300-900 synth 1.01 pinknoise amod 0.6 fade q 0.05 1.01 0.1 gain -2");
    }

    void TearDown() override {
        std::remove(mono8k.c_str());
        std::remove(path("sndfile.raw").c_str());
        PackTest::TearDown();
    }

    std::string path(const std::string& name) { return tempPath(name); }

    std::string peer(const std::string& command) {
        CommandRun run = runCommand(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
        return run.out;
    }

    /// `file` decoded by `who` to 16-bit little-endian samples.
    std::vector<uint8_t> peerDecode(Peer who, const std::string& file) {
        std::string out;
        if (who == kSox) out = peer("sox -D " + zeltest::quoted(file) + " -t raw -e signed -b 16 -L -");
        if (who == kFfmpeg) out = peer("ffmpeg -v error -i " + zeltest::quoted(file) + " -f s16le -");
        if (who == kSndfile) {
            const std::string raw = path("sndfile.raw");
            std::remove(raw.c_str());
            peer("sndfile-convert -endian=little -pcm16 " + zeltest::quoted(file) + " " + zeltest::quoted(raw) +
                 " 2>&1");
            return aiffchunks::readFile(raw);
        }
        return {out.begin(), out.end()};
    }

    /// The module's decoding of `file`; its format in `format`.
    std::vector<uint8_t> moduleDecode(const std::string& file, SoundFormat& format) {
        zelhost::ImportedSound sound;
        const ZelResult r = zelhost::importFile(*host, file, kClsWave, ImportMode::Decode, sound);
        EXPECT_EQ(r, kResultOk) << file << ": " << zelhost::resultText(r);
        if (r < 0) return {};
        format = sound.format;
        return readAll(sound.stream.get());
    }

    /// The stored bytes of `file`'s sound and its record, as the module imports them.
    std::vector<uint8_t> stored(const std::string& file, SoundFormat& format) {
        zelhost::ImportedSound sound;
        EXPECT_EQ(zelhost::importFile(*host, file, kClsWave, ImportMode::Plain, sound), kResultOk) << file;
        if (!sound.stream) return {};
        format = sound.format;
        return readAll(sound.stream.get());
    }

    /// `from` encoded by the module with `compressor` into the WAVE file `to`.
    void encode(const std::string& from, const std::string& to, const ZelId& compressor) {
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, from, kClsWave, ImportMode::Plain, sound), kResultOk);
        auto options = host->newDictionary();
        ASSERT_EQ(options->putId("PrefCompressor", compressor), kResultOk);
        const ZelResult r =
            zelhost::exportFile(*host, kClsWave, sound.format, sound.stream.get(), sound.anchors, options.get(), to);
        ASSERT_EQ(r, kResultOk) << to << ": " << zelhost::resultText(r);
    }

    std::string mono8k;
};

TEST_F(GsmMp3InteropTest, GsmFilesOfThePeersDecodeToTheirSamples) {
    if (!kHaveGsm) GTEST_SKIP() << "this build has no GSM 6.10 decoder";
    const struct {
        const char* name;
        const char* command;  // makes {out} from {in}
    } rows[] = {
        {"sox_gsm.wav", "sox -D {in} -e gsm-full-rate {out}"},
        {"ffmpeg_gsm.wav", "ffmpeg -v error -i {in} -c:a gsm_ms {out}"},
        {"sndfile_gsm.wav", "sndfile-convert -gsm610 {in} {out}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = path(row.name);
        peer(replaced(replaced(row.command, "{in}", zeltest::quoted(mono8k)), "{out}", zeltest::quoted(file)) +
             " 2>&1");
        SoundFormat f{};
        const std::vector<uint8_t> decoded = moduleDecode(file, f);
        // 8080 frames: 26 blocks of 320.
        EXPECT_EQ(decoded.size(), size_t{26 * 640});
        EXPECT_EQ(int64_t(f.iSize), int64_t(decoded.size()));
        for (Peer who : {kSox, kFfmpeg, kSndfile})
            EXPECT_TRUE(peerDecode(who, file) == decoded) << "peer " << who << ": the samples differ";
        std::remove(file.c_str());
    }
}

// The round trip: the module's GSM file holds the codes sox and ffmpeg make of the same
// samples, with the header they write (65-byte blocks, 320 samples a block, a "fact" of the
// sound's frames), and every peer reads it.
TEST_F(GsmMp3InteropTest, GsmTheModuleEncodesIsThePeersCodeAndReadsBackInEachPeer) {
    if (!kHaveGsm) GTEST_SKIP() << "this build has no GSM 6.10 encoder";
    const std::string ours = path("enc_gsm.wav"), soxs = path("enc_gsm_sox.wav"), ffmpegs = path("enc_gsm_ff.wav");
    encode(mono8k, ours, pack::kClsGsm);
    peer("sox -D " + zeltest::quoted(mono8k) + " -e gsm-full-rate " + zeltest::quoted(soxs));
    peer("ffmpeg -v error -i " + zeltest::quoted(mono8k) + " -c:a gsm_ms " + zeltest::quoted(ffmpegs));
    SoundFormat f{}, sf{}, ff{};
    const std::vector<uint8_t> codes = stored(ours, f);
    EXPECT_TRUE(codes == stored(soxs, sf)) << "the codes differ from sox's";
    EXPECT_TRUE(codes == stored(ffmpegs, ff)) << "the codes differ from ffmpeg's";
    EXPECT_EQ(f.iBytesPerBlock, 65);
    EXPECT_EQ(f.iBitsPerSample, 0);
    EXPECT_EQ(f.iNumFrames, 8080);
    EXPECT_EQ(f.iByteRate, 1625);
    const std::vector<uint8_t> file = aiffchunks::readFile(ours);
    const uint8_t samplesPerBlock[] = {2, 0, 0x40, 0x01};  // the extension: its length, then 320
    EXPECT_TRUE(std::search(file.begin(), file.end(), samplesPerBlock, samplesPerBlock + 4) != file.end());
    for (Peer who : {kSox, kFfmpeg, kSndfile}) {
        const std::vector<uint8_t> theirs = peerDecode(who, soxs);
        EXPECT_EQ(theirs.size(), size_t{26 * 640}) << "peer " << who;
        EXPECT_TRUE(peerDecode(who, ours) == theirs) << "peer " << who << ": the samples differ";
    }
    for (const std::string& p : {ours, soxs, ffmpegs}) std::remove(p.c_str());
}

/// The largest difference of `a` and the first samples of `b`, and the ratio in dB of the
/// signal of `b` to the difference.
struct Closeness {
    int maxDifference = 0;
    double snr = 0;
};
Closeness closeness(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    Closeness c;
    double signal = 0, noise = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        const int d = a[k] - b[k];
        c.maxDifference = std::max(c.maxDifference, std::abs(d));
        signal += double(b[k]) * b[k];
        noise += double(d) * d;
    }
    c.snr = noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
    return c;
}

/// An MPEG stream in a WAVE file: format tag 85, the MPEGLAYER3 extension, no "fact".
std::vector<uint8_t> wrappedMp3(const std::vector<uint8_t>& stream, uint32_t rate, uint32_t channels,
                                uint32_t byteRate) {
    using namespace wavefiles;
    Bytes fmtBody;
    fmtBody.u16(85).u16(channels).u32(rate).u32(byteRate).u16(1).u16(0);
    fmtBody.u16(12).u16(1).u32(2).u16(uint32_t(144 * byteRate * 8 / rate)).u16(1).u16(0);
    return riff({{"fmt ", fmtBody.b}, {"data", stream}});
}

TEST_F(GsmMp3InteropTest, Mp3FilesDecodeWithinAStepOfThePeers) {
    if (!kHaveMp3) GTEST_SKIP() << "this build has no MPEG Layer 3 decoder";
    if (peer("ffmpeg -v error -encoders").find("libmp3lame") == std::string::npos)
        GTEST_SKIP() << "ffmpeg has no MP3 encoder";
    const std::string stereo = path("mp3_source.wav");
    peer("sox -D -n -r 44100 -c 2 -b 16 " + zeltest::quoted(stereo) +
         " synth 0.7 sine 220 sine 331 synth 0.7 pinknoise amod 0.7 fade q 0.05 0.7 0.1 gain -1");
    struct Row {
        const char* name;
        const char* command;  // makes {out} from {in}
        bool wrapped;         // a bare stream, put into a WAVE file here
        int32_t rate, channels;
    };
    const Row rows[] = {
        {"ffmpeg_mp3_stereo.wav", "ffmpeg -v error -i {in} -c:a libmp3lame -b:a 128k -f wav {out}", false, 44100, 2},
        {"ffmpeg_mp3_mono.wav", "ffmpeg -v error -i {in} -ac 1 -ar 22050 -c:a libmp3lame -b:a 64k -f wav {out}", false,
         22050, 1},
        {"wrapped_mp3.wav",
         "ffmpeg -v error -i {in} -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 {out}", true, 44100,
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = path(row.name);
        peer(replaced(replaced(row.command, "{in}", zeltest::quoted(stereo)), "{out}", zeltest::quoted(file)));
        if (row.wrapped) {
            const std::vector<uint8_t> stream = aiffchunks::readFile(file);
            ASSERT_TRUE(aiffchunks::writeFile(file, wrappedMp3(stream, 44100, 2, 16000)));
        }
        SoundFormat plain{};
        (void)stored(file, plain);
        EXPECT_EQ(plain.iCompressionType, pack::kClsMp3);
        SoundFormat f{};
        const std::vector<int16_t> ours = s16(moduleDecode(file, f));
        EXPECT_EQ(f.iFrameRate, row.rate);
        EXPECT_EQ(f.iNumChannels, row.channels);
        EXPECT_EQ(f.iNumFrames, plain.iNumFrames);
        EXPECT_EQ(int64_t(ours.size()), int64_t{plain.iNumFrames} * row.channels);
        // Every frame holds at least the 0.7 s of the source.
        EXPECT_GE(plain.iNumFrames, row.rate * 7 / 10);
        // ffmpeg decodes every frame, the last one's padding too.
        const std::vector<int16_t> theirs = s16(peerDecode(kFfmpeg, file));
        EXPECT_TRUE(row.wrapped || theirs.size() >= ours.size()) << theirs.size() << " < " << ours.size();
        const Closeness c = closeness(ours, theirs);
        EXPECT_LE(c.maxDifference, 1);
        EXPECT_GE(c.snr, 90.0);
        std::remove(file.c_str());
    }
    std::remove(stereo.c_str());
}

}  // namespace
}  // namespace zeltest
