// The pack's MS ADPCM class through the two loaded modules: hand-made files decoding to the
// samples worked out by hand from the format's definition (the file's own pairs, predictions
// rounded down, nibbles high first, a last block cut short, codes past the samples a block
// states), headers that cannot be walked refused when the file is parsed, a bad predictor
// index failing the read, and decoding that does not depend on how the streams move bytes.
#include <cstdio>
#include <string>

#include "host/transfer.h"
#include "tests/codecs/adpcm_streams.h"
#include "tests/pack/msadpcm_files.h"
#include "tests/pack/pack_fixture.h"
#include "tests/support/aiff_chunks.h"
#include "zel/pack_ids.h"

namespace zeltest {
namespace {

using namespace zel;
using msadpcmfiles::Header;
using msadpcmfiles::monoHeader;
using zelhost::ImportMode;
using zelhost::resultText;

class MsAdpcmTest : public PackTest {
protected:
    std::string written(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = tempPath(name);
        EXPECT_TRUE(aiffchunks::writeFile(p, bytes)) << p;
        return p;
    }

    /// Imports `bytes` decoded: the samples, the record, and the result of the import (`parse`)
    /// and of the last read (`read`).
    std::vector<int16_t> import(const std::vector<uint8_t>& bytes, SoundFormat* format, ZelResult* parse,
                                ZelResult* read = nullptr) {
        const std::string file = written("m.wav", bytes);
        zelhost::ImportedSound sound;
        *parse = zelhost::importFile(*host, file, kClsWave, ImportMode::Decode, sound);
        std::vector<int16_t> out;
        ZelResult r = kResultOk;
        if (*parse >= 0) {
            if (format) *format = sound.format;
            uint8_t buffer[777];  // odd, so that reads end inside samples
            std::vector<uint8_t> raw;
            for (int calls = 0; calls < 100000; ++calls) {
                uint32_t n = 0;
                r = sound.stream->Read(buffer, sizeof(buffer), &n);
                raw.insert(raw.end(), buffer, buffer + n);
                if (r < 0 || n == 0) break;
            }
            for (size_t k = 0; k + 1 < raw.size(); k += 2) out.push_back(int16_t(raw[k] | raw[k + 1] << 8));
        }
        if (read) *read = r;
        sound = {};
        std::remove(file.c_str());
        return out;
    }
};

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(MsAdpcmTest, FilesDecodeAsTheirDefinitionGives) {
    // Block A: predictor 0 (256, 0), delta 16, from 0 and 0; each code 1 adds 16 and the delta
    // adapts to 230/256 of 16, held at 16.
    const std::vector<uint8_t> a = join({monoHeader(0, 16, 0, 0), {0x11, 0x11}});
    // Block B: code 7 adds 7 x 16 and takes the delta to 614 x 16 / 256 = 38; code F (-1)
    // then takes 38 off; codes 0 keep the sample.
    const std::vector<uint8_t> b = join({monoHeader(0, 16, 1000, 1000), {0x7F, 0x00}});
    struct Case {
        const char* what;
        Header header;
        std::vector<uint8_t> data;
        std::vector<int16_t> samples;
    };
    Header nine;
    nine.blockAlign = 9;  // a header and two code bytes: 6 samples
    Header ownPairs = nine;
    ownPairs.pairs = {{256, 0}, {128, 0}};
    Header stereo;
    stereo.channels = 2;
    stereo.blockAlign = 16;  // two headers and two code bytes: 4 frames
    Header fewer = nine;
    fewer.samplesPerBlock = 5;
    Header wide;
    wide.blockAlign = 8;
    const Case cases[] = {
        {"two whole blocks", nine, join({a, b}), {0, 0, 16, 32, 48, 64, 1000, 1000, 1112, 1074, 1074, 1074}},
        // Pair 1 is the file's (128, 0): -3 x 128 / 256 = -1.5 rounds down to -2, and 14 to 7,
        // 7 to 3, 3 to 1.
        {"the file's own pairs, predictions rounded down",
         ownPairs,
         join({monoHeader(1, 16, -3, 7), {0x10, 0x0F}}),
         {7, -3, 14, 7, 3, -15}},
        // Left in the high nibble. Left: predictor 0, delta 20 (then 17, then 40). Right:
        // predictor 1 (512, -256): 2 x -50 - -40 = -60, less 2 x 16; then 2 x -92 + 50 = -134,
        // plus 16.
        {"two channels",
         stereo,
         wavefiles::Bytes()
             .u8(0)
             .u8(1)
             .u16(20)
             .u16(16)
             .u16(100)
             .u16(uint32_t(-50) & 0xFFFF)
             .u16(90)
             .u16(uint32_t(-40) & 0xFFFF)
             .u8(0x2E)
             .u8(0x71)
             .b,
         {90, -40, 100, -50, 140, -92, 259, -118}},
        {"a last block cut after one code byte",
         nine,
         join({a, {b.begin(), b.begin() + 8}}),
         {0, 0, 16, 32, 48, 64, 1000, 1000, 1112, 1074}},
        {"a last block cut inside its header", nine, join({a, {b.begin(), b.begin() + 5}}), {0, 0, 16, 32, 48, 64}},
        {"fewer samples per block than the codes", fewer, join({a, a}), {0, 0, 16, 32, 48, 0, 0, 16, 32, 48}},
        // 614 x 32767 / 256 = 78589, held in 16 bits as the header holds it: 13053.
        {"the delta held in 16 bits", wide, join({monoHeader(0, 32767, 0, 0), {0x7F}}), {0, 0, 32767, 19714}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundFormat f{};
        ZelResult parse = kResultOk, read = kResultOk;
        const std::vector<int16_t> got = import(msadpcmfiles::file(c.header, c.data, 3), &f, &parse, &read);
        ASSERT_EQ(parse, kResultOk) << resultText(parse);
        EXPECT_TRUE(read >= 0 || read == kResultEndOfStream) << resultText(read);
        EXPECT_EQ(got, c.samples);
        EXPECT_EQ(f.iNumChannels, int32_t(c.header.channels));
        EXPECT_EQ(f.iBitsPerSample, 16);
        EXPECT_EQ(f.iNumFrames * f.iNumChannels, int32_t(c.samples.size()));
        EXPECT_EQ(f.iSize, int32_t(2 * c.samples.size()));
    }
}

TEST_F(MsAdpcmTest, HeadersThatCannotBeWalkedAreRefusedWhenParsed) {
    const std::vector<uint8_t> blocks = msadpcmfiles::noiseBlocks(1, 256, 2, 1);
    auto with = [](auto change) {
        Header h;
        change(h);
        return h;
    };
    struct Case {
        const char* what;
        Header header;
    };
    const Case cases[] = {
        {"three channels", with([](Header& h) { h.channels = 3; })},
        {"8-bit codes", with([](Header& h) { h.bits = 8; })},
        {"a block too short for its header", with([](Header& h) { h.blockAlign = 6; })},
        {"more samples per block than it holds", with([](Header& h) { h.samplesPerBlock = 501; })},
        {"one sample per block", with([](Header& h) { h.samplesPerBlock = 1; })},
        {"no pairs", with([](Header& h) { h.pairs.clear(); })},
        {"an extension too short for its pairs", with([](Header& h) { h.extensionSize = 20; })},
        {"no extension", with([](Header& h) { h.extension = false; })},
    };
    for (const Case& c : cases) {
        ZelResult parse = kResultOk;
        (void)import(msadpcmfiles::file(c.header, blocks), nullptr, &parse);
        EXPECT_EQ(parse, kResultBadSoundFile) << c.what << ": " << resultText(parse);
    }
}

TEST_F(MsAdpcmTest, APredictorIndexPastThePairsFailsTheRead) {
    // The first block is decoded and delivered; the second names pair 7 of seven, and the read
    // fails rather than give samples that mean nothing.
    std::vector<uint8_t> blocks = msadpcmfiles::noiseBlocks(1, 256, 3, 2);
    blocks[256] = 7;
    ZelResult parse = kResultOk, read = kResultOk;
    const std::vector<int16_t> got = import(msadpcmfiles::file(Header{}, blocks), nullptr, &parse, &read);
    ASSERT_EQ(parse, kResultOk) << resultText(parse);
    EXPECT_TRUE(read < 0 && read != kResultEndOfStream) << resultText(read);
    EXPECT_EQ(got.size(), 500u);
}

TEST_F(MsAdpcmTest, DecodingDoesNotDependOnHowTheStreamsMoveBytes) {
    // Blocks larger than the decoder's input buffer, and reads of one or a few bytes, split
    // headers and code runs anywhere; an output that takes a byte at a time splits samples.
    // The largest block of one channel holds 65535 samples, as many as the extension states.
    struct Case {
        uint32_t channels;
        uint32_t blockAlign;
        uint32_t blocks;
        uint32_t cut;  // bytes of a last block, after the whole ones
    };
    const Case cases[] = {{1, 256, 9, 100}, {2, 2048, 3, 13}, {2, 40000, 2, 1500}, {1, 32773, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.blockAlign));
        std::vector<uint8_t> data = msadpcmfiles::noiseBlocks(c.channels, c.blockAlign, c.blocks + 1, 3);
        data.resize(size_t(c.blocks) * c.blockAlign + c.cut);
        Header h;
        h.channels = c.channels;
        h.blockAlign = c.blockAlign;
        SoundFormat f{};
        ZelResult parse = kResultOk;
        const std::vector<int16_t> whole = import(msadpcmfiles::file(h, data), &f, &parse);
        ASSERT_EQ(parse, kResultOk) << resultText(parse);
        const uint32_t spb = msadpcmfiles::blockFrames(c.blockAlign, c.channels);
        const uint32_t tail = c.cut >= 7 * c.channels ? 2 + (c.cut - 7 * c.channels) * 2 / c.channels : 0;
        ASSERT_EQ(whole.size(), size_t(c.blocks * spb + tail) * c.channels);

        // The record as the reader gives it, with the data alone as the decoder's input.
        SoundFormat stored{};
        {
            const std::string file = written("s.wav", msadpcmfiles::file(h, data));
            zelhost::ImportedSound sound;
            ASSERT_EQ(zelhost::importFile(*host, file, kClsWave, ImportMode::Plain, sound), kResultOk);
            stored = sound.format;
            sound = {};
            std::remove(file.c_str());
        }
        stored.iOffset = 0;
        for (uint32_t chunk : {1u, 7u}) {
            for (const std::vector<uint32_t>& accepts : {std::vector<uint32_t>{1u << 30}, {1, 0, 3}}) {
                auto input =
                    zelhost::makeHostObject<adpcmtest::ChunkyInput>(host->counts(), data, chunk, nullptr, true);
                auto output = zelhost::makeHostObject<adpcmtest::PartialOutput>(host->counts(), accepts);
                auto d = make<IZelSoundDecompress>(pack::kClsMsAdpcm, kIidSoundDecompress);
                ZelRef<IZelDictionary> in, out;
                ASSERT_EQ(services()->NewFormatDictionary(&stored, in.put()), kResultOk);
                ASSERT_EQ(services()->NewFormatDictionary(&stored, out.put()), kResultOk);
                ASSERT_EQ(d->Begin(in.get(), input.get(), out.get(), output.get()), kResultOk);
                ZelResult r = kResultOk;
                for (int calls = 0; calls < 10000000 && r == kResultOk; ++calls)
                    r = d->Process(input.get(), output.get());
                EXPECT_EQ(r, kResultSourceExhausted);
                EXPECT_EQ(d->End(input.get(), output.get()), kResultOk);
                ASSERT_EQ(output->bytes.size(), 2 * whole.size()) << chunk;
                for (size_t k = 0; k < whole.size(); ++k)
                    ASSERT_EQ(int16_t(output->bytes[2 * k] | output->bytes[2 * k + 1] << 8), whole[k]) << k;
            }
        }
    }
}

}  // namespace
}  // namespace zeltest
