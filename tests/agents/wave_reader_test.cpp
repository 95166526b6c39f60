// Parsing WAVE files through the module's stream reader: the record, "fact", the chunk walk,
// cue points, labels and loops, malformed files, and a sweep over damaged files.
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace wavefiles;

struct Parsed {
    ZelResult result = kResultOk;
    SoundFormat record{};
    std::vector<SeenAnchor> anchors;
    int anchorLists = 0;
};

class WaveReaderTest : public ModuleTest {
protected:
    Parsed parse(const std::vector<uint8_t>& file, bool withReceptor = true) {
        Parsed out;
        ZelRef<IZelStreamReader> reader;
        out.result = host->create(kClsWave, kIidStreamReader, reader);
        if (out.result < 0) return out;
        auto stream = host->newMemoryStream(file);
        out.result = stream->Open(zelhost::kModeRead, 0);
        if (out.result < 0) return out;
        auto anchors = zelhost::makeHostObject<RecordingAnchors>(host->counts());
        out.result = reader->Parse(stream.get(), withReceptor ? anchors.get() : nullptr, &out.record);
        out.anchors = anchors->seen;
        out.anchorLists = anchors->begins;
        return out;
    }

    /// Parses every cut of `file` and every file with one byte or one 32-bit word damaged: any
    /// code will do, but every parse must come back.
    void sweepDamage(const std::vector<uint8_t>& file);

    /// A file with every chunk the reader understands, for the sweeps.
    static std::vector<uint8_t> fullFile() {
        return riff({fact(25), pcm16Stereo(), data(101), cue({{1, 10}, {2, 20}, {3, 30}}), smpl({{2, 5, 15}}),
                     list("adtl", {labl(1, "one"), labl(3, "three!")})});
    }
};

TEST_F(WaveReaderTest, SixteenBitStereoRecord) {
    Parsed p = parse(riff({pcm16Stereo(), data(4000)}));
    ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
    const SoundFormat& f = p.record;
    EXPECT_EQ(f.iOffset, 44);
    EXPECT_EQ(f.iSize, 4000);
    EXPECT_EQ(f.iNumFrames, 1000);
    EXPECT_EQ(f.iPlaybackStart, 0);
    EXPECT_EQ(f.iPlaybackEnd, 4000);
    EXPECT_EQ(f.iPlaybackEndFrame, 1000);
    EXPECT_EQ(f.iFrameRate, 44100);
    EXPECT_EQ(f.iByteRate, 176400);
    EXPECT_EQ(f.iBitsPerSample, 16);
    EXPECT_EQ(f.iBytesPerSample, 2);
    EXPECT_EQ(f.iNumChannels, 2);
    EXPECT_EQ(f.iBytesPerFrame, 4);
    EXPECT_EQ(f.iBytesPerBlock, 4);
    EXPECT_TRUE(zelIsNull(f.iCompressionType));
    EXPECT_EQ(f.SampleType, kClsWave);
    EXPECT_EQ(f.uPlatformData[0], 0);
    EXPECT_EQ(p.anchorLists, 0);  // no cue points: the receptor hears nothing
}

TEST_F(WaveReaderTest, FactCountsOnlyForCompressedData) {
    // PCM: the frames come from the data, only the end frame from "fact".
    Parsed p = parse(riff({fact(500), pcm16Stereo(), data(4000)}));
    ASSERT_EQ(p.result, kResultOk);
    EXPECT_EQ(p.record.iNumFrames, 1000);
    EXPECT_EQ(p.record.iPlaybackEndFrame, 500);

    // IMA ADPCM, mono, 256-byte blocks of 505 samples: the two extension bytes are kept.
    const std::vector<uint8_t> extension{0xF9, 0x01};
    // A big-endian extensible format: valid bits, channel mask, then the sub-format's tag in the
    // file's order and the bytes every sub-format identifier ends with.
    const auto bigExtensible = [](uint8_t tag, uint8_t bits) {
        return std::vector<uint8_t>{0x00, bits, 0x00, 0x00, 0x00, 0x03, 0x00, tag,  0x00, 0x00, 0x00,
                                    0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    };
    const std::vector<uint8_t> bigPcm24 = bigExtensible(1, 24), bigPcm8 = bigExtensible(1, 8),
                               bigFloat = bigExtensible(3, 32), bigLittleTag = bigExtensible(0, 24);
    std::vector<uint8_t> bigLittleOrder = bigPcm24;  // the tag as a little-endian file has it
    std::swap(bigLittleOrder[6], bigLittleOrder[7]);
    Parsed a = parse(riff({fact(1010), fmt(17, 1, 22050, 4, 256, &extension), data(512)}));
    ASSERT_EQ(a.result, kResultOk) << zelhost::resultText(a.result);
    EXPECT_EQ(a.record.iCompressionType, kClsAdpcm);
    EXPECT_EQ(a.record.iNumFrames, 1010);
    EXPECT_EQ(a.record.iPlaybackEndFrame, 1010);
    EXPECT_EQ(a.record.iBytesPerSample, 0);
    EXPECT_EQ(a.record.iBitsPerSample, 4);
    EXPECT_EQ(a.record.iBytesPerBlock, 256);
    const uint8_t platform[6] = {2, 0, 0, 0, 0xF9, 0x01};
    EXPECT_EQ(std::memcmp(a.record.uPlatformData, platform, sizeof(platform)), 0);

    // A tag no decompressor takes is the decompressor search's failure.
    EXPECT_EQ(parse(riff({fmt(0x55, 1, 22050, 4, 256), data(512)})).result, kResultFormatNotSupported);
}

TEST_F(WaveReaderTest, ChunkWalk) {
    // Chunks after the data are read: cue points and their labels become anchors.
    Parsed after = parse(riff({pcm16Stereo(), data(40), cue({{1, 3}, {2, 7}}), list("adtl", {labl(2, "two")})}));
    ASSERT_EQ(after.result, kResultOk);
    ASSERT_EQ(after.anchors.size(), 2u);
    EXPECT_EQ(after.anchors[0].id, 1);
    EXPECT_EQ(after.anchors[0].frameStart, 3);
    EXPECT_FALSE(after.anchors[0].hasLabel);
    EXPECT_EQ(after.anchors[1].frameStart, 7);
    EXPECT_EQ(after.anchors[1].label, "two");

    // A chunk starting beyond the RIFF size is not read, though the bytes are there.
    const std::vector<uint8_t> inside = riff({pcm16Stereo(), data(40)});
    std::vector<uint8_t> beyond = riff({pcm16Stereo(), data(40), cue({{1, 3}}), data(8)}, int64_t(inside.size()) - 8);
    Parsed cut = parse(beyond);
    ASSERT_EQ(cut.result, kResultOk);
    EXPECT_TRUE(cut.anchors.empty());
    EXPECT_EQ(cut.record.iSize, 40);

    // Odd sizes are followed by a pad byte: an odd chunk before the format, odd 8-bit data
    // before the cue points.
    Parsed odd = parse(riff({{"junk", {1, 2, 3}}, fmt(1, 1, 8000, 8, 1), data(3), cue({{4, 2}})}));
    ASSERT_EQ(odd.result, kResultOk);
    EXPECT_EQ(odd.record.iSize, 3);
    EXPECT_EQ(odd.record.iOffset, 12 + 12 + 24 + 8);
    ASSERT_EQ(odd.anchors.size(), 1u);
    EXPECT_EQ(odd.anchors[0].id, 4);

    // Two data chunks: the last wins.
    Parsed twice = parse(riff({pcm16Stereo(), data(40), data(12)}));
    ASSERT_EQ(twice.result, kResultOk);
    EXPECT_EQ(twice.record.iOffset, 44 + 40 + 8);
    EXPECT_EQ(twice.record.iSize, 12);
}

TEST_F(WaveReaderTest, FirstSamplerLoopBecomesTheLoop) {
    Parsed p =
        parse(riff({pcm16Stereo(), data(400), cue({{1, 10}, {2, 20}, {3, 30}}), smpl({{2, 20, 60}, {3, 30, 90}})}));
    ASSERT_EQ(p.result, kResultOk);
    EXPECT_EQ(p.record.iLoopStartFrame, 20);
    EXPECT_EQ(p.record.iLoopEndFrame, 60);
    EXPECT_EQ(p.record.iLoopStart, 80);
    EXPECT_EQ(p.record.iLoopEnd, 240);
    // The first loop's cue point is the loop; the others stay anchors.
    ASSERT_EQ(p.anchors.size(), 2u);
    EXPECT_EQ(p.anchors[0].id, 1);
    EXPECT_EQ(p.anchors[1].id, 3);

    // Without a receptor the same file parses and nobody hears of anchors.
    EXPECT_EQ(parse(riff({pcm16Stereo(), data(400), cue({{1, 10}})}), false).result, kResultOk);
}

TEST_F(WaveReaderTest, MalformedFiles) {
    const std::vector<uint8_t> valid = riff({pcm16Stereo(), data(40)});
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        ZelResult expected;
    } cases[] = {
        {"empty", {}, kResultBadSoundFile},
        {"shorter than a chunk header", {'R', 'I', 'F', 'F', 4}, kResultBadSoundFile},
        {"not RIFF",
         [] {
             std::vector<uint8_t> v = riff({pcm16Stereo(), data(40)});
             v[0] = 'X';
             return v;
         }(),
         kResultBadSoundFile},
        {"form is not WAVE", riff({pcm16Stereo(), data(40)}, -1, "AVI "), kResultBadSoundFile},
        {"no format chunk", riff({data(40)}), kResultBadSoundFile},
        {"no data chunk", riff({pcm16Stereo()}), kResultBadSoundFile},
        {"format chunk of 14 bytes", riff({{"fmt ", std::vector<uint8_t>(14, 1)}, data(40)}), kResultBadSoundFile},
        {"no channels", riff({fmt(1, 0, 44100, 16, 4), data(40)}), kResultBadSoundFile},
        {"no bits", riff({fmt(1, 2, 44100, 0, 4), data(40)}), kResultBadSoundFile},
        {"compressed without block alignment", riff({fmt(17, 1, 22050, 4, 0), data(40)}), kResultBadSoundFile},
        // The record's rate is signed: all ones once showed as -1 Hz.
        {"rate 0", riff({fmt(1, 2, 0, 16, 4), data(40)}), kResultBadSoundFile},
        {"rate 2^31", riff({fmt(1, 2, 0x80000000u, 16, 4), data(40)}), kResultBadSoundFile},
        {"rate all ones", riff({fmt(1, 2, 0xFFFFFFFFu, 16, 4), data(40)}), kResultBadSoundFile},
        {"cut inside the format chunk", std::vector<uint8_t>(valid.begin(), valid.begin() + 30), kResultEndOfStream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parse(c.file);
        EXPECT_EQ(p.result, c.expected) << zelhost::resultText(p.result);
        EXPECT_EQ(p.anchorLists, 0);
    }
}

TEST_F(WaveReaderTest, UnusualFormsAndUnfinishedFiles) {
    const std::vector<uint8_t> plain = riff({pcm16Stereo(), data(40)});  // 84 bytes, data at 44
    const std::vector<uint8_t> wide = riff({ds64(112, 40, 10), pcm16Stereo(), data(40)});
    const std::vector<uint8_t> wideHuge =
        riff({ds64(0x100000000ull, 0xC0000000ull, 0x30000000ull), pcm16Stereo(), data(40)});
    const std::vector<uint8_t> extension{0xF9, 0x01};
    // A big-endian extensible format: valid bits, channel mask, then the sub-format's tag in the
    // file's order and the bytes every sub-format identifier ends with.
    const auto bigExtensible = [](uint8_t tag, uint8_t bits) {
        return std::vector<uint8_t>{0x00, bits, 0x00, 0x00, 0x00, 0x03, 0x00, tag,  0x00, 0x00, 0x00,
                                    0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    };
    const std::vector<uint8_t> bigPcm24 = bigExtensible(1, 24), bigPcm8 = bigExtensible(1, 8),
                               bigFloat = bigExtensible(3, 32), bigLittleTag = bigExtensible(0, 24);
    std::vector<uint8_t> bigLittleOrder = bigPcm24;  // the tag as a little-endian file has it
    std::swap(bigLittleOrder[6], bigLittleOrder[7]);
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        ZelResult expected;
        int32_t size = -1, frames = -1, bytesPerFrame = -1, block = -1, byteRate = -1;
        const ZelId* sampleType = nullptr;
    };
    const Row rows[] = {
        // A recorder that stopped before fixing its sizes: the data runs to the end of the file.
        {"RIFF and data sizes 0", relabel(plain, "RIFF", 0, 0), kResultOk, 40, 10},
        {"RIFF and data sizes all ones", relabel(plain, "RIFF", 0xFFFFFFFF, 0xFFFFFFFF), kResultOk, 40, 10},
        {"data size 0 under a true RIFF size", relabel(plain, "RIFF", 76, 0), kResultOk, 40, 10},
        {"RIFF size ending at the form type", relabel(plain, "RIFF", 4), kResultOk, 40, 10},
        {"RIFF size ending inside the format chunk", relabel(plain, "RIFF", 20), kResultOk, 40, 10},
        {"empty data with a chunk after it", relabel(riff({pcm16Stereo(), {"data", {}}, cue({{1, 3}})}), "RIFF", 0),
         kResultOk, 0, 0},
        // The 64-bit forms: sizes in "ds64" when the chunk's own say all ones.
        {"RF64", relabel(wide, "RF64", 0xFFFFFFFF, 0xFFFFFFFF), kResultOk, 40, 10, 4, 4, 176400, &kClsWave},
        {"BW64", relabel(wide, "BW64", 0xFFFFFFFF, 0xFFFFFFFF), kResultOk, 40, 10},
        {"RF64 with its sizes in place", relabel(wide, "RF64", 112), kResultOk, 40, 10},
        {"RF64 without ds64", relabel(plain, "RF64", 0xFFFFFFFF, 0xFFFFFFFF), kResultOk, 40, 10},
        {"RF64 larger than the record holds", relabel(wideHuge, "RF64", 0xFFFFFFFF, 0xFFFFFFFF), kResultSoundTooLarge},
        // Big-endian RIFX: its samples carry the conventions of a big-endian agent.
        {"RIFX 16-bit stereo", rifx(1, 2, 44100, 16, 4, ramp(40)), kResultOk, 40, 10, 4, 4, 176400, &kClsSndAgent},
        {"RIFX 8-bit", rifx(1, 1, 8000, 8, 1, ramp(9)), kResultOk, 9, 9, 1, 1, 8000, &kClsWave},
        {"RIFX 5-bit", rifx(1, 1, 8000, 5, 1, ramp(9)), kResultOk, 9, 9, 1, 1, 8000, &kClsWave},
        {"RIFX 12-bit", rifx(1, 1, 8000, 12, 2, ramp(20)), kResultOk, 20, 10, 2, 2, 16000, &kClsSndAgent},
        // With no decoder of floats in the module alone, they stay unsupported.
        {"RIFX float", rifx(3, 1, 8000, 32, 4, ramp(40)), kResultFormatNotSupported},
        {"RIFX extensible float", rifx(0xFFFE, 2, 8000, 32, 8, ramp(40), &bigFloat), kResultFormatNotSupported},
        // An extensible format of linear samples reads as the linear samples themselves.
        {"RIFX extensible 24-bit", rifx(0xFFFE, 2, 8000, 24, 6, ramp(60), &bigPcm24), kResultOk, 60, 10, 6, 6, 48000,
         &kClsSndAgent},
        {"RIFX extensible 8-bit", rifx(0xFFFE, 2, 8000, 8, 2, ramp(20), &bigPcm8), kResultOk, 20, 10, 2, 2, 16000,
         &kClsWave},
        {"RIFX extensible naming no format", rifx(0xFFFE, 2, 8000, 24, 6, ramp(60), &bigLittleTag),
         kResultFormatNotSupported},
        {"RIFX extensible, its tag in little-endian order", rifx(0xFFFE, 2, 8000, 24, 6, ramp(60), &bigLittleOrder),
         kResultFormatNotSupported},
        // Linear samples in whole-byte containers, whatever the stored block alignment says.
        {"12-bit stereo, block 3", riff({fmt(1, 2, 8000, 12, 3), data(40)}), kResultOk, 40, 10, 4, 4, 32000},
        {"12-bit stereo, block 4", riff({fmt(1, 2, 8000, 12, 4), data(40)}), kResultOk, 40, 10, 4, 4, 32000},
        {"20-bit mono", riff({fmt(1, 1, 8000, 20, 3), data(30)}), kResultOk, 30, 10, 3, 3, 24000},
        {"5-bit mono", riff({fmt(1, 1, 8000, 5, 1), data(10)}), kResultOk, 10, 10, 1, 1, 8000, &kClsWave},
        // The first format chunk describes the data, wherever the data is.
        {"two format chunks", riff({fmt(1, 1, 8000, 16, 2), fmt(1, 2, 44100, 16, 4), data(40)}), kResultOk, 40, 20, 2,
         2, 16000},
        {"a second format chunk after the data", riff({fmt(1, 1, 8000, 16, 2), data(40), pcm16Stereo()}), kResultOk, 40,
         20, 2, 2, 16000},
        {"the only format chunk after the data", riff({data(40), fmt(1, 1, 8000, 16, 2)}), kResultOk, 40, 20, 2, 2,
         16000},
        {"rate 2^31 - 1", riff({fmt(1, 1, 0x7FFFFFFF, 8, 1), data(10)}), kResultOk, 10, 10, 1, 1, 0x7FFFFFFF},
        // Linear samples wider than 32 bits go to the decoders, of which the module alone has
        // none; wider than 64 bits they are no samples.
        {"33-bit", riff({fmt(1, 1, 8000, 33, 5), data(40)}), kResultFormatNotSupported},
        {"64-bit", riff({fmt(1, 1, 8000, 64, 8), data(40)}), kResultFormatNotSupported},
        {"65-bit", riff({fmt(1, 1, 8000, 65, 9), data(45)}), kResultBadSoundFile},
        {"linear of 0 bits", riff({fmt(1, 1, 8000, 0, 1), data(40)}), kResultBadSoundFile},
        // Compressed data of 0 bits a sample (GSM 6.10, MPEG) goes to the decoders too.
        {"GSM 6.10 of 0 bits", riff({fmt(0x31, 1, 8000, 0, 65), data(65)}), kResultFormatNotSupported},
        {"MPEG Layer 3 of 0 bits", riff({fmt(0x55, 2, 44100, 0, 1), data(40)}), kResultFormatNotSupported},
        {"RIFX 64-bit", wavefiles::rifx(1, 1, 8000, 64, 8, std::vector<uint8_t>(16)), kResultFormatNotSupported},
        {"RIFX A-law", wavefiles::rifx(6, 1, 8000, 8, 1, std::vector<uint8_t>(16)), kResultFormatNotSupported},
        {"RIFX IMA ADPCM", wavefiles::rifx(17, 1, 8000, 4, 256, std::vector<uint8_t>(256)), kResultFormatNotSupported},
        // Compressed data counts the frames its "fact" gives, fewer than its blocks hold.
        {"IMA ADPCM with a fact inside its last block",
         riff({fact(1000), fmt(17, 1, 22050, 4, 256, &extension), data(512)}), kResultOk, 512, 1000},
        {"IMA ADPCM with a fact past its blocks", riff({fact(5000), fmt(17, 1, 22050, 4, 256, &extension), data(512)}),
         kResultOk, 512, 1010},
        {"IMA ADPCM stereo with a fact past its blocks",
         riff({fact(5000), fmt(17, 2, 22050, 4, 512, &extension), data(700)}), kResultOk, 700, 1010},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Parsed p = parse(row.file);
        ASSERT_EQ(p.result, row.expected) << zelhost::resultText(p.result);
        if (p.result < 0) continue;
        const SoundFormat& f = p.record;
        if (row.size >= 0) {
            EXPECT_EQ(f.iSize, row.size);
        }
        if (row.frames >= 0) {
            EXPECT_EQ(f.iNumFrames, row.frames);
        }
        if (row.bytesPerFrame >= 0) {
            EXPECT_EQ(f.iBytesPerFrame, row.bytesPerFrame);
        }
        if (row.block >= 0) {
            EXPECT_EQ(f.iBytesPerBlock, row.block);
        }
        if (row.byteRate >= 0) {
            EXPECT_EQ(f.iByteRate, row.byteRate);
        }
        if (row.sampleType) {
            EXPECT_EQ(f.SampleType, *row.sampleType);
        }
        EXPECT_LE(static_cast<size_t>(f.iOffset) + static_cast<size_t>(f.iSize), row.file.size());
    }
}

TEST_F(WaveReaderTest, DamageThatStillParses) {
    // A label for an unknown cue point is skipped, before the cue chunk or after it.
    Parsed dangling = parse(riff({pcm16Stereo(), list("adtl", {labl(5, "early")}), data(40), cue({{1, 3}}),
                                  list("adtl", {labl(9, "nobody"), labl(1, "one")})}));
    ASSERT_EQ(dangling.result, kResultOk) << zelhost::resultText(dangling.result);
    ASSERT_EQ(dangling.anchors.size(), 1u);
    EXPECT_EQ(dangling.anchors[0].label, "one");

    // A cue count the chunk cannot hold reads the points that are there.
    Parsed counted = parse(riff({pcm16Stereo(), data(40), cue({{1, 3}, {2, 4}}, 1000000), {"junk", {1, 2}}}));
    ASSERT_EQ(counted.result, kResultOk);
    ASSERT_EQ(counted.anchors.size(), 2u);
    EXPECT_EQ(counted.anchors[1].id, 2);

    // A sampler chunk claiming loops it does not hold has no loop.
    Parsed noLoop = parse(riff({pcm16Stereo(), data(40), smpl({}, 2)}));
    ASSERT_EQ(noLoop.result, kResultOk);
    EXPECT_EQ(noLoop.record.iLoopEndFrame, 0);

    // An extension longer than the record holds keeps its first 248 bytes.
    const std::vector<uint8_t> longExtension = ramp(300);
    Parsed ext = parse(riff({fmt(1, 2, 44100, 16, 4, &longExtension), data(40)}));
    ASSERT_EQ(ext.result, kResultOk);
    EXPECT_EQ(ext.record.uPlatformData[0], 248);
    EXPECT_EQ(ext.record.uPlatformData[1], 0);
    EXPECT_EQ(std::memcmp(ext.record.uPlatformData + 4, longExtension.data(), 248), 0);
    EXPECT_EQ(ext.record.iSize, 40);  // and the walk goes on after the whole chunk

    // A label longer than 255 characters keeps the first 255.
    const std::string longLabel(300, 'q');
    Parsed label = parse(riff({pcm16Stereo(), data(40), cue({{1, 3}}), list("adtl", {labl(1, longLabel)})}));
    ASSERT_EQ(label.result, kResultOk);
    ASSERT_EQ(label.anchors.size(), 1u);
    EXPECT_EQ(label.anchors[0].label, longLabel.substr(0, 255));

    // Two cue points with one identifier make one anchor, the later one.
    Parsed same = parse(riff({pcm16Stereo(), data(40), cue({{4, 1}, {4, 9}})}));
    ASSERT_EQ(same.result, kResultOk);
    ASSERT_EQ(same.anchors.size(), 1u);
    EXPECT_EQ(same.anchors[0].frameStart, 9);

    // Sizes that bring the next position back to the chunk itself or just past it (in 32
    // bits), run past the file, or claim more data than there is.
    for (uint32_t size : {0xFFFFFFF8u, 0xFFFFFFF9u, 0xFFFFFFFFu}) {
        Chunk wrapping{"junk", {}, size};
        Parsed wrap = parse(riff({pcm16Stereo(), data(40), wrapping, cue({{1, 3}})}, 0xFFFFFFFF));
        ASSERT_EQ(wrap.result, kResultOk);
        EXPECT_TRUE(wrap.anchors.empty());
    }
    Chunk longData{"data", ramp(40), 100000};
    Parsed shortData = parse(riff({pcm16Stereo(), longData}));
    ASSERT_EQ(shortData.result, kResultOk);
    EXPECT_EQ(shortData.record.iSize, 40);
    EXPECT_EQ(shortData.record.iNumFrames, 10);
    std::vector<uint8_t> riffTooLong = riff({pcm16Stereo(), data(40)}, 0x7FFFFFF0);
    EXPECT_EQ(parse(riffTooLong).result, kResultOk);
}

TEST_F(WaveReaderTest, DamagedMetadataCostsOnlyItself) {
    const std::vector<uint8_t> labelled =
        riff({pcm16Stereo(), data(40), cue({{1, 3}, {2, 4}}), list("adtl", {labl(1, "one"), labl(2, "two")})});
    const auto cutBy = [](std::vector<uint8_t> file, size_t n) {
        file.resize(file.size() - n);
        return file;
    };
    Chunk pastFile = labl(2, "two");
    pastFile.storedSize = 0xFFFFFFF0;
    Chunk pastList = labl(1, "one");
    pastList.storedSize = 5000;
    Chunk pastListOnly = labl(1, "one");
    pastListOnly.storedSize = 30;  // past its LIST, not past the file
    // Room after the data, so sizes that run past a LIST before it stay inside the file.
    const Chunk room{"junk", std::vector<uint8_t>(2000)};
    const auto listOf = [](const Bytes& body, int64_t storedSize = -1) { return Chunk{"LIST", body.b, storedSize}; };
    // An INFO string of 3 bytes with no pad byte after it, then an empty string: the next
    // headers are read one byte out of step, and the third says 1108 bytes.
    Bytes unpadded;
    unpadded.text("INFOINAM").u32(3).text("ab").u8(0);
    unpadded.text("ISFT").u32(2).u16(0);
    unpadded.text("IART").u32(4).text("abc").u8(0);
    const Chunk region{"ltxt", Bytes().u32(2).u32(10).text("rgn ").u32(0).u32(0).b};
    Chunk note = labl(1, "odd");  // a "note" of 7 bytes, its pad byte after it
    note.id = "note";
    note.body.pop_back();
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<std::pair<int32_t, std::string>> anchors;  ///< id and label ("": none)
        int32_t loopEnd = 0;
    };
    const Row rows[] = {
        {"the file ends inside the last label", cutBy(labelled, 3), {{1, "one"}, {2, ""}}},
        {"the file ends inside the last label's header", cutBy(labelled, 10), {{1, "one"}, {2, ""}}},
        {"the file ends inside the cue chunk",
         cutBy(riff({pcm16Stereo(), data(40), cue({{1, 3}, {2, 4}})}), 10),
         {{1, ""}}},
        {"a label's size runs past the file",
         riff({pcm16Stereo(), data(40), cue({{1, 3}, {2, 4}}), list("adtl", {labl(1, "one"), pastFile})}),
         {{1, "one"}, {2, ""}}},
        // Before the data: the walk goes on after the LIST, and finds the sound and the label after it.
        {"a label's size runs past its LIST and the file, before the data",
         riff({pcm16Stereo(), cue({{1, 3}, {2, 4}}), list("adtl", {pastList}), list("adtl", {labl(2, "two")}),
               data(40)}),
         {{1, ""}, {2, "two"}}},
        // A LIST's body is walked within the LIST's own size, and the walk goes on after it.
        {"a label's size runs past its LIST, not the file, before the data",
         riff({pcm16Stereo(), cue({{1, 3}, {2, 4}}), list("adtl", {pastListOnly}), list("adtl", {labl(2, "two")}),
               data(40), room}),
         {{1, ""}, {2, "two"}}},
        {"an odd-sized INFO string without its pad byte, before the data",
         riff({pcm16Stereo(), listOf(unpadded), cue({{1, 3}}), list("adtl", {labl(1, "one")}), data(40), room}),
         {{1, "one"}}},
        {"a LIST body that is not sub-chunks, a size in it past the LIST",
         riff({pcm16Stereo(), cue({{1, 3}}), listOf(Bytes().text("abcdzzzz").u32(24).u32(0)), data(40), room}),
         {{1, ""}}},
        {"a LIST body with bytes after its type too few for a header",
         riff({pcm16Stereo(), cue({{1, 3}}), listOf(Bytes().text("abcdxyz").u8(0).u16(0)), data(40)}),
         {{1, ""}}},
        {"a LIST holding only its type", riff({pcm16Stereo(), cue({{1, 3}}), list("adtl", {}), data(40)}), {{1, ""}}},
        // Kept as read so far: the type is passed over, and what follows it read as chunks.
        {"a LIST size too small for its type",
         riff({pcm16Stereo(), cue({{1, 3}, {2, 4}}), listOf(Bytes().text("adtl"), 2), labl(2, "two"), data(40)}),
         {{1, ""}, {2, "two"}}},
        {"whole labels among region texts and odd-sized notes",
         riff({pcm16Stereo(), data(40), cue({{1, 3}, {2, 4}}),
               list("adtl", {region, labl(1, "one"), note, labl(2, "two"), note})}),
         {{1, "one"}, {2, "two"}}},
        {"a LIST inside a LIST, its labels read within the outer one",
         riff({pcm16Stereo(), data(40), cue({{1, 3}, {2, 4}}),
               list("adtl", {list("adtl", {labl(1, "one")}), labl(2, "two")})}),
         {{1, "one"}, {2, "two"}}},
        // Writers put the labels before the cue points or after them.
        {"labels before the cue chunk",
         riff({pcm16Stereo(), list("adtl", {labl(2, "two"), labl(1, "one")}), data(40), cue({{1, 3}, {2, 4}})}),
         {{1, "one"}, {2, "two"}}},
        {"a label before the cue chunk and a later one for the same point",
         riff({pcm16Stereo(), list("adtl", {labl(1, "early")}), cue({{1, 3}}), list("adtl", {labl(1, "late")}),
               data(40)}),
         {{1, "late"}}},
        {"the file ends inside the sampler loop",
         cutBy(riff({pcm16Stereo(), data(40), cue({{1, 3}, {2, 4}}), smpl({{2, 1, 9}})}), 4),
         {{1, ""}, {2, ""}}},
        {"the sampler loop whole, its chunk cut after it",
         cutBy(riff({pcm16Stereo(), data(40), cue({{1, 3}, {2, 4}}), smpl({{2, 1, 9}, {1, 0, 5}})}), 4),
         {{1, ""}},
         9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Parsed p = parse(row.file);
        ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
        EXPECT_EQ(p.record.iSize, 40);
        EXPECT_EQ(p.record.iNumFrames, 10);
        EXPECT_EQ(p.record.iLoopEndFrame, row.loopEnd);
        std::vector<std::pair<int32_t, std::string>> seen;
        for (const SeenAnchor& a : p.anchors) seen.emplace_back(a.id, a.hasLabel ? a.label : "");
        EXPECT_EQ(seen, row.anchors);
    }
}

// A cue point is placed by its sample offset, where other readers place it, whatever its
// position field and block start say.
TEST_F(WaveReaderTest, CuePointsArePlacedByTheirSampleOffset) {
    struct Row {
        uint32_t position, blockStart, offset;
    };
    const Row rows[] = {{0, 0, 5}, {7, 0, 2}, {3, 100, 5}, {9, 0, 0}};
    Bytes body;
    const uint32_t count = static_cast<uint32_t>(std::size(rows));
    body.u32(count);
    for (uint32_t i = 0; i < count; ++i)
        body.u32(i + 1).u32(rows[i].position).tag("data").u32(0).u32(rows[i].blockStart).u32(rows[i].offset);
    Parsed p = parse(riff({pcm16Stereo(), data(40), {"cue ", body.b}}));
    ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
    ASSERT_EQ(p.anchors.size(), count);
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(p.anchors[i].frameStart, int32_t(rows[i].offset)) << i;
}

// A cue chunk may list some 178 million points; the module reads the first it may carry.
TEST_F(WaveReaderTest, CuePointsPastTheAnchorBoundAreLeftOut) {
    std::vector<CuePoint> points(kZelMostFileAnchors + 10);
    for (size_t i = 0; i < points.size(); ++i) points[i] = {static_cast<int32_t>(i), static_cast<int32_t>(i % 10)};
    Parsed p = parse(riff({pcm16Stereo(), data(40), cue(points)}));
    ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
    ASSERT_EQ(p.anchors.size(), kZelMostFileAnchors);
    EXPECT_EQ(p.anchors.back().id, static_cast<int32_t>(kZelMostFileAnchors - 1));
    EXPECT_EQ(p.record.iNumFrames, 10);
}

TEST_F(WaveReaderTest, DamagedFilesAlwaysReturn) {
    // The plain form with every chunk, and the 64-bit and big-endian forms.
    const std::vector<uint8_t> full = fullFile();
    const std::vector<uint8_t> wide =
        relabel(riff({ds64(0, 40, 10), pcm16Stereo(), data(40), cue({{1, 3}})}), "RF64", 0xFFFFFFFF, 0xFFFFFFFF);
    const std::vector<uint8_t> big = rifx(1, 2, 8000, 12, 4, ramp(40));
    for (const std::vector<uint8_t>* form : {&full, &wide, &big}) {
        const std::vector<uint8_t>& file = *form;
        ASSERT_EQ(parse(file).result, kResultOk);
        sweepDamage(file);
    }
}

void WaveReaderTest::sweepDamage(const std::vector<uint8_t>& file) {
    // Whatever a parse gives, a data window it accepts lies inside the file.
    auto check = [&](const std::vector<uint8_t>& damaged) {
        Parsed p = parse(damaged);
        if (p.result < 0) return;
        const uint64_t end =
            static_cast<uint64_t>(static_cast<uint32_t>(p.record.iOffset)) + static_cast<uint32_t>(p.record.iSize);
        EXPECT_LE(end, damaged.size());
    };
    for (size_t n = 0; n < file.size(); ++n)
        check(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    for (size_t i = 0; i < file.size(); ++i) {
        for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            std::vector<uint8_t> damaged = file;
            damaged[i] = static_cast<uint8_t>(v);
            check(damaged);
        }
    }
    for (size_t i = 0; i + 4 <= file.size(); i += 2) {
        for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
            std::vector<uint8_t> damaged = file;
            for (size_t k = 0; k < 4; ++k) damaged[i + k] = static_cast<uint8_t>(v >> (8 * k));
            check(damaged);
        }
    }
}

TEST_F(WaveReaderTest, EveryFailureReleasesWhatWasTaken) {
    const std::vector<uint8_t> extension{0xF9, 0x01};
    // A big-endian extensible format: valid bits, channel mask, then the sub-format's tag in the
    // file's order and the bytes every sub-format identifier ends with.
    const auto bigExtensible = [](uint8_t tag, uint8_t bits) {
        return std::vector<uint8_t>{0x00, bits, 0x00, 0x00, 0x00, 0x03, 0x00, tag,  0x00, 0x00, 0x00,
                                    0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    };
    const std::vector<uint8_t> bigPcm24 = bigExtensible(1, 24), bigPcm8 = bigExtensible(1, 8),
                               bigFloat = bigExtensible(3, 32), bigLittleTag = bigExtensible(0, 24);
    std::vector<uint8_t> bigLittleOrder = bigPcm24;  // the tag as a little-endian file has it
    std::swap(bigLittleOrder[6], bigLittleOrder[7]);
    const std::vector<uint8_t> files[] = {
        fullFile(),
        riff({fact(1010), fmt(17, 1, 22050, 4, 256, &extension), data(512), cue({{1, 3}})}),
    };
    for (const auto& file : files) {
        for (auto kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary, zelhost::FaultKind::Stream}) {
            int faults = forEachFault(kind, [&] { (void)parse(file); });
            EXPECT_GT(faults, 0);
        }
    }
}

}  // namespace
}  // namespace zeltest
