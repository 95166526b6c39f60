// The codec pack's compressors through the sound services, loaded beside the main module:
// encoded streams that the main module's decoders read back, the format views, the registry
// entries, and what the encoders make of inputs that end early or arrive in pieces.
#include <cmath>
#include <cstring>
#include <numbers>

#include "tests/support/adpcm_encoder.h"
#include "tests/support/fixture.h"
#include "tests/support/test_streams.h"
#include "zel/pack_ids.h"

namespace zeltest {
namespace {

using namespace zel;

/// Bytes delivered at most `chunk` at a time; a read that reaches the end reports it with
/// whatever it delivered, as the host's streams do.
class ChunkedSource final : public StreamDouble {
public:
    ChunkedSource(zelhost::LiveCounts& counts, std::vector<uint8_t> bytes, uint32_t chunk)
        : StreamDouble(counts), bytes_(std::move(bytes)), chunk_(chunk) {}
    ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) override {
        const size_t left = bytes_.size() - at_;
        const uint32_t n = uint32_t(std::min<size_t>({left, count, chunk_}));
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        if (actualOut) *actualOut = n;
        return n < count && at_ == bytes_.size() ? kResultEndOfStream : kResultOk;
    }
    ZelResult ZEL_CALL SetPosition(uint32_t position) override {
        at_ = std::min<size_t>(position, bytes_.size());
        return kResultOk;
    }
    ZelResult ZEL_CALL GetModes(int32_t* mode, int32_t* flags) override {
        *mode = *flags = 0;
        return kResultOk;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    uint32_t chunk_;
};

/// Music-like material: three notes with their overtones under a decaying envelope, and a
/// little noise, different in each channel.
std::vector<int16_t> music(uint32_t frames, int channels, int rate) {
    std::vector<int16_t> s(size_t(frames) * size_t(channels));
    uint32_t noise = 12345;
    for (uint32_t k = 0; k < frames; ++k) {
        const double t = double(k) / rate;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            for (double f : {220.0, 277.2, 329.6})
                for (int h = 1; h <= 4; ++h)
                    v += std::sin(2 * std::numbers::pi * f * h * t + c) / (h * h) *
                         std::exp(-2.0 * std::fmod(t + c * 0.1, 0.5));
            noise = noise * 1103515245u + 12345u;
            v = v * 6000 + double(int32_t(noise >> 16) % 200);
            s[size_t(k) * size_t(channels) + size_t(c)] = int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
        }
    }
    return s;
}

std::vector<uint8_t> bytesOf(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b(samples.size() * 2);
    for (size_t k = 0; k < samples.size(); ++k) {
        b[2 * k] = uint8_t(uint16_t(samples[k]) & 0xFF);
        b[2 * k + 1] = uint8_t(uint16_t(samples[k]) >> 8);
    }
    return b;
}

std::vector<int16_t> samplesOf(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t k = 0; k < s.size(); ++k) s[k] = int16_t(bytes[2 * k] | bytes[2 * k + 1] << 8);
    return s;
}

/// Signal to error ratio in dB over the first `count` samples.
double snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, size_t count) {
    double signal = 0, error = 0;
    for (size_t k = 0; k < count; ++k) {
        signal += double(reference[k]) * reference[k];
        const double e = double(reference[k]) - decoded[k];
        error += e * e;
    }
    return error == 0 ? 200.0 : 10 * std::log10(signal / error);
}

SoundFormat linear(int rate, int channels, int bits, uint32_t frames, const ZelId& sampleType) {
    SoundFormat f{};
    f.iFrameRate = rate;
    f.iNumChannels = channels;
    f.iBitsPerSample = bits;
    f.iBytesPerSample = bits / 8;
    f.iBytesPerFrame = channels * bits / 8;
    f.iBytesPerBlock = f.iBytesPerFrame;
    f.iSize = int32_t(frames) * f.iBytesPerFrame;
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(frames);
    f.iPlaybackEnd = f.iSize;
    f.iByteRate = rate * f.iBytesPerFrame;
    f.SampleType = sampleType;
    return f;
}

class CompressorTest : public ModuleTest {
protected:
    bool loadsCodecPack() const override { return true; }

    /// Everything a stream gives until its end; fails the test if it stops giving.
    std::vector<uint8_t> readAll(IZelStream* stream) {
        std::vector<uint8_t> out;
        EXPECT_EQ(stream->Open(0, 0), kResultOk);
        uint8_t buffer[3000];
        for (int idle = 0; idle < 50;) {
            uint32_t got = 0;
            const ZelResult r = stream->Read(buffer, sizeof(buffer), &got);
            out.insert(out.end(), buffer, buffer + got);
            if (r == kResultEndOfStream) break;
            EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
            if (r < 0) break;
            idle = got == 0 ? idle + 1 : 0;
        }
        EXPECT_EQ(stream->Close(), kResultOk);
        return out;
    }

    /// `pcm` (described by `in`) encoded with `codec`, read `chunk` bytes at a time.
    std::vector<uint8_t> encode(const ZelId& codec, const SoundFormat& in, std::vector<uint8_t> pcm, SoundFormat& out,
                                uint32_t chunk = 1u << 20) {
        auto source = ZelRef<ChunkedSource>::adopt(new ChunkedSource(host->counts(), std::move(pcm), chunk));
        ZelRef<IZelStream> encoded;
        ZelResult r = services()->OpenEncodedStream(&codec, &in, source.get(), &out, encoded.put());
        EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
        if (r < 0) return {};
        return readAll(encoded.get());
    }

    /// `data` decoded by the decoder of `format`'s compression (the main module's, or the pack's own).
    std::vector<int16_t> decode(const SoundFormat& format, std::vector<uint8_t> data) {
        auto source = ZelRef<ChunkedSource>::adopt(new ChunkedSource(host->counts(), std::move(data), 1u << 20));
        SoundFormat out{};
        ZelRef<IZelStream> decoded;
        ZelResult r =
            services()->OpenDecodedStream(&format.iCompressionType, &format, source.get(), 0, &out, decoded.put());
        EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
        if (r < 0) return {};
        return samplesOf(readAll(decoded.get()));
    }
};

// The compressors, mono and stereo, at lengths that end inside a block or packet: the stream
// is exactly as long as its format says, the main module's decoder reads it back to the whole
// sound followed by silence, and the round trip keeps the music well above the noise. The
// bytes do not depend on how the input arrives.
TEST_F(CompressorTest, RoundTripsThroughTheMainModulesDecoders) {
    struct Case {
        const ZelId* codec;
        const ZelId* sampleType;
        int rate;
        int channels;
        uint32_t frames;
        uint32_t framesPerUnit;  // per block or packet
        double minSnr;
    };
    const Case cases[] = {
        {&kClsAdpcm, &kClsWave, 22050, 1, 5000, 1017, 25},
        {&kClsAdpcm, &kClsWave, 44100, 2, 9000, 2041, 25},
        {&kClsAdpcm, &kClsWave, 8000, 2, 600, 505, 20},
        {&kClsIma4, &kClsAiff, 44100, 1, 5000, 64, 25},
        {&kClsIma4, &kClsSndAgent, 22050, 2, 3001, 64, 25},
        {&pack::kClsMsAdpcm, &kClsWave, 8000, 1, 1200, 500, 20},
        {&pack::kClsMsAdpcm, &kClsWave, 44100, 2, 9000, 2036, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(zelhost::className(*c.codec)) + " " + std::to_string(c.channels) + " channels");
        const std::vector<int16_t> pcm = music(c.frames, c.channels, c.rate);
        const SoundFormat in = linear(c.rate, c.channels, 16, c.frames, *c.sampleType);
        SoundFormat out{};
        const std::vector<uint8_t> data = encode(*c.codec, in, bytesOf(pcm), out);
        EXPECT_EQ(out.iCompressionType, *c.codec);
        EXPECT_EQ(out.iBitsPerSample, 4);
        ASSERT_EQ(data.size(), size_t(out.iSize));
        const uint32_t units = (c.frames + c.framesPerUnit - 1) / c.framesPerUnit;
        // The WAVE codecs count the sound's own frames (their "fact"), the silence that fills
        // the last block aside; ima4 counts whole packets.
        EXPECT_EQ(out.iNumFrames, int32_t(*c.codec == kClsIma4 ? units : c.frames));

        SoundFormat stored{};
        std::memcpy(&stored, &out, sizeof(out));
        const std::vector<int16_t> back = decode(stored, data);
        ASSERT_EQ(back.size(), size_t(units) * c.framesPerUnit * size_t(c.channels));
        EXPECT_GT(snr(pcm, back, pcm.size()), c.minSnr);
        // The rest is silence, which the codes reach within a few dozen samples.
        if (back.size() - pcm.size() >= 64 * size_t(c.channels)) {
            EXPECT_LT(std::abs(back.back()), 256);
        }

        SoundFormat again{};
        EXPECT_EQ(encode(*c.codec, in, bytesOf(pcm), again, 7), data) << "read 7 bytes at a time";
    }
}

// Every code follows the standard IMA rule, checked against the host's encoder (written apart
// from the module): each IMA ADPCM block starts from its first sample and the step index its
// header names; each IMA 4:1 packet header carries the state the previous packet of its channel
// ended with (predictor to its top nine bits), the first one a predictor it holds exactly.
TEST_F(CompressorTest, CodesFollowTheStandardRuleFromEachHeader) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const uint32_t frames = 2500;
        const std::vector<int16_t> pcm = music(frames, channels, 11025);
        auto at = [&](uint32_t frame, int c) {
            return frame < frames ? int(pcm[size_t(frame) * size_t(channels) + size_t(c)]) : 0;
        };

        SoundFormat out{};
        const std::vector<uint8_t> blocks =
            encode(kClsAdpcm, linear(11025, channels, 16, frames, kClsWave), bytesOf(pcm), out);
        const uint32_t blockBytes = uint32_t(out.iBytesPerBlock);
        const uint32_t perBlock = zeltest::adpcm::framesPerBlock(channels, blockBytes);
        ASSERT_EQ(blocks.size() % blockBytes, 0u);
        for (uint32_t b = 0; b < blocks.size() / blockBytes; ++b) {
            const uint8_t* block = blocks.data() + size_t(b) * blockBytes;
            const uint32_t first = b * perBlock;
            zeltest::adpcm::EncoderChannel state[2];
            for (int c = 0; c < channels; ++c) {
                const uint8_t* h = block + 4 * c;
                ASSERT_EQ(int16_t(h[0] | h[1] << 8), at(first, c)) << "block " << b;
                state[c] = {at(first, c), h[2]};
            }
            const uint8_t* codes = block + 4 * channels;
            for (uint32_t k = 0; k < blockBytes - 4u * uint32_t(channels); ++k) {
                uint32_t expected = 0;
                if (channels == 1) {
                    const uint32_t f = first + 1 + 2 * k;
                    expected = state[0].encode(at(f, 0));
                    expected |= state[0].encode(at(f + 1, 0)) << 4;
                } else {
                    // Byte k: channel (k / 4) % 2 of group k / 8, frames 2 (k % 4) and 2 (k % 4) + 1.
                    const int c = int(k / 4 % 2);
                    const uint32_t f = first + 1 + 8 * (k / 8) + 2 * (k % 4);
                    expected = state[c].encode(at(f, c));
                    expected |= state[c].encode(at(f + 1, c)) << 4;
                }
                ASSERT_EQ(codes[k], expected) << "block " << b << " byte " << k;
            }
        }

        const std::vector<uint8_t> packets =
            encode(kClsIma4, linear(11025, channels, 16, frames, kClsAiff), bytesOf(pcm), out);
        zeltest::adpcm::EncoderChannel state[2];
        for (uint32_t p = 0; p < packets.size() / 34; ++p) {
            const uint8_t* packet = packets.data() + size_t(p) * 34;
            const int c = int(p % uint32_t(channels));
            const uint32_t first = p / uint32_t(channels) * 64;
            const auto header = uint16_t(packet[0] << 8 | packet[1]);
            if (p < uint32_t(channels)) {
                EXPECT_EQ(header & 0x8000, 0);  // not negative
                state[c] = {int(header & 0xFF80), int(header & 0x7F)};
            } else {
                ASSERT_EQ(header, uint16_t((uint16_t(int16_t(state[c].predictor)) & 0xFF80) | state[c].index))
                    << "packet " << p;
            }
            for (uint32_t k = 0; k < 32; ++k) {
                uint32_t expected = state[c].encode(at(first + 2 * k, c));
                expected |= state[c].encode(at(first + 2 * k + 1, c)) << 4;
                ASSERT_EQ(packet[2 + k], expected) << "packet " << p << " byte " << k;
            }
        }
    }
}

// Silence is all zero codes from step index 0: headers and codes alike are zero bytes.
TEST_F(CompressorTest, SilenceEncodesToZeroBytes) {
    for (const ZelId* codec : {&kClsAdpcm, &kClsIma4}) {
        for (int channels : {1, 2}) {
            const SoundFormat in = linear(11025, channels, 16, 700, *codec == kClsAdpcm ? kClsWave : kClsAiff);
            SoundFormat out{};
            const std::vector<uint8_t> data = encode(*codec, in, std::vector<uint8_t>(size_t(in.iSize), 0), out);
            ASSERT_EQ(data.size(), size_t(out.iSize));
            EXPECT_EQ(std::count(data.begin(), data.end(), 0), std::ptrdiff_t(data.size()));
        }
    }
}

// A source that ends before its format says still gives the whole compressed size (the rest
// encoded silence), 8-bit input encodes as the same sound at 16 bits, and a half sample at the
// end counts as nothing.
TEST_F(CompressorTest, ShortAndEightBitInputs) {
    for (const ZelId* codec : {&kClsAdpcm, &kClsIma4}) {
        SCOPED_TRACE(zelhost::className(*codec));
        const ZelId& type = *codec == kClsAdpcm ? kClsWave : kClsAiff;
        const std::vector<int16_t> pcm = music(3000, 2, 22050);
        std::vector<uint8_t> half = bytesOf(pcm);
        half.resize(half.size() / 2 + 1);
        SoundFormat full{}, cut{};
        const std::vector<uint8_t> whole = encode(*codec, linear(22050, 2, 16, 3000, type), bytesOf(pcm), full);
        const std::vector<uint8_t> shorter = encode(*codec, linear(22050, 2, 16, 3000, type), half, cut);
        ASSERT_EQ(shorter.size(), whole.size());

        std::vector<uint8_t> eight(pcm.size());
        std::vector<int16_t> widened(pcm.size());
        for (size_t k = 0; k < pcm.size(); ++k) {
            eight[k] = uint8_t((pcm[k] >> 8) + 128);
            widened[k] = int16_t((int32_t(eight[k]) - 128) * 256);
        }
        SoundFormat from8{}, from16{};
        const std::vector<uint8_t> a = encode(*codec, linear(22050, 2, 8, 3000, type), eight, from8);
        const std::vector<uint8_t> b = encode(*codec, linear(22050, 2, 16, 3000, type), bytesOf(widened), from16);
        EXPECT_EQ(a, b);
        EXPECT_EQ(from8.iSize, from16.iSize);
        EXPECT_EQ(from8.iNumFrames, from16.iNumFrames);
        EXPECT_EQ(from8.iBytesPerFrame, from16.iBytesPerFrame);
    }
}

// The block size of IMA ADPCM: the record's when it is a layout the codec has and more than a
// frame, otherwise by the rate. The samples per block go into the WAVE extension.
TEST_F(CompressorTest, AdpcmBlockSizeRule) {
    struct Case {
        int rate, channels, blockBytes;
        int32_t expected;
    };
    const Case cases[] =
        {
            {8000, 1, 2, 256},      {11025, 2, 4, 512},  {16000, 1, 0, 512},   {22050, 2, 4, 1024},
            {44100, 1, 2, 1024},    {48000, 2, 4, 2048}, {44100, 1, 512, 512}, {11025, 2, 2048, 2048},
            {44100, 2, 1020, 2048},  // no stereo layout: codes come in 8-byte groups
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, block " +
                     std::to_string(c.blockBytes));
        SoundFormat in = linear(c.rate, c.channels, 16, 100000, kClsWave);
        in.iBytesPerBlock = c.blockBytes;
        SoundFormat out{};
        ASSERT_EQ(services()->GetCompressedFormat(&kClsAdpcm, &in, &out), kResultOk);
        EXPECT_EQ(out.iBytesPerBlock, c.expected);
        const int32_t perBlock = c.channels == 1 ? 1 + 2 * (c.expected - 4) : 1 + (c.expected - 8);
        const int32_t blocks = (100000 + perBlock - 1) / perBlock;
        EXPECT_EQ(out.iSize, blocks * c.expected);
        EXPECT_EQ(out.iNumFrames, 100000);
        EXPECT_EQ(out.iByteRate, int32_t(int64_t{c.rate} * c.expected / perBlock));
        EXPECT_EQ(out.uPlatformData[0], 2);
        EXPECT_EQ(out.uPlatformData[4] | out.uPlatformData[5] << 8, perBlock);
    }
}

// The pack serves the whole of both classes, so its decoded views must be the main module's
// own: compared record for record with a host that loaded the main module alone.
TEST_F(CompressorTest, DecodedViewsAreTheMainModules) {
    zelhost::Host mainOnly;
    std::string error;
    ASSERT_TRUE(mainOnly.loadModule(modulePath(), error)) << error;
    ASSERT_EQ(mainOnly.buildRegistry(), kResultOk);
    ZelRef<IZelSoundServices> mainServices;
    ASSERT_EQ(mainOnly.create(kClsSoundServices, mainServices), kResultOk);

    struct Case {
        const ZelId* codec;
        int32_t size, frames, channels, bits, blockBytes, loopStartFrame, loopEndFrame;
    };
    const Case cases[] = {
        {&kClsAdpcm, 10240, 0, 1, 4, 1024, 10, 900},
        {&kClsAdpcm, 10000, 5, 2, 4, 2048, 0, 0},
        {&kClsAdpcm, 4096, 0, 2, 4, 1020, 0, 0},
        {&kClsAdpcm, 4096, 0, 1, 16, 1024, 0, 0},
        {&kClsAdpcm, -1, 0, 1, 4, 256, 0, 0},
        {&kClsIma4, 3400, 50, 2, 4, 0, 64, 3000},
        {&kClsIma4, 35, 1, 1, 4, 0, 0, 0},
        {&kClsIma4, 3400, 50, 3, 4, 0, 0, 0},
        {&kClsIma4, 0x7FFFFFFF, 0x2000000, 1, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(zelhost::className(*c.codec)) + " size " + std::to_string(c.size));
        SoundFormat in{};
        in.iSize = c.size;
        in.iNumFrames = c.frames;
        in.iNumChannels = c.channels;
        in.iBitsPerSample = c.bits;
        in.iBytesPerBlock = c.blockBytes;
        in.iLoopStartFrame = c.loopStartFrame;
        in.iLoopEndFrame = c.loopEndFrame;
        in.iFrameRate = 22050;
        in.iByteRate = 11100;
        in.iCompressionType = *c.codec;
        SoundFormat ours{}, theirs{};
        const ZelResult a = services()->GetDecompressedFormat(c.codec, &in, &ours);
        const ZelResult b = mainServices->GetDecompressedFormat(c.codec, &in, &theirs);
        EXPECT_EQ(a, b);
        if (a == kResultOk) {
            EXPECT_EQ(std::memcmp(&ours, &theirs, sizeof(ours)), 0);
        }
    }
}

// What the writers and the host read from the registry: the compressors' file types, names and
// numbers, whichever module's entry the scan meets first.
TEST_F(CompressorTest, RegistryNamesTheFileTypesOfEachCompressor) {
    struct Case {
        const ZelId* codec;
        const ZelId* sampleType;
        ZelResult check;
    };
    const Case cases[] = {
        {&kClsAdpcm, &kClsWave, kResultOk},
        {&kClsAdpcm, &kClsAiff, kResultFormatNotSupported},
        {&kClsAdpcm, &kClsSndAgent, kResultFormatNotSupported},
        {&kClsIma4, &kClsAiff, kResultOk},
        {&kClsIma4, &kClsSndAgent, kResultOk},
        {&kClsIma4, &kClsWave, kResultFormatNotSupported},
    };
    auto s = services();
    for (const Case& c : cases)
        EXPECT_EQ(s->CheckCompressorFormat(c.codec, c.sampleType), c.check)
            << zelhost::className(*c.codec) << " in " << zelhost::className(*c.sampleType);
    char name[64] = "";
    int32_t id = 0;
    ASSERT_EQ(s->GetCompressorInfo(&kClsAdpcm, &kClsWave, sizeof(name), name, &id), kResultOk);
    EXPECT_STREQ(name, "IMA ADPCM");
    EXPECT_EQ(id, 17);
    ASSERT_EQ(s->GetCompressorInfo(&kClsIma4, &kClsAiff, sizeof(name), name, &id), kResultOk);
    EXPECT_STREQ(name, "IMA 16 bit 4-to-1");
    EXPECT_EQ(id, 0x696D6134);
    EXPECT_NE(host->registry().find(kClsAdpcm, kIidSoundCompressor), nullptr);
    EXPECT_NE(host->registry().find(kClsIma4, kIidSoundCompressor), nullptr);
}

// Inputs the encoders do not take are refused when the run begins, and an encoding that fails
// part way, wherever the host refuses, gives back everything it took.
TEST_F(CompressorTest, RefusalsAndFailuresLeaveNothingBehind) {
    for (const ZelId* codec : {&kClsAdpcm, &kClsIma4}) {
        SoundFormat wide = linear(22050, 2, 24, 100, kClsWave);
        SoundFormat out{};
        EXPECT_EQ(services()->GetCompressedFormat(codec, &wide, &out), kResultFormatNotSupported);
        SoundFormat many = linear(22050, 3, 16, 100, kClsWave);
        EXPECT_EQ(services()->GetCompressedFormat(codec, &many, &out), kResultFormatNotSupported);

        auto compressor = make<IZelSoundCompressor>(*codec, kIidSoundCompressor);
        ZelRef<IZelDictionary> dict;
        ASSERT_EQ(services()->NewFormatDictionary(&wide, dict.put()), kResultOk);
        EXPECT_EQ(compressor->Begin(dict.get(), nullptr, dict.get(), nullptr), kResultFormatNotSupported);
        EXPECT_EQ(compressor->Process(nullptr, nullptr), kResultInvalidArgument);
    }
    const std::vector<uint8_t> pcm = bytesOf(music(2100, 2, 22050));
    const int runs = forEachFault(zelhost::FaultKind::Allocation, [&] {
        SoundFormat out{};
        auto source = ZelRef<ChunkedSource>::adopt(new ChunkedSource(host->counts(), pcm, 1u << 20));
        ZelRef<IZelSoundServices> s;
        if (host->create(kClsSoundServices, kIidSoundServices, s) < 0) return;
        const SoundFormat in = linear(22050, 2, 16, 2100, kClsWave);
        ZelRef<IZelStream> encoded;
        if (s->OpenEncodedStream(&kClsAdpcm, &in, source.get(), &out, encoded.put()) < 0) return;
        if (encoded->Open(0, 0) < 0) return;
        uint8_t buffer[4096];
        uint32_t got = 0;
        while (encoded->Read(buffer, sizeof(buffer), &got) == kResultOk && got > 0) {}
        (void)encoded->Close();
    });
    EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace zeltest
