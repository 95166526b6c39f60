// What the zelsound tool says of a file whose header and data disagree: a header that promises
// more than the file holds is read as far as the data goes, with a warning naming both counts
// that --quiet does not hide; data longer than a sound record holds fails info, which says
// what the file holds, and convert refuses it.
#include <nlohmann/json.hpp>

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

namespace zeltest {
namespace {

namespace fs = std::filesystem;
namespace af = aifffiles;
namespace sf = sndfiles;
namespace wf = wavefiles;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// Past the signed 32 bits of a record, well inside the 4 GiB the host's streams reach; written
/// as a hole, it costs no disk.
constexpr uint32_t kLong = 2684354560u;

/// `file` with its last `n` bytes cut off: a copy that stopped part way.
std::vector<uint8_t> cut(std::vector<uint8_t> file, size_t n) {
    file.resize(file.size() - n);
    return file;
}

/// 16-bit mono at 44100 Hz whose data chunk holds `bytes`.
std::vector<uint8_t> wave16(size_t bytes) { return wf::riff({wf::fmt(1, 1, 44100, 16, 2), wf::data(bytes)}); }

/// An AIFF header of 16-bit stereo whose sound data chunk says `n` bytes, without the data.
std::vector<uint8_t> longAiffHeader(uint32_t n) {
    const std::vector<uint8_t> comm = af::Bytes().u16(2).u32(n / 4).u16(16).raw(af::kRate44100).b;
    af::Bytes b;
    b.text("FORM").u32(4 + 8 + 18 + 8 + 8 + n).text("AIFF");
    b.text("COMM").u32(18).raw(comm);
    b.text("SSND").u32(8 + n).u32(0).u32(0);
    return b.b;
}

class StoredDataToolTest : public zeltest::FolderTest {
public:  // the cases' lambdas build their files through these
    /// `bytes` as `name`, made `size` bytes long (a hole after them) when that is more.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes, uint64_t size = 0) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (size > bytes.size()) fs::resize_file(p, size);
        return p;
    }
    /// The tool's standard output in `out`, its standard error in `err`.
    using Run = SplitRun;
    Run tool(const std::string& args) const { return runToolApart(args, modulePath(), path("stderr.txt")); }
    /// The frames info finds in a file the tool wrote.
    int64_t framesOf(const std::string& file) const {
        const Run run = tool("info --json " + quoted(file));
        if (run.status != 0) return -1;
        return nlohmann::json::parse(run.out)["frames"].get<int64_t>();
    }
};

struct Case {
    const char* what;
    std::function<std::string(StoredDataToolTest&)> make;  ///< writes the file, returns its path
    int infoStatus;
    /// The parts of what info and convert say on stderr; none: nothing of promises or holdings.
    std::vector<std::string> said;
    const char* jsonKey;  ///< the key info --json adds for it ("result": the file failed)
    int convertStatus;
    int64_t convertedFrames;  ///< what convert writes, when it writes
};

const std::vector<Case>& cases() {
    using T = StoredDataToolTest;
    static const std::vector<Case> table = {
        {"a whole WAVE", [](T& t) { return t.write("whole.wav", wave16(400)); }, 0, {}, nullptr, 0, 200},
        {"a WAVE cut short",
         [](T& t) { return t.write("short.wav", cut(wave16(8820 * 2), (8820 - 4989) * 2)); },
         0,
         {"short.wav: the header promises 8820 frames; the file holds 4989 (read as far as it goes)"},
         "shortfall",
         0,
         4989},
        {"a WAVE cut inside its last frame",
         [](T& t) { return t.write("odd.wav", cut(wave16(400), 3)); },
         0,
         {"the header promises 200 frames; the file holds 198"},
         "shortfall",
         0,
         198},
        {"an unfinished WAVE (data size 0) promises nothing",
         [](T& t) { return t.write("unfinished.wav", wf::relabel(wave16(400), "RIFF", 0, 0)); },
         0,
         {},
         nullptr,
         0,
         200},
        {"a float WAVE cut short",
         [](T& t) {
             return t.write("float.wav", cut(wf::riff({wf::fmt(3, 1, 8000, 32, 4), wf::data(400)}), 200));
         },
         0,
         {"the header promises 100 frames; the file holds 50"},
         "shortfall",
         0,
         50},
        {"an IMA ADPCM WAVE cut short, counted in bytes",
         [](T& t) {
             const std::vector<uint8_t> perBlock = wf::Bytes().u16(505).b;
             return t.write(
                 "adpcm.wav",
                 cut(wf::riff({wf::fmt(17, 1, 8000, 4, 256, &perBlock), wf::fact(4 * 505), wf::data(1024)}), 512));
         },
         0,
         {"the header promises 1024 bytes of sample data; the file holds 512"},
         "shortfall",
         0,
         2 * 505},
        {"a WAVE whose data chunk claims past 2^31 bytes and holds 1 MiB",
         [](T& t) { return t.write("claims.wav", wf::sparseWaveHeaderOfBytes(kLong), 44 + (1u << 20)); },
         0,
         {"the header promises 671088640 frames; the file holds 262144"},
         "shortfall",
         0,
         262144},
        {"an AIFF whose common chunk counts past its sound data",
         [](T& t) {
             return t.write("comm.aiff", af::form({af::comm(1, 100, 16), af::ssnd(100)}));
         },
         0,
         {"comm.aiff: the header promises 100 frames; the file holds 50"},
         "shortfall",
         0,
         50},
        {"an AIFF cut short",
         [](T& t) {
             return t.write("short.aiff", cut(af::form({af::comm(2, 100, 16), af::ssnd(400)}), 200));
         },
         0,
         {"the header promises 100 frames; the file holds 50"},
         "shortfall",
         0,
         50},
        // The frames are what an AIFF promises: a sound data chunk that claims more bytes than
        // its frames need, cut after them, holds the whole sound.
        {"an AIFF whose frames are all there, its chunk cut after them",
         [](T& t) {
             return t.write("frames.aiff", cut(af::form({af::comm(1, 50, 16), af::ssnd(200)}), 100));
         },
         0,
         {},
         nullptr,
         0,
         50},
        {"an IMA 4:1 AIFF-C cut short, in frames of its packets",
         [](T& t) {
             return t.write(
                 "ima4.aifc",
                 cut(af::form({af::commC(1, 4, 16, "ima4", "IMA 4:1"), af::ssnd(4 * 34)}, -1, "AIFC"), 2 * 34));
         },
         0,
         {"the header promises 256 frames; the file holds 128"},
         "shortfall",
         0,
         128},
        {"an 'in24' AIFF-C cut short, in frames of its three-byte samples",
         [](T& t) {
             return t.write("in24.aifc",
                            cut(af::form({af::commC(2, 10, 24, "in24", ""), af::ssnd(60)}, -1, "AIFC"), 30));
         },
         0,
         {"the header promises 10 frames; the file holds 5"},
         "shortfall",
         0,
         5},
        {"a 'snd ' resource whose extended header counts past its data",
         [](T& t) {
             return t.write("extended.snd", sf::format2(sf::extendedHeader(sf::Common{}, 100, 16), af::ramp(100)));
         },
         0,
         {"extended.snd: the header promises 100 frames; the file holds 50"},
         "shortfall",
         0,
         50},
        {"a 'snd ' resource whose standard header counts past its data",
         [](T& t) {
             sf::Common c;
             c.countOrChannels = 100;
             return t.write("standard.snd", sf::format2(sf::standardHeader(c), af::ramp(60)));
         },
         0,
         {"the header promises 100 frames; the file holds 60"},
         "shortfall",
         0,
         60},
        {"a WAVE holding more than a record",
         [](T& t) { return t.write("long.wav", wf::sparseWaveHeaderOfBytes(kLong), 44ull + kLong); },
         1,
         {"long.wav: the file holds 2684354560 bytes of sample data (671088640 frames), more than the 2147483647 "
          "bytes a sound record holds: the record stops there, and convert refuses the file"},
         "cut",
         1,
         -1},
        {"an RF64 WAVE holding more than a record",
         [](T& t) {
             std::vector<uint8_t> head =
                 wf::riff({wf::ds64(0, kLong, kLong / 4), wf::fmt(1, 2, 44100, 16, 4), {"data", {}, 0xFFFFFFFF}});
             head = wf::relabel(head, "RF64", 0xFFFFFFFFu);
             return t.write("long64.wav", head, head.size() + kLong);
         },
         1,
         {"long64.wav: the file holds 2684354560 bytes of sample data (671088640 frames), more than the 2147483647 "
          "bytes a sound record holds: the module makes no record of it, and convert refuses the file"},
         "result",
         1,
         -1},
        {"an AIFF holding more than a record",
         [](T& t) {
             const std::vector<uint8_t> head = longAiffHeader(kLong);
             return t.write("long.aiff", head, head.size() + kLong);
         },
         1,
         {"the file holds 2684354560 bytes of sample data (671088640 frames)", "the record stops there"},
         "cut",
         1,
         -1},
        {"a 'snd ' resource holding more than a record",
         [](T& t) {
             sf::Common c;
             c.countOrChannels = 2;
             const std::vector<uint8_t> head = sf::format2(sf::extendedHeader(c, kLong / 4, 16), {});
             return t.write("long.snd", head, head.size() + kLong);
         },
         1,
         {"the file holds 2684354560 bytes of sample data (671088640 frames)", "the record stops there"},
         "cut",
         1,
         -1},
    };
    return table;
}

/// Neither the record's word for a short file nor for a long one, as none of them is meant.
void expectSilent(const std::string& err) {
    EXPECT_FALSE(has(err, "promises")) << err;
    EXPECT_FALSE(has(err, "the file holds")) << err;
}

TEST_F(StoredDataToolTest, InfoSaysWhatTheHeaderPromisesAndWhatTheFileHolds) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::string file = c.make(*this);
        const Run text = tool("info " + quoted(file));
        EXPECT_EQ(text.status, c.infoStatus) << text.out << text.err;
        for (const std::string& part : c.said) EXPECT_TRUE(has(text.err, part)) << text.err;
        if (c.said.empty()) expectSilent(text.err);

        // In JSON too: the same words on stderr, and the figures in the file's line.
        const Run json = tool("info --json " + quoted(file));
        EXPECT_EQ(json.status, c.infoStatus) << json.err;
        for (const std::string& part : c.said) EXPECT_TRUE(has(json.err, part)) << json.err;
        const nlohmann::json line = nlohmann::json::parse(json.out);
        for (const char* key : {"shortfall", "cut"})
            EXPECT_EQ(line.contains(key), c.jsonKey != nullptr && std::string(key) == c.jsonKey) << line.dump();
        if (c.jsonKey != nullptr && line.contains(c.jsonKey)) {
            // A failed file's line has its message at the top, the others' under their key:
            // what stderr says.
            const nlohmann::json& said = std::string(c.jsonKey) == "result" ? line : line[c.jsonKey];
            EXPECT_TRUE(has(json.err, said["message"].get<std::string>())) << line.dump() << json.err;
        }
        fs::remove(file);
    }
}

TEST_F(StoredDataToolTest, ConvertReadsAShortFileAsFarAsItGoesAndSaysSoEvenWhenQuiet) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::string file = c.make(*this);
        const std::string out = path("out.wav");
        const Run run = tool("convert --quiet " + quoted(file) + " " + quoted(out));
        EXPECT_EQ(run.status, c.convertStatus) << run.err;
        if (c.convertStatus == 0) {
            for (const std::string& part : c.said) EXPECT_TRUE(has(run.err, part)) << run.err;
            if (c.said.empty()) expectSilent(run.err);
            EXPECT_EQ(framesOf(out), c.convertedFrames);
        } else {
            EXPECT_FALSE(fs::exists(out));
        }
        fs::remove(file);
        fs::remove(out);
    }
}

/// Where the sample data of a file sox wrote begins: after the header of its data chunk
/// (`id`), and the `skip` bytes of fields that chunk starts with.
size_t dataStart(const std::vector<uint8_t>& file, const char* id, size_t skip) {
    const std::string text(file.begin(),
                           file.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(file.size(), 512)));
    const size_t at = text.find(id);
    return at == std::string::npos ? 0 : at + 8 + skip;
}

// sox writes the files, a copy stops after 4989 of their 8820 frames, and sox's own reading of
// the header (soxi) gives the count the warning names.
TEST_F(StoredDataToolTest, FilesSoxWroteCutShortAreReadAsFarAsTheyGo) {
    if (kIsWindows || !haveProgram("sox") || !haveProgram("soxi"))
        GTEST_SKIP() << "sox is not installed (or not a Windows program)";
    struct Form {
        const char* name;
        const char* soxOptions;
        const char* dataId;
        size_t skip;
        size_t frameBytes;
    };
    const Form forms[] = {
        {"s16.wav", "-b 16 -c 1", "data", 0, 2},
        {"s24.wav", "-b 24 -c 2", "data", 0, 6},  // sox writes it extensible
        {"f32.wav", "-e floating-point -b 32 -c 1", "data", 0, 4},
        {"s16.aiff", "-b 16 -c 2", "SSND", 8, 4},
        {"s24.aifc", "-b 24 -c 1", "SSND", 8, 3},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const std::string whole = path(std::string("whole-") + f.name);
        ASSERT_EQ(runCommand("sox -n -r 44100 " + std::string(f.soxOptions) + " " + quoted(whole) +
                             " synth 0.2 sine 440 2>&1")
                      .status,
                  0);
        std::ifstream in(whole, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const size_t start = dataStart(bytes, f.dataId, f.skip);
        ASSERT_GT(start, 0u);
        const std::string file =
            write(f.name, std::vector<uint8_t>(
                              bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start + 4989 * f.frameBytes)));
        EXPECT_EQ(runCommand("soxi -s " + quoted(file) + " 2>&1").out, "8820\n");

        const std::string said = "the header promises 8820 frames; the file holds 4989";
        const Run info = tool("info " + quoted(file));
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_TRUE(has(info.err, said)) << info.err;
        EXPECT_TRUE(has(info.out, "4989 frames")) << info.out;
        const std::string out = path("out.wav");
        const Run convert = tool("convert --quiet " + quoted(file) + " " + quoted(out));
        EXPECT_EQ(convert.status, 0) << convert.err;
        EXPECT_TRUE(has(convert.err, said)) << convert.err;
        EXPECT_EQ(framesOf(out), 4989);
    }
}

}  // namespace
}  // namespace zeltest
