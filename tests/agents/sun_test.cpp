// Sun/NeXT audio through its module, loaded beside the main module and the codec pack: every
// encoding read from hand-made headers and delivered in the host's conventions, the data's
// extent as the header and the file give it, malformed headers, and what the writer makes.
#include <algorithm>
#include <cstring>

#include "host/transfer.h"
#include "tests/agents/import_support.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;
using Bytes = std::vector<uint8_t>;
using zelhost::ImportMode;

void be32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

/// A file: the six header words, then `rest` (the annotation, then the data).
Bytes sunFile(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate, uint32_t channels, const Bytes& rest) {
    Bytes b = {'.', 's', 'n', 'd'};
    for (uint32_t v : {offset, size, encoding, rate, channels}) be32(b, v);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

/// A file of `data` right after the header, its size stated.
Bytes plain(uint32_t encoding, uint32_t channels, const Bytes& data) {
    return sunFile(24, static_cast<uint32_t>(data.size()), encoding, 8000, channels, data);
}

Bytes floatBytes(float v) {
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    Bytes b;
    be32(b, u);
    return b;
}

Bytes doubleBytes(double v) {
    uint64_t u = 0;
    std::memcpy(&u, &v, 8);
    Bytes b;
    be32(b, static_cast<uint32_t>(u >> 32));
    be32(b, static_cast<uint32_t>(u));
    return b;
}

Bytes le16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return b;
}

class SunTest : public ModuleTest {
protected:
    bool loadsCodecPack() const override { return true; }
    bool loadsSunModule() const override { return true; }

    ZelResult import(const Bytes& file, ImportMode mode, SoundFormat& format, Bytes& samples) {
        auto stream = host->newMemoryStream(file);
        if (ZelResult r = stream->Open(zelhost::kModeRead, 0); r < 0) return r;
        zelhost::ImportedSound sound;
        if (ZelResult r = zelhost::importStream(*host, stream.get(), kClsSunAgent, mode, sound); r < 0) return r;
        format = sound.format;
        samples = readAll(sound.stream.get());
        return kResultOk;
    }

    /// What the writer makes of the sound `file` holds, with `options` as its preferences.
    Bytes rewrite(const Bytes& file, zelhost::Dictionary* options = nullptr) {
        auto in = host->newMemoryStream(file);
        EXPECT_EQ(in->Open(zelhost::kModeRead, 0), kResultOk);
        zelhost::ImportedSound sound;
        ZelResult r = zelhost::importStream(*host, in.get(), kClsSunAgent, ImportMode::Plain, sound);
        EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
        if (r < 0) return {};
        auto out = host->newMemoryStream();
        EXPECT_EQ(out->Open(zelhost::kModeCreate, 0), kResultOk);
        r = zelhost::exportStream(*host, kClsSunAgent, sound.format, sound.stream.get(), {}, options, out.get());
        EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
        return out->bytes();
    }
};

// Each encoding, decoded: linear samples become the host's (8-bit unsigned, wider ones
// little-endian), mu-law and A-law 16-bit linear, floats 32-bit linear.
TEST_F(SunTest, EveryEncodingArrivesInTheHostsConventions) {
    const struct {
        const char* name;
        uint32_t encoding;
        uint32_t channels;
        Bytes data;
        int32_t bits;  // as stored
        int32_t frames;
        Bytes decoded;
    } cases[] = {
        {"mu-law", 1, 1, {0xFF, 0x80, 0x00}, 8, 3, le16({0, 32124, -32124})},
        {"A-law", 27, 1, {0xD5, 0x55, 0xAA}, 8, 3, le16({8, -8, 32256})},
        {"8-bit, signed as stored", 2, 2, {0x80, 0x7F, 0x00, 0x01}, 8, 2, {0x00, 0xFF, 0x80, 0x81}},
        {"16-bit", 3, 1, {0x12, 0x34, 0x80, 0x00}, 16, 2, {0x34, 0x12, 0x00, 0x80}},
        {"24-bit", 4, 1, {0x12, 0x34, 0x56}, 24, 1, {0x56, 0x34, 0x12}},
        {"32-bit", 5, 1, {0x12, 0x34, 0x56, 0x78}, 32, 1, {0x78, 0x56, 0x34, 0x12}},
        {"32-bit float", 6, 1, floatBytes(0.5f), 32, 1, {0x00, 0x00, 0x00, 0x40}},
        {"64-bit float", 7, 1, doubleBytes(-0.5), 64, 1, {0x00, 0x00, 0x00, 0xC0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = plain(c.encoding, c.channels, c.data);
        SoundFormat stored{}, decoded{};
        Bytes asStored, samples;
        ASSERT_EQ(import(file, ImportMode::Plain, stored, asStored), kResultOk);
        EXPECT_EQ(stored.iBitsPerSample, c.bits);
        EXPECT_EQ(stored.iNumFrames, c.frames);
        EXPECT_EQ(stored.iNumChannels, static_cast<int32_t>(c.channels));
        EXPECT_EQ(stored.iFrameRate, 8000);
        ASSERT_EQ(import(file, ImportMode::Decode, decoded, samples), kResultOk);
        EXPECT_TRUE(zelIsNull(decoded.iCompressionType));
        EXPECT_EQ(decoded.iNumFrames, c.frames);
        EXPECT_EQ(samples, c.decoded);
    }
}

// The data begins at the offset, after the annotation, and holds what the file holds: a size
// of all ones (written to a pipe) or past the end reads to the end, a smaller one cuts it, and
// a part of a frame at the end is left out.
TEST_F(SunTest, TheDataIsWhatTheFileHoldsFromTheOffset) {
    const Bytes note = {'h', 'i', 0, 0, 'x', 'y', 0, 0};  // text, its padding, and more after it
    Bytes withNote = note;
    withNote.insert(withNote.end(), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const struct {
        const char* name;
        Bytes file;
        Bytes samples;  // as stored
    } cases[] = {
        {"size stated", sunFile(24, 6, 3, 8000, 1, data), data},
        {"size unknown", sunFile(24, 0xFFFFFFFF, 3, 8000, 1, data), data},
        {"size past the end", sunFile(24, 1000, 3, 8000, 1, data), data},
        {"size below the data", sunFile(24, 4, 3, 8000, 1, data), {0x01, 0x02, 0x03, 0x04}},
        {"part of a frame", sunFile(24, 0xFFFFFFFF, 3, 8000, 1, {0x01, 0x02, 0x03}), {0x01, 0x02}},
        {"after an annotation", sunFile(32, 6, 3, 8000, 1, withNote), data},
        {"after an annotation without its NUL",
         sunFile(26, 0xFFFFFFFF, 3, 8000, 1, Bytes{'a', 'b', 0x01, 0x02}),
         {0x01, 0x02}},
        {"no data", sunFile(24, 0, 3, 8000, 1, {}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundFormat f{};
        Bytes samples;
        ASSERT_EQ(import(c.file, ImportMode::Plain, f, samples), kResultOk);
        EXPECT_EQ(f.iSize, static_cast<int32_t>(c.samples.size()));
        EXPECT_EQ(f.iNumFrames, static_cast<int32_t>(c.samples.size() / 2));
        EXPECT_EQ(reversed(samples, 2), c.samples);
    }
}

TEST_F(SunTest, MalformedHeadersAreRefused) {
    const Bytes data = {0x01, 0x02, 0x03, 0x04};
    Bytes wrongMagic = plain(3, 1, data);
    wrongMagic[0] = 'x';
    const struct {
        const char* name;
        Bytes file;
        ZelResult expected;
    } cases[] = {
        {"offset inside the header", sunFile(16, 4, 3, 8000, 1, data), kResultBadSoundFile},
        {"offset 0", sunFile(0, 4, 3, 8000, 1, data), kResultBadSoundFile},
        {"offset past the end", sunFile(29, 4, 3, 8000, 1, data), kResultBadSoundFile},
        {"offset near 2^32", sunFile(0xFFFFFFF0, 4, 3, 8000, 1, data), kResultBadSoundFile},
        {"no channels", sunFile(24, 4, 3, 8000, 0, data), kResultBadSoundFile},
        {"channels past 65535", sunFile(24, 4, 3, 8000, 0x10000, data), kResultBadSoundFile},
        {"no rate", sunFile(24, 4, 3, 0, 1, data), kResultBadSoundFile},
        {"rate past 2^31", sunFile(24, 4, 3, 0x80000000, 1, data), kResultBadSoundFile},
        {"wrong magic", wrongMagic, kResultBadSoundFile},
        {"header cut", Bytes{'.', 's', 'n', 'd', 0, 0, 0, 24, 0, 0}, kResultEndOfStream},
        {"encoding 0", sunFile(24, 4, 0, 8000, 1, data), kResultFormatNotSupported},
        {"G.721 (23)", sunFile(24, 4, 23, 8000, 1, data), kResultFormatNotSupported},
        {"encoding 8 (fragmented)", sunFile(24, 4, 8, 8000, 1, data), kResultFormatNotSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (ImportMode mode : {ImportMode::Plain, ImportMode::Decode}) {
            SoundFormat f{};
            Bytes samples;
            EXPECT_EQ(import(c.file, mode, f, samples), c.expected);
        }
    }
}

// The writer gives back the header the reader takes, each encoding as it came, with an empty
// annotation and the exact data size.
TEST_F(SunTest, WritingGivesTheSameSamplesInEveryEncoding) {
    const struct {
        uint32_t encoding;
        Bytes data;
    } cases[] = {
        {1, {0xFF, 0x80, 0x00, 0x12}},
        {27, {0xD5, 0x55, 0xAA, 0x12}},
        {2, {0x80, 0x7F, 0x00, 0x01}},
        {3, {0x12, 0x34, 0x80, 0x00}},
        {4, {0x12, 0x34, 0x56, 0x80, 0x00, 0x01}},
        {5, {0x12, 0x34, 0x56, 0x78, 0x80, 0x00, 0x00, 0x01}},
        {6, floatBytes(0.25f)},
        {7, doubleBytes(-0.125)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        const Bytes written = rewrite(sunFile(40, 0xFFFFFFFF, c.encoding, 44100, 1, [&] {
            // An annotation, which the writer does not carry, then the data, made in one piece.
            Bytes rest(16 + c.data.size(), 'a');
            std::copy(c.data.begin(), c.data.end(), rest.begin() + 16);
            return rest;
        }()));
        Bytes expected = sunFile(28, static_cast<uint32_t>(c.data.size()), c.encoding, 44100, 1, {0, 0, 0, 0});
        expected.insert(expected.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(written, expected);
    }
}

// Sound of another container is written in the encoding the format has for it: samples
// between whole bytes in the container their size needs, and a codec the format does not hold
// refused.
TEST_F(SunTest, WritingTakesLinearSoundAndRefusesCodecsItCannotHold) {
    SoundFormat f{};
    f.iFrameRate = 11025;
    f.iNumChannels = 2;
    f.iBitsPerSample = 12;
    f.iBytesPerSample = 2;
    f.iBytesPerFrame = 4;
    f.iByteRate = 44100;
    f.iNumFrames = f.iPlaybackEndFrame = 1;
    f.iSize = f.iPlaybackEnd = 4;
    f.SampleType = kClsWave;
    auto samples = host->newMemoryStream({0x10, 0x00, 0xF0, 0xFF});
    ASSERT_EQ(samples->Open(zelhost::kModeRead, 0), kResultOk);
    auto out = host->newMemoryStream();
    ASSERT_EQ(out->Open(zelhost::kModeCreate, 0), kResultOk);
    ASSERT_EQ(zelhost::exportStream(*host, kClsSunAgent, f, samples.get(), {}, nullptr, out.get()), kResultOk);
    Bytes expected = sunFile(28, 4, 3, 11025, 2, {0, 0, 0, 0, 0x00, 0x10, 0xFF, 0xF0});
    EXPECT_EQ(out->bytes(), expected);

    auto options = host->newDictionary();
    ASSERT_EQ(options->putId("PrefCompressor", kClsAdpcm), kResultOk);
    ASSERT_EQ(samples->SetPosition(0), kResultOk);
    auto refused = host->newMemoryStream();
    ASSERT_EQ(refused->Open(zelhost::kModeCreate, 0), kResultOk);
    EXPECT_LT(zelhost::exportStream(*host, kClsSunAgent, f, samples.get(), {}, options.get(), refused.get()), 0);
}

}  // namespace
}  // namespace zeltest
