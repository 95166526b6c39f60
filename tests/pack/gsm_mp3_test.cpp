// The GSM 6.10 and MPEG Layer 3 decoders of the pack through the two loaded modules, on
// hand-made WAVE headers: what the decoder search makes of each (the frames it counts, the
// layouts it refuses as malformed, data of no sample size taken to its decoder), decoding that
// does not depend on how the streams hand out bytes, and the refusal of a build without the
// libraries. The samples themselves are compared with the peers' in tests/interop.

#include <cstdio>
#include <string>

#include "host/transfer.h"
#include "tests/agents/wave_test_files.h"
#include "tests/pack/pack_files.h"
#include "tests/pack/pack_fixture.h"
#include "tests/support/codec_libraries.h"
#include "zel/pack_ids.h"

namespace zeltest {
namespace {

using namespace zel;
using wavefiles::Bytes;
using wavefiles::Chunk;
using zelhost::ImportMode;
using zelhost::resultText;

/// A format chunk with every figure given, an extension of `extension` bytes (0: none).
Chunk format(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t byteRate, uint32_t blockAlign, uint32_t bits,
             const std::vector<uint8_t>& extension) {
    Bytes b;
    b.u16(tag).u16(channels).u32(rate).u32(byteRate).u16(blockAlign).u16(bits);
    b.u16(uint32_t(extension.size())).raw(extension);
    return {"fmt ", b.b};
}

/// A GSM 6.10 file as the peers write it (one channel, 8000 Hz, 65-byte blocks, 0 bits, 320
/// samples per block), with `data` and, when not negative, a "fact" of `fact` frames.
std::vector<uint8_t> gsmFile(const std::vector<uint8_t>& data, int64_t fact, uint32_t channels = 1,
                             uint32_t blockAlign = 65) {
    std::vector<Chunk> chunks = {format(49, channels, 8000, 1625, blockAlign, 0, Bytes().u16(320).b)};
    if (fact >= 0) chunks.push_back(wavefiles::fact(uint32_t(fact)));
    chunks.push_back({"data", data});
    return wavefiles::riff(chunks);
}

/// An MPEG Layer 3 file's header as ffmpeg writes it, at 16000 bytes a second, with `data`.
std::vector<uint8_t> mp3File(const std::vector<uint8_t>& data, int64_t fact, uint32_t channels = 2) {
    const std::vector<uint8_t> ext = Bytes().u16(1).u32(2).u16(1152).u16(1).u16(1393).b;
    std::vector<Chunk> chunks = {format(85, channels, 44100, 16000, 1152, 0, ext)};
    if (fact >= 0) chunks.push_back(wavefiles::fact(uint32_t(fact)));
    chunks.push_back({"data", data});
    return wavefiles::riff(chunks);
}

class GsmMp3Test : public PackTest {
protected:
    std::string written(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = tempPath(name);
        EXPECT_TRUE(aiffchunks::writeFile(p, bytes)) << p;
        return p;
    }

    struct Imported {
        ZelResult result = kResultOk;     // the import's
        ZelResult read = kResultOk;       // the first failed read's, or kResultOk
        ZelResult readAgain = kResultOk;  // the read after a failed one
        SoundFormat format{};
        std::vector<uint8_t> bytes;
    };

    /// `bytes` as a file imported in `mode`, read `piece` bytes at a time.
    Imported import(const std::string& name, const std::vector<uint8_t>& bytes, ImportMode mode, uint32_t piece = 777) {
        const std::string file = written(name, bytes);
        Imported out;
        zelhost::ImportedSound sound;
        out.result = zelhost::importFile(*host, file, kClsWave, mode, sound);
        if (out.result >= 0) {
            out.format = sound.format;
            std::vector<uint8_t> buffer(piece);
            for (;;) {
                uint32_t n = 0;
                const ZelResult r = sound.stream->Read(buffer.data(), piece, &n);
                out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + n);
                if (r < 0 && r != kResultEndOfStream) {
                    out.read = r;
                    // A failed read stays failed: what a later one gave would not be the sound.
                    uint32_t again = 0;
                    out.readAgain = sound.stream->Read(buffer.data(), piece, &again);
                    if (again > 0) out.readAgain = kResultOk;
                }
                if (r < 0 || n == 0) break;
            }
        }
        sound = zelhost::ImportedSound{};
        std::remove(file.c_str());
        return out;
    }
};

/// Code bytes of `blocks` GSM blocks: any bytes are codes the decoder takes.
std::vector<uint8_t> gsmBlocks(size_t blocks, size_t extra = 0) { return wavefiles::ramp(blocks * 65 + extra); }

// The stored record: frames are the "fact" count where the whole blocks hold it, else theirs;
// bits 0 is taken for compressed data (the reader used to refuse it) and still refused for
// linear samples; a layout other than one channel of 65-byte blocks is a malformed file.
TEST_F(GsmMp3Test, GsmHeadersGiveTheirFramesOrAreRefused) {
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        ZelResult result;  // with the library
        int32_t storedFrames;
        int32_t decodedBytes;
        bool malformed;  // refused as such whether or not the build decodes GSM
    };
    const Row rows[] = {
        {"fact below the blocks", gsmFile(gsmBlocks(2), 100), kResultOk, 100, 1280, false},
        {"no fact, half a block past two", gsmFile(gsmBlocks(2, 30), -1), kResultOk, 640, 1280, false},
        {"fact past the blocks", gsmFile(gsmBlocks(2), 5000), kResultOk, 640, 1280, false},
        {"no data", gsmFile({}, -1), kResultOk, 0, 0, false},
        {"two channels", gsmFile(gsmBlocks(2), 100, 2), kResultBadSoundFile, 0, 0, true},
        {"64-byte blocks", gsmFile(gsmBlocks(2), 100, 1, 64), kResultBadSoundFile, 0, 0, true},
        {"no block alignment", gsmFile(gsmBlocks(2), 100, 1, 0), kResultBadSoundFile, 0, 0, true},
        {"linear samples of 0 bits",
         wavefiles::riff({format(1, 1, 8000, 16000, 2, 0, {}), {"data", wavefiles::ramp(64)}}), kResultBadSoundFile, 0,
         0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Imported plain = import("gsm_plain.wav", row.file, ImportMode::Plain);
        const ZelResult expected = kHaveGsm || row.malformed ? row.result : kResultFormatNotSupported;
        ASSERT_EQ(plain.result, expected) << resultText(plain.result);
        if (expected < 0) continue;
        EXPECT_EQ(plain.format.iCompressionType, pack::kClsGsm);
        EXPECT_EQ(plain.format.iNumFrames, row.storedFrames);
        const Imported decoded = import("gsm_decoded.wav", row.file, ImportMode::Decode);
        ASSERT_EQ(decoded.result, kResultOk) << resultText(decoded.result);
        EXPECT_EQ(decoded.read, kResultOk) << resultText(decoded.read);
        EXPECT_EQ(decoded.format.iBitsPerSample, 16);
        EXPECT_EQ(decoded.format.iSize, row.decodedBytes);
        EXPECT_EQ(int32_t(decoded.bytes.size()), row.decodedBytes);
    }
}

// The samples do not depend on the pieces the stream is read in, nor on where a block ends.
TEST_F(GsmMp3Test, GsmSamplesDoNotDependOnTheReads) {
    if (!kHaveGsm) GTEST_SKIP() << "this build has no GSM 6.10 decoder";
    const std::vector<uint8_t> file = gsmFile(gsmBlocks(70), -1);
    const Imported whole = import("gsm_whole.wav", file, ImportMode::Decode, 1 << 16);
    ASSERT_EQ(whole.bytes.size(), size_t{70 * 640});
    for (uint32_t piece : {1u, 3u, 641u, 8191u}) {
        const Imported pieces = import("gsm_pieces.wav", file, ImportMode::Decode, piece);
        EXPECT_TRUE(pieces.bytes == whole.bytes) << piece << "-byte reads";
    }
}

// MPEG data: the frames are the "fact" count where the bytes can last that long at the byte
// rate, else what they last; no channel layout but one or two; data in which the library finds
// no frames fails the read rather than pass for silence, and no data at all is no sound.
TEST_F(GsmMp3Test, Mp3HeadersGiveTheirFramesOrAreRefused) {
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        ZelResult result;
        int32_t storedFrames;
        ZelResult read;  // of the decoded stream
        bool malformed;
    };
    // 8000 bytes last 22050 frames at 16000 bytes a second and 44100 Hz.
    const std::vector<uint8_t> junk(8000, 0x5A);
    const Row rows[] = {
        {"fact within the bytes", mp3File(junk, 20000), kResultOk, 20000, kResultBadSoundFile, false},
        {"fact past the bytes", mp3File(junk, 90000), kResultOk, 22050, kResultBadSoundFile, false},
        {"no fact", mp3File(junk, -1), kResultOk, 22050, kResultBadSoundFile, false},
        {"no data", mp3File({}, 0), kResultOk, 0, kResultOk, false},
        {"three channels", mp3File(junk, 100, 3), kResultBadSoundFile, 0, kResultOk, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Imported plain = import("mp3_plain.wav", row.file, ImportMode::Plain);
        const ZelResult expected = kHaveMp3 || row.malformed ? row.result : kResultFormatNotSupported;
        ASSERT_EQ(plain.result, expected) << resultText(plain.result);
        if (expected < 0) continue;
        EXPECT_EQ(plain.format.iCompressionType, pack::kClsMp3);
        EXPECT_EQ(plain.format.iNumFrames, row.storedFrames);
        const Imported decoded = import("mp3_decoded.wav", row.file, ImportMode::Decode);
        ASSERT_EQ(decoded.result, kResultOk) << resultText(decoded.result);
        EXPECT_EQ(decoded.format.iSize, row.storedFrames * 4);
        EXPECT_EQ(decoded.read, row.read) << resultText(decoded.read);
        EXPECT_TRUE(row.read == kResultOk || decoded.readAgain < 0) << resultText(decoded.readAgain);
        if (row.read == kResultOk) {
            EXPECT_EQ(int32_t(decoded.bytes.size()), row.storedFrames * 4);
        }
    }
}

// The stored data copies into a WAVE file as it is, with no sample size, as the peers write it.
TEST_F(GsmMp3Test, StoredDataCopiesWithItsHeader) {
    if (!kHaveGsm) GTEST_SKIP() << "this build has no GSM 6.10 decoder";
    const std::vector<uint8_t> data = gsmBlocks(3);
    const std::string from = written("gsm_from.wav", gsmFile(data, 900));
    const std::string to = tempPath("gsm_to.wav");
    zelhost::ImportedSound sound;
    ASSERT_EQ(zelhost::importFile(*host, from, kClsWave, ImportMode::Plain, sound), kResultOk);
    ASSERT_EQ(zelhost::exportFile(*host, kClsWave, sound.format, sound.stream.get(), sound.anchors, nullptr, to),
              kResultOk);
    sound = zelhost::ImportedSound{};
    const std::vector<uint8_t> out = aiffchunks::readFile(to);
    const auto find = [&](const char* id) {
        for (size_t at = 12; at + 8 <= out.size(); at += 8 + wavefiles::loadLE32(out, at + 4))
            if (std::equal(id, id + 4, out.begin() + ptrdiff_t(at))) return at;
        return out.size();
    };
    const size_t fmtAt = find("fmt "), factAt = find("fact"), dataAt = find("data");
    ASSERT_LT(fmtAt + 28, out.size());
    const auto u16 = [&](size_t at) { return uint32_t(out[at] | out[at + 1] << 8); };
    EXPECT_EQ(u16(fmtAt + 8), 49u);
    EXPECT_EQ(u16(fmtAt + 20), 65u);
    EXPECT_EQ(u16(fmtAt + 22), 0u);    // bits
    EXPECT_EQ(u16(fmtAt + 24), 2u);    // extension length
    EXPECT_EQ(u16(fmtAt + 26), 320u);  // samples per block
    ASSERT_LT(factAt, out.size());
    EXPECT_EQ(wavefiles::loadLE32(out, factAt + 8), 900u);
    ASSERT_LT(dataAt, out.size());
    EXPECT_TRUE(std::vector<uint8_t>(out.begin() + ptrdiff_t(dataAt + 8), out.end()) == data);
    std::remove(from.c_str());
    std::remove(to.c_str());
}

}  // namespace
}  // namespace zeltest
