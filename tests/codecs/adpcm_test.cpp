// The adpcm class through the loaded module: registration, the two format views, format
// acceptance and the decoder, against hand-computed vectors, a test-side encoder and, natively,
// the IMA ADPCM files that sox and ffmpeg write.
#include <cstdio>
#include <string>
#include <utility>

#include "tests/codecs/adpcm_encoder.h"
#include "tests/codecs/adpcm_streams.h"
#include "tests/codecs/decoder_fixture.h"

namespace zeltest {
namespace {

using namespace zel;
using adpcmtest::Encoded;
using adpcmtest::StreamEvent;
using zelhost::resultText;

class AdpcmTest : public DecoderTest {
protected:
    AdpcmTest() : DecoderTest(kClsAdpcm, 200000) {}

    /// An IMA ADPCM format as the WAVE reader makes it.
    static SoundFormat imaFormat(int32_t channels, int32_t blockBytes, int32_t size) {
        SoundFormat f{};
        f.iOffset = 60;
        f.iSize = f.iPlaybackEnd = size;
        f.iFrameRate = 22050;
        f.iByteRate = 11100 * channels;
        f.iCompressionType = kClsAdpcm;
        f.iBitsPerSample = 4;
        f.iNumChannels = channels;
        f.iBytesPerFrame = channels / 2;
        f.SampleType = kClsWave;
        f.iBytesPerBlock = blockBytes;
        return f;
    }

    /// Decodes `data` (budget `budget` bytes, or all of it) into samples; the last result in `end`.
    std::vector<int16_t> decode(int32_t channels, int32_t blockBytes, std::vector<uint8_t> data, ZelResult* end,
                                int32_t budget = -1, uint32_t readChunk = 0) {
        const int32_t size = budget >= 0 ? budget : int32_t(data.size());
        return decodeWith(imaFormat(channels, blockBytes, size), std::move(data), end, readChunk);
    }
};

TEST_F(AdpcmTest, RegistersAsTheWaveDecompressorForTag17) {
    zelhost::Dictionary* entry = host->registry().find(kClsAdpcm, kIidSoundDecompress);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->keys(), (std::vector<std::string>{"CompressorFormat", "CompressorName", "CompressorID"}));
    ZelId format{};
    ASSERT_EQ(entry->Get(kZelTypeId, &format, sizeof(format), "CompressorFormat"), kResultOk);
    EXPECT_EQ(format, kClsWave);
    char name[32] = {};
    ASSERT_EQ(entry->Get(kZelTypeString, name, sizeof(name), "CompressorName"), kResultOk);
    EXPECT_STREQ(name, "IMA ADPCM");
    int32_t id = 0;
    ASSERT_EQ(entry->getInt("CompressorID", id), kResultOk);
    EXPECT_EQ(id, 17);
    // The entry is the whole description; neither seeking nor a per-file-type answer exists.
    auto info = make<IZelCompressionInfo>(kClsAdpcm, kIidCompressionInfo);
    EXPECT_EQ(info->GetFileFormatInfo(&kClsWave, 0, nullptr, nullptr), kResultNotImplemented);
    auto decoder = make<IZelSoundDecompress>(kClsAdpcm, kIidSoundDecompress);
    EXPECT_EQ(decoder->Seek(0, nullptr, nullptr, nullptr), kResultNotImplemented);
}

// Hand-computed: each row's codes walked through the step and index tables.
TEST_F(AdpcmTest, KnownAnswerVectors) {
    struct Case {
        const char* what;
        int32_t channels;
        std::vector<uint8_t> block;
        std::vector<int16_t> samples;
    };
    const Case cases[] = {
        // Codes 7 7 7 F 0 8 3 4 from predictor 0, index 0; low nibble first.
        {"mono, every code bit",
         1,
         {0x00, 0x00, 0, 0, 0x77, 0xF7, 0x80, 0x43},
         {0, 11, 41, 104, -32, -13, -30, 83, 215}},
        // From 32760 at index 88: codes 7 7 F F F 0 8 1 run into both clamps; the index stays at 88.
        {"mono, clamps",
         1,
         {0xF8, 0x7F, 88, 0, 0x77, 0xFF, 0x0F, 0x18},
         {32760, 32767, 32767, -28669, -32768, -32768, -28673, -32397, -22241}},
        // Left 100 at index 0, codes 1 2 3 4 5 6 7 0; right -5 at index 0, codes 0 0 1 C 8 9 0 0, whose
        // index would fall below 0. Each 4-byte word gives its codes from the lowest nibble up.
        {"stereo, word order and interleaving",
         2,
         {0x64, 0x00, 0, 0, 0xFB, 0xFF, 0, 0, 0x21, 0x43, 0x65, 0x07, 0x00, 0xC1, 0x98, 0x00},
         {100, -5, 101, -5, 104, -5, 108, -4, 115, -11, 127, -12, 147, -15, 188, -15, 194, -15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelResult end = 0;
        EXPECT_EQ(decode(c.channels, int32_t(c.block.size()), c.block, &end), c.samples);
        EXPECT_EQ(end, kResultSourceExhausted) << resultText(end);
    }
}

TEST_F(AdpcmTest, StandardBlocksGive505SamplesPerChannel) {
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const Encoded e = adpcmtest::encodeBlocks(channels, 256 * uint32_t(channels), 1);
        ZelResult end = 0;
        const std::vector<int16_t> s = decode(channels, 256 * channels, e.bytes, &end);
        EXPECT_EQ(s.size(), 505u * uint32_t(channels));
        EXPECT_EQ(s, e.decoded);
    }
}

// Block sizes up to what ffmpeg writes, blocks larger than the output buffer, blocks that
// straddle the input refills, a cut last block, and budgets that end before or after the input.
TEST_F(AdpcmTest, DecodesEveryBlockSizeWhole) {
    struct Case {
        int32_t channels;
        uint32_t blockBytes;
        uint32_t blocks;
        uint32_t cut = 0;        // bytes of one more block at the end
        uint32_t trailing = 0;   // bytes after the budget in the input: never decoded
        uint32_t missing = 0;    // budget beyond the end of the input
        uint32_t readChunk = 0;  // input reads of at most this many bytes (0: a host memory stream)
    };
    const Case cases[] = {
        {1, 256, 140},
        {1, 1024, 40},
        {1, 2048, 20},
        {1, 4096, 10},
        {1, 8192, 6},
        {2, 256, 140},
        {2, 512, 70},
        {2, 1024, 40},
        {2, 2048, 20},
        {2, 4096, 10},
        {2, 8192, 6},
        {1, 1000, 40},
        {2, 2056, 20},
        {1, 4, 50},
        {2, 8, 50},
        {1, 8192, 5, 100},
        {2, 8192, 5, 1003},
        {2, 4096, 3, 5},
        {1, 256, 3, 3},
        {1, 2048, 20, 0, 4096},
        {2, 1024, 40, 0, 0, 5000},
        {1, 2052, 20, 0, 0, 0, 7},
        {2, 4096, 9, 700, 0, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.blockBytes << "-byte blocks x " << c.blocks
                                        << ", cut " << c.cut << ", trailing " << c.trailing << ", missing " << c.missing
                                        << ", reads of " << c.readChunk);
        Encoded e = adpcmtest::encodeBlocks(c.channels, c.blockBytes, c.blocks + (c.cut ? 1 : 0));
        const size_t whole = size_t(c.blocks) * c.blockBytes;
        e.bytes.resize(whole + c.cut);
        e.decoded.resize(size_t(c.blocks) * size_t(c.channels) * adpcmtest::framesPerBlock(c.channels, c.blockBytes) +
                         (c.cut ? adpcmtest::samplesInCutBlock(c.channels, c.cut) : 0));
        const int32_t budget = int32_t(e.bytes.size() + c.missing);
        // Valid blocks after the budget would show up in the output if they were decoded.
        const Encoded after = adpcmtest::encodeBlocks(c.channels, c.blockBytes, 1 + c.trailing / c.blockBytes);
        e.bytes.insert(e.bytes.end(), after.bytes.begin(), after.bytes.begin() + c.trailing);

        ZelResult end = 0;
        const std::vector<int16_t> s = decode(c.channels, int32_t(c.blockBytes), e.bytes, &end, budget, c.readChunk);
        EXPECT_EQ(end, kResultSourceExhausted) << resultText(end);
        ASSERT_EQ(s.size(), e.decoded.size());
        EXPECT_TRUE(s == e.decoded);
    }
}

TEST_F(AdpcmTest, StepIndexAbove88IsRefusedAndItsBlockSkipped) {
    // Either header of the middle block: the left one, or for two channels the right one.
    const std::pair<int32_t, uint32_t> cases[] = {{1, 0}, {2, 0}, {2, 1}};
    for (const auto& [channels, header] : cases) {
        SCOPED_TRACE(testing::Message() << channels << " channels, header " << header);
        const uint32_t blockBytes = 256 * uint32_t(channels);
        Encoded e = adpcmtest::encodeBlocks(channels, blockBytes, 3);
        e.bytes[blockBytes + 4 * header + 2] = 89;
        ZelRef<IZelStream> input = inputOf(e.bytes);
        ZelRef<zelhost::MemoryStream> output = host->newMemoryStream();
        ASSERT_EQ(output->Open(zelhost::kModeCreate, 0), kResultOk);
        auto decoder =
            begun(imaFormat(channels, int32_t(blockBytes), int32_t(e.bytes.size())), input.get(), output.get());
        EXPECT_EQ(decoder->Process(input.get(), output.get()), kResultInvalidArgument);
        // The first block stays pending and goes out next; decoding goes on with the third.
        EXPECT_EQ(drive(decoder.get(), input.get(), output.get()), kResultSourceExhausted);
        const size_t perBlock = 505u * uint32_t(channels);
        std::vector<int16_t> expected(e.decoded.data(), e.decoded.data() + perBlock);
        expected.insert(expected.end(), e.decoded.data() + e.decoded.size() - perBlock,
                        e.decoded.data() + e.decoded.size());
        EXPECT_TRUE(samplesOf(output->bytes()) == expected);
    }
}

// The pending samples go out before anything new is read, every byte exactly once even when the
// output takes odd counts, and the end comes only from a call that had nothing left to write.
TEST_F(AdpcmTest, PartialWritesKeepTheRestPending) {
    const std::vector<std::vector<uint32_t>> patterns = {{1}, {3, 1000}, {7, 0, 8191}, {4095}};
    for (const auto& accepts : patterns) {
        SCOPED_TRACE(testing::Message() << "first accept " << accepts[0]);
        const Encoded e = adpcmtest::encodeBlocks(2, 2048, 3);
        std::vector<StreamEvent> log;
        auto input = zelhost::makeHostObject<adpcmtest::ChunkyInput>(host->counts(), e.bytes, 1500u, &log);
        auto output = zelhost::makeHostObject<adpcmtest::PartialOutput>(host->counts(), accepts, &log);
        auto decoder = begun(imaFormat(2, 2048, int32_t(e.bytes.size())), input.get(), output.get());
        const ZelResult r = driveFinishingWritesFirst(decoder.get(), input.get(), output.get(), log, 100000);
        EXPECT_EQ(r, kResultSourceExhausted) << resultText(r);
        EXPECT_TRUE(samplesOf(output->bytes) == e.decoded);
    }
}

TEST_F(AdpcmTest, LastBlockIsFlushedBeforeTheEnd) {
    const Encoded e = adpcmtest::encodeBlocks(1, 256, 1);
    ZelRef<IZelStream> input = inputOf(e.bytes);
    auto output = zelhost::makeHostObject<adpcmtest::PartialOutput>(host->counts(), std::vector<uint32_t>{100});
    auto decoder = begun(imaFormat(1, 256, 256), input.get(), output.get());
    std::vector<ZelResult> results;
    EXPECT_EQ(drive(decoder.get(), input.get(), output.get(), &results), kResultSourceExhausted);
    // One call decodes the block; 1010 bytes then go out 100 at a time over eleven calls.
    std::vector<ZelResult> expected(12, kResultOk);
    expected.push_back(kResultSourceExhausted);
    EXPECT_EQ(results, expected);
    EXPECT_EQ(decoder->Process(input.get(), output.get()), kResultSourceExhausted);
    EXPECT_TRUE(samplesOf(output->bytes) == e.decoded);
}

struct Layout {
    int32_t channels;
    int32_t blockBytes;
};
// Layouts the decoder cannot walk: no room for the headers, two-channel codes not in whole
// 8-byte groups, no channels or more than two.
constexpr Layout kBadLayouts[] = {{1, 0}, {1, 3}, {1, -256}, {2, 7}, {2, 12}, {2, 516}, {0, 256}, {3, 1024}, {-1, 256}};

TEST_F(AdpcmTest, AcceptFormatChecksContainerTagAndLayout) {
    struct Case {
        ZelId sampleType;
        int32_t tag;
        Layout layout;
        ZelResult expected;
    };
    std::vector<Case> cases = {
        {kClsWave, 17, {1, 256}, kResultOk},
        {kClsWave, 17, {2, 2048}, kResultOk},
        {kClsWave, 17, {1, 4}, kResultOk},
        {kClsAiff, 17, {1, 256}, kResultFormatNotSupported},
        {kClsSndAgent, 17, {1, 256}, kResultFormatNotSupported},
        {kClsWave, 2, {1, 256}, kResultFormatNotSupported},
        // Container and tag come first: a bad layout of someone else's format is not ours to judge.
        {kClsAiff, 17, {1, 0}, kResultFormatNotSupported},
        {kClsWave, 2, {3, 1024}, kResultFormatNotSupported},
    };
    for (const Layout& l : kBadLayouts) cases.push_back({kClsWave, 17, l, kResultBadSoundFile});
    auto decoder = make<IZelSoundDecompress>(kClsAdpcm, kIidSoundDecompress);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << zelhost::className(c.sampleType) << " tag " << c.tag << ", "
                                        << c.layout.channels << " channels, block " << c.layout.blockBytes);
        SoundFormat f = imaFormat(c.layout.channels, c.layout.blockBytes, 1024);
        f.SampleType = c.sampleType;
        ZelRef<IZelDictionary> dict = dictOf(f);
        ASSERT_EQ(dict->Put(kZelTypeInt32, &c.tag, 4, "SoundFormat_OutputFormatID"), kResultOk);
        EXPECT_EQ(decoder->AcceptFormat(dict.get()), c.expected);
        const SoundFormat after = recordOf(dict.get());
        EXPECT_EQ(std::memcmp(&after, &f, sizeof(f)), 0) << "the dictionary changed";
    }
    ZelRef<IZelDictionary> noTag = dictOf(imaFormat(1, 256, 1024));
    EXPECT_EQ(decoder->AcceptFormat(noTag.get()), kResultKeyNotFound);
}

// The decoder search of an import meets the refusal, so the file fails when it is parsed.
TEST_F(AdpcmTest, ImportOfABadLayoutFailsAtTheSearch) {
    SoundFormat f = imaFormat(2, 12, 1024);
    f.iCompressionType = kNullId;
    ZelId found = kNullId;
    EXPECT_EQ(services()->FindDecompressor(nullptr, 17, &f, &found), kResultBadSoundFile);
    EXPECT_EQ(found, kNullId);
    f.iBytesPerBlock = 16;
    EXPECT_EQ(services()->FindDecompressor(nullptr, 17, &f, &found), kResultOk);
    EXPECT_EQ(found, kClsAdpcm);
}

// A decoder begun directly, without the search, refuses the same layouts and then decodes nothing.
TEST_F(AdpcmTest, BeginRefusesWhatCannotBeDecoded) {
    std::vector<SoundFormat> refused;
    for (const Layout& l : kBadLayouts) refused.push_back(imaFormat(l.channels, l.blockBytes, 4096));
    refused.push_back(imaFormat(1, 256, -1));  // no data window
    const Encoded e = adpcmtest::encodeBlocks(1, 256, 16);
    for (const SoundFormat& f : refused) {
        SCOPED_TRACE(testing::Message() << f.iNumChannels << " channels, block " << f.iBytesPerBlock << ", size "
                                        << f.iSize);
        expectBeginRefused(f, e.bytes);
    }
}

TEST_F(AdpcmTest, DecompressedView) {
    struct Case {
        SoundFormat in;
        ZelResult expected;
        int32_t size = 0, frames = 0, loopStart = 0, loopEnd = 0;
    };
    auto looped = [](SoundFormat f, int32_t start, int32_t end) {
        f.iLoopStartFrame = start;
        f.iLoopEndFrame = end;
        f.iPlaybackStart = 7;
        return f;
    };
    SoundFormat eightBit = imaFormat(1, 256, 2600);
    eightBit.iBitsPerSample = 8;
    std::vector<Case> cases = {
        // Ten whole blocks of 1010 bytes; the 40 bytes left over are not counted.
        {looped(imaFormat(1, 256, 2600), 100, 300), kResultOk, 10100, 5050, 200, 600},
        {looped(imaFormat(2, 512, 2048), 10, 20), kResultOk, 8080, 2020, 40, 80},
        {imaFormat(1, 4, 40), kResultOk, 20, 10, 0, 0},
        {eightBit, kResultFormatNotSupported},
        {imaFormat(1, 8192, 0x7FFFFFFF), kResultFormatNotSupported},  // beyond 32 bits decoded
        {looped(imaFormat(2, 512, 2048), 0x40000000, 0), kResultFormatNotSupported},
    };
    for (const Layout& l : kBadLayouts)
        cases.push_back({imaFormat(l.channels, l.blockBytes, 2600), kResultFormatNotSupported});
    auto info = make<IZelCompressionInfo>(kClsAdpcm, kIidCompressionInfo);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.iNumChannels << " channels, block " << c.in.iBytesPerBlock << ", "
                                        << c.in.iBitsPerSample << " bits, size " << c.in.iSize);
        ZelRef<IZelDictionary> dict = dictOf(c.in);
        ASSERT_EQ(info->GetDecompressedFormat(dict.get()), c.expected);
        const SoundFormat out = recordOf(dict.get());
        if (c.expected != kResultOk) {
            EXPECT_EQ(std::memcmp(&out, &c.in, sizeof(out)), 0) << "a refused view changed the dictionary";
            continue;
        }
        EXPECT_EQ(out.iSize, c.size);
        EXPECT_EQ(out.iPlaybackEnd, c.size);
        EXPECT_EQ(out.iNumFrames, c.frames);
        EXPECT_EQ(out.iPlaybackEndFrame, c.frames);
        EXPECT_EQ(out.iLoopStart, c.loopStart);
        EXPECT_EQ(out.iLoopEnd, c.loopEnd);
        EXPECT_EQ(out.iPlaybackStart, 0);
        EXPECT_EQ(out.iBitsPerSample, 16);
        EXPECT_EQ(out.iBytesPerSample, 2);
        EXPECT_EQ(out.iBytesPerFrame, 2 * c.in.iNumChannels);
        EXPECT_EQ(out.iCompressionType, kNullId);
        EXPECT_EQ(out.iByteRate, c.in.iByteRate);
        EXPECT_EQ(out.iOffset, c.in.iOffset);
        EXPECT_EQ(out.iBytesPerBlock, c.in.iBytesPerBlock);
    }
}

TEST_F(AdpcmTest, CompressedView) {
    auto pcm = [](int32_t channels, int32_t blockBytes, int32_t size, int32_t loopStart, int32_t loopEnd) {
        SoundFormat f{};
        f.iSize = f.iPlaybackEnd = size;
        f.iNumFrames = f.iPlaybackEndFrame = channels > 0 ? size / (2 * channels) : 0;
        f.iLoopStartFrame = loopStart;
        f.iLoopEndFrame = loopEnd;
        f.iFrameRate = 22050;
        f.iByteRate = 44100 * channels;
        f.iBitsPerSample = 16;
        f.iBytesPerSample = 2;
        f.iNumChannels = channels;
        f.iBytesPerFrame = 2 * channels;
        f.SampleType = kClsWave;
        f.iBytesPerBlock = blockBytes;
        return f;
    };
    struct Case {
        SoundFormat in;
        ZelResult expected;
        int32_t size = 0, frames = 0, loopStart = 0, loopEnd = 0, bytesPerFrame = 0;
    };
    std::vector<Case> cases = {
        // 495 whole blocks of 2020 decoded bytes; 505 frames each; half a byte per sample.
        {pcm(2, 512, 1000000, 1001, 2001), kResultOk, 495 * 512, 495 * 505, 1001, 2001, 1},
        // A quarter byte per frame, truncated.
        {pcm(1, 256, 100000, 101, 203), kResultOk, 99 * 256, 99 * 505, 50, 101, 0},
        {pcm(2, 4, 1000, 0, 0), kResultFormatNotSupported},  // a PCM frame size is no IMA block
    };
    for (const Layout& l : kBadLayouts)
        cases.push_back({pcm(l.channels, l.blockBytes, 1000, 0, 0), kResultFormatNotSupported});
    auto info = make<IZelCompressionInfo>(kClsAdpcm, kIidCompressionInfo);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.iNumChannels << " channels, block " << c.in.iBytesPerBlock);
        ZelRef<IZelDictionary> dict = dictOf(c.in);
        ASSERT_EQ(info->GetCompressedFormat(dict.get()), c.expected);
        const SoundFormat out = recordOf(dict.get());
        if (c.expected != kResultOk) {
            EXPECT_EQ(std::memcmp(&out, &c.in, sizeof(out)), 0) << "a refused view changed the dictionary";
            continue;
        }
        EXPECT_EQ(out.iSize, c.size);
        EXPECT_EQ(out.iSize % c.in.iBytesPerBlock, 0);
        EXPECT_EQ(out.iPlaybackEnd, c.size);
        EXPECT_EQ(out.iNumFrames, c.frames);
        EXPECT_EQ(out.iPlaybackEndFrame, c.frames);
        EXPECT_EQ(out.iLoopStart, c.loopStart);
        EXPECT_EQ(out.iLoopEnd, c.loopEnd);
        EXPECT_EQ(out.iBitsPerSample, 4);
        EXPECT_EQ(out.iBytesPerSample, 0);
        EXPECT_EQ(out.iBytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(out.iCompressionType, kClsAdpcm);
        EXPECT_EQ(out.iByteRate, c.in.iByteRate);
    }
}

// Every allocation, dictionary operation and stream operation of a registration, both views and
// a decoding pass fails in turn; whatever the decoder took is given back each time.
TEST_F(AdpcmTest, EveryFailurePathReleasesWhatItTook) {
    const Encoded e = adpcmtest::encodeBlocks(2, 1024, 3);
    auto scenario = [&]() -> ZelResult {
        ZelRef<IZelRegister> reg;
        if (ZelResult r = host->create(kClsAdpcm, kIidRegister, reg); r < 0) return r;
        if (ZelResult r = reg->Register(&host->registry(), zelhost::registrationToken(*host)); r < 0) return r;
        ZelRef<IZelSoundServices> services;
        if (ZelResult r = host->create(kClsSoundServices, kIidSoundServices, services); r < 0) return r;
        const SoundFormat f = imaFormat(2, 1024, int32_t(e.bytes.size()));
        ZelRef<IZelDictionary> in, out;
        if (ZelResult r = services->NewFormatDictionary(&f, in.put()); r < 0) return r;
        if (ZelResult r = services->NewFormatDictionary(&f, out.put()); r < 0) return r;
        ZelRef<IZelCompressionInfo> info;
        if (ZelResult r = host->create(kClsAdpcm, kIidCompressionInfo, info); r < 0) return r;
        if (ZelResult r = info->GetDecompressedFormat(out.get()); r < 0) return r;
        if (ZelResult r = info->GetCompressedFormat(out.get()); r < 0) return r;
        ZelRef<IZelSoundDecompress> decoder;
        if (ZelResult r = host->create(kClsAdpcm, kIidSoundDecompress, decoder); r < 0) return r;
        const int32_t tag = 17;
        if (ZelResult r = in->Put(kZelTypeInt32, &tag, 4, "SoundFormat_OutputFormatID"); r < 0) return r;
        if (ZelResult r = decoder->AcceptFormat(in.get()); r < 0) return r;
        ZelRef<zelhost::MemoryStream> input = host->newMemoryStream(e.bytes), output = host->newMemoryStream();
        if (ZelResult r = input->Open(zelhost::kModeRead, 0); r < 0) return r;
        if (ZelResult r = output->Open(zelhost::kModeCreate, 0); r < 0) return r;
        if (ZelResult r = decoder->Begin(in.get(), input.get(), out.get(), output.get()); r < 0) return r;
        ZelResult r = drive(decoder.get(), input.get(), output.get());
        if (r < 0 && r != kResultSourceExhausted) return r;
        if (samplesOf(output->bytes()) != e.decoded) return kResultBadSoundFile;
        return decoder->End(input.get(), output.get());
    };
    const zelhost::LiveCounts before = host->counts();
    for (zelhost::FaultKind kind :
         {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary, zelhost::FaultKind::Stream}) {
        for (uint64_t n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << "fault kind " << int(kind) << " at " << n);
            host->faults().failAt(kind, n);
            const ZelResult r = scenario();
            const bool fired = host->faults().fired(kind);
            host->faults().clear();
            EXPECT_EQ(host->counts().objects, before.objects);
            EXPECT_EQ(host->counts().allocations, before.allocations);
            EXPECT_EQ(host->canUnloadNow(), kResultOk);
            if (!fired) {
                EXPECT_EQ(r, kResultOk) << resultText(r);
                break;
            }
            EXPECT_LT(r, 0);
            EXPECT_NE(r, kResultBadSoundFile) << "a failure let the decoder go on with wrong samples";
        }
    }
}

// --- Interop: files written by sox and ffmpeg, decoded here and by sox ---------------------------

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (size_t k = size_t(bytes); k-- > 0;) v = v << 8 | b[at + k];
    return v;
}

/// The parts of a WAVE file the decoder needs: channel count, block alignment, data window.
struct WaveData {
    uint32_t tag = 0, channels = 0, blockAlign = 0, offset = 0, size = 0;
};

bool walkRiff(const std::vector<uint8_t>& b, WaveData& w) {
    if (b.size() < 12 || le(b, 0, 4) != 0x46464952 || le(b, 8, 4) != 0x45564157) return false;  // RIFF, WAVE
    bool format = false, data = false;
    for (size_t p = 12; p + 8 <= b.size();) {
        const uint32_t id = le(b, p, 4), size = le(b, p + 4, 4);
        if (size > b.size() - p - 8) return false;
        if (id == 0x20746D66 && size >= 16) {  // "fmt "
            w.tag = le(b, p + 8, 2);
            w.channels = le(b, p + 10, 2);
            w.blockAlign = le(b, p + 20, 2);
            format = true;
        } else if (id == 0x61746164) {  // "data"
            w.offset = uint32_t(p + 8);
            w.size = size;
            data = true;
        }
        p += 8 + size + (size & 1);
    }
    return format && data;
}

struct InteropCase {
    const char* tool;  // what writes the IMA ADPCM file
    int channels;
    int blockSize;  // ffmpeg's -block_size (a power of two); sox picks its own
};

void PrintTo(const InteropCase& c, std::ostream* os) {
    *os << c.tool << ", " << c.channels << " channels, block size " << c.blockSize;
}

class AdpcmInteropTest : public AdpcmTest, public ::testing::WithParamInterface<InteropCase> {};

TEST_P(AdpcmInteropTest, DecodesLikeSox) {
    const InteropCase& c = GetParam();
    if (kIsWindows) GTEST_SKIP() << "the peers run natively";
    if (!toolRuns("sox --version")) GTEST_SKIP() << "sox is not installed";
    if (std::string(c.tool) == "ffmpeg" && !toolRuns("ffmpeg -version")) GTEST_SKIP() << "ffmpeg is not installed";

    const std::string base =
        tempPath(std::string("adpcm_") + c.tool + "_" + std::to_string(c.channels) + "_" + std::to_string(c.blockSize));
    const std::string source = base + "_src.wav", encoded = base + ".wav", reference = base + ".raw";
    // Three seconds of two tones with a square wave on top, loud enough to reach the clamps.
    const std::string synth = "synth 3 square 220 sine 1750";
    ASSERT_TRUE(toolRuns("sox -n -r 22050 -b 16 -c " + std::to_string(c.channels) + " " + source + " " + synth +
                         " gain -n -0.1"));
    if (std::string(c.tool) == "sox")
        ASSERT_TRUE(toolRuns("sox " + source + " -e ima-adpcm " + encoded));
    else
        ASSERT_TRUE(toolRuns("ffmpeg -v error -y -i " + source + " -c:a adpcm_ima_wav -block_size " +
                             std::to_string(c.blockSize) + " " + encoded));
    ASSERT_TRUE(toolRuns("sox " + encoded + " -t s16 " + reference));

    const std::vector<uint8_t> file = fileBytes(encoded);
    WaveData w;
    ASSERT_TRUE(walkRiff(file, w));
    ASSERT_EQ(w.tag, 17u);
    ASSERT_EQ(w.channels, uint32_t(c.channels));
    if (std::string(c.tool) == "ffmpeg") {
        EXPECT_EQ(w.blockAlign, uint32_t(c.blockSize));
    }

    // The whole file as input, positioned at the data: the budget alone ends the decoding.
    ZelRef<IZelStream> input = inputOf(file);
    ASSERT_EQ(input->SetPosition(w.offset), kResultOk);
    ZelRef<zelhost::MemoryStream> output = host->newMemoryStream();
    ASSERT_EQ(output->Open(zelhost::kModeCreate, 0), kResultOk);
    auto decoder = begun(imaFormat(c.channels, int32_t(w.blockAlign), int32_t(w.size)), input.get(), output.get());
    ASSERT_EQ(drive(decoder.get(), input.get(), output.get()), kResultSourceExhausted);

    const std::vector<int16_t> ours = samplesOf(output->bytes()), theirs = samplesOf(fileBytes(reference));
    const size_t perBlock = size_t(c.channels) * adpcmtest::framesPerBlock(c.channels, w.blockAlign);
    EXPECT_EQ(ours.size(), w.size / w.blockAlign * perBlock);
    // sox may stop at the frame count of the "fact" chunk, inside the last block.
    ASSERT_LE(theirs.size(), ours.size());
    ASSERT_LT(ours.size() - theirs.size(), perBlock);
    ASSERT_GT(theirs.size(), 0u);
    size_t differ = 0;
    for (size_t k = 0; k < theirs.size(); ++k) differ += ours[k] != theirs[k];
    EXPECT_EQ(differ, 0u) << "samples differ from sox's decoding";
    for (const std::string& f : {source, encoded, reference}) std::remove(f.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, AdpcmInteropTest,
                         ::testing::Values(InteropCase{"sox", 1, 0}, InteropCase{"sox", 2, 0},
                                           InteropCase{"ffmpeg", 1, 1024}, InteropCase{"ffmpeg", 1, 4096},
                                           InteropCase{"ffmpeg", 1, 8192}, InteropCase{"ffmpeg", 2, 2048},
                                           InteropCase{"ffmpeg", 2, 4096}, InteropCase{"ffmpeg", 2, 8192}),
                         [](const auto& test) {
                             return std::string(test.param.tool) + "_" + std::to_string(test.param.channels) + "ch_" +
                                    std::to_string(test.param.blockSize);
                         });

}  // namespace
}  // namespace zeltest
