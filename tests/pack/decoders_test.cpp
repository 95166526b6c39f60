// The pack's decompressors through the two loaded modules: the decompressor search finds the
// right one for every stored format and refuses the rest, the file-format information each
// gives per file type, files of every format importing as the samples their definition gives,
// decoding that does not depend on how the streams hand out and take bytes, and compressed data
// copied as it is into a file of its own type.

#include <cstdio>
#include <string>

#include "host/transfer.h"
#include "tests/codecs/decoder_fixture.h"
#include "tests/pack/pack_files.h"
#include "tests/pack/pack_fixture.h"
#include "zel/pack_ids.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::ImportMode;
using zelhost::resultText;

// Packs a four-character literal with its first character in the top byte. The array bound of 5 is
// four characters plus the terminator, so a literal of another length does not compile and `raw `
// must keep its space. Going through `uint8_t` prevents sign extension, and shifting as `uint32_t`
// avoids overflowing a signed int.
constexpr int32_t code(const char (&c)[5]) {
    return int32_t(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
                   uint32_t(uint8_t(c[3])));
}

// Shared steps for the tests below: `written` puts bytes into a temporary file and `import` brings
// them back through the host's ordinary import, so the decoder is chosen by the search and not by
// the test. The tests remove their files themselves.
class PackDecoderTest : public PackTest {
protected:
    std::string path(const std::string& name) { return tempPath(name); }

    // A failed write is recorded as a test failure, but the path is still returned and the test
    // goes on.
    std::string written(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = path(name);
        EXPECT_TRUE(aiffchunks::writeFile(p, bytes)) << p;
        return p;
    }

    /// Imports `file` in `mode`; the delivered bytes, or nothing when the import failed with
    /// the code left in `result`.
    std::vector<uint8_t> import(const std::string& file, ImportMode mode, SoundFormat* format, ZelResult* result) {
        ZelId agent{};
        EXPECT_EQ(zelhost::agentForFile(file, agent), kResultOk) << file;
        zelhost::ImportedSound sound;
        *result = zelhost::importFile(*host, file, agent, mode, sound);
        std::vector<uint8_t> out;
        // Failure codes are negative. On failure `format` is left untouched, so callers check
        // `result` before they use it.
        if (*result < 0) return out;
        // `format` may be null when the caller wants only the bytes or the result; `result` may
        // not.
        if (format) *format = sound.format;
        uint8_t buffer[777];  // an odd size, so that reads end inside samples
        for (;;) {
            uint32_t n = 0;
            const ZelResult r = sound.stream->Read(buffer, sizeof(buffer), &n);
            // The bytes are appended before the code is looked at, so data delivered along with an
            // error is kept. `result` still holds the import's code, so a read that fails partway
            // shows up only as output that is too short.
            out.insert(out.end(), buffer, buffer + n);
            if (r < 0 || n == 0) break;
        }
        return out;
    }
};

/// A record as the WAVE or AIFF reader makes it before the decompressor search.
SoundFormat readerRecord(const ZelId& sampleType, int32_t channels, int32_t bits, int32_t subFormat = -1,
                         int32_t blockAlign = 0) {
    SoundFormat f{};
    f.SampleType = sampleType;
    f.iNumChannels = channels;
    f.iBitsPerSample = bits;
    // Taken from the stated bits without rounding, so mono 4-bit data gives 0 here.
    f.iBytesPerFrame = channels * bits / 8;
    // The size is 4000 bytes and the frame count below is also 4000, which is more than the data
    // holds once a frame is larger than one byte. The mu-law check at the end of the search test
    // relies on this.
    f.iSize = f.iPlaybackEnd = 4000;
    f.iNumFrames = f.iPlaybackEndFrame = 4000;
    f.iFrameRate = 8000;
    // Only WAVE records carry a block size. By default it is one frame with bits rounded up to
    // bytes, so two channels of 24 bits give 6. An argument of 0 selects this default; a test
    // passes another value to make the block disagree with the frame.
    if (sampleType == kClsWave) f.iBytesPerBlock = blockAlign ? blockAlign : channels * ((bits + 7) / 8);
    // The default of -1 means no extension, which leaves the platform data empty.
    if (subFormat >= 0) {
        // The size 22 and two zero bytes, then the extension: valid bits, an empty channel mask,
        // and the identifier, whose first two bytes are the sub-format with the low byte first.
        const std::vector<uint8_t> ext = {22,
                                          0,
                                          0,
                                          0,
                                          uint8_t(bits),
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          uint8_t(subFormat),
                                          uint8_t(subFormat >> 8),
                                          0,
                                          0,
                                          0,
                                          0,
                                          0x10,
                                          0,
                                          0x80,
                                          0,
                                          0,
                                          0xAA,
                                          0,
                                          0x38,
                                          0x9B,
                                          0x71};
        std::copy(ext.begin(), ext.end(), f.uPlatformData);
    }
    return f;
}

TEST_F(PackDecoderTest, TheSearchFindsTheDecoderOfEveryStoredFormat) {
    // A refusal is the code of the last decoder asked, in the host's order; the decoder whose
    // kind the data is refuses data it cannot walk as a bad file, so that an import fails when
    // the file is parsed rather than halfway through the sound.
    struct Case {
        const char* what;
        SoundFormat record;
        // The WAVE format tag or AIFF-C compression type. It is kept beside the record because the
        // search takes it as a separate argument.
        int32_t key;
        const ZelId* decoder;  // null: refused by all; `refusal` is then the code of `own`
        ZelResult refusal;
        const ZelId* own = nullptr;
    };
    // The two refusals differ. `kResultFormatNotSupported` means that the key, depth or sub-format
    // is not the decoder's own, as with 24-bit float. `kResultBadSoundFile` means that the kind is
    // right but the data cannot be walked, as with 72-bit PCM at nine bytes a sample, or a block
    // of 6 where two 32-bit channels need 8.
    const Case cases[] = {
        {"WAVE float 32", readerRecord(kClsWave, 2, 32), 3, &pack::kClsFl32, kResultOk},
        {"WAVE float 64", readerRecord(kClsWave, 1, 64), 3, &pack::kClsFl64, kResultOk},
        {"WAVE A-law", readerRecord(kClsWave, 1, 8), 6, &pack::kClsAlaw, kResultOk},
        {"WAVE mu-law", readerRecord(kClsWave, 2, 8), 7, &pack::kClsUlaw, kResultOk},
        {"WAVE extensible PCM", readerRecord(kClsWave, 2, 24, 1), 0xFFFE, &pack::kClsExtensible, kResultOk},
        {"WAVE extensible mu-law", readerRecord(kClsWave, 1, 8, 7), 0xFFFE, &pack::kClsExtensible, kResultOk},
        {"AIFF-C NONE", readerRecord(kClsAiff, 2, 24), code("NONE"), &pack::kClsTwos, kResultOk},
        {"AIFF-C twos", readerRecord(kClsAiff, 1, 16), code("twos"), &pack::kClsTwos, kResultOk},
        {"AIFF-C sowt", readerRecord(kClsAiff, 2, 16), code("sowt"), &pack::kClsSowt, kResultOk},
        {"AIFF-C fl32", readerRecord(kClsAiff, 1, 32), code("fl32"), &pack::kClsFl32, kResultOk},
        {"AIFF-C FL64", readerRecord(kClsAiff, 1, 64), code("FL64"), &pack::kClsFl64, kResultOk},
        {"AIFF-C ulaw", readerRecord(kClsAiff, 1, 16), code("ulaw"), &pack::kClsUlaw, kResultOk},
        {"AIFF-C alaw", readerRecord(kClsAiff, 2, 8), code("alaw"), &pack::kClsAlaw, kResultOk},
        {"WAVE PCM 64", readerRecord(kClsWave, 2, 64), 1, &pack::kClsWideLinear, kResultOk},
        {"WAVE PCM 40", readerRecord(kClsWave, 1, 40), 1, &pack::kClsWideLinear, kResultOk},
        {"WAVE extensible PCM 64", readerRecord(kClsWave, 1, 64, 1), 0xFFFE, &pack::kClsExtensible, kResultOk},
        {"AIFF-C raw", readerRecord(kClsAiff, 1, 8), code("raw "), &pack::kClsRaw, kResultOk},
        {"AIFF-C in24", readerRecord(kClsAiff, 2, 24), code("in24"), &pack::kClsIn24, kResultOk},
        {"AIFF-C in32", readerRecord(kClsAiff, 1, 32), code("in32"), &pack::kClsIn32, kResultOk},
        {"AIFF-C 42ni", readerRecord(kClsAiff, 1, 24), code("42ni"), &pack::kCls42ni, kResultOk},
        {"AIFF-C 23ni", readerRecord(kClsAiff, 2, 32), code("23ni"), &pack::kCls23ni, kResultOk},
        {"WAVE PCM 64, block not a frame", readerRecord(kClsWave, 1, 64, -1, 4), 1, nullptr, kResultBadSoundFile,
         &pack::kClsWideLinear},
        {"WAVE PCM 72", readerRecord(kClsWave, 1, 72), 1, nullptr, kResultBadSoundFile, &pack::kClsWideLinear},
        // The main module's own codecs are still found.
        {"WAVE IMA ADPCM", readerRecord(kClsWave, 1, 4, -1, 256), 17, &kClsAdpcm, kResultOk},
        {"WAVE float 24", readerRecord(kClsWave, 1, 24), 3, nullptr, kResultFormatNotSupported, &pack::kClsFl32},
        {"AIFF-C sowt 40", readerRecord(kClsAiff, 1, 40), code("sowt"), nullptr, kResultBadSoundFile, &pack::kClsSowt},
        {"WAVE extensible ADPCM", readerRecord(kClsWave, 1, 4, 17), 0xFFFE, nullptr, kResultFormatNotSupported,
         &pack::kClsExtensible},
        {"WAVE extensible float 16", readerRecord(kClsWave, 1, 16, 3), 0xFFFE, nullptr, kResultBadSoundFile,
         &pack::kClsExtensible},
        {"WAVE float, block not a frame", readerRecord(kClsWave, 2, 32, -1, 6), 3, nullptr, kResultBadSoundFile,
         &pack::kClsFl32},
        {"'snd ' mu-law", readerRecord(kClsSndAgent, 1, 8), 7, nullptr, kResultFormatNotSupported, &pack::kClsUlaw},
        {"AIFF-C of an unknown type", readerRecord(kClsAiff, 1, 16), code("abcd"), nullptr, kResultFormatNotSupported,
         &pack::kClsTwos},
    };
    auto s = services();
    for (const Case& c : cases) {
        // The search may rewrite the record it is given, so it works on a copy and the table's own
        // record stays as it was for the direct question below.
        SoundFormat record = c.record;
        ZelId found{};
        const ZelResult r = s->FindDecompressor(nullptr, c.key, &record, &found);
        if (c.decoder) {
            EXPECT_EQ(r, kResultOk) << c.what << ": " << resultText(r);
            EXPECT_EQ(found, *c.decoder) << c.what;
        } else {
            // Only the sign is checked, since the exact code depends on which decoder was asked
            // last. The exact code is tested by asking `own` directly.
            EXPECT_LT(r, 0) << c.what;
            EXPECT_TRUE(zelIsNull(found)) << c.what;
            ZelRef<IZelDictionary> dict;
            ASSERT_EQ(s->NewFormatDictionary(&c.record, dict.put()), kResultOk);
            // A dictionary made from the record does not hold the key, so it is added under the
            // name by which the decoder looks it up.
            ASSERT_EQ(dict->Put(kZelTypeInt32, &c.key, 4, "SoundFormat_OutputFormatID"), kResultOk);
            auto decoder = make<IZelSoundDecompress>(*c.own, kIidSoundDecompress);
            EXPECT_EQ(decoder->AcceptFormat(dict.get()), c.refusal) << c.what;
        }
    }
    // Accepting describes the data as stored: an AIFF-C mu-law file that states 16 bits holds
    // bytes, and its common chunk's frame count is cut to what the data holds.
    SoundFormat ulaw = readerRecord(kClsAiff, 2, 16);
    ZelId found{};
    // On success the accepted description is written back into the record that was passed in,
    // which the next checks read.
    ASSERT_EQ(s->FindDecompressor(nullptr, code("ulaw"), &ulaw, &found), kResultOk);
    EXPECT_EQ(ulaw.iBitsPerSample, 8);
    EXPECT_EQ(ulaw.iBytesPerFrame, 2);
    // 4000 bytes at two bytes per frame are 2000 frames, half of what the record claimed.
    EXPECT_EQ(ulaw.iNumFrames, 2000);
    EXPECT_EQ(ulaw.iByteRate, 16000);
}

TEST_F(PackDecoderTest, FileFormatInformationIsPerFileType) {
    struct Case {
        const ZelId* decoder;
        const ZelId* sampleType;
        int32_t key;  // 0: no form in that file type
        const char* name;
    };
    // The same decoder has a different key and name in each file type. Both float decoders share
    // WAVE tag 3 and one name, while AIFF-C gives each its own code.
    const Case cases[] = {
        {&pack::kClsFl32, &kClsWave, 3, "IEEE float"},
        {&pack::kClsFl64, &kClsWave, 3, "IEEE float"},
        {&pack::kClsFl32, &kClsAiff, code("fl32"), "32-bit floating point"},
        {&pack::kClsFl64, &kClsAiff, code("fl64"), "64-bit floating point"},
        {&pack::kClsAlaw, &kClsWave, 6, "A-law"},
        {&pack::kClsAlaw, &kClsAiff, code("alaw"), "A-law 2:1"},
        {&pack::kClsUlaw, &kClsWave, 7, "mu-law"},
        {&pack::kClsUlaw, &kClsAiff, code("ulaw"), "mu-law 2:1"},
        {&pack::kClsTwos, &kClsAiff, code("NONE"), "not compressed"},
        {&pack::kClsSowt, &kClsAiff, code("sowt"), "little-endian"},
        {&pack::kClsExtensible, &kClsWave, 0xFFFE, "extensible"},
        {&pack::kClsWideLinear, &kClsWave, 1, "PCM"},
        {&pack::kClsRaw, &kClsAiff, code("raw "), "unsigned"},
        {&pack::kClsIn24, &kClsAiff, code("in24"), "24-bit integer"},
        {&pack::kClsIn32, &kClsAiff, code("in32"), "32-bit integer"},
        {&pack::kCls42ni, &kClsAiff, code("42ni"), "24-bit little-endian integer"},
        {&pack::kCls23ni, &kClsAiff, code("23ni"), "32-bit little-endian integer"},
        {&pack::kClsIn24, &kClsWave, 0, nullptr},
        {&pack::kClsWideLinear, &kClsAiff, 0, nullptr},
        {&pack::kClsTwos, &kClsWave, 0, nullptr},
        {&pack::kClsExtensible, &kClsAiff, 0, nullptr},
        {&pack::kClsUlaw, &kClsSndAgent, 0, nullptr},
    };
    auto s = services();
    for (const Case& c : cases) {
        // The name and key start with values that no row expects, so a call that reports success
        // without filling them in fails the comparison.
        char name[64] = "unchanged";
        int32_t key = -1;
        const ZelResult info = s->GetCompressorInfo(c.decoder, c.sampleType, sizeof(name), name, &key);
        // Asks the same question without fetching anything; the two calls must agree for each pair
        // of decoder and file type.
        const ZelResult check = s->CheckCompressorFormat(c.decoder, c.sampleType);
        // A null name marks a pair with no form in that file type. There only the result codes are
        // checked, not what the buffers hold.
        if (c.name) {
            EXPECT_EQ(info, kResultOk) << c.name;
            EXPECT_EQ(check, kResultOk) << c.name;
            EXPECT_EQ(key, c.key) << c.name;
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(info, kResultFormatNotSupported);
            EXPECT_EQ(check, kResultFormatNotSupported);
        }
    }
    // A short buffer receives what fits, not terminated, as the bounded copy gives it.
    char shortName[4];
    // The key pointer is null here, so a caller that wants only the name must be served too.
    EXPECT_EQ(s->GetCompressorInfo(&pack::kClsFl32, &kClsAiff, sizeof(shortName), shortName, nullptr), kResultOk);
    // The length is given explicitly because the four characters have no terminator after them;
    // reading them as a C string would run past the array.
    EXPECT_EQ(std::string(shortName, sizeof(shortName)), "32-b");
}

TEST_F(PackDecoderTest, EveryFormatImportsAsItsDefinitionGives) {
    for (const packfiles::KnownFile& k : packfiles::knownFiles()) {
        // Adds the file's name to any failure in this pass, since the checks below do not print
        // it.
        SCOPED_TRACE(k.name);
        const std::string file = written(k.name, k.bytes);
        SoundFormat f{};
        ZelResult r = kResultOk;
        const std::vector<uint8_t> got = import(file, ImportMode::Decode, &f, &r);
        ASSERT_EQ(r, kResultOk) << resultText(r);
        EXPECT_EQ(f.iNumChannels, k.channels);
        EXPECT_EQ(f.iBitsPerSample, k.bits);
        // A null compression type marks the delivered sound as plain samples.
        EXPECT_TRUE(zelIsNull(f.iCompressionType));
        EXPECT_EQ(got, k.decoded);
        EXPECT_EQ(f.iSize, int32_t(k.decoded.size()));
        // The frame count, frame size and byte size must agree exactly, so a partial frame at the
        // end would be caught here.
        EXPECT_EQ(f.iNumFrames * f.iBytesPerFrame, f.iSize);
        // 8000 is the frame rate the known files are expected to have.
        EXPECT_EQ(f.iByteRate, 8000 * f.iBytesPerFrame);
        std::remove(file.c_str());
    }
}

// The import fails with the search's last refusal, whichever decoder that came from.
TEST_F(PackDecoderTest, MalformedFilesAreRefusedWhenParsed) {
    using packfiles::aifc;
    using packfiles::wave;
    std::vector<uint8_t> oddBlock = wave(3, 2, 32, std::vector<uint8_t>(32));
    // 12 bytes of file header, 8 of chunk header, then 12 into the format chunk, past tag,
    // channels, frame rate and byte rate. Two 32-bit channels need a block of 8, so 6 cannot be
    // walked frame by frame.
    oddBlock[12 + 8 + 12] = 6;  // the block alignment of the format chunk: not one frame
    std::vector<uint8_t> otherSubFormat = wave(0xFFFE, 1, 16, std::vector<uint8_t>(8), 1);
    // Past both headers and the 18 bytes of the basic format, the identifier starts 6 bytes on.
    // This offset therefore hits its fifth byte and leaves the two-byte sub-format at its start
    // intact.
    otherSubFormat[12 + 8 + 18 + 8 + 2] ^= 0x01;  // an identifier that only starts like a sub-format
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The rows cover a wrong block, a foreign identifier, and sample sizes the decoders do not
    // take: 12-bit float, 72-bit PCM, 16-bit A-law in a big-endian WAVE and 40-bit `sowt`.
    const Case cases[] = {
        {"odd-block.wav", oddBlock},
        {"other-subformat.wav", otherSubFormat},
        {"float-12.wav", wave(3, 1, 12, std::vector<uint8_t>(8))},
        {"extensible-pcm72.wav", wave(0xFFFE, 1, 72, std::vector<uint8_t>(18), 1)},
        {"rifx-alaw16.wav", wavefiles::rifx(6, 1, 8000, 16, 2, std::vector<uint8_t>(8))},
        {"sowt40.aifc", aifc("sowt", 1, 40, 2, std::vector<uint8_t>(10))},
    };
    for (const Case& c : cases) {
        const std::string file = written(c.name, c.bytes);
        // Plain mode delivers the data undecoded, yet it must refuse these files too, because the
        // search for a decoder runs while the file is parsed.
        for (ImportMode mode : {ImportMode::Decode, ImportMode::Plain}) {
            ZelResult r = kResultOk;
            (void)import(file, mode, nullptr, &r);
            // Either code is accepted because the one that comes back depends on the order in
            // which decoders are asked.
            EXPECT_TRUE(r == kResultFormatNotSupported || r == kResultBadSoundFile) << c.name << ": " << resultText(r);
        }
        std::remove(file.c_str());
    }
}

TEST_F(PackDecoderTest, DecodingDoesNotDependOnHowTheStreamsMoveBytes) {
    // 64-bit floats and 24-bit samples straddle every read of one or a few bytes, and an output
    // that takes a byte at a time splits every sample.
    struct Case {
        const char* what;
        const ZelId* decoder;
        SoundFormat format;
        std::vector<uint8_t> data;
        size_t bytes;  // decoded
    };
    SoundFormat fl64 = readerRecord(kClsAiff, 1, 64);
    SoundFormat pcm24 = readerRecord(kClsWave, 2, 24, 1);
    std::vector<uint8_t> floats, samples;
    for (int k = 0; k < 400; ++k) packfiles::append(floats, packfiles::floats(true, true));
    for (int k = 0; k < 2000; ++k) packfiles::append(samples, packfiles::pcm24(false));
    fl64.iSize = int32_t(floats.size()) + 5;    // a budget beyond the data, which ends the decoding
    pcm24.iSize = int32_t(samples.size()) - 4;  // a budget ending inside a frame, which is left out
    // The first row expects 400 * 12 floats as 32-bit samples, 19200 bytes. The second has 2000 *
    // 4 samples of three bytes, 24000 in total; less 4 the budget is 23996, which holds 3999 whole
    // frames of 6 bytes. That drops one stereo frame, hence the 2 samples taken off.
    const Case cases[] = {{"fl64", &pack::kClsFl64, fl64, floats, 4 * 400 * 12},
                          {"extensible 24", &pack::kClsExtensible, pcm24, samples, 3 * (2000 * 4 - 2)}};
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> outputs;
        // 0 selects an input that can hand over everything at once; 1 and 7 limit each read, and
        // neither divides evenly into 3-byte or 8-byte samples except for the single byte.
        for (uint32_t chunk : {0u, 1u, 7u}) {
            // The first list sets a limit far above any output here. The second mixes limits of 1,
            // 0 and 3 bytes, so the decoder has to hold on to output that was not taken and offer
            // it again without losing or repeating any.
            for (const std::vector<uint32_t>& accepts : {std::vector<uint32_t>{1u << 30}, {1, 0, 3}}) {
                ZelRef<IZelStream> input;
                if (chunk == 0) {
                    ZelRef<zelhost::MemoryStream> m = host->newMemoryStream(c.data);
                    ASSERT_EQ(m->Open(zelhost::kModeRead, 0), kResultOk);
                    // `detach` gives up the reference and `adopt` takes it over, so the stream
                    // keeps a single owner and is released once.
                    input = ZelRef<IZelStream>::adopt(m.detach());
                } else {
                    input = ZelRef<IZelStream>::adopt(
                        zelhost::makeHostObject<adpcmtest::ChunkyInput>(host->counts(), c.data, chunk, nullptr, true)
                            .detach());
                }
                auto output = zelhost::makeHostObject<adpcmtest::PartialOutput>(host->counts(), accepts);
                // A new decoder for each combination, so that nothing buffered in one run can
                // reach the next.
                auto d = make<IZelSoundDecompress>(*c.decoder, kIidSoundDecompress);
                ZelRef<IZelDictionary> in;
                ZelRef<IZelDictionary> out;
                ASSERT_EQ(services()->NewFormatDictionary(&c.format, in.put()), kResultOk);
                ASSERT_EQ(services()->NewFormatDictionary(&c.format, out.put()), kResultOk);
                // `Begin` must succeed before `Process` is called, and `End` closes the run with
                // the same two streams.
                ASSERT_EQ(d->Begin(in.get(), input.get(), out.get(), output.get()), kResultOk) << c.what;
                ZelResult r = kResultOk;
                // The limit on calls turns a decoder that makes no progress into a failure: the
                // loop would end with `kResultOk`, which the next check rejects, instead of
                // running for ever.
                for (int calls = 0; calls < 1000000 && r == kResultOk; ++calls)
                    r = d->Process(input.get(), output.get());
                // Running out of input is the normal end of decoding, reported by its own code and
                // not as success.
                EXPECT_EQ(r, kResultSourceExhausted) << c.what;
                EXPECT_EQ(d->End(input.get(), output.get()), kResultOk);
                outputs.push_back(output->bytes);
            }
        }
        // The first output comes from the whole input with the wide limit and serves as the
        // reference. Its size is checked against the worked-out number first, since six equally
        // wrong outputs would otherwise agree with each other.
        ASSERT_EQ(outputs[0].size(), c.bytes) << c.what;
        for (const auto& o : outputs) EXPECT_EQ(o, outputs[0]) << c.what;
    }
}

TEST_F(PackDecoderTest, CompressedDataKeepsItsFormInAFileOfItsOwnType) {
    // Converting without changes copies the samples as stored, under the code the file type
    // has for them; the copy imports as the original does.
    struct Case {
        const char* name;
        const ZelId* agent;
        std::vector<uint8_t> type;  // the copy's format tag or compression type
    };
    // WAVE tags are written low byte first, so 0xFFFE appears as FE FF. The big-endian AIFF file
    // is expected to carry `NONE`, the code its decoder reports for that file type.
    const Case cases[] = {
        {"ulaw.wav", &kClsWave, {7, 0}},
        {"extensible-pcm24.wav", &kClsWave, {0xFE, 0xFF}},
        {"float64.wav", &kClsWave, {3, 0}},
        {"fl32.aifc", &kClsAiff, {'f', 'l', '3', '2'}},
        {"sowt16.aifc", &kClsAiff, {'s', 'o', 'w', 't'}},
        {"twos24.aifc", &kClsAiff, {'N', 'O', 'N', 'E'}},
        {"alaw.aifc", &kClsAiff, {'a', 'l', 'a', 'w'}},
    };
    const std::vector<packfiles::KnownFile> files = packfiles::knownFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto known = std::find_if(files.begin(), files.end(), [&](const auto& k) { return k.name == c.name; });
        // Guards the use of `known` below: a name missing from the list would otherwise
        // dereference the end iterator.
        ASSERT_NE(known, files.end());
        const std::string from = written(c.name, known->bytes);
        const std::string to = path(std::string("copy-") + c.name);
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, from, *c.agent, ImportMode::Plain, sound), kResultOk);
        // Shows that the import really left the data compressed; with plain samples the rest would
        // not test the copying of a stored form.
        ASSERT_FALSE(zelIsNull(sound.format.iCompressionType));
        // The export reads from the imported stream, so the source file is kept until the copy has
        // been written and checked.
        const ZelResult r =
            zelhost::exportFile(*host, *c.agent, sound.format, sound.stream.get(), sound.anchors, nullptr, to);
        ASSERT_EQ(r, kResultOk) << resultText(r);
        const std::vector<uint8_t> copy = aiffchunks::readFile(to);
        // The format tag follows "fmt " and its size; the compression type the common chunk's
        // 18 bytes.
        const std::string id = *c.agent == kClsWave ? "fmt " : "COMM";
        const auto at = std::search(copy.begin(), copy.end(), id.begin(), id.end());
        ASSERT_NE(at, copy.end());
        // 8 skips the chunk's name and size. In the common chunk another 18 skip the channels (2),
        // frame count (4), bits (2) and the ten-byte rate, after which the compression type
        // begins.
        const size_t offset = size_t(at - copy.begin()) + 8 + (*c.agent == kClsWave ? 0 : 18);
        // Keeps the range below inside the file, should the chunk be cut short.
        ASSERT_LE(offset + c.type.size(), copy.size());
        EXPECT_EQ(std::vector<uint8_t>(copy.begin() + long(offset), copy.begin() + long(offset + c.type.size())),
                  c.type);
        SoundFormat f{};
        ZelResult imported = kResultOk;
        // The copy is decoded and compared with the known samples, so the stored bytes as well as
        // the type written in the header have to be right.
        const std::vector<uint8_t> again = import(to, ImportMode::Decode, &f, &imported);
        ASSERT_EQ(imported, kResultOk) << resultText(imported);
        EXPECT_EQ(again, known->decoded);
        std::remove(from.c_str());
        std::remove(to.c_str());
    }
}

}  // namespace
}  // namespace zeltest
