// The ima4 class through the loaded module: registration, the answers for file types, the two
// format views, format acceptance and the decoder, against hand-computed vectors, the host's
// packet encoder and, natively, the AIFF-C files that ffmpeg writes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "tests/codecs/adpcm_encoder.h"
#include "tests/codecs/adpcm_streams.h"
#include "tests/codecs/decoder_fixture.h"
#include "tests/support/ima4_encoder.h"

namespace zeltest {
namespace {

using namespace zel;
using adpcmtest::StreamEvent;
using zelhost::resultText;
using zeltest::ima4::Encoded;

constexpr int32_t kIma4Code = 0x696D6134;
constexpr uint32_t kPacket = 34;

/// One packet: the big-endian header, then the given code bytes, zeros after them.
std::vector<uint8_t> packet(uint16_t header, std::vector<uint8_t> codes = {}) {
    std::vector<uint8_t> p = {uint8_t(header >> 8), uint8_t(header)};
    codes.resize(kPacket - 2);
    p.insert(p.end(), codes.begin(), codes.end());
    return p;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

/// Two tones well inside the range: the signal for the lossy round trip.
int tones(int channel, uint32_t frame) {
    const double t = frame / 22050.0;
    return int(9000 * std::sin(2 * 3.14159265358979 * (440 + 110 * channel) * t) +
               5000 * std::sin(2 * 3.14159265358979 * 1250 * t));
}

Encoded encode(int channels, uint32_t groups, const zeltest::ima4::Signal& signal = adpcmtest::busySignal) {
    return zeltest::ima4::encodePackets(channels, groups, signal);
}

class Ima4Test : public DecoderTest {
protected:
    Ima4Test() : DecoderTest(kClsIma4, 400000) {}

    /// An ima4 format as the AIFF reader makes it once the decoder accepted it.
    static SoundFormat ima4Format(int32_t channels, int32_t size) {
        SoundFormat f{};
        f.iOffset = 54;
        f.iSize = size;
        f.iNumFrames = f.iPlaybackEndFrame = channels > 0 ? size / (34 * channels) : 0;
        f.iFrameRate = 22050;
        f.iBytesPerFrame = 2 * channels;
        f.iPlaybackEnd = f.iNumFrames * f.iBytesPerFrame;
        f.iByteRate = f.iFrameRate * f.iBytesPerFrame;
        f.iCompressionType = kClsIma4;
        f.iBitsPerSample = 4;
        f.iBytesPerSample = 2;
        f.iNumChannels = channels;
        f.SampleType = kClsAiff;
        return f;
    }

    /// Decodes `data` (budget `budget` bytes, or all of it) into samples; the last result in
    /// `end`. `readChunk` bytes at most per Read (0: a host memory stream).
    std::vector<int16_t> decode(int32_t channels, std::vector<uint8_t> data, ZelResult* end, int32_t budget = -1,
                                uint32_t readChunk = 0, bool stalls = false) {
        const int32_t size = budget >= 0 ? budget : int32_t(data.size());
        return decodeWith(ima4Format(channels, size), std::move(data), end, readChunk, stalls);
    }
};

TEST_F(Ima4Test, RegistersAsADecompressorWithoutKeys) {
    zelhost::Dictionary* entry = host->registry().find(kClsIma4, kIidSoundDecompress);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->keys().empty());
    auto decoder = make<IZelSoundDecompress>(kClsIma4, kIidSoundDecompress);
    EXPECT_EQ(decoder->Seek(0, nullptr, nullptr, nullptr), kResultNotImplemented);
}

TEST_F(Ima4Test, FileFormatInfoAnswersForAiffAndSndOnly) {
    struct Case {
        ZelId sampleType;
        uint32_t capacity;
        ZelResult expected;
        std::string name;  // what the buffer holds after the call, up to the capacity
    };
    const std::string full = "IMA 16 bit 4-to-1";
    const Case cases[] = {
        {kClsAiff, 256, kResultOk, full},
        {kClsSndAgent, 256, kResultOk, full},
        {kClsAiff, 18, kResultOk, full},
        // No room for the terminator: the text is cut and left unterminated.
        {kClsAiff, 17, kResultOk, full},
        {kClsSndAgent, 5, kResultOk, "IMA 1"},
        {kClsAiff, 0, kResultOk, ""},
        {kClsWave, 256, kResultFormatNotSupported, ""},
        {kNullId, 256, kResultFormatNotSupported, ""},
    };
    auto info = make<IZelCompressionInfo>(kClsIma4, kIidCompressionInfo);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << zelhost::className(c.sampleType) << ", capacity " << c.capacity);
        std::vector<char> name(300, '#');
        int32_t code = -1;
        ASSERT_EQ(info->GetFileFormatInfo(&c.sampleType, c.capacity, name.data(), &code), c.expected);
        EXPECT_EQ(code, c.expected == kResultOk ? kIma4Code : -1);
        if (c.expected != kResultOk) {
            EXPECT_EQ(name[0], '#');
            continue;
        }
        EXPECT_EQ(std::string(name.data(), c.name.size()), c.name);
        // Zero-filled to the capacity, and nothing written beyond it.
        for (uint32_t k = uint32_t(c.name.size()); k < c.capacity; ++k) EXPECT_EQ(name[k], '\0') << k;
        EXPECT_EQ(name[c.capacity], '#');
    }
    EXPECT_EQ(info->GetFileFormatInfo(&kClsAiff, 256, nullptr, nullptr), kResultOk);
    EXPECT_EQ(info->GetFileFormatInfo(nullptr, 256, nullptr, nullptr), kResultInvalidArgument);
}

// Without registry keys the services ask the class, and their decompressor search finds it.
TEST_F(Ima4Test, SoundServicesDescribeAndFindIma4) {
    auto s = services();
    char name[64] = {};
    int32_t code = 0;
    ASSERT_EQ(s->GetCompressorInfo(&kClsIma4, &kClsAiff, sizeof(name), name, &code), kResultOk);
    EXPECT_STREQ(name, "IMA 16 bit 4-to-1");
    EXPECT_EQ(code, kIma4Code);
    EXPECT_EQ(s->GetCompressorInfo(&kClsIma4, &kClsWave, sizeof(name), name, &code), kResultFormatNotSupported);
    EXPECT_EQ(s->CheckCompressorFormat(&kClsIma4, &kClsSndAgent), kResultOk);
    EXPECT_EQ(s->CheckCompressorFormat(&kClsIma4, &kClsWave), kResultFormatNotSupported);

    for (const ZelId& sampleType : {kClsAiff, kClsSndAgent}) {
        SCOPED_TRACE(zelhost::className(sampleType));
        SoundFormat f = ima4Format(2, 6800);
        f.SampleType = sampleType;
        f.iCompressionType = kNullId;
        f.iBitsPerSample = 16;  // what the file header says
        ZelId found = kNullId;
        ASSERT_EQ(s->FindDecompressor(nullptr, kIma4Code, &f, &found), kResultOk);
        EXPECT_EQ(found, kClsIma4);
        EXPECT_EQ(f.iBitsPerSample, 4);
        EXPECT_EQ(f.iSize, 6800);
    }
    // Not ima4 data, or not a layout the packets have: no decompressor, the record untouched.
    for (auto [sampleType, key, channels] :
         {std::tuple{kClsWave, kIma4Code, 1}, std::tuple{kClsAiff, 17, 1}, std::tuple{kClsAiff, kIma4Code, 3}}) {
        SCOPED_TRACE(testing::Message() << zelhost::className(sampleType) << " key " << key << ", " << channels
                                        << " channels");
        SoundFormat f = ima4Format(channels, 6800);
        f.SampleType = sampleType;
        f.iCompressionType = kNullId;
        f.iBitsPerSample = 16;
        const SoundFormat before = f;
        ZelId found = kNullId;
        EXPECT_LT(s->FindDecompressor(nullptr, key, &f, &found), 0);
        EXPECT_EQ(found, kNullId);
        EXPECT_EQ(std::memcmp(&f, &before, sizeof(f)), 0);
    }
}

TEST_F(Ima4Test, AcceptFormatChecksContainerCodeAndChannels) {
    struct Case {
        ZelId sampleType;
        int32_t code;
        int32_t channels;
        ZelResult expected;
    };
    const Case cases[] = {
        {kClsAiff, kIma4Code, 1, kResultOk},
        {kClsSndAgent, kIma4Code, 2, kResultOk},
        {kClsWave, kIma4Code, 1, kResultFormatNotSupported},
        {kNullId, kIma4Code, 1, kResultFormatNotSupported},
        {kClsAiff, 17, 1, kResultFormatNotSupported},
        {kClsAiff, 0x736F7774, 2, kResultFormatNotSupported},  // "sowt"
        {kClsAiff, kIma4Code, 0, kResultBadSoundFile},
        {kClsSndAgent, kIma4Code, 3, kResultBadSoundFile},
        {kClsAiff, kIma4Code, -1, kResultBadSoundFile},
        // Container and code come first: someone else's format is not ours to judge.
        {kClsWave, 17, 0, kResultFormatNotSupported},
    };
    auto decoder = make<IZelSoundDecompress>(kClsIma4, kIidSoundDecompress);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << zelhost::className(c.sampleType) << " code " << c.code << ", " << c.channels
                                        << " channels");
        SoundFormat f = ima4Format(c.channels, 3400);
        f.SampleType = c.sampleType;
        f.iBitsPerSample = 16;
        ZelRef<IZelDictionary> dict = dictOf(f);
        ASSERT_EQ(dict->Put(kZelTypeInt32, &c.code, 4, "SoundFormat_OutputFormatID"), kResultOk);
        EXPECT_EQ(decoder->AcceptFormat(dict.get()), c.expected);
        SoundFormat expected = f;
        if (c.expected == kResultOk) expected.iBitsPerSample = 4;  // and nothing else changes
        const SoundFormat after = recordOf(dict.get());
        EXPECT_EQ(std::memcmp(&after, &expected, sizeof(f)), 0);
    }
    ZelRef<IZelDictionary> noCode = dictOf(ima4Format(1, 3400));
    EXPECT_EQ(decoder->AcceptFormat(noCode.get()), kResultKeyNotFound);
}

// Each row's codes walked through the step and index tables.
TEST_F(Ima4Test, KnownAnswerVectors) {
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        std::vector<int16_t> first;  // the first samples of the 64
        int16_t last;
    };
    const Case cases[] = {
        // Code 0 adds step >> 3 = 0 at index 0, and the index stays at 0.
        {"header 0x0000, silence", packet(0x0000), std::vector<int16_t>(64, 0), 0},
        {"header 0xFF80 starts at -1", packet(0xFF80), std::vector<int16_t>(64, -1), -1},
        // 0x1200 = 4608 at index 52 (step 1060): +132, then index 51 (963): +120, 50 (876): +109.
        {"header 0x1234", packet(0x1234), {4740, 4860, 4969}, 6031},
        // Low nibble first: code 7 at step 7 adds 0 + 7 + 3 + 1, code 0 at step 16 adds 2.
        {"code 7 at step 7", packet(0x0000, {0x07}), {11, 13, 14}, 20},
        {"code F at step 7", packet(0x0000, {0x0F}), {-11, -9, -8}, -2},
        // From 32640 at index 88: codes 7 7 F F F 0 8 1 run into both clamps; the index stays at 88.
        {"predictor clamps",
         packet(0x7F80 | 88, {0x77, 0xFF, 0x0F, 0x18}),
         {32767, 32767, -28669, -32768, -32768, -28673, -32397, -22241},
         11424},
        // Step index 127 is limited to 88: +4095 at step 32767, then +3724 at step 29794.
        {"step index above 88", packet(0x007F), {4095, 7819, 11204}, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelResult end = 0;
        const std::vector<int16_t> s = decode(1, c.packet, &end);
        EXPECT_EQ(end, kResultSourceExhausted) << resultText(end);
        ASSERT_EQ(s.size(), 64u);
        EXPECT_EQ(std::vector<int16_t>(s.data(), s.data() + c.first.size()), c.first);
        EXPECT_EQ(s.back(), c.last);
    }
    // The index limit is the same as a header of 88.
    ZelResult end = 0;
    EXPECT_EQ(decode(1, packet(0x007F), &end), decode(1, packet(0x0058), &end));
}

// Two packets, left then right, come out as 64 frames of left and right samples, each channel
// decoded as it would be alone.
TEST_F(Ima4Test, StereoInterleavesEachPairOfPackets) {
    const std::vector<uint8_t> left = packet(0x1234, {0x77, 0x12, 0xF0, 0x9A}), right = packet(0xFF80, {0x0F, 0x35});
    ZelResult end = 0;
    const std::vector<int16_t> l = decode(1, left, &end), r = decode(1, right, &end);
    const std::vector<int16_t> s = decode(2, joined({left, right}), &end);
    EXPECT_EQ(end, kResultSourceExhausted) << resultText(end);
    ASSERT_EQ(s.size(), 128u);
    EXPECT_EQ(s[0], 6595);  // the left packet's first sample first: 4608 + 1060 + 530 + 265 + 132
    for (size_t k = 0; k < 64; ++k) {
        EXPECT_EQ(s[2 * k], l[k]) << k;
        EXPECT_EQ(s[2 * k + 1], r[k]) << k;
    }
}

// Only a channel's first packet of a pass starts from its header's predictor; later packets
// take their step index from the header and carry the predictor on, also when they come in a
// later Process call. A new Begin starts from the headers again.
TEST_F(Ima4Test, PredictorsCarryOnThroughThePass) {
    // The second packet's header says 16384 at index 10 (step 19); the decoder goes on from 0.
    const std::vector<uint8_t> data = joined({packet(0x0000), packet(0x4000 | 10)});
    std::vector<int16_t> expected(64, 0);
    for (int v : {2, 4, 6, 7, 8, 9, 10, 11})
        expected.push_back(static_cast<int16_t>(v));  // steps 19, 17, 16, 14, 13, 12, 11, 10
    for (bool stalls : {false, true}) {
        SCOPED_TRACE(stalls ? "one packet per Process call" : "both in one call");
        ZelResult end = 0;
        const std::vector<int16_t> s = decode(1, data, &end, -1, 34, stalls);
        EXPECT_EQ(end, kResultSourceExhausted) << resultText(end);
        ASSERT_EQ(s.size(), 128u);
        EXPECT_EQ(std::vector<int16_t>(s.begin(), s.begin() + 72), expected);
    }
    // Two channels: each channel's first packet starts from its own header.
    ZelResult end = 0;
    const std::vector<int16_t> s =
        decode(2, joined({packet(0x0100), packet(0x0200), packet(0x4000), packet(0x4000)}), &end, -1, 34, true);
    ASSERT_EQ(s.size(), 256u);
    EXPECT_EQ(s[0], 256);
    EXPECT_EQ(s[1], 512);
    EXPECT_EQ(s[128], 256);
    EXPECT_EQ(s[129], 512);

    // Begin again: the pass restarts from the headers.
    const Encoded e = encode(1, 3);
    ZelRef<IZelStream> input = inputOf(e.bytes);
    ZelRef<zelhost::MemoryStream> output = newOutput();
    auto decoder = begun(ima4Format(1, int32_t(e.bytes.size())), input.get(), output.get());
    ASSERT_EQ(drive(decoder.get(), input.get(), output.get()), kResultSourceExhausted);
    ASSERT_EQ(input->SetPosition(0), kResultOk);
    ZelRef<IZelDictionary> dict = dictOf(ima4Format(1, int32_t(e.bytes.size())));
    ASSERT_EQ(decoder->Begin(dict.get(), input.get(), dict.get(), output.get()), kResultOk);
    ASSERT_EQ(drive(decoder.get(), input.get(), output.get()), kResultSourceExhausted);
    std::vector<int16_t> twice = e.decoded;
    twice.insert(twice.end(), e.decoded.begin(), e.decoded.end());
    EXPECT_TRUE(samplesOf(output->bytes()) == twice);
}

// The budget is the compressed size in whole packets for every channel; the input may end
// first, also inside a packet. Nothing is read beyond the budget's whole packets.
TEST_F(Ima4Test, BudgetCountsWholePacketsForEveryChannel) {
    struct Case {
        const char* what;
        int32_t channels;
        uint32_t packets;  // encoded packets in the input
        uint32_t cut;      // bytes of one more packet after them
        int32_t budget;
        size_t samples;
    };
    const Case cases[] = {
        {"less than one packet", 1, 2, 0, 33, 0},
        {"nothing", 1, 2, 0, 0, 0},
        {"one packet and a bit", 1, 2, 0, 40, 64},
        {"three packets in stereo", 2, 4, 0, 3 * 34, 128},
        {"almost four packets in stereo", 2, 4, 0, 4 * 34 - 1, 128},
        {"four packets in stereo", 2, 4, 0, 4 * 34, 256},
        {"the input ends first", 1, 2, 0, 100000, 128},
        {"the input ends inside a packet", 1, 3, 20, 1000, 192},
        {"the input ends inside a header", 1, 3, 1, 1000, 192},
        {"the input ends inside a pair", 2, 3, 0, 1000, 128},
        {"the input ends inside the second packet of a pair", 2, 2, 30, 1000, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Encoded e = encode(c.channels, c.packets / uint32_t(c.channels) + 1);
        e.bytes.resize(c.packets * kPacket + c.cut);
        auto input = newRecordingStream(*host, e.bytes);
        ASSERT_EQ(input->Open(zelhost::kModeRead, 0), kResultOk);
        ZelRef<zelhost::MemoryStream> output = newOutput();
        auto decoder = begun(ima4Format(c.channels, c.budget), input.get(), output.get());
        std::vector<ZelResult> results;
        EXPECT_EQ(drive(decoder.get(), input.get(), output.get(), &results), kResultSourceExhausted);
        if (c.samples == 0) {
            EXPECT_EQ(results.size(), 1u) << "the end did not come at once";
        }
        const std::vector<int16_t> s = samplesOf(output->bytes());
        ASSERT_EQ(s.size(), c.samples);
        EXPECT_TRUE(std::equal(s.begin(), s.end(), e.decoded.begin()));
        const uint32_t pair = kPacket * uint32_t(c.channels);
        const uint32_t wholeBudget = uint32_t(c.budget) / pair * pair;
        EXPECT_LE(input->position, wholeBudget);
    }
}

// The same stream read a byte at a time, in odd pieces, a packet or a pair at a time, in reads
// that straddle the decoder's input buffer, or whole: the same samples, the encoder's own.
TEST_F(Ima4Test, OutputDoesNotDependOnReadSizes) {
    for (int32_t channels : {1, 2}) {
        // More than the decoder's input buffer holds, so that refills straddle packets too.
        const Encoded e = encode(channels, 1100 / uint32_t(channels));
        for (uint32_t chunk : {1u, 7u, 33u, 34u, 35u, 68u, 1000u, 30601u, 0u}) {
            for (bool stalls : {false, true}) {
                if (stalls && chunk == 0) continue;
                SCOPED_TRACE(testing::Message() << channels << " channels, reads of " << chunk
                                                << (stalls ? ", every other one empty" : ""));
                ZelResult end = 0;
                const std::vector<int16_t> s = decode(channels, e.bytes, &end, -1, chunk, stalls);
                EXPECT_EQ(end, kResultSourceExhausted) << resultText(end);
                ASSERT_EQ(s.size(), e.decoded.size());
                EXPECT_TRUE(s == e.decoded);
            }
        }
    }
}

// A lossy round trip through the host's encoder: the decoder gives back exactly the encoder's
// reconstruction, whose signal-to-noise ratio against the source is at least 28 dB (measured:
// 31.9 dB for one channel, 31.3 dB for two).
TEST_F(Ima4Test, RoundTripThroughTheHostEncoder) {
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        const uint32_t groups = 400;
        const Encoded e = encode(channels, groups, tones);
        ZelResult end = 0;
        const std::vector<int16_t> s = decode(channels, e.bytes, &end);
        ASSERT_EQ(s.size(), size_t(groups) * 64 * size_t(channels));
        EXPECT_TRUE(s == e.decoded);
        double signal = 0, noise = 0;
        for (size_t k = 0; k < s.size(); ++k) {
            const double x = tones(int(k % size_t(channels)), uint32_t(k / size_t(channels)));
            signal += x * x;
            noise += (s[k] - x) * (s[k] - x);
        }
        const double snr = 10 * std::log10(signal / noise);
        EXPECT_GT(snr, 28.0);
        RecordProperty(channels == 1 ? "snr_mono_db" : "snr_stereo_db", std::to_string(snr));
    }
}

// The output taking half of a flush keeps the other half waiting: the next call writes it before
// anything is read, every byte goes out once even in odd counts, and the end comes only from a
// call that had nothing left to write.
TEST_F(Ima4Test, PartialWritesKeepTheRestPending) {
    const Encoded e = encode(1, 20);
    {
        std::vector<StreamEvent> log;
        auto input = zelhost::makeHostObject<adpcmtest::ChunkyInput>(host->counts(), e.bytes, 100000u, &log);
        auto output =
            zelhost::makeHostObject<adpcmtest::PartialOutput>(host->counts(), std::vector<uint32_t>{1024}, &log);
        auto decoder = begun(ima4Format(1, int32_t(e.bytes.size())), input.get(), output.get());
        std::vector<ZelResult> results;
        EXPECT_EQ(drive(decoder.get(), input.get(), output.get(), &results), kResultSourceExhausted);
        // 16 packets fill the 1024 samples; half of their 2048 bytes go, then the other half;
        // then the last 4 packets; 512 bytes go in the next call; then the end.
        const std::vector<StreamEvent> expected = {
            {StreamEvent::kRead, uint32_t(e.bytes.size()), uint32_t(e.bytes.size())},
            {StreamEvent::kWrite, 2048, 1024},
            {StreamEvent::kWrite, 1024, 1024},
            {StreamEvent::kWrite, 512, 512},
        };
        ASSERT_EQ(log.size(), expected.size());
        for (size_t k = 0; k < log.size(); ++k) {
            EXPECT_EQ(log[k].kind, expected[k].kind) << k;
            EXPECT_EQ(log[k].asked, expected[k].asked) << k;
            EXPECT_EQ(log[k].done, expected[k].done) << k;
        }
        EXPECT_EQ(results, (std::vector<ZelResult>{kResultOk, kResultOk, kResultOk, kResultSourceExhausted}));
        EXPECT_TRUE(samplesOf(output->bytes) == e.decoded);
    }
    const std::vector<std::vector<uint32_t>> patterns = {{1}, {3, 1000}, {7, 0, 8191}, {2047}};
    for (const auto& accepts : patterns) {
        SCOPED_TRACE(testing::Message() << "first accept " << accepts[0]);
        const Encoded big = encode(2, 100);
        std::vector<StreamEvent> log;
        auto input = zelhost::makeHostObject<adpcmtest::ChunkyInput>(host->counts(), big.bytes, 1500u, &log);
        auto output = zelhost::makeHostObject<adpcmtest::PartialOutput>(host->counts(), accepts, &log);
        auto decoder = begun(ima4Format(2, int32_t(big.bytes.size())), input.get(), output.get());
        const ZelResult r = driveFinishingWritesFirst(decoder.get(), input.get(), output.get(), log, 200000);
        EXPECT_EQ(r, kResultSourceExhausted) << resultText(r);
        EXPECT_TRUE(samplesOf(output->bytes) == big.decoded);
    }
}

TEST_F(Ima4Test, FormatViews) {
    auto pcm = [](int32_t channels, int32_t size, int32_t frames) {
        SoundFormat f{};
        f.iSize = f.iPlaybackEnd = size;
        f.iNumFrames = f.iPlaybackEndFrame = frames;
        f.iLoopStartFrame = 100;
        f.iLoopEndFrame = 200;
        f.iLoopStart = 200 * channels;
        f.iLoopEnd = 400 * channels;
        f.iFrameRate = 22050;
        f.iByteRate = 44100 * channels;
        f.iBitsPerSample = 16;
        f.iBytesPerSample = 2;
        f.iNumChannels = channels;
        f.iBytesPerFrame = 2 * channels;
        f.SampleType = kClsAiff;
        f.iOffset = 54;
        return f;
    };
    auto packed = [&](int32_t channels, int32_t size, int32_t frames) {
        SoundFormat f = pcm(channels, size, frames);
        f.iBitsPerSample = 4;
        f.iCompressionType = kClsIma4;
        return f;
    };
    auto looped = [](SoundFormat f, int32_t start, int32_t end) {
        f.iLoopStartFrame = start;
        f.iLoopEndFrame = end;
        return f;
    };
    // As the reader makes the record from a header with 4 bits a sample.
    auto fourBitHeader = [](SoundFormat f) {
        f.iBytesPerFrame = f.iNumChannels / 2;
        f.iLoopStart = f.iLoopStartFrame * f.iNumChannels / 2;
        f.iLoopEnd = f.iLoopEndFrame * f.iNumChannels / 2;
        return f;
    };
    struct Case {
        bool compress;
        SoundFormat in;
        ZelResult expected;
        int32_t size = 0, frames = 0;
    };
    const Case cases[] = {
        {true, pcm(1, 128000, 64000), kResultOk, 34000, 1000},
        {true, pcm(2, 128000, 32000), kResultOk, 34000, 500},
        // Whole packets for every channel: 1000 bytes are 7 packets of one channel, 3 pairs of two.
        {true, pcm(1, 1000, 500), kResultOk, 7 * 34, 7},
        {true, pcm(2, 1000, 250), kResultOk, 6 * 34, 3},
        {true, pcm(1, 100, 50), kResultOk, 0, 0},
        {true, pcm(1, -2, 0), kResultFormatNotSupported},
        {true, pcm(0, 128000, 0), kResultFormatNotSupported},
        {true, pcm(3, 128000, 0), kResultFormatNotSupported},
        {false, packed(1, 34000, 1000), kResultOk, 128000, 64000},
        {false, packed(2, 34000, 500), kResultOk, 128000, 32000},
        // A cut last packet, or the left half of a last pair, decodes to nothing.
        {false, packed(1, 34033, 1001), kResultOk, 128000, 64064},
        {false, packed(2, 34034, 501), kResultOk, 128000, 32064},
        {false, packed(1, -1, 0), kResultFormatNotSupported},
        {false, packed(0, 34000, 1000), kResultFormatNotSupported},
        {false, packed(3, 34000, 1000), kResultFormatNotSupported},
        // Beyond 32 bits, computed in 64: 17 x 2^26 packets, and 2^25 x 64 frames.
        {false, packed(1, 34 * (1 << 24), 1000), kResultFormatNotSupported},
        {false, packed(1, 34000, 1 << 25), kResultFormatNotSupported},
        {false, packed(1, 34 * ((1 << 24) - 1), 1000), kResultOk, 128 * ((1 << 24) - 1), 64000},
        {false, looped(packed(2, 34000, 500), 0x20000000, 0), kResultFormatNotSupported},
        // A file header that gave 4 bits: the frame is still two bytes a channel, and so are the
        // loop's byte positions.
        {false, fourBitHeader(packed(1, 34000, 1000)), kResultOk, 128000, 64000},
        {false, fourBitHeader(packed(2, 34000, 500)), kResultOk, 128000, 32000},
    };
    auto info = make<IZelCompressionInfo>(kClsIma4, kIidCompressionInfo);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.compress ? "compressed" : "decompressed") << " view of "
                                        << c.in.iNumChannels << " channels, size " << c.in.iSize << ", frames "
                                        << c.in.iNumFrames);
        ZelRef<IZelDictionary> dict = dictOf(c.in);
        ASSERT_EQ(c.compress ? info->GetCompressedFormat(dict.get()) : info->GetDecompressedFormat(dict.get()),
                  c.expected);
        const SoundFormat out = recordOf(dict.get());
        SoundFormat expected = c.in;
        if (c.expected == kResultOk) {
            expected.iSize = expected.iPlaybackEnd = c.size;
            expected.iNumFrames = expected.iPlaybackEndFrame = c.frames;
            expected.iBitsPerSample = c.compress ? 4 : 16;
            expected.iBytesPerSample = c.compress ? 0 : 2;
            expected.iCompressionType = c.compress ? kClsIma4 : kNullId;
            if (!c.compress) {
                expected.iBytesPerFrame = 2 * c.in.iNumChannels;
                expected.iLoopStart = c.in.iLoopStartFrame * expected.iBytesPerFrame;
                expected.iLoopEnd = c.in.iLoopEndFrame * expected.iBytesPerFrame;
            }
        }
        // Nothing else changes; a refused view changes nothing.
        EXPECT_EQ(out.iSize, expected.iSize);
        EXPECT_EQ(out.iNumFrames, expected.iNumFrames);
        EXPECT_EQ(std::memcmp(&out, &expected, sizeof(out)), 0);
    }
    // And back: the decoded view of the compressed view is the sound itself.
    ZelRef<IZelDictionary> dict = dictOf(pcm(2, 128000, 32000));
    ASSERT_EQ(info->GetCompressedFormat(dict.get()), kResultOk);
    ASSERT_EQ(info->GetDecompressedFormat(dict.get()), kResultOk);
    const SoundFormat back = recordOf(dict.get());
    const SoundFormat original = pcm(2, 128000, 32000);
    EXPECT_EQ(std::memcmp(&back, &original, sizeof(back)), 0);
}

// A decoder begun directly, without the search, refuses what it cannot decode and then decodes
// nothing.
TEST_F(Ima4Test, BeginRefusesWhatCannotBeDecoded) {
    const Encoded e = encode(1, 4);
    for (auto [channels, size] : {std::pair{0, 136}, std::pair{3, 136}, std::pair{-1, 136}, std::pair{1, -1}}) {
        SCOPED_TRACE(testing::Message() << channels << " channels, size " << size);
        expectBeginRefused(ima4Format(channels, size), e.bytes);
    }
}

// End to end: the services' decoded stream over an ima4 record, read in odd pieces and read
// again after a seek back to the start.
TEST_F(Ima4Test, DecodesThroughTheServicesDecodedStream) {
    const Encoded e = encode(2, 300);
    const SoundFormat f = ima4Format(2, int32_t(e.bytes.size()));
    ZelRef<IZelStream> source = inputOf(e.bytes);
    SoundFormat decoded{};
    ZelRef<IZelStream> stream;
    ASSERT_EQ(services()->OpenDecodedStream(&kClsIma4, &f, source.get(), 0, &decoded, stream.put()), kResultOk);
    EXPECT_EQ(decoded.iSize, int32_t(e.decoded.size() * 2));
    EXPECT_EQ(decoded.iNumFrames, 300 * 64);
    EXPECT_EQ(decoded.iBitsPerSample, 16);
    EXPECT_EQ(decoded.iCompressionType, kNullId);
    ASSERT_EQ(stream->Open(zelhost::kModeRead, 0), kResultOk);
    uint32_t end = 0;
    ASSERT_EQ(stream->GetEnd(&end), kResultOk);
    EXPECT_EQ(end, uint32_t(decoded.iSize));
    auto readAll = [&](uint32_t piece) {
        std::vector<uint8_t> all, buffer(piece);
        for (int reads = 0; reads < 100000; ++reads) {
            uint32_t got = 0;
            const ZelResult r = stream->Read(buffer.data(), piece, &got);
            all.insert(all.end(), buffer.begin(), buffer.begin() + got);
            if (r == kResultEndOfStream) break;
            EXPECT_EQ(r, kResultOk) << resultText(r);
            if (r < 0) break;
        }
        return samplesOf(all);
    };
    EXPECT_TRUE(readAll(1000) == e.decoded);
    ASSERT_EQ(stream->SetPosition(0), kResultOk);
    EXPECT_TRUE(readAll(4096) == e.decoded);
    EXPECT_EQ(stream->Close(), kResultOk);
}

// Every allocation, dictionary operation and stream operation of a registration, both views, the
// search and a decoding pass fails in turn: whatever was taken is given back each time. A failed
// read or write is only that: calling Process again goes on, and every sample comes out once.
TEST_F(Ima4Test, EveryFailurePathReleasesWhatItTook) {
    const Encoded e = encode(2, 40);
    auto scenario = [&]() -> ZelResult {
        ZelRef<IZelRegister> reg;
        if (ZelResult r = host->create(kClsIma4, kIidRegister, reg); r < 0) return r;
        if (ZelResult r = reg->Register(&host->registry(), zelhost::registrationToken(*host)); r < 0) return r;
        ZelRef<IZelSoundServices> services;
        if (ZelResult r = host->create(kClsSoundServices, kIidSoundServices, services); r < 0) return r;
        char name[32];
        if (ZelResult r = services->GetCompressorInfo(&kClsIma4, &kClsAiff, sizeof(name), name, nullptr); r < 0)
            return r;
        SoundFormat f = ima4Format(2, int32_t(e.bytes.size()));
        ZelId found = kNullId;
        if (ZelResult r = services->FindDecompressor(nullptr, kIma4Code, &f, &found); r < 0) return r;
        if (found != kClsIma4) return kResultBadSoundFile;
        ZelRef<IZelDictionary> in, out;
        if (ZelResult r = services->NewFormatDictionary(&f, in.put()); r < 0) return r;
        if (ZelResult r = services->NewFormatDictionary(&f, out.put()); r < 0) return r;
        ZelRef<IZelCompressionInfo> info;
        if (ZelResult r = host->create(kClsIma4, kIidCompressionInfo, info); r < 0) return r;
        if (ZelResult r = info->GetDecompressedFormat(out.get()); r < 0) return r;
        // There and back: the input format is the compressed one again.
        if (ZelResult r = info->GetDecompressedFormat(in.get()); r < 0) return r;
        if (ZelResult r = info->GetCompressedFormat(in.get()); r < 0) return r;
        ZelRef<IZelSoundDecompress> decoder;
        if (ZelResult r = host->create(kClsIma4, kIidSoundDecompress, decoder); r < 0) return r;
        if (ZelResult r = in->Put(kZelTypeInt32, &kIma4Code, 4, "SoundFormat_OutputFormatID"); r < 0) return r;
        if (ZelResult r = decoder->AcceptFormat(in.get()); r < 0) return r;
        ZelRef<zelhost::MemoryStream> input = host->newMemoryStream(e.bytes), output = host->newMemoryStream();
        if (ZelResult r = input->Open(zelhost::kModeRead, 0); r < 0) return r;
        if (ZelResult r = output->Open(zelhost::kModeCreate, 0); r < 0) return r;
        if (ZelResult r = decoder->Begin(in.get(), input.get(), out.get(), output.get()); r < 0) return r;
        ZelResult failure = kResultOk;
        for (int calls = 0; calls < 1000; ++calls) {
            const ZelResult r = decoder->Process(input.get(), output.get());
            if (r == kResultSourceExhausted) break;
            if (r < 0) failure = r;
        }
        if (samplesOf(output->bytes()) != e.decoded) return kResultBadSoundFile;
        if (ZelResult r = decoder->End(input.get(), output.get()); r < 0) return r;
        return failure;
    };
    for (zelhost::FaultKind kind :
         {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary, zelhost::FaultKind::Stream}) {
        SCOPED_TRACE(testing::Message() << "fault kind " << int(kind));
        ZelResult last = kResultOk;
        const int runs = forEachFault(kind, [&] {
            last = scenario();
            EXPECT_NE(last, kResultBadSoundFile) << "a failure lost or repeated samples";
        });
        EXPECT_GT(runs, 0);
        EXPECT_EQ(last, kResultOk) << "the run without a fault failed: " << resultText(last);
    }
}

// --- Interop: AIFF-C files written by ffmpeg, decoded here and by ffmpeg -------------------------

uint32_t be(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (size_t k = 0; k < size_t(bytes); ++k) v = v << 8 | b[at + k];
    return v;
}

/// The parts of an AIFF-C file the decoder needs: channels, compression type, sample data.
struct AifcData {
    uint32_t channels = 0, packets = 0, compression = 0, offset = 0, size = 0;
};

bool walkAifc(const std::vector<uint8_t>& b, AifcData& a) {
    if (b.size() < 12 || be(b, 0, 4) != 0x464F524D || be(b, 8, 4) != 0x41494643) return false;  // FORM, AIFC
    bool common = false, sound = false;
    for (size_t p = 12; p + 8 <= b.size();) {
        const uint32_t id = be(b, p, 4), size = be(b, p + 4, 4);
        if (size > b.size() - p - 8) return false;
        if (id == 0x434F4D4D && size >= 22) {  // "COMM"
            a.channels = be(b, p + 8, 2);
            a.packets = be(b, p + 10, 4);
            a.compression = be(b, p + 26, 4);
            common = true;
        } else if (id == 0x53534E44 && size >= 8) {  // "SSND", data after offset and block size
            a.offset = uint32_t(p + 16 + be(b, p + 8, 4));
            a.size = size - 8 - be(b, p + 8, 4);
            sound = true;
        }
        p += 8 + size + (size & 1);
    }
    return common && sound;
}

class Ima4InteropTest : public Ima4Test, public ::testing::WithParamInterface<int> {};

TEST_P(Ima4InteropTest, DecodesLikeFfmpeg) {
    const int channels = GetParam();
    if (kIsWindows) GTEST_SKIP() << "the peers run natively";
    if (!toolRuns("sox --version") || !toolRuns("ffmpeg -version")) GTEST_SKIP() << "sox or ffmpeg is missing";

    const std::string base = tempPath("ima4_" + std::to_string(channels));
    const std::string source = base + "_src.wav", encoded = base + ".aifc", reference = base + ".raw";
    // Three seconds of a tone with a square wave on top, loud enough to reach the clamps.
    ASSERT_TRUE(toolRuns("sox -n -r 22050 -b 16 -c " + std::to_string(channels) + " " + source +
                         " synth 3 square 220 sine 1750 gain -n -0.1"));
    ASSERT_TRUE(toolRuns("ffmpeg -v error -y -i " + source + " -c:a adpcm_ima_qt " + encoded));
    ASSERT_TRUE(toolRuns("ffmpeg -v error -y -i " + encoded + " -f s16le " + reference));

    const std::vector<uint8_t> file = fileBytes(encoded);
    AifcData a;
    ASSERT_TRUE(walkAifc(file, a));
    ASSERT_EQ(a.compression, uint32_t(kIma4Code));
    ASSERT_EQ(a.channels, uint32_t(channels));
    ASSERT_EQ(a.size, a.packets * 34 * uint32_t(channels));

    // The whole file as input, positioned at the data: the budget alone ends the decoding.
    ZelRef<IZelStream> input = inputOf(file);
    ASSERT_EQ(input->SetPosition(a.offset), kResultOk);
    ZelRef<zelhost::MemoryStream> output = newOutput();
    auto decoder = begun(ima4Format(channels, int32_t(a.size)), input.get(), output.get());
    ASSERT_EQ(drive(decoder.get(), input.get(), output.get()), kResultSourceExhausted);

    const std::vector<int16_t> ours = samplesOf(output->bytes()), theirs = samplesOf(fileBytes(reference));
    EXPECT_EQ(ours.size(), size_t(a.packets) * 64 * size_t(channels));
    ASSERT_EQ(theirs.size(), ours.size());
    size_t differ = 0;
    for (size_t k = 0; k < theirs.size(); ++k) differ += ours[k] != theirs[k];
    EXPECT_EQ(differ, 0u) << "samples differ from ffmpeg's decoding";
    for (const std::string& f : {source, encoded, reference}) std::remove(f.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, Ima4InteropTest, ::testing::Values(1, 2),
                         [](const auto& test) { return std::to_string(test.param) + "ch"; });

}  // namespace
}  // namespace zeltest
