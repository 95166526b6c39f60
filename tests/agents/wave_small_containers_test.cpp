// Linear WAVE samples narrower or wider than their bytes, carried to the other formats through
// the module as a host converts a file: 1- to 7-bit samples sit in 8-bit unsigned containers and
// are signed as 8-bit ones are; 12- and 20-bit ones keep their whole-byte containers.
#include "host/transfer.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/test_streams.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace wavefiles;
using zelhost::ImportMode;

class WaveSmallContainersTest : public ModuleTest {
protected:
    /// `file` imported as a WAVE and exported through `agent`: the bytes written.
    std::vector<uint8_t> convert(const std::vector<uint8_t>& file, const ZelId& agent,
                                 SoundFormat* imported = nullptr) {
        auto in = host->newMemoryStream(file);
        EXPECT_EQ(in->Open(zelhost::kModeRead, 0), kResultOk);
        zelhost::ImportedSound sound;
        ZelResult r = zelhost::importStream(*host, in.get(), kClsWave, ImportMode::Plain, sound);
        EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
        if (r < 0) return {};
        if (imported) *imported = sound.format;
        auto out = newRecordingStream(*host);
        r = zelhost::exportStream(*host, agent, sound.format, sound.stream.get(), sound.anchors, nullptr, out.get());
        EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
        return out->bytes;
    }

    /// The sample bytes of an AIFF: the last `count` bytes of its "SSND" chunk.
    static std::vector<uint8_t> aiffSamples(const std::vector<uint8_t>& aiff, size_t count) {
        for (size_t at = 12; at + 16 <= aiff.size(); ++at) {
            if (std::memcmp(aiff.data() + at, "SSND", 4) == 0 && at + 16 + count <= aiff.size())
                return std::vector<uint8_t>(aiff.begin() + static_cast<std::ptrdiff_t>(at + 16),
                                            aiff.begin() + static_cast<std::ptrdiff_t>(at + 16 + count));
        }
        return {};
    }
};

TEST_F(WaveSmallContainersTest, NarrowSamplesAreSignedForAiffLikeEightBitOnes) {
    // Unsigned container bytes with the sample in the top bits: 0x80 is silence.
    const std::vector<uint8_t> samples{0x80, 0x88, 0x90, 0x78, 0x70, 0x00, 0xF8};
    for (uint32_t bits : {1u, 5u, 7u, 8u}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        SoundFormat f{};
        const std::vector<uint8_t> aiff = convert(riff({fmt(1, 1, 8000, bits, 1), {"data", samples}}), kClsAiff, &f);
        EXPECT_EQ(f.iBytesPerSample, 1);
        std::vector<uint8_t> expected;
        for (uint8_t v : samples) expected.push_back(static_cast<uint8_t>(v ^ 0x80));
        EXPECT_EQ(aiffSamples(aiff, samples.size()), expected);
    }
}

TEST_F(WaveSmallContainersTest, WideSamplesKeepTheirContainersInAiff) {
    // 12-bit stereo in 2-byte containers and 20-bit mono in 3-byte ones: the AIFF holds the
    // same containers big-endian, frame for frame.
    const struct { uint32_t channels, bits, block; } cases[] = {{2, 12, 4}, {1, 20, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits");
        std::vector<uint8_t> samples = ramp(12 * c.block);
        const uint32_t unit = c.block / c.channels;
        // The low byte of each container (first, little-endian) has its unused low bits clear.
        for (size_t i = 0; i < samples.size(); i += unit) samples[i] &= 0xF0;
        SoundFormat f{};
        const std::vector<uint8_t> aiff =
            convert(riff({fmt(1, c.channels, 8000, c.bits, c.block), {"data", samples}}), kClsAiff, &f);
        EXPECT_EQ(f.iNumFrames, 12);
        std::vector<uint8_t> expected = samples;
        for (size_t i = 0; i < expected.size(); i += unit)
            std::reverse(expected.begin() + static_cast<std::ptrdiff_t>(i),
                         expected.begin() + static_cast<std::ptrdiff_t>(i + unit));
        EXPECT_EQ(aiffSamples(aiff, samples.size()), expected);
    }
}

}  // namespace
}  // namespace zeltest
