// Sun/NeXT audio against the peers: files sox, ffmpeg and libsndfile write in every encoding
// read exactly (rate, channels, frames and the samples), data of unknown size written to a pipe
// read to the end, and what the module writes read back by all three.
#include <unistd.h>

#include "host/transfer.h"
#include "tests/agents/import_support.h"
#include "tests/support/aiff_chunks.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "zel/pack_ids.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::ImportMode;
using Bytes = std::vector<uint8_t>;

uint32_t word(const Bytes& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3]
                              : 0;
}

/// A file's header words and its data: from the offset, as far as the stated size goes (to the
/// end when it is unknown).
struct SunFile {
    uint32_t encoding = 0, rate = 0, channels = 0;
    Bytes data;
};

SunFile readSun(const std::string& path) {
    const Bytes b = aiffchunks::readFile(path);
    SunFile f;
    if (b.size() < 24 || word(b, 0) != 0x2E736E64) return f;
    const uint32_t offset = word(b, 4), size = word(b, 8);
    f.encoding = word(b, 12);
    f.rate = word(b, 16);
    f.channels = word(b, 20);
    if (offset > b.size()) return f;
    const size_t end = size == 0xFFFFFFFF ? b.size() : std::min<size_t>(b.size(), size_t{offset} + size);
    f.data.assign(b.begin() + offset, b.begin() + static_cast<std::ptrdiff_t>(end));
    return f;
}

/// One encoding, and how each peer names it.
struct Encoding {
    uint32_t number;
    uint32_t bytes;       // per sample
    bool linear;          // integers, which the host holds in its own conventions
    const char* sox;      // sox's options
    const char* ffmpeg;   // ffmpeg's codec
    const char* sndfile;  // sndfile-convert's option
};

constexpr Encoding kEncodings[] = {
    {1, 1, false, "-e u-law", "pcm_mulaw", "-ulaw"},
    {27, 1, false, "-e a-law", "pcm_alaw", "-alaw"},
    {2, 1, true, "-e signed -b 8", "pcm_s8", "-pcms8"},
    {3, 2, true, "-e signed -b 16", "pcm_s16be", "-pcm16"},
    {4, 3, true, "-e signed -b 24", "pcm_s24be", "-pcm24"},
    {5, 4, true, "-e signed -b 32", "pcm_s32be", "-pcm32"},
    {6, 4, false, "-e floating-point -b 32", "pcm_f32be", "-float32"},
    {7, 8, false, "-e floating-point -b 64", "pcm_f64be", "-float64"},
};

/// Stored linear samples in the host's conventions: little-endian, 8-bit ones unsigned.
Bytes hostSamples(Bytes data, const Encoding& e) {
    if (e.bytes == 1) {
        for (uint8_t& b : data) b = static_cast<uint8_t>(b ^ 0x80);
        return data;
    }
    return reversed(std::move(data), e.bytes);
}

class SunInteropTest : public ModuleTest {
protected:
    bool loadsCodecPack() const override { return true; }
    bool loadsSunModule() const override { return true; }

    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "sndfile-convert"}) {
            if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        ModuleTest::SetUp();
        source_ = path("source.wav");
        // Two channels of a tone near full scale with a fast sweep, so that every bit and both
        // signs of the samples take part.
        peer("sox -D -n -r 22050 -c 2 -b 24 " + zeltest::quoted(source_) +
             " synth 0.2 sine 300-5000 sine 440 gain -0.5");
    }
    void TearDown() override {
        for (const std::string& p : made_) zelhost::removeFile(p);
        ModuleTest::TearDown();
    }

    std::string path(const std::string& name) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string p =
            ::testing::TempDir() + "zel_sun_" + std::to_string(::getpid()) + "_" + info->name() + "_" + name;
        made_.push_back(p);
        return p;
    }

    void peer(const std::string& command) {
        CommandRun run = runCommand(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
    }

    /// The commands by which each peer writes `from` as Sun audio of `e` into `to`.
    static std::vector<std::pair<std::string, std::string>> writers(const std::string& from, const Encoding& e,
                                                                    const std::string& to) {
        return {
            {"sox", "sox -D " + zeltest::quoted(from) + " -t au " + e.sox + " " + zeltest::quoted(to)},
            {"ffmpeg",
             "ffmpeg -v error -y -i " + zeltest::quoted(from) + " -c:a " + e.ffmpeg + " -f au " + zeltest::quoted(to)},
            {"libsndfile",
             "sndfile-convert " + std::string(e.sndfile) + " " + zeltest::quoted(from) + " " + zeltest::quoted(to)},
        };
    }

    /// `file` as the module reads it: the record and the samples as stored.
    void expectReadExactly(const std::string& file, const Encoding& e) {
        const SunFile header = readSun(file);
        ASSERT_EQ(header.encoding, e.number);
        zelhost::ImportedSound sound;
        ZelResult r = zelhost::importFile(*host, file, kClsSunAgent, ImportMode::Plain, sound);
        ASSERT_EQ(r, kResultOk) << zelhost::resultText(r);
        const SoundFormat& f = sound.format;
        EXPECT_EQ(f.iFrameRate, static_cast<int32_t>(header.rate));
        EXPECT_EQ(f.iNumChannels, static_cast<int32_t>(header.channels));
        EXPECT_EQ(f.iNumFrames, static_cast<int32_t>(header.data.size() / (e.bytes * header.channels)));
        const Bytes samples = readAll(sound.stream.get());
        EXPECT_EQ(samples, e.linear ? hostSamples(header.data, e) : header.data);
    }

private:
    std::vector<std::string> made_;
    std::string source_;

protected:
    const std::string& source() const { return source_; }
};

TEST_F(SunInteropTest, PeersFilesOfEveryEncodingReadExactly) {
    for (const Encoding& e : kEncodings) {
        const std::string file = path("peer.au");
        for (const auto& [name, command] : writers(source(), e, file)) {
            SCOPED_TRACE(name + " " + e.sox);
            peer(command);
            expectReadExactly(file, e);
        }
    }
}

// Decoded, mu-law and A-law give the 16-bit samples the peers give.
TEST_F(SunInteropTest, CompandedSamplesDecodeAsSoxDecodesThem) {
    for (const Encoding& e : {kEncodings[0], kEncodings[1]}) {
        SCOPED_TRACE(e.sox);
        const std::string file = path("law.au");
        peer("sox -D " + zeltest::quoted(source()) + " -t au " + e.sox + " " + zeltest::quoted(file));
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, file, kClsSunAgent, ImportMode::Decode, sound), kResultOk);
        const Bytes ours = readAll(sound.stream.get());
        CommandRun sox = runCommand("sox " + zeltest::quoted(file) + " -t raw -e signed -b 16 -L -");
        ASSERT_EQ(sox.status, 0);
        EXPECT_EQ(std::string(ours.begin(), ours.end()), sox.out);
    }
}

// Written where its length cannot be known, the header says so and the data runs to the end.
TEST_F(SunInteropTest, DataOfUnknownSizeIsReadToTheEnd) {
    const Encoding& e = kEncodings[3];
    const struct {
        const char* name;
        std::string command;
    } writers[] = {
        {"sox from raw data on a pipe", "sox " + zeltest::quoted(source()) +
                                            " -t raw -e signed -b 16 - | sox -t raw -r 22050 "
                                            "-e signed -b 16 -c 2 - -t au - | cat > "},
        {"ffmpeg to a pipe", "ffmpeg -v error -i " + zeltest::quoted(source()) + " -c:a pcm_s16be -f au - | cat > "},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string file = path("pipe.au");
        peer(w.command + zeltest::quoted(file));
        const Bytes bytes = aiffchunks::readFile(file);
        ASSERT_EQ(word(bytes, 8), 0xFFFFFFFFu) << "the peer knew the length";
        expectReadExactly(file, e);
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, file, kClsSunAgent, ImportMode::Plain, sound), kResultOk);
        EXPECT_EQ(sound.format.iNumFrames, 4410);
    }
}

// What the module writes, each peer reads: rewritten by it in the same encoding, the data and
// the header's figures come out as they went in.
TEST_F(SunInteropTest, OurFilesReadBackInEveryPeer) {
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.sox);
        // Linear samples of the encoding's width (the module's chain changes depth only between
        // 8 and 16 bits); 16-bit ones for the codecs to encode.
        const std::string from = path("from.wav");
        peer("sox -D " + zeltest::quoted(source()) + " -b " + std::to_string(e.linear ? 8 * e.bytes : 16) + " " +
             zeltest::quoted(from));
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, from, kClsWave, ImportMode::Plain, sound), kResultOk);
        auto options = host->newDictionary();
        if (!e.linear) {
            const ZelId& codec = e.number == 1    ? pack::kClsUlaw
                                 : e.number == 27 ? pack::kClsAlaw
                                 : e.number == 6  ? pack::kClsFl32
                                                  : pack::kClsFl64;
            ASSERT_EQ(options->putId("PrefCompressor", codec), kResultOk);
        }
        const std::string ours = path("ours.au");
        const ZelResult r =
            zelhost::exportFile(*host, kClsSunAgent, sound.format, sound.stream.get(), {}, options.get(), ours);
        ASSERT_EQ(r, kResultOk) << zelhost::resultText(r);
        const SunFile written = readSun(ours);
        ASSERT_EQ(written.encoding, e.number);
        ASSERT_EQ(written.data.size(), size_t{4410} * 2 * e.bytes);
        for (const auto& [name, command] : writers(ours, e, path("again.au"))) {
            SCOPED_TRACE(name);
            peer(command);
            const SunFile again = readSun(path("again.au"));
            EXPECT_EQ(again.encoding, e.number);
            EXPECT_EQ(again.rate, 22050u);
            EXPECT_EQ(again.channels, 2u);
            EXPECT_TRUE(again.data == written.data) << "the samples differ";
        }
    }
}

}  // namespace
}  // namespace zeltest
