// The zelsound tool with 'snd ' resources: conversions from WAVE and AIFF into resources and
// back, IMA 4:1 resources copied and decoded, and resources told from other bytes by their
// content alone. The resources the module writes are checked byte by byte against resources
// built here, and the files it writes back are taken apart without its own readers.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "host/transfer.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/aiff_chunks.h"
#include "tests/support/fixture.h"
#include "tests/support/ima4_encoder.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
namespace ac = aiffchunks;
namespace wf = wavefiles;
using Bytes = std::vector<uint8_t>;

CommandRun runTool(const std::string& args) { return runCommand(quoted(toolPath()) + " " + args + " 2>&1"); }

// --- 'snd ' resources, built by hand -----------------------------------------------------

constexpr uint32_t kRate = 8000;
constexpr uint32_t kRate1616 = kRate << 16;  ///< as a header stores it: 16.16, no fraction

/// The 22 bytes every sound header starts with. `first` counts the sample bytes of a standard
/// header and the channels of the others. Every `rate` here is the 16.16 value as stored; the
/// longer headers repeat its integer part as an 80-bit number.
ac::Bytes commonHeader(uint32_t first, uint32_t rate, uint32_t loopStart, uint32_t loopEnd, uint8_t encoding) {
    return std::move(ac::Bytes().u32(0).u32(first).u32(rate).u32(loopStart).u32(loopEnd).u8(encoding).u8(60));
}

Bytes standardHeader(uint32_t sampleBytes, uint32_t rate, uint32_t loopStart, uint32_t loopEnd) {
    return commonHeader(sampleBytes, rate, loopStart, loopEnd, 0x00).b;
}

Bytes extendedHeader(uint32_t channels, uint32_t rate, uint32_t loopStart, uint32_t loopEnd, uint32_t frames,
                     uint32_t bits) {
    ac::Bytes h = commonHeader(channels, rate, loopStart, loopEnd, 0xFF);
    h.u32(frames).raw(ac::extended(rate >> 16)).u32(0).u32(0).u32(0).u16(bits).u16(0).u32(0).u32(0).u32(0);
    return h.b;
}

/// For 'ima4' data `frames` counts packets of 34 bytes per channel, and the loop decoded frames;
/// `id` 0xFFFF leaves the naming of the codec to `codec`. `bits` is the size of the samples once
/// decoded, or of the 'twos' samples as stored.
Bytes compressedHeader(uint32_t channels, uint32_t rate, uint32_t loopStart, uint32_t loopEnd, uint32_t frames,
                       const std::string& codec, uint32_t id = 0xFFFF, uint32_t bits = 16) {
    ac::Bytes h = commonHeader(channels, rate, loopStart, loopEnd, 0xFE);
    h.u32(frames).raw(ac::extended(rate >> 16)).u32(0).text(codec).u32(0).u32(0).u32(0).u16(id).u16(0).u16(0).u16(bits);
    return h.b;
}

/// Format 2 with one buffer command that points at the header, as the module writes it.
Bytes format2(const Bytes& header, const Bytes& data) {
    return ac::Bytes().u16(2).u16(0).u16(1).u16(0x8051).u16(0).u32(14).raw(header).raw(data).b;
}

/// Format 1 with one data-type entry (sampled sound) and one buffer command whose offset
/// points nowhere: readers take the header from right after the commands.
Bytes format1(const Bytes& header, const Bytes& data) {
    return ac::Bytes().u16(1).u16(1).u16(5).u32(0x80).u16(1).u16(0x8051).u16(0).u32(999).raw(header).raw(data).b;
}

/// An IMA 4:1 resource looped from frame 64 to 192, and the AIFF-C file with the same packets
/// (and no loop).
struct Ima4Pair {
    Bytes resource;
    Bytes aifc;
};
Ima4Pair ima4Pair(int channels, uint32_t groups) {
    const auto signal = [](int channel, uint32_t frame) {
        return static_cast<int>(9000 * std::sin(0.05 * (channel + 1) * frame) + 3000 * std::sin(0.31 * frame));
    };
    const Bytes packets = zeltest::ima4::encodePackets(channels, groups, signal).bytes;
    const auto c = static_cast<uint32_t>(channels);
    return {format2(compressedHeader(c, kRate1616, 64, 192, groups, "ima4"), packets),
            ac::join("AIFC", {{"FVER", ac::Bytes().u32(0xA2805140).b},
                              ac::comm(c, groups, 16, kRate, "ima4", "IMA 16 bit 4-to-1"),
                              ac::ssnd(packets)})};
}

// --- taking written files apart ----------------------------------------------------------

/// The body of the first chunk `id` of a RIFF file, walked by sizes and pad bytes; empty when
/// there is none.
Bytes riffChunk(const Bytes& file, const std::string& id) {
    size_t p = 12;
    while (p + 8 <= file.size()) {
        const uint32_t size = wf::loadLE32(file, p + 4);
        if (size > file.size() - p - 8) break;
        if (std::string(file.data() + p, file.data() + p + 4) == id)
            return Bytes(file.data() + p + 8, file.data() + p + 8 + size);
        p += 8 + size + (size % 2);
    }
    return {};
}

/// The sample bytes of a WAVE or AIFF file.
Bytes samplesOf(const Bytes& file) {
    ac::Form form;
    if (ac::split(file, form)) {
        const ac::Chunk* ssnd = form.find("SSND");
        return ssnd && ssnd->body.size() >= 8 ? Bytes(ssnd->body.begin() + 8, ssnd->body.end()) : Bytes{};
    }
    return riffChunk(file, "data");
}

/// A folder of its own under the temporary folder, empty at the start of each test.
class SndToolTest : public zeltest::FolderTest {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        std::string path = (dir / name).string();
        EXPECT_TRUE(ac::writeFile(path, bytes)) << path;
        return path;
    }
    std::string in(const std::string& name) const { return (dir / name).string(); }
    std::string tool(const std::string& args) { return args + " --module " + quoted(modulePath()); }
    nlohmann::json infoJson(const std::string& path, const std::string& flags = "") {
        CommandRun run = runTool(tool("info --json " + flags + " " + quoted(path)));
        EXPECT_EQ(run.status, 0) << run.out;
        return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
    }
    /// What info prints, with lines ended by "\n" alone on every platform.
    std::string infoText(const std::string& path) {
        CommandRun run = runTool(tool("info " + quoted(path)));
        EXPECT_EQ(run.status, 0) << run.out;
        std::string text = run.out;
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }
    /// Runs convert, which must succeed; what it printed.
    std::string convert(const std::string& args) {
        CommandRun run = runTool(tool("convert " + args));
        EXPECT_EQ(run.status, 0) << args << "\n" << run.out;
        return run.out;
    }
};

// --- linear sound through a resource -----------------------------------------------------

TEST_F(SndToolTest, ConvertCarriesSamplesAndLoopIntoAResourceAndBack) {
    // 100 frames at 8000 Hz, looped from frame 30 to 60. A resource holds 8-bit samples
    // unsigned, as WAVE does and AIFF does not, and 16-bit samples big-endian, as AIFF does and
    // WAVE does not; one channel of 8 bits takes the standard header, all else the extended one.
    struct Case {
        const char* source;  // "wav" or "aif"
        uint32_t bits;
        uint32_t channels;
    };
    const Case cases[] = {{"wav", 8, 1}, {"wav", 8, 2}, {"wav", 16, 1}, {"wav", 16, 2},
                          {"aif", 8, 1}, {"aif", 8, 2}, {"aif", 16, 1}, {"aif", 16, 2}};
    constexpr uint32_t kFrames = 100, kLoopStart = 30, kLoopEnd = 60;
    for (const Case& c : cases) {
        const std::string name = std::string(c.source) + std::to_string(c.bits) + "-" + std::to_string(c.channels);
        SCOPED_TRACE(name);
        const bool wave = std::string(c.source) == "wav";
        const uint32_t sampleBytes = c.bits / 8, frameBytes = c.channels * sampleBytes;
        const Bytes samples = wf::ramp(kFrames * frameBytes);
        const Bytes source =
            wave ? wf::riff({wf::fmt(1, c.channels, kRate, c.bits, frameBytes),
                             {"data", samples},
                             wf::smpl({{1, static_cast<int32_t>(kLoopStart), static_cast<int32_t>(kLoopEnd)}})})
                 : ac::join("AIFF", {ac::comm(c.channels, kFrames, c.bits, kRate),
                                     ac::mark({{1, kLoopStart, "beg"}, {2, kLoopEnd, "end"}}), ac::inst(1, 2),
                                     ac::ssnd(samples)});
        Bytes stored = samples;
        for (size_t i = 0; i < stored.size(); ++i) {
            if (c.bits == 8 && !wave) stored[i] ^= 0x80;
            if (c.bits == 16 && wave && i % 2 == 1) std::swap(stored[i - 1], stored[i]);
        }
        const Bytes header = c.bits == 8 && c.channels == 1
                                 ? standardHeader(kFrames, kRate1616, kLoopStart, kLoopEnd)
                                 : extendedHeader(c.channels, kRate1616, kLoopStart, kLoopEnd, kFrames, c.bits);

        const std::string from = write(name + "." + c.source, source);
        const std::string resource = in(name + ".snd_");
        convert(quoted(from) + " " + quoted(resource));
        EXPECT_EQ(ac::readFile(resource), format2(header, stored));

        nlohmann::json info = infoJson(resource);
        EXPECT_EQ(info["agent"], "sndAgent");
        EXPECT_EQ(info["fileType"], "snd");
        EXPECT_EQ(info["format"]["iNumFrames"], kFrames);
        EXPECT_EQ(info["format"]["iBitsPerSample"], c.bits);
        EXPECT_EQ(info["format"]["iNumChannels"], c.channels);
        EXPECT_EQ(info["format"]["iLoopStartFrame"], kLoopStart);
        EXPECT_EQ(info["format"]["iLoopEndFrame"], kLoopEnd);
        EXPECT_EQ(info["anchors"], nlohmann::json::array());

        const std::string back = in(name + "-back." + c.source);
        convert(quoted(resource) + " " + quoted(back));
        EXPECT_EQ(samplesOf(ac::readFile(back)), samples);
        nlohmann::json backInfo = infoJson(back);
        EXPECT_EQ(backInfo["format"]["iLoopStartFrame"], kLoopStart);
        EXPECT_EQ(backInfo["format"]["iLoopEndFrame"], kLoopEnd);
        EXPECT_EQ(backInfo["format"]["iFrameRate"], kRate);
    }
}

TEST_F(SndToolTest, AResourceKeepsTheLoopButNotTheAnchorsAndTheToolSaysSo) {
    // A resource has a loop in its sound header and nowhere to keep cue points or labels: the
    // loop comes back, the anchors do not, and convert says how many it left out.
    const std::string marked = write(
        "marked.wav", wf::riff({wf::fmt(1, 1, kRate, 16, 2), wf::data(200), wf::cue({{1, 10}, {2, 20}, {3, 30}}),
                                wf::list("adtl", {wf::labl(1, "one"), wf::labl(2, "two")}), wf::smpl({{3, 30, 60}})}));
    EXPECT_EQ(infoJson(marked)["anchors"].size(), 2u);
    const std::string resource = in("marked.snd_");
    const std::string said = convert(quoted(marked) + " " + quoted(resource));
    EXPECT_NE(said.find("zelsound: " + resource + ": a 'snd ' resource holds no anchors; 2 left out"),
              std::string::npos)
        << said;

    const std::string text = infoText(resource);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), resource + ": sndAgent (snd)\n");
    EXPECT_NE(text.find("  loop: frames 30 to 60\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  anchors: 0\n"), std::string::npos) << text;

    const std::string back = in("back.wav");
    EXPECT_EQ(convert(quoted(resource) + " " + quoted(back)), "");
    nlohmann::json info = infoJson(back);
    EXPECT_EQ(info["anchors"], nlohmann::json::array());
    EXPECT_EQ(info["format"]["iLoopStartFrame"], 30);
    EXPECT_EQ(info["format"]["iLoopEndFrame"], 60);
    EXPECT_EQ(riffChunk(ac::readFile(back), "data"), wf::ramp(200));
    EXPECT_TRUE(riffChunk(ac::readFile(back), "cue ").empty());
}

// --- IMA 4:1 resources -------------------------------------------------------------------

TEST_F(SndToolTest, AnIma4ResourceIsCopiedAsItIsAndDecodesAsTheAiffCFileWithItsPackets) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const uint32_t c = static_cast<uint32_t>(channels);
        const Ima4Pair pair = ima4Pair(channels, 4);
        const std::string resource = write("ima4-" + std::to_string(c) + ".snd_", pair.resource);
        const std::string aifc = write("ima4-" + std::to_string(c) + ".aifc", pair.aifc);

        nlohmann::json stored = infoJson(resource);
        EXPECT_EQ(stored["format"]["iCompressionType"], "ima4");
        EXPECT_EQ(stored["format"]["iNumFrames"], 4);  // packets per channel
        EXPECT_EQ(stored["format"]["iSize"], 4 * 34 * channels);
        EXPECT_EQ(stored["format"]["iNumChannels"], channels);
        EXPECT_EQ(stored["format"]["iLoopStartFrame"], 64);
        EXPECT_EQ(stored["format"]["iLoopEndFrame"], 192);
        EXPECT_EQ(stored["compression"]["id"], 0x696D6134);
        const std::string text = infoText(resource);
        EXPECT_NE(text.find("  compression: " + stored["compression"]["name"].get<std::string>() + " ('ima4'), ima4\n"),
                  std::string::npos)
            << text;
        nlohmann::json decoded = infoJson(resource, "--decoded");
        EXPECT_TRUE(decoded["format"]["iCompressionType"].is_null());
        EXPECT_EQ(decoded["format"]["iBitsPerSample"], 16);
        EXPECT_EQ(decoded["format"]["iNumFrames"], 4 * 64);

        // Resource to resource: the data stays compressed, and the resource comes out as it went
        // in, loop and all.
        const std::string copy = in("copy-" + std::to_string(c) + ".snd_");
        convert(quoted(resource) + " " + quoted(copy));
        EXPECT_EQ(ac::readFile(copy), pair.resource);

        // Decoded, the resource and the AIFF-C file give the same samples.
        const std::string fromResource = in("from-snd-" + std::to_string(c) + ".wav");
        const std::string fromAifc = in("from-aifc-" + std::to_string(c) + ".wav");
        convert("--compress none " + quoted(resource) + " " + quoted(fromResource));
        convert("--compress none " + quoted(aifc) + " " + quoted(fromAifc));
        const Bytes samples = riffChunk(ac::readFile(fromResource), "data");
        EXPECT_EQ(samples.size(), 4u * 64 * 2 * c);
        EXPECT_EQ(samples, riffChunk(ac::readFile(fromAifc), "data"));
        EXPECT_EQ(riffChunk(ac::readFile(fromResource), "fmt "), riffChunk(ac::readFile(fromAifc), "fmt "));
        nlohmann::json decodedWave = infoJson(fromResource);
        EXPECT_EQ(decodedWave["format"]["iLoopStartFrame"], 64);
        EXPECT_EQ(decodedWave["format"]["iLoopEndFrame"], 192);

        // And the AIFF-C file made into a resource decodes on the way: the data stays compressed
        // only when it goes to a file of its own kind.
        const std::string linear = in("from-aifc-" + std::to_string(c) + ".snd_");
        convert(quoted(aifc) + " " + quoted(linear));
        EXPECT_EQ(ac::readFile(linear), format2(extendedHeader(c, kRate1616, 0, 0, 4 * 64, 16), [&] {
                      Bytes big = samples;
                      for (size_t i = 1; i < big.size(); i += 2) std::swap(big[i - 1], big[i]);
                      return big;
                  }()));
    }
}

TEST_F(SndToolTest, ATwosResourceIsReadAsSignedBigEndianSamples) {
    // A compressed header that names 'twos', for which no decompressor is registered: the data
    // are linear samples in two's complement, big-endian, so 16-bit samples reach a WAVE file
    // byte-swapped and 8-bit samples with their sign bit turned (WAVE's 8-bit samples are
    // unsigned). 50 frames at 8000 Hz, looped from 5 to 20.
    struct Case {
        uint32_t bits, channels;
    };
    for (const Case& c : {Case{16, 1}, Case{16, 2}, Case{8, 1}, Case{8, 2}}) {
        const std::string name = "twos" + std::to_string(c.bits) + "-" + std::to_string(c.channels);
        SCOPED_TRACE(name);
        const Bytes stored = wf::ramp(50 * c.channels * c.bits / 8);
        Bytes expected = stored;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (c.bits == 8) expected[i] ^= 0x80;
            if (c.bits == 16 && i % 2 == 1) std::swap(expected[i - 1], expected[i]);
        }
        const std::string resource =
            write(name + ".snd_",
                  format2(compressedHeader(c.channels, kRate1616, 5, 20, 50, "twos", 0xFFFF, c.bits), stored));
        nlohmann::json info = infoJson(resource);
        EXPECT_TRUE(info["format"]["iCompressionType"].is_null());
        EXPECT_EQ(info["format"]["iBitsPerSample"], c.bits);
        EXPECT_EQ(info["format"]["iNumFrames"], 50);
        EXPECT_EQ(info["format"]["iLoopStartFrame"], 5);
        EXPECT_EQ(info["format"]["iLoopEndFrame"], 20);
        const std::string wave = in(name + ".wav");
        convert(quoted(resource) + " " + quoted(wave));
        EXPECT_EQ(riffChunk(ac::readFile(wave), "data"), expected);
    }
}

// --- telling a resource by its content ---------------------------------------------------

TEST_F(SndToolTest, InfoKnowsAResourceByItsContentWhateverItsName) {
    // A format 1 resource with a data-type entry and a command, the standard header's figures
    // as a sampler stores them: 22254.5454 Hz, loop 100 to 900.
    const Bytes format1Resource = format1(standardHeader(1000, 0x56EE8BA3, 100, 900), wf::ramp(1000));
    // Format 2 with a command count of -1: no commands, the header right after the count.
    const Bytes noCommands =
        ac::Bytes().u16(2).u16(0).u16(0xFFFF).raw(extendedHeader(2, kRate1616, 5, 40, 50, 16)).raw(wf::ramp(200)).b;
    struct Case {
        std::string name;
        const Bytes* bytes;
        int frames, rate, channels, loopStart, loopEnd;
    };
    const Case cases[] = {
        {"sound.snd_", &format1Resource, 1000, 22254, 1, 100, 900},
        {"sound.wav", &format1Resource, 1000, 22254, 1, 100, 900},
        {"sound.aiff", &format1Resource, 1000, 22254, 1, 100, 900},
        {"no-extension", &format1Resource, 1000, 22254, 1, 100, 900},
        {"no-commands.dat", &noCommands, 50, 8000, 2, 5, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, *c.bytes);
        nlohmann::json info = infoJson(path);
        EXPECT_EQ(info["agent"], "sndAgent");
        EXPECT_EQ(info["fileType"], "snd");
        EXPECT_EQ(info["format"]["iNumFrames"], c.frames);
        EXPECT_EQ(info["format"]["iFrameRate"], c.rate);
        EXPECT_EQ(info["format"]["iNumChannels"], c.channels);
        EXPECT_EQ(info["format"]["iLoopStartFrame"], c.loopStart);
        EXPECT_EQ(info["format"]["iLoopEndFrame"], c.loopEnd);
        const std::string text = infoText(path);
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), path + ": sndAgent (snd)\n");
        EXPECT_NE(
            text.find("  loop: frames " + std::to_string(c.loopStart) + " to " + std::to_string(c.loopEnd) + "\n"),
            std::string::npos)
            << text;
    }

    // Named as a WAVE file, read as the resource it is, and written as the WAVE file it is named.
    const std::string out = in("out.wav");
    convert(quoted(in("sound.wav")) + " " + quoted(out));
    EXPECT_EQ(riffChunk(ac::readFile(out), "data"), wf::ramp(1000));
    EXPECT_EQ(infoJson(out)["format"]["iLoopEndFrame"], 900);
}

TEST_F(SndToolTest, BytesThatAreNoResourceFailWithTheFileAndTheResultCode) {
    const std::string badFile = "kResultBadSoundFile (0x800412C2): not a well-formed sound file";
    const Bytes header = standardHeader(4, kRate1616, 0, 0);
    Bytes badEncoding = header;
    badEncoding[20] = 0x01;
    const Bytes extended = extendedHeader(1, kRate1616, 0, 0, 2, 16);
    const auto first = [](const Bytes& bytes, size_t n) { return Bytes(bytes.data(), bytes.data() + n); };
    struct Case {
        std::string name;
        Bytes bytes;
        std::string says;
    };
    const Case cases[] = {
        // Not taken for a resource at all.
        {"empty", {}, badFile},
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', '\n'}, badFile},
        {"format number only", {0, 2}, badFile},
        {"format 3", ac::Bytes().u16(3).u16(0).u16(1).u16(0x8051).u16(0).u32(14).raw(header).u32(0).b, badFile},
        {"format 0", ac::Bytes().u16(0).u16(0).u16(0).raw(header).u32(0).b, badFile},
        {"unknown encoding byte", format2(badEncoding, {1, 2, 3, 4}), badFile},
        {"standard header cut short", first(format2(header, {}), 14 + 21), badFile},
        {"extended header cut short", first(format2(extended, {}), 14 + 40), badFile},
        // Taken for resources as the module reads them, whose headers of zeros have no rate.
        {"256 commands of zeros", ac::Bytes().u16(2).u16(0).u16(256).raw(Bytes(2048 + 22, 0)).b, badFile},
        {"256 data types of zeros", ac::Bytes().u16(1).u16(256).raw(Bytes(1536 + 2 + 22, 0)).b, badFile},
        {"more commands than the bytes hold", ac::Bytes().u16(2).u16(0).u16(32767).raw(Bytes(5000, 0)).b, badFile},
        {"commands past the end", ac::Bytes().u16(2).u16(0).u16(3).u16(0x8051).u16(0).u32(14).raw(header).b, badFile},
        // Taken for a resource, and refused by the module.
        {"extended header of no channels", format2(extendedHeader(0, kRate1616, 0, 0, 2, 16), {1, 2, 3, 4}), badFile},
        {"compression with no decompressor", format2(compressedHeader(1, kRate1616, 0, 0, 1, "xxxx", 9), Bytes(34, 0)),
         "kResultFormatNotSupported (0x8004044D): sound format not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("junk.snd_", c.bytes);
        CommandRun info = runTool(tool("info " + quoted(path)));
        EXPECT_EQ(info.status, 1) << info.out;
        EXPECT_NE(info.out.find("zelsound: " + path + ": " + c.says), std::string::npos) << info.out;
        const std::string out = in("out.wav");
        CommandRun converted = runTool(tool("convert " + quoted(path) + " " + quoted(out)));
        EXPECT_EQ(converted.status, 1) << converted.out;
        EXPECT_NE(converted.out.find("zelsound: " + path + ": " + c.says), std::string::npos) << converted.out;
        EXPECT_FALSE(fs::exists(out));
        fs::remove(out);
    }
}

TEST_F(SndToolTest, InfoReadsResourcesWithAsManyEntriesAsTheModuleReads) {
    // The module reads up to 32767 entries of each kind, far past the first bytes the tool looks
    // at; the tool looks further and agrees. Any form type goes to the AIFF agent, which reads
    // the chunks alike.
    const Bytes resource = ac::Bytes()
                               .u16(1)
                               .u16(32767)
                               .raw(Bytes(6 * 32767, 0))
                               .u16(600)
                               .raw(Bytes(8 * 600, 0))
                               .raw(extendedHeader(1, kRate1616, 0, 0, 2, 16))
                               .raw({1, 2, 3, 4})
                               .b;
    const Bytes form = ac::join("XYZW", {ac::comm(1, 2, 16, 8000), ac::ssnd({1, 2, 3, 4})});
    const struct {
        const char* name;
        Bytes bytes;
        const char* says;
    } cases[] = {{"crowded.snd_", resource, "sndAgent (snd)"}, {"other.aiff", form, ": AIFF"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        CommandRun info = runTool(tool("info " + quoted(path)));
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find(c.says), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("2 frames"), std::string::npos) << info.out;
    }
}

TEST_F(SndToolTest, ACompressionTheModuleDoesNotReadIsNamed) {
    const Bytes data(40, 0);
    const struct {
        const char* name;
        Bytes bytes;
        const char* compression;
    } cases[] = {
        {"id9.snd_", format2(compressedHeader(1, kRate1616, 0, 0, 10, "xxxx", 9, 8), data), "identifier 9"},
        {"qdmc.snd_", format2(compressedHeader(1, kRate1616, 0, 0, 10, "QDMC"), data), "'QDMC' (QDesign Music)"},
        {"g722.aifc", ac::join("AIFC", {ac::comm(1, 10, 8, 8000, "G722", "G.722"), ac::ssnd(data)}), "'G722' (G.722)"},
        {"odd.aifc", ac::join("AIFC", {ac::comm(1, 10, 8, 8000, "zzzz", ""), ac::ssnd(data)}), "'zzzz'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        const std::string says = "zelsound: " + path +
                                 ": kResultFormatNotSupported (0x8004044D): sound format not supported; its "
                                 "compression " +
                                 c.compression + " is not supported";
        for (const std::string& command :
             {"info " + quoted(path), "convert " + quoted(path) + " " + quoted(in("o.wav")),
              "plot " + quoted(path) + " " + quoted(in("o.svg"))}) {
            CommandRun run = runTool(tool(command));
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_NE(run.out.find(says), std::string::npos) << run.out;
        }
        EXPECT_FALSE(fs::exists(in("o.wav")));
    }
}

TEST(SndContent, WaveAndAiffAreNotTakenForResources) {
    // A resource has no signature; WAVE and AIFF files have one and keep their agents, whatever
    // their first words would say as counts.
    const Bytes wave = wf::riff({wf::fmt(1, 1, kRate, 8, 1), wf::data(64)});
    const Bytes aiff = ac::join("AIFF", {ac::comm(1, 64, 8, kRate), ac::ssnd(wf::ramp(64))});
    const Bytes aifc =
        ac::join("AIFC", {{"FVER", ac::Bytes().u32(0xA2805140).b}, ac::comm(1, 64, 8, kRate), ac::ssnd(wf::ramp(64))});
    const Bytes resource = format2(standardHeader(64, kRate1616, 0, 0), wf::ramp(64));
    EXPECT_EQ(zelhost::agentForContent(wave.data(), wave.size()), zel::kClsWave);
    EXPECT_EQ(zelhost::agentForContent(aiff.data(), aiff.size()), zel::kClsAiff);
    EXPECT_EQ(zelhost::agentForContent(aifc.data(), aifc.size()), zel::kClsAiff);
    EXPECT_EQ(zelhost::agentForContent(resource.data(), resource.size()), zel::kClsSndAgent);
    // Many entries, and the header still within the bytes looked at first.
    const int most = 255;
    const Bytes crowded = ac::Bytes()
                              .u16(1)
                              .u16(most)
                              .raw(Bytes(6 * most, 0))
                              .u16(most)
                              .raw(Bytes(8 * most, 0))
                              .raw(extendedHeader(1, kRate1616, 0, 0, 1, 16))
                              .u16(0)
                              .b;
    ASSERT_LE(crowded.size(), zelhost::kContentHeadBytes);
    EXPECT_EQ(zelhost::agentForContent(crowded.data(), crowded.size()), zel::kClsSndAgent);
}

}  // namespace
}  // namespace zeltest
