// One request, one answer: floats travel as floats (their edge values included) and are clipped,
// and said to be, only into integers; --bits means linear integer samples from every source; the
// same request gives the same samples from a 16-bit and a 24-bit copy of one sound; and
// --dry-run says what the run then writes, and fails where it fails. Hand-built sources, so that
// the table runs under Wine as well; every output is read back sample by sample.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "host/module_loader.h"
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
namespace wf = wavefiles;
namespace af = aifffiles;
using Bytes = std::vector<uint8_t>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
/// The edge values: full scale both ways, beyond it, not a number, infinities, a denormal float,
/// minus zero and a plain value.
const std::vector<double> kEdges = {1.0, -1.0, 1.5, -2.0, kNan, kInf, -kInf, 1e-40, -0.0, 0.25};

/// `values` as floats of `bytes` bytes (4 or 8), little- or big-endian.
Bytes floats(const std::vector<double>& values, size_t bytes, bool bigEndian) {
    Bytes out;
    for (double v : values) {
        uint64_t u = 0;
        if (bytes == 4) {
            const auto f = static_cast<float>(v);
            uint32_t w = 0;
            std::memcpy(&w, &f, 4);
            u = w;
        } else {
            std::memcpy(&u, &v, 8);
        }
        for (size_t k = 0; k < bytes; ++k)
            out.push_back(static_cast<uint8_t>(u >> (8 * (bigEndian ? bytes - 1 - k : k))));
    }
    return out;
}

/// The floats of `bytes` bytes in `data`, as doubles.
std::vector<double> floatsOf(const Bytes& data, size_t bytes, bool bigEndian) {
    std::vector<double> out;
    for (size_t at = 0; at + bytes <= data.size(); at += bytes) {
        uint64_t u = 0;
        for (size_t k = 0; k < bytes; ++k)
            u |= static_cast<uint64_t>(data[at + (bigEndian ? bytes - 1 - k : k)]) << (8 * k);
        if (bytes == 4) {
            float f = 0;
            const auto w = static_cast<uint32_t>(u);
            std::memcpy(&f, &w, 4);
            out.push_back(f);
        } else {
            double d = 0;
            std::memcpy(&d, &u, 8);
            out.push_back(d);
        }
    }
    return out;
}

/// Whether `a` and `b` are the same values, bit for bit (NaN equal to NaN, -0.0 apart from 0.0).
bool sameBits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

/// A float WAVE of `values`, mono at 8 kHz: format 3, or extensible with the float sub-format.
Bytes floatWave(const std::vector<double>& values, uint32_t bits, bool extensible = false) {
    const uint32_t block = bits / 8;
    if (!extensible) return wf::riff({wf::fmt(3, 1, 8000, bits, block), {"data", floats(values, block, false)}});
    wf::Bytes ext;
    ext.u16(bits).u32(4).u16(3).u16(0).u16(0x0000).u16(0x0010).u8(0x80).u8(0x00).u8(0x00).u8(0xAA).u8(0x00);
    ext.u8(0x38).u8(0x9B).u8(0x71);
    return wf::riff({wf::fmt(0xFFFE, 1, 8000, bits, block, &ext.b), {"data", floats(values, block, false)}});
}

/// An AIFF-C file of big-endian floats (`type` fl32 or fl64), mono at 8 kHz.
Bytes floatAifc(const std::vector<double>& values, const char (&type)[5], uint32_t bits) {
    return af::form({{"FVER", aiffchunks::Bytes().u32(0xA2805140).b},
                     af::commC(1, static_cast<uint32_t>(values.size()), bits, type, "", af::extended(8000)),
                     af::ssnd(floats(values, bits / 8, true))},
                    -1, "AIFC");
}

/// A 16-bit stereo WAVE of a 440 Hz and a 1 kHz tone at 0.6 of full scale, and its 24-bit copy
/// (the same samples, a zero byte below each).
Bytes toneWave(uint32_t rate, uint32_t frames, bool wide) {
    wf::Bytes data;
    for (uint32_t i = 0; i < frames; ++i) {
        for (double hz : {440.0, 1000.0}) {
            const auto v =
                static_cast<int32_t>(std::lround(0.6 * 32767 * std::sin(2 * 3.14159265358979 * hz * i / rate)));
            if (wide) data.u8(0);
            data.u16(static_cast<uint32_t>(v));
        }
    }
    const uint32_t bytes = wide ? 3 : 2;
    return wf::riff({wf::fmt(1, 2, rate, 8 * bytes, 2 * bytes), {"data", data.b}});
}

/// The sample data of a WAVE file (its data chunk) or an AIFF file (its sound chunk after the
/// offset and block fields).
Bytes sampleData(const Bytes& file) {
    const bool aiff = file.size() >= 4 && std::memcmp(file.data(), "FORM", 4) == 0;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = aiff ? af::loadBE32(file, at + 4) : wf::loadLE32(file, at + 4);
        const size_t body = at + 8;
        if (!aiff && std::memcmp(file.data() + at, "data", 4) == 0)
            return Bytes(file.begin() + static_cast<std::ptrdiff_t>(body),
                         file.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(body + size, file.size())));
        if (aiff && std::memcmp(file.data() + at, "SSND", 4) == 0)
            return Bytes(file.begin() + static_cast<std::ptrdiff_t>(body + 8),
                         file.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(body + size, file.size())));
        at = body + size + (size & 1);
    }
    return {};
}

class OneAnswerToolTest : public FolderTest {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path(name);
    }
    Bytes read(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    CommandRun tool(const std::string& args) {
        return runCommand(quoted(toolPath()) + " " + args + " --module " + quoted(modulePath()) + " 2>&1");
    }
    nlohmann::json info(const std::string& name) {
        CommandRun run = tool("info --json " + quoted(path(name)));
        EXPECT_EQ(run.status, 0) << run.out;
        return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json{};
    }
};

// Each source of floats into each kind of output: the values come out as the rule says, and
// only an integer output clips them (saying how many) or turns not-a-number into silence.
TEST_F(OneAnswerToolTest, FloatsTravelAsFloatsAndAreClippedOnlyIntoIntegers) {
    struct Case {
        const char* name;
        Bytes source;
        const char* options;
        const char* out;
        const char* compression;  ///< what info says of the output's data; "" for linear samples
        int bytes;                ///< of each output sample; float when compression says so
        std::function<double(double)> expect;
        const char* said;  ///< a part of stderr; "" for nothing
    };
    auto same = [](double v) { return v; };
    auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    auto int16 = [](double v) {
        if (std::isnan(v)) return 0.0;
        return std::clamp(std::floor(v * 32768 + 0.5), -32768.0, 32767.0);
    };
    const Case cases[] = {
        {"fl32 widened", floatWave(kEdges, 32), "--compress fl64", "wide.wav", "fl64", 8, single, ""},
        {"fl64 narrowed", floatWave(kEdges, 64), "--compress fl32", "narrow.wav", "fl32", 4, single,
         "64-bit float samples rounded to 32-bit floats"},
        {"fl32 copied into AIFF-C", floatWave(kEdges, 32), "", "copy.aiff", "fl32", 4, single, ""},
        {"extensible float into AIFF-C", floatWave(kEdges, 32, true), "", "ext.aiff", "fl32", 4, single, ""},
        {"fl64 AIFF-C into WAVE, two channels", floatAifc(kEdges, "fl64", 64), "--channels 2", "split.wav", "fl64", 8,
         same, ""},
        {"fl32 at twice the rate", floatWave(kEdges, 32), "--rate 16000", "fast.aiff", "fl32", 4, single, ""},
        {"fl32 to 16 bits", floatWave(kEdges, 32), "--bits 16", "int.aiff", "", 2, int16,
         "5 samples beyond full scale clipped"},
        {"fl64 to 16 bits", floatAifc(kEdges, "fl64", 64), "--bits 16", "int.wav", "", 2, int16,
         "1 sample not a number written as silence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = write(std::string("in-") + c.out, c.source);
        CommandRun run = tool("convert " + std::string(c.options) + " " + quoted(in) + " " + quoted(path(c.out)));
        ASSERT_EQ(run.status, 0) << run.out;
        if (c.said[0] != 0)
            EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        else
            EXPECT_EQ(run.out, "");
        const nlohmann::json j = info(c.out);
        if (c.compression[0] != 0) {
            EXPECT_EQ(j["format"]["iCompressionType"], c.compression) << j.dump();
        } else {
            EXPECT_TRUE(j["format"]["iCompressionType"].is_null()) << j.dump();
            EXPECT_EQ(j["format"]["iBitsPerSample"], 8 * c.bytes);
        }
        const bool aiff = std::string(c.out).find(".aiff") != std::string::npos;
        const Bytes data = sampleData(read(c.out));
        const auto channels = static_cast<size_t>(j["format"]["iNumChannels"].get<int>());
        // Every second output frame of the rate change is an input frame.
        const size_t step = std::string(c.options).find("--rate") != std::string::npos ? 2 : 1;
        std::vector<double> got;
        if (c.compression[0] != 0) {
            got = floatsOf(data, static_cast<size_t>(c.bytes), aiff);
        } else {
            for (size_t at = 0; at + 2 <= data.size(); at += 2)
                got.push_back(aiff ? static_cast<int16_t>(data[at] << 8 | data[at + 1])
                                   : static_cast<int16_t>(data[at] | data[at + 1] << 8));
        }
        ASSERT_EQ(got.size(), kEdges.size() * channels * step);
        for (size_t i = 0; i < kEdges.size(); ++i)
            for (size_t ch = 0; ch < channels; ++ch)
                EXPECT_TRUE(sameBits(got[(i * step) * channels + ch], c.expect(kEdges[i])))
                    << "value " << i << " (" << kEdges[i] << ") became " << got[(i * step) * channels + ch];
    }
}

// The same request of a 16-bit sound and of its 24-bit copy gives the same file, whatever the
// options; silence at 8 bits is 0x80, and full scale reaches both ends.
TEST_F(OneAnswerToolTest, TheSameRequestGivesTheSameSamplesFromEveryDepth) {
    const std::string narrow = write("narrow.wav", toneWave(44100, 4410, false));
    const std::string wide = write("wide.wav", toneWave(44100, 4410, true));
    const char* requests[] = {
        "--channels 1 --bits 16",
        "--rate 48000 --bits 16",
        "--bits 8",
        "--rate 22050 --channels 1 --bits 8",
        "--rate 8000 --bits 16",
        "--channels 1 --bits 16 --rate 32000",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        CommandRun a = tool("convert -q " + std::string(request) + " " + quoted(narrow) + " " + quoted(path("a.wav")));
        CommandRun b = tool("convert -q " + std::string(request) + " " + quoted(wide) + " " + quoted(path("b.wav")));
        ASSERT_EQ(a.status, 0) << a.out;
        ASSERT_EQ(b.status, 0) << b.out;
        EXPECT_TRUE(read("a.wav") == read("b.wav")) << "a 16-bit and a 24-bit copy give different files";
    }
    // Mono from stereo is the mean: a 0.6 tone beside silence peaks at 0.3.
    wf::Bytes half;
    for (int i = 0; i < 100; ++i) half.u16(static_cast<uint32_t>(i % 2 ? 19660 : -19660)).u16(0);
    const std::string left = write("left.wav", wf::riff({wf::fmt(1, 2, 8000, 16, 4), {"data", half.b}}));
    ASSERT_EQ(tool("convert " + quoted(left) + " --channels 1 " + quoted(path("mono.wav"))).status, 0);
    const Bytes mono = sampleData(read("mono.wav"));
    ASSERT_EQ(mono.size(), 200u);
    EXPECT_EQ(static_cast<int16_t>(mono[0] | mono[1] << 8), -9830);
    EXPECT_EQ(static_cast<int16_t>(mono[2] | mono[3] << 8), 9830);

    wf::Bytes ends;
    ends.u16(0).u16(32767).u16(0x8000).u16(128).u16(127);
    const std::string edges = write("ends.wav", wf::riff({wf::fmt(1, 1, 8000, 16, 2), {"data", ends.b}}));
    ASSERT_EQ(tool("convert -q --bits 8 " + quoted(edges) + " " + quoted(path("ends8.wav"))).status, 0);
    // 128 / 256 is half a step, which rounds up as sox rounds it; 127 / 256 rounds down.
    EXPECT_EQ(sampleData(read("ends8.wav")), (Bytes{0x80, 0xFF, 0x00, 0x81, 0x80}));
}

// --bits asks for linear samples of that depth from compressed data too, as sox's -b does; with a
// compression that cannot take them it is refused, naming both.
TEST_F(OneAnswerToolTest, BitsMeansLinearSamplesFromCompressedData) {
    const std::string source = write("tone.wav", toneWave(22050, 2205, false));
    ASSERT_EQ(tool("convert --compress ulaw " + quoted(source) + " " + quoted(path("u.wav"))).status, 0);
    ASSERT_EQ(tool("convert --compress adpcm " + quoted(source) + " " + quoted(path("ima.wav"))).status, 0);
    ASSERT_EQ(tool("convert --compress ima4 " + quoted(source) + " " + quoted(path("ima4.aiff"))).status, 0);
    struct Case {
        const char* in;
        const char* options;
        const char* out;
        int bits;
    };
    const Case cases[] = {
        {"u.wav", "--bits 24", "u24.wav", 24},     {"ima.wav", "--bits 8", "ima8.wav", 8},
        {"ima4.aiff", "--bits 8", "ima8.aiff", 8}, {"ima.wav", "--bits 24", "ima24.wav", 24},
        {"ima.wav", "--bits 32", "ima32.wav", 32}, {"ima4.aiff", "--bits 16", "ima16.wav", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " " + c.options);
        CommandRun run =
            tool("convert -q " + std::string(c.options) + " " + quoted(path(c.in)) + " " + quoted(path(c.out)));
        ASSERT_EQ(run.status, 0) << run.out;
        const nlohmann::json j = info(c.out);
        EXPECT_TRUE(j["format"]["iCompressionType"].is_null()) << j.dump();
        EXPECT_EQ(j["format"]["iBitsPerSample"], c.bits);
        EXPECT_EQ(j["fileType"], std::string(c.out).find(".aiff") != std::string::npos ? "AIFF" : "WAVE");
    }
    CommandRun refused = tool("convert --bits 24 --compress adpcm " + quoted(source) + " " + quoted(path("no.wav")));
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_NE(refused.out.find("IMA ADPCM encodes 8- or 16-bit samples; --bits 24"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(path("no.wav")));
}

// --dry-run and the run agree on every option set: what the line says is what info then finds in
// the file, and a 'snd ' resource's lost anchors and wrapped rate field are said beforehand.
TEST_F(OneAnswerToolTest, DryRunSaysWhatTheRunWrites) {
    write("s16.wav", toneWave(44100, 4410, false));
    write("s24.wav", toneWave(44100, 4410, true));
    write("f32.wav", floatWave(kEdges, 32));
    write("ext.wav", floatWave(kEdges, 32, true));
    write("s12.wav", wf::riff({wf::fmt(1, 1, 8000, 12, 2), wf::data(200)}));
    // IMA ADPCM without a "fact" chunk: two blocks of 65 frames, counted 144 from their bytes.
    const Bytes framesPerBlock = wf::Bytes().u16(65).b;
    write("nofact.wav", wf::riff({wf::fmt(0x11, 1, 8000, 4, 36, &framesPerBlock), {"data", Bytes(72, 0)}}));
    struct Case {
        const char* in;
        const char* options;
        const char* out;
    };
    const Case cases[] = {
        {"s24.wav", "", "a.aiff"},
        {"s16.wav", "--bits 24", "b.aiff"},
        {"s16.wav", "--compress adpcm", "c.wav"},
        {"s16.wav", "--compress fl64", "d.aiff"},
        {"s16.wav", "--rate 48000 --channels 1", "e.wav"},
        {"s24.wav", "--rate 22050 --bits 8", "f.aiff"},
        {"f32.wav", "--bits 16", "g.wav"},
        {"f32.wav", "--rate 48000", "h.aiff"},
        {"ext.wav", "", "i.aiff"},
        {"s16.wav", "--compress ima4 --rate 8000", "j.aiff"},
        {"s16.wav", "--rate 96000", "k.snd_"},
        {"f32.wav", "", "l.snd_"},
        {"s12.wav", "", "m.au"},
        {"s12.wav", "--rate 16000", "n.aiff"},
        {"nofact.wav", "", "o.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " " + c.options + " -> " + c.out);
        const std::string args = std::string(c.options) + " " + quoted(path(c.in)) + " " + quoted(path(c.out));
        CommandRun dry = tool("convert --dry-run " + args);
        ASSERT_EQ(dry.status, 0) << dry.out;
        EXPECT_FALSE(fs::exists(path(c.out)));
        CommandRun run = tool("convert -q " + args);
        ASSERT_EQ(run.status, 0) << run.out;
        const nlohmann::json j = info(c.out);
        const nlohmann::json& f = j["format"];
        const std::string type = j["fileType"].get<std::string>();
        const std::string shown = type == "WAVE" || type == "AIFF" || type == "AIFF-C" ? type
                                  : type == "au"                                       ? "Sun audio"
                                                                                       : "'snd ' resource";
        const std::string codec = f["iCompressionType"].is_null() ? "" : f["iCompressionType"].get<std::string>();
        const bool isFloat = codec == "fl32" || codec == "fl64";
        const std::string sample = isFloat ? std::to_string(f["iBitsPerSample"].get<int>()) + "-bit float"
                                           : std::to_string(f["iBitsPerSample"].get<int>()) + " bits";
        const int channels = f["iNumChannels"].get<int>();
        const std::string expected = ": " + shown;
        EXPECT_NE(dry.out.find(expected + (codec.empty() ? ", " : " (")), std::string::npos) << dry.out;
        const std::string figures = ", " + std::to_string(f["iFrameRate"].get<int>()) + " Hz, " +
                                    std::to_string(channels) + (channels == 1 ? " channel, " : " channels, ") + sample +
                                    ", " + std::to_string(f["iNumFrames"].get<int>()) + " frames, " +
                                    std::to_string(f["iSize"].get<int>()) + " bytes of sample data";
        EXPECT_NE(dry.out.find(figures), std::string::npos) << dry.out << "\nthe file holds" << figures;
    }
    // What the run refuses, the dry run refuses in the same words: a WAVE file's bytes a second
    // are a 32-bit field, which three 16-bit channels at 2^30 Hz pass.
    write("fast.aiff", af::form({af::comm(3, 10, 16, af::extended(1073741824)), af::ssnd(Bytes(60, 0))}));
    for (const char* dry : {"--dry-run ", ""}) {
        CommandRun refused =
            tool("convert " + std::string(dry) + quoted(path("fast.aiff")) + " " + quoted(path("n.wav")));
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.out.find("a WAVE file states its bytes a second in 32 bits; 3 channels of 16-bit samples at "
                                   "1073741824 Hz take 6442450944"),
                  std::string::npos)
            << refused.out;
        EXPECT_FALSE(fs::exists(path("n.wav")));
    }
    // Compressed data that is decoded on the way fails only as it is read: the dry run reads it
    // too, and fails where the run fails (here a block header's step index past the table).
    const Bytes perBlock = wf::Bytes().u16(65).b;
    Bytes blocks(72, 0x17);
    blocks[0] = blocks[1] = blocks[2] = blocks[3] = blocks[36] = blocks[37] = blocks[39] = 0;
    blocks[38] = 89;
    write("ima.wav", wf::riff({wf::fmt(0x11, 1, 8000, 4, 36, &perBlock), {"data", blocks}}));
    for (const char* options : {"", "--bits 16 ", "--rate 4000 "})
        for (const char* dry : {"--dry-run ", ""}) {
            SCOPED_TRACE(std::string(dry) + options);
            CommandRun damaged =
                tool("convert " + std::string(dry) + options + quoted(path("ima.wav")) + " " + quoted(path("p.aiff")));
            EXPECT_EQ(damaged.status, 1) << damaged.out;
            EXPECT_NE(damaged.out.find("p.aiff: kResultInvalidArgument"), std::string::npos) << damaged.out;
            EXPECT_FALSE(fs::exists(path("p.aiff")));
        }
    // An AIFF header that counts fewer frames than its sound data holds: the sound is the frames
    // it counts, as info shows them, and the rest is said to be left out.
    write("counted.aiff", af::form({af::comm(1, 18, 32, af::extended(8000)), af::ssnd(Bytes(292, 1))}));
    CommandRun counted = tool("convert --dry-run " + quoted(path("counted.aiff")) + " " + quoted(path("o.wav")));
    EXPECT_NE(counted.out.find("the sound data holds 73 frames, the header counts 18; the 55 past them are left out"),
              std::string::npos)
        << counted.out;
    EXPECT_NE(counted.out.find(", 18 frames, 72 bytes of sample data"), std::string::npos) << counted.out;
    ASSERT_EQ(tool("convert -q " + quoted(path("counted.aiff")) + " " + quoted(path("o.wav"))).status, 0);
    EXPECT_EQ(info("o.wav")["format"]["iNumFrames"], 18);

    CommandRun wrapped =
        tool("convert --dry-run --rate 96000 " + quoted(path("s16.wav")) + " " + quoted(path("m.snd_")));
    EXPECT_NE(wrapped.out.find("readers of the standard field will play it at 30464 Hz"), std::string::npos)
        << wrapped.out;
}

// info loads the modules beside the main one only once a file needs one of them: every file,
// whatever came before it in the run, is shown as a session that loaded them all from the start
// shows it (naming the codec pack makes such a session).
TEST_F(OneAnswerToolTest, InfoShowsEveryFileAsASessionWithEveryModuleDoes) {
    wf::Bytes sun;
    sun.b = {'.', 's', 'n', 'd'};
    for (const uint32_t field : {24u, 8u, 3u, 8000u, 1u}) {  // offset, bytes, 16-bit linear, rate, channels
        for (int k = 3; k >= 0; --k) sun.u8(static_cast<uint8_t>(field >> (8 * k)));
    }
    for (int i = 0; i < 8; ++i) sun.u8(static_cast<uint8_t>(i));
    const std::string files =
        " " + quoted(write("plain.wav", toneWave(8000, 64, false))) + " " +
        quoted(write("float.wav", floatWave(kEdges, 32))) + " " +
        quoted(write("plain.aiff",
                     af::form({af::comm(1, 4, 16, af::extended(8000)), af::ssnd({0, 1, 0, 2, 0, 3, 0, 4})}))) +
        " " + quoted(write("sun.au", sun.b)) + " " + quoted(write("float.aifc", floatAifc(kEdges, "fl32", 32))) + " " +
        quoted(write("damaged.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}));
    const std::string pack = quoted((fs::path(modulePath()).parent_path() / zelhost::codecPackFileName()).string());
    for (const std::string options : {"", "--json ", "--decoded "}) {
        // Plain samples first, then a file of the pack's, then plain ones again; and the Sun file first.
        for (const std::string& order : {files, " " + quoted(path("sun.au")) + files}) {
            const CommandRun deferred = tool("info " + options + order);
            const CommandRun whole = tool("info " + options + "--module " + pack + order);
            EXPECT_EQ(deferred.status, 1) << deferred.out;  // the damaged file
            EXPECT_EQ(deferred.status, whole.status);
            EXPECT_EQ(deferred.out, whole.out);
        }
    }
}

}  // namespace
}  // namespace zeltest
