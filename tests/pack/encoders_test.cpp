// The pack's float, A-law and mu-law compressors: the code rules on their own, encoded streams
// through the sound services that the pack's decoders read back, and files written through the
// loaded modules, which keep float data bit for bit from one file type to the other and refuse
// the file type that holds none of these.
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "decoders/samples.h"
#include "host/transfer.h"
#include "tests/pack/pack_files.h"
#include "tests/pack/pack_fixture.h"
#include "zel/pack_ids.h"

namespace zeltest {
namespace {

using namespace zel;
using pack::Encoding;
using pack::SampleLayout;
using zelhost::ImportMode;
using zelhost::resultText;

TEST(CompandingCodes, FollowTheTelephoneStandard) {
    struct Case {
        int16_t sample;
        uint8_t alaw, mulaw;
    };
    const Case cases[] = {
        {0, 0xD5, 0xFF},      {-1, 0xD5, 0xFF},    {-8, 0x55, 0x7E},   {15, 0xD4, 0xFD},
        {-100, 0x50, 0x72},   {7, 0xD5, 0xFE},     {16, 0xD4, 0xFD},   {32767, 0xAA, 0x80},
        {-32768, 0x2A, 0x00}, {32256, 0xAA, 0x80}, {1000, 0xFA, 0xCE}, {-1000, 0x7A, 0x4E},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack::linearToAlaw(c.sample), c.alaw) << c.sample;
        EXPECT_EQ(pack::linearToMulaw(c.sample), c.mulaw) << c.sample;
    }
    // Every code's own value encodes back to the code (mu-law has two zeros; 0xFF is the one
    // that zero gives).
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(pack::linearToAlaw(pack::alawToLinear(uint8_t(code))), code) << code;
        if (code != 0x7F) {
            EXPECT_EQ(pack::linearToMulaw(pack::mulawToLinear(uint8_t(code))), code) << code;
        }
    }
}

TEST(EncodedSamples, FloatsAreTheSampleOverItsFullScale) {
    auto f32 = [](float v, bool big) {
        return big ? packfiles::be(std::bit_cast<uint32_t>(v), 4) : packfiles::le(std::bit_cast<uint32_t>(v), 4);
    };
    auto f64 = [](double v, bool big) {
        return big ? packfiles::be(std::bit_cast<uint64_t>(v), 8) : packfiles::le(std::bit_cast<uint64_t>(v), 8);
    };
    struct Case {
        const char* what;
        uint32_t inBytes;
        std::vector<uint8_t> in;
        SampleLayout target;
        std::vector<uint8_t> out;
    };
    const SampleLayout fl32le{Encoding::Float, 4, false, false}, fl32be{Encoding::Float, 4, true, false};
    const SampleLayout fl64be{Encoding::Float, 8, true, false}, alaw{Encoding::ALaw, 1, false, false};
    const Case cases[] = {
        {"16-bit half scale", 2, {0x00, 0x40}, fl32le, f32(0.5f, false)},
        {"8-bit unsigned bottom", 1, {0x00}, fl32be, f32(-1.0f, true)},
        {"8-bit unsigned silence", 1, {0x80}, fl32be, f32(0.0f, true)},
        {"24-bit bottom", 3, {0x00, 0x00, 0x80}, fl64be, f64(-1.0, true)},
        {"24-bit one step", 3, {0x01, 0x00, 0x00}, fl32le, f32(1.0f / 8388608, false)},
        {"32-bit one step, exact in 64 bits", 4, {0x01, 0x00, 0x00, 0x00}, fl64be, f64(1.0 / 2147483648.0, true)},
        {"24-bit to A-law by its top 16 bits", 3, {0xFF, 0xE7, 0x03}, alaw, {pack::linearToAlaw(1000)}},
        {"8-bit to A-law", 1, {0x83}, alaw, {pack::linearToAlaw(768)}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.target.bytes);
        pack::encode(SampleLayout{Encoding::Linear, c.inBytes, false, false}, c.in.data(), 1, c.target, out.data());
        EXPECT_EQ(out, c.out) << c.what;
    }
}

class PackEncoderTest : public PackTest {
protected:
    std::string path(const std::string& name) {
        return ::testing::TempDir() + "zel_enc_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
    }

    /// Everything a stream gives; a stream of the services' own is opened and closed here, an
    /// imported one comes open.
    std::vector<uint8_t> readAll(IZelStream* stream, bool open = true) {
        std::vector<uint8_t> out;
        if (open) {
            EXPECT_EQ(stream->Open(0, 0), kResultOk);
        }
        uint8_t buffer[1001];  // an odd size, so that reads end inside samples
        for (int idle = 0; idle < 50;) {
            uint32_t got = 0;
            const ZelResult r = stream->Read(buffer, sizeof(buffer), &got);
            out.insert(out.end(), buffer, buffer + got);
            if (r == kResultEndOfStream) break;
            EXPECT_EQ(r, kResultOk) << resultText(r);
            if (r < 0) break;
            idle = got == 0 ? idle + 1 : 0;
        }
        if (open) {
            EXPECT_EQ(stream->Close(), kResultOk);
        }
        return out;
    }

    ZelRef<IZelStream> memory(std::vector<uint8_t> bytes) {
        auto m = host->newMemoryStream(std::move(bytes));
        EXPECT_EQ(m->Open(zelhost::kModeRead, 0), kResultOk);
        return ZelRef<IZelStream>::adopt(m.detach());
    }

    /// The bytes of the first chunk `id` of a RIFF or IFF file (whose chunks start at 12).
    static std::vector<uint8_t> chunk(const std::vector<uint8_t>& file, const std::string& id, bool bigEndian) {
        for (size_t at = 12; at + 8 <= file.size();) {
            const uint8_t* p = file.data() + at + 4;
            const uint32_t size = bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                                            : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            if (std::string(file.begin() + long(at), file.begin() + long(at) + 4) == id && at + 8 + size <= file.size())
                return std::vector<uint8_t>(file.begin() + long(at) + 8, file.begin() + long(at + 8 + size));
            at += 8 + size + (size & 1);
        }
        return {};
    }
};

SoundFormat linear(int channels, int bits, uint32_t frames, const ZelId& sampleType) {
    SoundFormat f{};
    f.iFrameRate = 8000;
    f.iNumChannels = channels;
    f.iBitsPerSample = bits;
    f.iBytesPerSample = (bits + 7) / 8;
    f.iBytesPerFrame = f.iBytesPerBlock = channels * f.iBytesPerSample;
    f.iSize = int32_t(frames) * f.iBytesPerFrame;
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(frames);
    f.iPlaybackEnd = f.iSize;
    f.iByteRate = 8000 * f.iBytesPerFrame;
    f.iLoopStartFrame = 3;
    f.iLoopEndFrame = 7;
    f.SampleType = sampleType;
    return f;
}

/// Host samples of `bytes` bytes each: a ramp over the whole range with both ends in it.
std::vector<uint8_t> ramp(uint32_t bytes, uint32_t count) {
    std::vector<uint8_t> out;
    const uint32_t bits = 8 * bytes;
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t span = uint64_t{1} << bits;
        const uint64_t v = k == 0 ? 0 : k == 1 ? span - 1 : (uint64_t{k} * 0x9E3779B97F4A7C15ull) >> (64 - bits);
        packfiles::append(out, packfiles::le(v, int(bytes)));
    }
    return out;
}

// Each encoder, for WAVE and AIFF-C, from each input width: the stream is as long as its
// format says, holds what the code rules give for each sample in the file type's byte order,
// and the pack's decoder of the same class reads it back; floats keep every input bit up to
// 24 (32 in 64-bit floats).
TEST_F(PackEncoderTest, EncodedStreamsReadBackThroughTheDecoders) {
    struct Codec {
        const ZelId* cls;
        SampleLayout stored;
        int32_t bits;
    };
    const Codec codecs[] = {
        {&pack::kClsFl32, {Encoding::Float, 4, false, false}, 32},
        {&pack::kClsFl64, {Encoding::Float, 8, false, false}, 64},
        {&pack::kClsAlaw, {Encoding::ALaw, 1, false, false}, 8},
        {&pack::kClsUlaw, {Encoding::MuLaw, 1, false, false}, 8},
    };
    auto s = services();
    for (const Codec& c : codecs) {
        for (const ZelId* type : {&kClsWave, &kClsAiff}) {
            for (uint32_t inBytes : {1u, 2u, 3u, 4u}) {
                SCOPED_TRACE(std::string(zelhost::className(*c.cls)) + (*type == kClsWave ? " WAVE " : " AIFF ") +
                             std::to_string(8 * inBytes) + "-bit");
                const uint32_t frames = 1500;
                const SoundFormat in = linear(2, int(8 * inBytes), frames, *type);
                const std::vector<uint8_t> pcm = ramp(inBytes, 2 * frames);
                SoundFormat out{};
                ZelRef<IZelStream> encoded;
                ZelRef<IZelStream> src = memory(pcm);
                ASSERT_EQ(s->OpenEncodedStream(c.cls, &in, src.get(), &out, encoded.put()), kResultOk);
                EXPECT_EQ(out.iCompressionType, *c.cls);
                EXPECT_EQ(out.iBitsPerSample, c.bits);
                EXPECT_EQ(out.iNumFrames, int32_t(frames));
                EXPECT_EQ(out.iBytesPerFrame, 2 * c.bits / 8);
                EXPECT_EQ(out.iLoopStart, 3 * out.iBytesPerFrame);
                const std::vector<uint8_t> data = readAll(encoded.get());
                ASSERT_EQ(data.size(), size_t(out.iSize));

                SampleLayout stored = c.stored;
                stored.bigEndian = *type == kClsAiff;
                std::vector<uint8_t> expected(data.size());
                pack::encode(SampleLayout{Encoding::Linear, inBytes, false, false}, pcm.data(), 2 * frames, stored,
                             expected.data());
                EXPECT_EQ(data, expected);

                SoundFormat decodedFormat{};
                ZelRef<IZelStream> decoded;
                ZelRef<IZelStream> again = memory(data);
                ASSERT_EQ(s->OpenDecodedStream(c.cls, &out, again.get(), 0, &decodedFormat, decoded.put()), kResultOk);
                const std::vector<uint8_t> back = readAll(decoded.get());
                ASSERT_EQ(back.size(), size_t(decodedFormat.iSize));
                if (c.stored.encoding != Encoding::Float || (inBytes == 4 && c.bits == 32)) continue;
                // The float comes back as a 32-bit sample whose top bits are the input's.
                ASSERT_EQ(back.size(), size_t(2 * frames) * 4);
                for (uint32_t k = 0; k < 2 * frames; ++k) {
                    uint32_t got = 0, want = 0;
                    std::memcpy(&got, back.data() + 4 * k, 4);
                    for (uint32_t b = 0; b < inBytes; ++b)
                        want |= uint32_t(pcm[k * inBytes + b]) << (8 * (4 - inBytes + b));
                    if (inBytes == 1) want ^= 0x80000000u;  // 8-bit host samples are unsigned
                    ASSERT_EQ(got, want) << k;
                }
            }
        }
    }
}

// An input that ends early still gives the promised bytes, completed with encoded silence; the
// file type that holds none of these formats is refused before any stream is made.
TEST_F(PackEncoderTest, ShortInputIsCompletedAndSndResourcesRefused) {
    auto s = services();
    const SoundFormat in = linear(1, 16, 100, kClsWave);
    for (const ZelId* cls : {&pack::kClsAlaw, &pack::kClsFl32}) {
        SoundFormat out{};
        ZelRef<IZelStream> encoded;
        ZelRef<IZelStream> src = memory(std::vector<uint8_t>(61, 0x11));  // 30 samples and half of one
        ASSERT_EQ(s->OpenEncodedStream(cls, &in, src.get(), &out, encoded.put()), kResultOk);
        const std::vector<uint8_t> data = readAll(encoded.get());
        ASSERT_EQ(data.size(), size_t(out.iSize));
        const size_t unit = size_t(out.iBytesPerSample);
        std::vector<uint8_t> silence(unit);
        const uint8_t zero[2] = {0, 0};
        pack::encode(
            SampleLayout{Encoding::Linear, 2, false, false}, zero, 1,
            SampleLayout{*cls == pack::kClsAlaw ? Encoding::ALaw : Encoding::Float, uint32_t(unit), false, false},
            silence.data());
        for (size_t k = 30; k < 100; ++k)
            EXPECT_EQ(std::vector<uint8_t>(data.begin() + long(k * unit), data.begin() + long((k + 1) * unit)), silence)
                << k;
    }
    const SoundFormat snd = linear(1, 16, 100, kClsSndAgent);
    for (const ZelId* cls : {&pack::kClsFl32, &pack::kClsFl64, &pack::kClsAlaw, &pack::kClsUlaw}) {
        SoundFormat out{};
        ZelRef<IZelStream> encoded;
        ZelRef<IZelStream> src = memory(std::vector<uint8_t>(200));
        EXPECT_EQ(s->OpenEncodedStream(cls, &snd, src.get(), &out, encoded.put()), kResultFormatNotSupported);
        EXPECT_FALSE(encoded);
    }
}

// Through the files: a 16-bit WAVE file written with each compressor into WAVE and AIFF-C
// carries the file type's code for it (a 'fact' chunk beside a WAVE format tag), and imports
// as the encoded samples; into a 'snd ' resource it is refused.
TEST_F(PackEncoderTest, FilesCarryTheFormatAndSndResourcesRefuseIt) {
    const std::vector<int16_t> s16 = {0, 1000, -1000, 32767, -32768, 0x1234};
    const std::string from = path("s16.wav");
    ASSERT_TRUE(aiffchunks::writeFile(from, packfiles::wave(1, 1, 16, packfiles::pcm16(s16, false))));
    struct Case {
        const ZelId* cls;
        uint16_t tag;
        const char* code;
    };
    const Case cases[] = {
        {&pack::kClsFl32, 3, "fl32"},
        {&pack::kClsFl64, 3, "fl64"},
        {&pack::kClsAlaw, 6, "alaw"},
        {&pack::kClsUlaw, 7, "ulaw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto options = host->newDictionary();
        ASSERT_EQ(options->putId("PrefCompressor", *c.cls), kResultOk);
        for (const ZelId* agent : {&kClsWave, &kClsAiff, &kClsSndAgent}) {
            zelhost::ImportedSound sound;
            ASSERT_EQ(zelhost::importFile(*host, from, kClsWave, ImportMode::Plain, sound), kResultOk);
            const std::string to = path(std::string(c.code) + (*agent == kClsWave   ? ".wav"
                                                               : *agent == kClsAiff ? ".aifc"
                                                                                    : ".snd"));
            const ZelResult r =
                zelhost::exportFile(*host, *agent, sound.format, sound.stream.get(), sound.anchors, options.get(), to);
            if (*agent == kClsSndAgent) {
                EXPECT_EQ(r, kResultFormatNotSupported) << resultText(r);
                std::remove(to.c_str());
                continue;
            }
            ASSERT_EQ(r, kResultOk) << resultText(r);
            const std::vector<uint8_t> file = aiffchunks::readFile(to);
            if (*agent == kClsWave) {
                const std::vector<uint8_t> fmt = chunk(file, "fmt ", false);
                ASSERT_GE(fmt.size(), 16u);
                EXPECT_EQ(fmt[0] | fmt[1] << 8, c.tag);
                EXPECT_EQ(chunk(file, "fact", false), packfiles::le(s16.size(), 4));
            } else {
                const std::vector<uint8_t> comm = chunk(file, "COMM", true);
                ASSERT_GE(comm.size(), 22u);
                EXPECT_EQ(std::string(comm.begin() + 18, comm.begin() + 22), c.code);
            }
            zelhost::ImportedSound back;
            ASSERT_EQ(zelhost::importFile(*host, to, *agent, ImportMode::Decode, back), kResultOk);
            std::vector<uint8_t> got = readAll(back.stream.get(), false);
            std::vector<uint8_t> want;
            for (int16_t v : s16) {
                if (*c.cls == pack::kClsAlaw) {
                    packfiles::append(want, packfiles::le(uint16_t(pack::alawToLinear(pack::linearToAlaw(v))), 2));
                } else if (*c.cls == pack::kClsUlaw) {
                    packfiles::append(want, packfiles::le(uint16_t(pack::mulawToLinear(pack::linearToMulaw(v))), 2));
                } else {
                    packfiles::append(want, packfiles::le(uint32_t(int32_t(v) * 65536), 4));
                }
            }
            EXPECT_EQ(got, want);
            std::remove(to.c_str());
        }
    }
    std::remove(from.c_str());
}

// Float data copied into the other file type stays float, byte for byte in that type's order,
// with no preference asked; and back again it is the original data.
TEST_F(PackEncoderTest, FloatDataCopiesExactlyBetweenFileTypes) {
    // Values a detour through 32-bit samples would not keep: tiny, beyond full scale, not a
    // number, and the sign of zero.
    const std::vector<float> values = {1e-30f, -3.5f,        std::bit_cast<float>(0x7FC00001u),
                                       -0.0f,  0.123456789f, std::bit_cast<float>(0x00000001u)};
    std::vector<uint8_t> le, be;
    for (float v : values) {
        packfiles::append(le, packfiles::le(std::bit_cast<uint32_t>(v), 4));
        packfiles::append(be, packfiles::be(std::bit_cast<uint32_t>(v), 4));
    }
    const std::string wav = path("f32.wav"), aifc = path("f32.aifc"), back = path("back.wav");
    ASSERT_TRUE(aiffchunks::writeFile(wav, packfiles::wave(3, 2, 32, le)));
    auto copy = [&](const std::string& from, const ZelId& fromAgent, const std::string& to, const ZelId& toAgent) {
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, from, fromAgent, ImportMode::Plain, sound), kResultOk);
        const ZelResult r =
            zelhost::exportFile(*host, toAgent, sound.format, sound.stream.get(), sound.anchors, nullptr, to);
        ASSERT_EQ(r, kResultOk) << resultText(r);
    };
    copy(wav, kClsWave, aifc, kClsAiff);
    const std::vector<uint8_t> aiff = aiffchunks::readFile(aifc);
    const std::vector<uint8_t> comm = chunk(aiff, "COMM", true);
    ASSERT_GE(comm.size(), 22u);
    EXPECT_EQ(std::string(comm.begin() + 18, comm.begin() + 22), "fl32");
    const std::vector<uint8_t> ssnd = chunk(aiff, "SSND", true);
    ASSERT_GE(ssnd.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(ssnd.begin() + 8, ssnd.end()), be);
    copy(aifc, kClsAiff, back, kClsWave);
    const std::vector<uint8_t> wave = aiffchunks::readFile(back);
    const std::vector<uint8_t> fmt = chunk(wave, "fmt ", false);
    ASSERT_GE(fmt.size(), 16u);
    EXPECT_EQ(fmt[0], 3);
    EXPECT_EQ(chunk(wave, "data", false), le);
    for (const std::string& p : {wav, aifc, back}) std::remove(p.c_str());
}

}  // namespace
}  // namespace zeltest
