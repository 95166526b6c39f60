// convert over every source form the tool reads × the conversions it makes: copies into each
// container, rate changes (linear and hq), depth changes to 8, 16, 24 and 32 bits, channel
// changes and compression. Sources are written by sox, ffmpeg and libsndfile, or built here where
// no peer writes the form; every output is read back by sox (and, for the copies, by ffmpeg and
// libsndfile too) and compared with what sox makes of the same source with the same request:
// bit for bit where nothing is lost or the rounding rule is the same, above a stated SNR where
// the step is lossy, or refused with a message that names the cause.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/agents/aiff_test_files.h"
#include "tests/agents/snd_test_files.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace zeltest {
namespace {

namespace fs = std::filesystem;
namespace wf = wavefiles;
namespace af = aifffiles;
namespace sf = sndfiles;
using Bytes = std::vector<uint8_t>;

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 11025;  // a quarter of a second: 12000 frames at 48 kHz

/// The test signal, left-justified in 32 bits and cut to `bits`: 440 Hz on the left, 1 kHz on
/// the right, each at half full scale, for `channels` channels (the others at other pitches).
std::vector<int32_t> signal(uint32_t bits, uint32_t channels) {
    std::vector<int32_t> out;
    out.reserve(size_t{kFrames} * channels);
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
    for (uint32_t i = 0; i < kFrames; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            const double hz = c == 0 ? 440.0 : c == 1 ? 1000.0 : 300.0 + 200.0 * c;
            const double v = std::floor(0.5 * std::sin(2 * kPi * hz * i / kRate) * full + 0.5);
            out.push_back(static_cast<int32_t>(static_cast<int64_t>(v) *
                                               static_cast<int64_t>(std::ldexp(1.0, 32 - static_cast<int>(bits)))));
        }
    }
    return out;
}

/// Samples packed into `bytes` per sample, the top bytes of each, little- or big-endian; 8-bit
/// samples unsigned when `unsigned8`.
Bytes pack(const std::vector<int32_t>& samples, uint32_t bytes, bool bigEndian, bool unsigned8) {
    Bytes out;
    for (int32_t s : samples) {
        const auto u = static_cast<uint32_t>(s);
        for (uint32_t k = 0; k < bytes; ++k) {
            const uint32_t shift = bigEndian ? 24 - 8 * k : 32 - 8 * bytes + 8 * k;
            auto b = static_cast<uint8_t>(u >> shift);
            if (bytes == 1 && unsigned8) b ^= 0x80;
            out.push_back(b);
        }
    }
    return out;
}

/// The extension of a WAVE_FORMAT_EXTENSIBLE format chunk: valid bits, channel mask, sub-format.
Bytes extensible(uint32_t validBits, uint32_t mask, uint16_t subTag) {
    wf::Bytes b;
    b.u16(validBits).u32(mask).u16(subTag).u16(0).u16(0x0000).u16(0x0010).u8(0x80).u8(0x00).u8(0x00).u8(0xAA).u8(0x00);
    b.u8(0x38).u8(0x9B).u8(0x71);
    return b.b;
}

Bytes waveFile(uint32_t tag, uint32_t channels, uint32_t bits, const Bytes& data, const Bytes* extension = nullptr) {
    const uint32_t block = channels * ((bits + 7) / 8);
    return wf::riff({wf::fmt(tag, channels, kRate, bits, block, extension), {"data", data}});
}

/// AIFF, or AIFF-C with the compression type `type` when it is not empty.
Bytes aiffFile(uint32_t channels, uint32_t bits, const Bytes& data, const std::string& type = "") {
    if (type.empty()) return af::form({af::comm(channels, kFrames, bits, af::extended(kRate)), af::ssnd(data)});
    const Bytes comm =
        aiffchunks::Bytes().u16(channels).u32(kFrames).u16(bits).raw(af::extended(kRate)).text(type).pstring("").b;
    return af::form({{"FVER", aiffchunks::Bytes().u32(0xA2805140).b}, {"COMM", comm}, af::ssnd(data)}, -1, "AIFC");
}

Bytes sndFile(uint32_t channels, uint32_t bits, const Bytes& data) {
    sf::Common c;
    c.countOrChannels = channels;
    c.rate = kRate << 16;
    return sf::format2(sf::extendedHeader(c, kFrames, bits), data);
}

/// One source form: how it is made, what sox reads as its reference (the file itself, or a twin
/// of the same samples in a form sox reads), and what it is.
struct Source {
    const char* name;
    /// A peer's command ({ref} the 32-bit master, {out} the file), or empty for a built file.
    const char* peer;
    std::function<Bytes()> build;  ///< the file, when built here
    std::function<Bytes()> twin;   ///< what sox reads instead of it (null: the file itself)
    uint32_t bits;                 ///< the bits of its samples as delivered linear (float: 32)
    /// Whole bytes of them.
    uint32_t container() const { return (bits + 7) / 8 * 8; }
    uint32_t channels = 2;
    bool lossyFloat = false;  ///< float samples: converting them to integers rounds
    bool soxReads = true;
};

std::vector<Source> sources() {
    // `declared` bits in the header; the twin of 12- and 20-bit samples declares their container.
    auto wave = [](uint32_t bits, uint32_t declared = 0) {
        return [=] {
            return waveFile(1, 2, declared ? declared : bits, pack(signal(bits, 2), (bits + 7) / 8, false, true));
        };
    };
    auto waveExt = [](uint32_t bits, uint16_t sub = 1) {
        return [=] {
            const Bytes ext = extensible(bits, 3, sub);
            return waveFile(0xFFFE, 2, bits, pack(signal(bits, 2), (bits + 7) / 8, false, true), &ext);
        };
    };
    auto aiff = [](uint32_t bits, const std::string& type = "", bool little = false, uint32_t declared = 0) {
        return [=] {
            return aiffFile(2, declared ? declared : bits, pack(signal(bits, 2), (bits + 7) / 8, !little, false), type);
        };
    };
    auto snd = [](uint32_t bits) {
        return [=] { return sndFile(2, bits, pack(signal(bits, 2), bits / 8, true, false)); };
    };
    return {
        {"tag1-8.wav", "sox -D {ref} -t wavpcm -b 8 {out}", nullptr, nullptr, 8},
        {"tag1-12.wav", "", wave(12), wave(12, 16), 12},
        {"tag1-16.wav", "sox -D {ref} -t wavpcm -b 16 {out}", nullptr, nullptr, 16},
        {"tag1-20.wav", "", wave(20), wave(20, 24), 20},
        {"tag1-24.wav", "sox -D {ref} -t wavpcm -b 24 {out}", nullptr, nullptr, 24},
        {"tag1-32.wav", "sox -D {ref} -t wavpcm -b 32 {out}", nullptr, nullptr, 32},
        {"ext-16.wav", "", waveExt(16), wave(16), 16},
        {"ext-24-sox.wav", "sox -D {ref} -b 24 {out}", nullptr, nullptr, 24},
        {"ext-24-ffmpeg.wav", "ffmpeg -v error -i {ref} -ac 6 -c:a pcm_s24le {out}", nullptr, nullptr, 24, 6},
        {"ext-32.wav", "", waveExt(32), wave(32), 32},
        {"ext-float.wav", "ffmpeg -v error -i {ref} -c:a pcm_f32le -f wav {out}", nullptr, nullptr, 32, 2, true},
        {"aiff-8.aiff", "sox -D {ref} -b 8 {out}", nullptr, nullptr, 8},
        {"aiff-12.aiff", "", aiff(12), aiff(12, "", false, 16), 12},
        {"aiff-16.aiff", "sox -D {ref} -b 16 {out}", nullptr, nullptr, 16},
        {"aiff-20.aiff", "", aiff(20), aiff(20, "", false, 24), 20},
        {"aiff-24.aiff", "sndfile-convert -pcm24 {ref} {out}", nullptr, nullptr, 24},
        {"aiff-32.aiff", "sox -D {ref} -b 32 {out}", nullptr, nullptr, 32},
        {"aifc-NONE-24.aifc", "sox -D {ref} -b 24 {out}", nullptr, nullptr, 24},
        {"aifc-twos-24.aifc", "", aiff(24, "twos"), aiff(24), 24},
        {"aifc-sowt-24.aifc", "", aiff(24, "sowt", true), aiff(24), 24},
        {"fl32.wav", "sox -D {ref} -e floating-point -b 32 {out}", nullptr, nullptr, 32, 2, true},
        {"fl64.aifc", "sox -D {ref} -e floating-point -b 64 {out}", nullptr, nullptr, 32, 2, true},
        {"fl32.aifc", "sndfile-convert -float32 {ref} {out}", nullptr, nullptr, 32, 2, true},
        {"alaw.wav", "sox -D {ref} -e a-law {out}", nullptr, nullptr, 16},
        {"ulaw.wav", "sndfile-convert -ulaw {ref} {out}", nullptr, nullptr, 16},
        {"alaw.aifc", "ffmpeg -v error -i {ref} -c:a pcm_alaw -f aiff {out}", nullptr, nullptr, 16, 2, false, false},
        {"snd-24.snd_", "", snd(24), wave(24), 24},
        {"snd-32.snd_", "", snd(32), wave(32), 32},
    };
}

/// What a conversion is expected to give.
struct Expect {
    enum Kind { Exact, Snr, Refused } kind = Exact;
    double floorDb = 0;   ///< Snr: the least signal-to-difference ratio
    std::string message;  ///< Refused: a part of the message
};
Expect exact() { return {}; }
Expect snrAbove(double db) { return {Expect::Snr, db, ""}; }
Expect refused(const std::string& message) { return {Expect::Refused, 0, message}; }

/// One conversion: the tool's options, the output's extension, and what sox does for the same.
struct Operation {
    std::string name;
    std::string options;
    std::string ext;
    std::string soxEffect;  ///< options and effects of sox's own conversion ("" : a copy)
    std::function<Expect(const Source&)> expect;
};

/// The least SNR a lossy output of `bits` bits is held to beside sox's: what rounding at that
/// depth leaves, less a margin for a rounding step either side of a tie.
double depthFloor(uint32_t bits) { return std::min(6.02 * bits - 20, 110.0); }

std::vector<Operation> operations() {
    std::vector<Operation> ops;
    for (const char* ext : {"wav", "aiff", "snd_"}) {
        ops.push_back({std::string("copy to ") + ext, "", ext, "", [](const Source& s) {
                           // Float samples into linear ones round once; the rest is carried whole.
                           return s.lossyFloat ? snrAbove(130) : exact();
                       }});
    }
    for (uint32_t bits : {8u, 16u, 24u, 32u}) {
        const std::string b = std::to_string(bits);
        ops.push_back({"--bits " + b, "--bits " + b, "wav", "-b " + b, [bits](const Source& s) {
                           // Float rounds twice; every other depth change rounds as sox does, but
                           // for companded data to 8 bits, where sox's steps are not a rounding of
                           // its own 16-bit decoding (a sample of 33.0 steps becomes 32 or 34).
                           const bool companded = std::string(s.name).find("law") != std::string::npos;
                           if (s.lossyFloat || (companded && bits == 8)) return snrAbove(depthFloor(bits));
                           return exact();
                       }});
    }
    for (const char* mode : {"linear", "hq"}) {
        const bool hq = std::string(mode) == "hq";
        ops.push_back({std::string("--rate 48000 ") + mode, std::string("--rate 48000 --resample ") + mode, "aiff",
                       "rate -v 48000", [hq](const Source& s) {
                           // Linear interpolation is held to what it can give a 1 kHz tone, from
                           // every depth alike.
                           if (!hq) return snrAbove(std::min(40.0, depthFloor(s.container())));
                           return snrAbove(depthFloor(std::min(s.container(), 24u)));
                       }});
    }
    ops.push_back({"--rate 48000 hq --bits 16", "--bits 16 --rate 48000 --resample hq", "aiff", "-b 16 rate -v 48000",
                   [](const Source&) { return snrAbove(depthFloor(16)); }});
    ops.push_back({"--channels 1", "--channels 1", "wav", "remix -m 1v0.5,2v0.5",
                   [](const Source& s) { return snrAbove(depthFloor(std::min(s.container(), 24u))); }});
    ops.push_back({"--channels 2", "--channels 2", "wav", "",
                   [](const Source& s) { return s.lossyFloat ? snrAbove(130) : exact(); }});
    return ops;
}

/// The sox effect of a 6-channel downmix to stereo: front at 1, centre and surrounds at -3 dB, the
/// low-frequency channel left out, each side scaled to a sum of 1.
std::string downmixEffect(const std::string& to) {
    const double side = std::sqrt(0.5);
    const double sum = 1 + 2 * side;
    const std::string f = std::to_string(1 / sum);
    const std::string k = std::to_string(side / sum);
    if (to == "--channels 2") return "remix -m 1v" + f + ",3v" + k + ",5v" + k + " 2v" + f + ",3v" + k + ",6v" + k;
    const std::string h = std::to_string(0.5 / sum);
    const std::string c = std::to_string(side / sum);
    return "remix -m 1v" + h + ",2v" + h + ",3v" + c + ",5v" + std::to_string(side / sum / 2) + ",6v" +
           std::to_string(side / sum / 2);
}

/// --compress X into each container: what comes out, or the refusal.
struct CompressCase {
    const char* compress;
    const char* ext;
    Expect expect;
    const char* shown;  ///< what `info` says of the output's compression
};

const CompressCase kCompressions[] = {
    {"none", "aiff", snrAbove(110), "none"},
    {"adpcm", "wav", snrAbove(20), "IMA ADPCM"},
    {"adpcm", "aiff", refused("IMA ADPCM data cannot be stored in AIFF files"), ""},
    {"ima4", "aiff", snrAbove(20), "ima4"},
    {"ima4", "snd_", snrAbove(20), "ima4"},
    {"ima4", "wav", refused("IMA 4:1 data cannot be stored in WAVE files"), ""},
    {"adpcm", "snd_", refused("IMA ADPCM data cannot be stored in 'snd ' resources"), ""},
    {"fl32", "snd_",
     refused("32-bit float data cannot be stored in 'snd ' resources; it goes in WAVE files, AIFF files and Sun audio "
             "files"),
     ""},
    {"ulaw", "snd_", refused("mu-law data cannot be stored in 'snd ' resources"), ""},
    {"fl32", "wav", snrAbove(110), "float"},
    {"fl32", "aiff", snrAbove(110), "fl32"},
    {"fl64", "wav", snrAbove(110), "float"},
    {"fl64", "aiff", snrAbove(110), "fl64"},
    {"alaw", "wav", snrAbove(30), "A-law"},
    {"alaw", "aiff", snrAbove(30), "alaw"},
    {"ulaw", "wav", snrAbove(30), "mu-law"},
    {"ulaw", "aiff", snrAbove(30), "ulaw"},
};

class WideToolTest : public zeltest::FolderTest {
protected:
    void write(const std::string& file, const Bytes& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CommandRun tool(const std::string& args) {
        return runCommand(zeltest::quoted(toolPath()) + " " + args + " --module " + zeltest::quoted(modulePath()) +
                          " 2>&1");
    }
    CommandRun shell(const std::string& command) { return runCommand(command + " 2>&1"); }

    /// The master every peer-written source is made from: the signal in 32 bits, 2 channels.
    std::string master() {
        const std::string m = path("master.wav");
        if (!fs::exists(m)) write(m, waveFile(1, 2, 32, pack(signal(32, 2), 4, false, true)));
        return m;
    }

    /// Makes `s` and its reference; false (with a failure) when a peer cannot.
    bool make(const Source& s, std::string& file, std::string& reference) {
        file = path(s.name);
        if (s.build) {
            write(file, s.build());
        } else {
            std::string command = s.peer;
            command.replace(command.find("{ref}"), 5, zeltest::quoted(master()));
            command.replace(command.find("{out}"), 5, zeltest::quoted(file));
            CommandRun run = shell(command);
            EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
            if (run.status != 0) return false;
        }
        reference = file;
        if (s.twin) {
            reference = path(std::string("twin-") + s.name + ".wav");
            write(reference, s.twin());
        } else if (!s.soxReads) {
            reference = path(std::string("twin-") + s.name + ".wav");
            CommandRun run =
                shell("ffmpeg -v error -i " + zeltest::quoted(file) + " -c:a pcm_s16le " + zeltest::quoted(reference));
            EXPECT_EQ(run.status, 0) << run.out;
        }
        return true;
    }

    /// A file's samples as sox decodes them, in 32 bits; a resource goes through the tool first.
    std::vector<int32_t> decoded(const std::string& file, const std::string& effect = "") {
        std::string readable = file;
        if (file.size() > 5 && file.substr(file.size() - 5) == ".snd_") {
            readable = file + ".wav";
            CommandRun run = tool("convert " + zeltest::quoted(file) + " " + zeltest::quoted(readable));
            EXPECT_EQ(run.status, 0) << run.out;
        }
        const std::string raw = file + ".raw";
        std::string command = "sox -D " + zeltest::quoted(readable) + " ";
        std::string options = effect;
        std::string effects;
        // Options for the output go before it, effects after.
        if (options.rfind("-b ", 0) == 0) {
            const size_t space = options.find(' ', 3);
            const std::string bits = options.substr(3, space == std::string::npos ? std::string::npos : space - 3);
            const std::string narrowed = file + ".narrow.wav";
            effects = space == std::string::npos ? "" : options.substr(space + 1);
            CommandRun run = shell(command + "-b " + bits + " " + zeltest::quoted(narrowed) + " " + effects);
            EXPECT_EQ(run.status, 0) << run.out;
            command = "sox -D " + zeltest::quoted(narrowed) + " ";
            effects.clear();
        } else {
            effects = options;
        }
        CommandRun run = shell(command + "-t raw -e signed -b 32 -L " + zeltest::quoted(raw) + " " + effects);
        // sox refuses a WAVE of 12 or 20 bits with exit 0 and nothing written.
        if ((run.status != 0 || fs::file_size(raw) == 0) && effect.empty()) {
            // sox reads no IMA 4:1, no companded AIFF-C data and no 12- or 20-bit WAVE; ffmpeg does.
            run = shell("ffmpeg -v error -y -i " + zeltest::quoted(readable) + " -f s32le -c:a pcm_s32le " +
                        zeltest::quoted(raw));
        }
        EXPECT_EQ(run.status, 0) << run.out;
        return rawSamples(raw);
    }

    /// 32-bit little-endian samples from a raw file.
    static std::vector<int32_t> rawSamples(const std::string& raw) {
        std::ifstream in(raw, std::ios::binary);
        const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int32_t> out(b.size() / 4);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(b[4 * i]) | static_cast<uint32_t>(b[4 * i + 1]) << 8 |
                                          static_cast<uint32_t>(b[4 * i + 2]) << 16 |
                                          static_cast<uint32_t>(b[4 * i + 3]) << 24);
        return out;
    }

    /// A file's samples as ffmpeg and as libsndfile decode them, in 32 bits.
    std::vector<int32_t> decodedByFfmpeg(const std::string& file) {
        const std::string raw = file + ".ffmpeg.raw";
        CommandRun run = shell("ffmpeg -v error -y -i " + zeltest::quoted(file) + " -f s32le -c:a pcm_s32le " +
                               zeltest::quoted(raw));
        EXPECT_EQ(run.status, 0) << run.out;
        return rawSamples(raw);
    }
    std::vector<int32_t> decodedBySndfile(const std::string& file) {
        const std::string wide = file + ".sndfile.wav";
        CommandRun run = shell("sndfile-convert -pcm32 " + zeltest::quoted(file) + " " + zeltest::quoted(wide));
        EXPECT_EQ(run.status, 0) << run.out;
        // Its 32-bit WAVE is read by sox, which takes the samples as they stand.
        return decoded(wide);
    }

    /// Runs one conversion and checks it against what was expected.
    void check(const Source& s, const std::string& file, const std::string& reference, const Operation& op) {
        SCOPED_TRACE(std::string(s.name) + " " + op.name);
        Expect expect = op.expect(s);
        // Companded data that changes is encoded again wherever the file type holds it.
        const std::string name = s.name;
        const bool companded = name.rfind("alaw", 0) == 0 || name.rfind("ulaw", 0) == 0;
        // --bits decodes them to linear samples, as sox's -b does.
        if (companded && op.ext != "snd_" && !op.options.empty() && op.options != "--channels 2" &&
            op.options.rfind("--bits", 0) != 0)
            expect = snrAbove(std::min(expect.kind == Expect::Snr ? expect.floorDb : 30.0, 30.0));
        const std::string out = path(std::string(s.name) + "." + op.name + "." + op.ext);
        std::string effect = op.soxEffect;
        if (s.channels == 6 && op.options.find("--channels") != std::string::npos) effect = downmixEffect(op.options);
        if (s.channels == 6 && op.options.find("--channels 2") != std::string::npos) expect = snrAbove(100);
        CommandRun run = tool("convert " + op.options + " " + zeltest::quoted(file) + " " + zeltest::quoted(out));
        if (expect.kind == Expect::Refused) {
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_NE(run.out.find(expect.message), std::string::npos) << run.out;
            EXPECT_FALSE(fs::exists(out));
            return;
        }
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<int32_t> ours = decoded(out);
        const std::vector<int32_t> theirs = decoded(reference, effect);
        ASSERT_FALSE(theirs.empty());
        if (expect.kind == Expect::Exact) {
            EXPECT_EQ(ours.size(), theirs.size());
            EXPECT_TRUE(ours == theirs) << "the samples differ; SNR " << snr(ours, theirs) << " dB";
            // A copy reads back the same in the other peers.
            if (op.name.rfind("copy", 0) == 0 && op.ext != "snd_") {
                // ffmpeg takes every 'sowt' sound for 16-bit samples.
                const bool wideSowt = std::string(s.name).find("sowt") != std::string::npos && op.ext == "aiff";
                if (!wideSowt) {
                    EXPECT_TRUE(decodedByFfmpeg(out) == ours) << "ffmpeg reads it otherwise";
                }
                EXPECT_TRUE(decodedBySndfile(out) == ours) << "libsndfile reads it otherwise";
            }
            return;
        }
        // A rate change may end a frame apart from sox's.
        const size_t channels = op.options.find("--channels 1") != std::string::npos   ? 1
                                : op.options.find("--channels 2") != std::string::npos ? 2
                                                                                       : s.channels;
        EXPECT_LE(std::abs(static_cast<long>(ours.size()) - static_cast<long>(theirs.size())),
                  static_cast<long>(channels));
        EXPECT_GE(snr(ours, theirs), expect.floorDb);
    }

    static double snr(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
        double signal = 0, noise = 0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            signal += static_cast<double>(b[i]) * b[i];
            const double d = static_cast<double>(a[i]) - b[i];
            noise += d * d;
        }
        return noise == 0 ? 1000.0 : 10 * std::log10(signal / noise);
    }

    /// Every source through the operations whose names start with one of `prefixes`.
    void runTable(const std::vector<std::string>& prefixes) {
        const std::vector<Operation> ops = operations();
        for (const Source& s : sources()) {
            std::string file, reference;
            if (!make(s, file, reference)) continue;
            for (const Operation& op : ops) {
                bool wanted = false;
                for (const auto& p : prefixes) wanted = wanted || op.name.rfind(p, 0) == 0;
                if (wanted) check(s, file, reference, op);
            }
        }
    }

    /// One --compress conversion; false when no module encodes that compression yet.
    bool checkCompress(const Source& s, const std::string& file, const std::string& reference, const CompressCase& c) {
        SCOPED_TRACE(std::string(s.name) + " --compress " + c.compress + " to " + c.ext);
        const std::string out = path(std::string(s.name) + ".c-" + c.compress + "." + c.ext);
        CommandRun run = tool("convert --compress " + std::string(c.compress) + " " + zeltest::quoted(file) + " " +
                              zeltest::quoted(out));
        if (run.status == 1 && run.out.find("no encoder is registered for") != std::string::npos) {
            EXPECT_FALSE(fs::exists(out));
            return false;
        }
        if (c.expect.kind == Expect::Refused) {
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_NE(run.out.find(c.expect.message), std::string::npos) << run.out;
            EXPECT_FALSE(fs::exists(out));
            return true;
        }
        EXPECT_EQ(run.status, 0) << run.out;
        if (run.status != 0) return true;
        CommandRun shown = tool("info " + zeltest::quoted(out));
        EXPECT_NE(shown.out.find("compression: "), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find(c.shown, shown.out.find("compression: ")), std::string::npos) << shown.out;
        // Block codecs pad the last block: the sound itself is compared.
        const std::vector<int32_t> ours = decoded(out);
        const std::vector<int32_t> theirs = decoded(reference);
        EXPECT_GE(ours.size(), theirs.size());
        EXPECT_GE(snr(ours, theirs), c.expect.floorDb);
        return true;
    }
};

/// The peers are programs of the machine the native suites run on; under Wine the Windows tool is
/// checked by the tests that need none.
bool havePeers() {
#if defined(_WIN32)
    return false;
#else
    return haveProgram("sox") && haveProgram("ffmpeg") && haveProgram("sndfile-convert");
#endif
}

TEST_F(WideToolTest, CopiesCarryEverySampleIntoEveryContainer) {
    if (!havePeers()) GTEST_SKIP() << "needs sox, ffmpeg and sndfile-convert";
    runTable({"copy"});
}

TEST_F(WideToolTest, DepthChangesRoundAsSoxDoes) {
    if (!havePeers()) GTEST_SKIP() << "needs sox, ffmpeg and sndfile-convert";
    runTable({"--bits"});
}

TEST_F(WideToolTest, RateChangesMatchSoxWithinTheirFloors) {
    if (!havePeers()) GTEST_SKIP() << "needs sox, ffmpeg and sndfile-convert";
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows build has no hq resampler";
#endif
    runTable({"--rate"});
}

TEST_F(WideToolTest, ChannelChangesMixAsStated) {
    if (!havePeers()) GTEST_SKIP() << "needs sox, ffmpeg and sndfile-convert";
    runTable({"--channels"});
}

// What a conversion gives up is said on stderr (not under --quiet); dither comes from a fixed seed,
// so the same input gives the same output, and it stays within a step or so of the rounded one.
TEST_F(WideToolTest, LostPrecisionIsSaidAndDitherIsReproducible) {
    const std::string in = path("in24.wav");
    write(in, waveFile(1, 2, 24, pack(signal(24, 2), 3, false, true)));
    auto run = [&](const std::string& options, const std::string& out) {
        return tool("convert " + options + " " + zeltest::quoted(in) + " " + zeltest::quoted(path(out)));
    };
    auto data = [&](const std::string& out) {
        std::ifstream f(path(out), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    struct Case {
        const char* options;
        const char* out;
        const char* said;  ///< empty: nothing on stderr
    };
    const Case cases[] = {
        {"--bits 16", "round.wav", "24-bit samples reduced to 16 bits (rounded to the nearest step)"},
        {"--bits 16 --quiet", "quiet.wav", ""},
        {"--bits 16 --dither", "dither1.wav", "24-bit samples reduced to 16 bits (with TPDF dither)"},
        {"--bits 16 --dither", "dither2.wav", "with TPDF dither"},
        {"--bits 8 --channels 1", "mono8.wav", "24-bit samples reduced to 8 bits"},
        {"--bits 32", "wider.wav", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        CommandRun r = run(c.options, c.out);
        EXPECT_EQ(r.status, 0) << r.out;
        if (c.said[0] == 0)
            EXPECT_EQ(r.out, "");
        else
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
    EXPECT_TRUE(data("dither1.wav") == data("dither2.wav"));
    const Bytes rounded = data("round.wav");
    const Bytes dithered = data("dither1.wav");
    ASSERT_EQ(rounded.size(), dithered.size());
    EXPECT_FALSE(rounded == dithered);
    // TPDF dither moves a sample by at most one step either way before rounding: two at most after.
    size_t at = rounded.size() - 4 * kFrames;
    int most = 0;
    for (; at + 1 < rounded.size(); at += 2) {
        const int a = static_cast<int16_t>(rounded[at] | rounded[at + 1] << 8);
        const int b = static_cast<int16_t>(dithered[at] | dithered[at + 1] << 8);
        most = std::max(most, std::abs(a - b));
    }
    EXPECT_LE(most, 2);
    EXPECT_GE(most, 1);
}

// A header may declare 65535 channels: the tool's path works through buffers sized by a fixed
// budget whatever the count (a square mix matrix or a chunk of frames per channel took tens of GB),
// and the hq resampler, whose state grows with each channel, refuses counts beyond its bound.
// Floats that must become integers are said to, unless the target keeps them.
TEST_F(WideToolTest, FloatsTurnedToIntegersAreSaid) {
    Bytes samples;
    for (uint32_t i = 0; i < 2 * kFrames; ++i) {
        const float v = 0.25f * static_cast<float>(std::sin(0.01 * i));
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        for (int k = 0; k < 4; ++k) samples.push_back(static_cast<uint8_t>(bits >> (8 * k)));
    }
    const std::string in = path("float.wav");
    write(in, waveFile(3, 2, 32, samples));
    const struct {
        const char* options;
        const char* out;
        const char* said;  ///< empty: nothing on stderr
    } cases[] = {
        {"", "f.snd_", "float samples written as 32-bit linear samples (a 'snd ' resource holds no floats"},
        {"--quiet", "q.snd_", ""},
        {"", "kept.aiff", ""},
        {"", "kept.wav", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.out);
        CommandRun r =
            tool("convert " + std::string(c.options) + " " + zeltest::quoted(in) + " " + zeltest::quoted(path(c.out)));
        EXPECT_EQ(r.status, 0) << r.out;
        if (c.said[0] == 0)
            EXPECT_EQ(r.out, "");
        else
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
}

TEST_F(WideToolTest, AHeaderOfManyChannelsIsConvertedOrRefusedWithinABudget) {
    constexpr uint32_t kChannels = 65535;
    const std::string empty = path("many-44.wav");
    write(empty, wf::riff({wf::fmt(1, kChannels, 8000, 16, 2 * kChannels), {"data", {}}}));
    const std::string twoFrames = path("many-2.wav");
    write(twoFrames, wf::riff({wf::fmt(1, kChannels, 8000, 16, 2 * kChannels), {"data", Bytes(4 * kChannels, 0)}}));
    struct Case {
        const char* options;
        int status;
        const char* said;  ///< a part of the output, or empty
    };
    const Case cases[] = {
        {"--rate 4000", 1, "a WAVE frame holds at most 65535 bytes; 65535 channels of 16-bit samples take 131070"},
        {"--bits 24", 1, "a WAVE frame holds at most 65535 bytes; 65535 channels of 24-bit samples take 196605"},
        {"--to snd --rate 4000", 0, ""},
        {"--channels 1", 0, ""},
        {"--channels 2 --bits 32 --dither", 0, ""},
        {"--to aiff", 1, "an AIFF file holds at most 32767 channels; this sound has 65535"},
        {"--compress adpcm", 1, "IMA ADPCM holds one or two channels; this sound has 65535"},
        {"--compress adpcm --channels 2", 0, ""},
#if !defined(_WIN32)
        {"--channels 1 --rate 4000 --resample hq", 0, ""},
        {"--to snd --rate 4000 --resample hq", 1, "hq resampling takes at most 64 channels; this sound has 65535"},
#endif
    };
    for (const std::string& in : {empty, twoFrames}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(in + " " + c.options);
            const std::string out = path("out.wav");
            fs::remove(out);
            CommandRun run =
                tool("convert " + std::string(c.options) + " " + zeltest::quoted(in) + " " + zeltest::quoted(out));
            EXPECT_EQ(run.status, c.status) << run.out;
            EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
            EXPECT_EQ(fs::exists(out), c.status == 0);
        }
    }
}

// Asked for a compression, the tool encodes into it whatever the source holds (μ-law data copied
// as it was under --compress adpcm was a wrong result with exit 0), or refuses and says why.
TEST_F(WideToolTest, CompressionIsAlwaysHonoured) {
    if (!havePeers()) GTEST_SKIP() << "needs sox, ffmpeg and sndfile-convert";
    const std::vector<std::string> wanted = {"tag1-16.wav", "tag1-24.wav", "ext-24-sox.wav", "aiff-16.aiff",
                                             "fl32.wav",    "ulaw.wav",    "alaw.aifc",      "snd-24.snd_"};
    std::vector<std::string> unencoded;
    for (const Source& s : sources()) {
        if (std::find(wanted.begin(), wanted.end(), s.name) == wanted.end()) continue;
        std::string file, reference;
        if (!make(s, file, reference)) continue;
        for (const CompressCase& c : kCompressions) {
            if (!checkCompress(s, file, reference, c) &&
                std::find(unencoded.begin(), unencoded.end(), c.compress) == unencoded.end())
                unencoded.push_back(c.compress);
        }
    }
    if (!unencoded.empty()) {
        std::string names;
        for (const auto& n : unencoded) names += " " + n;
        GTEST_SKIP() << "no encoder is registered for" << names;
    }
}

// The tool's sample path runs its widest vector forms where the CPU has them; held to its
// baseline it must give the same bytes and say the same, tails and clipped or not-a-number
// samples included.
TEST_F(WideToolTest, TheWiderVectorFormsGiveTheBaselinesBytes) {
    if (kIsWindows) GTEST_SKIP() << "the 32-bit build has the baseline forms only";
    uint32_t seed = 12345;
    const auto noise = [&seed](size_t n) {
        Bytes b(n);
        for (uint8_t& v : b) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        return b;
    };
    Bytes floats;
    const double odd[] = {NAN, INFINITY, -INFINITY, 1.5, -1.5, 0.99999, -1.0, 1e-9, 0.5 / 32768.0, -0.5 / 32768.0};
    for (size_t i = 0; i < 203; ++i) {
        const double x = i < std::size(odd) ? odd[i] : std::sin(0.37 * static_cast<double>(i)) * 1.2;
        uint64_t u = 0;
        std::memcpy(&u, &x, 8);
        for (int k = 0; k < 8; ++k) floats.push_back(static_cast<uint8_t>(u >> (8 * k)));
    }
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> inputs = {
        {"stereo24-1.wav", waveFile(1, 2, 24, noise(6))},      {"stereo24-13.wav", waveFile(1, 2, 24, noise(78))},
        {"stereo24-999.wav", waveFile(1, 2, 24, noise(5994))}, {"mono24-9.wav", waveFile(1, 1, 24, noise(27))},
        {"mono24-1001.wav", waveFile(1, 1, 24, noise(3003))},  {"float64.wav", waveFile(3, 1, 64, floats)},
    };
    const std::vector<std::string> conversions = {"--rate 48000 --bits 16",
                                                  "--rate 22050 --bits 24",
                                                  "--bits 8",
                                                  "--channels 1 --bits 32",
                                                  "--channels 2 --bits 16",
                                                  "--resample hq --rate 48000 --bits 16",
                                                  "--resample hq --rate 32000 --bits 24"};
    for (const Case& in : inputs) {
        write(path(in.name), in.file);
        for (const std::string& options : conversions) {
            SCOPED_TRACE(std::string(in.name) + " " + options);
            std::vector<uint8_t> outs[2];
            std::string said[2];
            for (int base = 0; base < 2; ++base) {
                const std::string out = path("out.wav");
                fs::remove(out);
                const CommandRun run =
                    runCommand(std::string(base != 0 ? "ZELSOUND_VECTORS=sse2 " : "") + zeltest::quoted(toolPath()) +
                               " convert " + options + " " + zeltest::quoted(path(in.name)) + " " +
                               zeltest::quoted(out) + " --module " + zeltest::quoted(modulePath()) + " 2>&1");
                EXPECT_EQ(run.status, 0) << run.out;
                outs[base] = aiffchunks::readFile(out);
                said[base] = run.out;
            }
            EXPECT_FALSE(outs[0].empty()) << said[0];
            EXPECT_EQ(outs[0], outs[1]);
            EXPECT_EQ(said[0], said[1]);
        }
    }
}

}  // namespace
}  // namespace zeltest
