// A few hundred small hostile files (WAVE, AIFF, AIFF-C, 'snd ' and Sun/NeXT audio headers with
// random depths, 1 to 200 channels, rates from 1 Hz to 2^31 - 1, part frames, sizes that lie and cuts
// anywhere), each converted by the tool with random options, from a fixed seed. Every run has a
// time limit and, where the shell has one, a memory limit, so that a hang or a runaway
// allocation fails its case rather than the suite. Each run ends in 0 or 1, never in a crash;
// the dry run ends as the run does; a failed run says why and leaves no file behind; a file
// written reads back with the rate, channels and frames the dry run said.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/agents/aiff_test_files.h"
#include "tests/agents/snd_test_files.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

using Bytes = std::vector<uint8_t>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

/// The same numbers on every platform and library (the standard distributions are not).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    /// 0 to n - 1.
    uint32_t below(uint64_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <typename T, size_t N>
    const T& pick(const T (&from)[N]) {
        return from[below(N)];
    }

private:
    uint64_t state_;
};

/// The rates a header states: the edges of what a field holds and the common ones.
uint32_t headerRate(Random& r) {
    static constexpr uint32_t kRates[] = {1,     2,     7,      1000,   8000,    11025,      22050,      44100,
                                          48000, 96000, 192000, 384000, 1000000, 0x7FFFFFFF, 0x40000000, 65535};
    return r.chance(20) ? 1 + r.below(0x7FFFFFFF) : r.pick(kRates);
}

int channelCount(Random& r) {
    if (r.chance(40)) return 1 + int(r.below(2));
    return 1 + int(r.chance(50) ? r.below(8) : r.below(200));
}

/// A hostile file and what was written into its header.
struct Hostile {
    std::string extension;
    Bytes bytes;
    uint32_t rate = 0;
    uint32_t frames = 0;  ///< whole frames of data the file holds
    bool aiff = false;    ///< an AIFF or AIFF-C file
};

/// Sample bytes: `frames` frames of `frameBytes` and, now and then, part of one more.
Bytes sampleData(Random& r, uint32_t frames, uint32_t frameBytes) {
    uint64_t n = uint64_t{frames} * frameBytes;
    if (frameBytes > 1 && r.chance(30)) n += 1 + r.below(frameBytes - 1);
    Bytes data(static_cast<size_t>(n));
    for (uint8_t& b : data) b = static_cast<uint8_t>(r.next());
    return data;
}

/// A stated size: the true one mostly, else less, more, or a value of its own.
uint32_t statedSize(Random& r, uint64_t size) {
    switch (r.below(8)) {
        case 0:
            return static_cast<uint32_t>(size - std::min<uint64_t>(size, 1 + r.below(64)));
        case 1:
            return static_cast<uint32_t>(size + 1 + r.below(100000));
        case 2:
            return r.chance(50) ? 0xFFFFFFFF : static_cast<uint32_t>(r.next());
        default:
            return static_cast<uint32_t>(size);
    }
}

Hostile wave(Random& r) {
    namespace wf = wavefiles;
    Hostile h;
    h.extension = ".wav";
    static constexpr uint32_t kTags[] = {1, 1, 1, 3, 3, 0xFFFE, 0xFFFE, 6, 7};
    static constexpr uint32_t kBits[] = {8, 16, 24, 32, 12, 20, 64, 4, 0, 33};
    const uint32_t tag = r.pick(kTags);
    const uint32_t channels = static_cast<uint32_t>(channelCount(r));
    const uint32_t bits = r.chance(80) ? r.pick(kBits) : r.below(70);
    const uint32_t frameBytes = std::max<uint32_t>(channels * ((bits + 7) / 8), 1);
    h.rate = headerRate(r);
    h.frames = r.below(300);
    const uint32_t blockAlign = r.chance(85) ? frameBytes : r.below(65536);
    wf::Bytes fmt;
    fmt.u16(tag).u16(channels).u32(h.rate).u32(h.rate * blockAlign).u16(blockAlign).u16(bits);
    if (tag == 0xFFFE) {
        // The extension: valid bits, channel mask, and the sub-format (PCM or float).
        static constexpr uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.u16(22).u16(r.chance(80) ? bits : r.below(65)).u32(r.chance(50) ? 0 : static_cast<uint32_t>(r.next()));
        fmt.u16(r.chance(50) ? 1 : 3).raw(Bytes(kTail, kTail + 14));
    }
    const Bytes data = sampleData(r, h.frames, frameBytes);
    std::vector<wf::Chunk> chunks = {{"fmt ", fmt.b}, {"data", data, statedSize(r, data.size())}};
    if (r.chance(10)) chunks.insert(chunks.begin(), {"fmt ", wf::fmt(1, 2, 8000, 16, 4).body});
    h.bytes = wf::riff(chunks, r.chance(85) ? -1 : int64_t{static_cast<uint32_t>(r.next())});
    return h;
}

Hostile aiff(Random& r) {
    namespace af = aifffiles;
    Hostile h;
    const bool compressed = r.chance(50);
    h.extension = compressed ? ".aifc" : ".aiff";
    static constexpr uint32_t kBits[] = {8, 16, 24, 32, 12, 20, 1, 0, 33};
    static constexpr const char* kTypes[] = {"NONE", "sowt", "twos", "fl32", "fl64", "FL32", "in24", "raw ", "ulaw"};
    const uint32_t channels = static_cast<uint32_t>(channelCount(r));
    const uint32_t bits = r.chance(80) ? r.pick(kBits) : r.below(70);
    const std::string type = compressed ? r.pick(kTypes) : "NONE";
    const uint32_t sampleBytes = type == "fl64" ? 8 : type == "fl32" || type == "FL32" ? 4 : (bits + 7) / 8;
    const uint32_t frameBytes = std::max<uint32_t>(channels * sampleBytes, 1);
    h.rate = headerRate(r);
    h.frames = r.below(300);
    const Bytes data = sampleData(r, h.frames, frameBytes);
    const uint32_t statedFrames = r.chance(80) ? h.frames : statedSize(r, h.frames);
    h.aiff = true;
    af::Bytes comm;
    comm.u16(channels).u32(statedFrames).u16(bits).raw(af::extended(h.rate));
    if (compressed) comm.text(type).pstring("");
    af::Chunk ssnd = af::ssnd(data);
    if (r.chance(20)) ssnd.storedSize = statedSize(r, ssnd.body.size());
    std::vector<af::Chunk> chunks = {{"COMM", comm.b}, ssnd};
    if (r.chance(15)) std::swap(chunks[0], chunks[1]);
    h.bytes =
        af::form(chunks, r.chance(85) ? -1 : int64_t{static_cast<uint32_t>(r.next())}, compressed ? "AIFC" : "AIFF");
    return h;
}

Hostile snd(Random& r) {
    namespace sf = sndfiles;
    Hostile h;
    h.extension = ".snd_";
    sf::Common c;
    h.rate = headerRate(r);
    h.frames = r.below(300);
    c.rate = r.chance(50) ? h.rate << 16 : static_cast<uint32_t>(r.next());
    Bytes header;
    uint32_t frameBytes = 1;
    if (r.chance(30)) {
        c.countOrChannels = h.frames + (r.chance(20) ? r.below(1000) : 0);
        header = sf::standardHeader(c);
    } else {
        static constexpr uint32_t kBits[] = {8, 16, 24, 32, 0, 12, 64};
        const uint32_t channels = static_cast<uint32_t>(channelCount(r));
        const uint32_t bits = r.chance(85) ? r.pick(kBits) : r.below(70);
        c.countOrChannels = channels;
        c.exactRate = aifffiles::extended(h.rate);
        frameBytes = std::max<uint32_t>(channels * ((bits + 7) / 8), 1);
        header = sf::extendedHeader(c, r.chance(80) ? h.frames : statedSize(r, h.frames), bits);
    }
    h.bytes = sf::format2(header, sampleData(r, h.frames, frameBytes));
    return h;
}

/// Sun/NeXT audio: every encoding the reader takes and a few it does not, an annotation of any
/// length, and now and then an offset inside the header or past the end.
Hostile sun(Random& r) {
    Hostile h;
    h.extension = ".au";
    static constexpr uint32_t kEncodings[] = {1, 2, 3, 4, 5, 6, 7, 27, 3, 3, 0, 23};
    const uint32_t encoding = r.chance(90) ? r.pick(kEncodings) : r.below(40);
    const uint32_t sampleBytes = encoding == 1 || encoding == 27  ? 1
                                 : encoding >= 2 && encoding <= 5 ? encoding - 1
                                 : encoding == 6                  ? 4
                                 : encoding == 7                  ? 8
                                                                  : 1;
    const uint32_t channels = static_cast<uint32_t>(channelCount(r));
    h.rate = r.chance(95) ? headerRate(r) : 0;
    h.frames = r.below(300);
    const uint32_t annotation = r.chance(50) ? 4 * r.below(10) : r.below(40);
    const Bytes data = sampleData(r, h.frames, channels * sampleBytes);
    uint32_t offset = 24 + annotation;
    if (r.chance(10)) offset = r.chance(50) ? r.below(24) : offset + 1 + r.below(1000);
    const uint32_t size = r.chance(70) ? static_cast<uint32_t>(data.size()) : statedSize(r, data.size());
    aifffiles::Bytes b;
    b.text(".snd").u32(offset).u32(size).u32(encoding).u32(h.rate).u32(channels);
    for (uint32_t i = 0; i < annotation; ++i) b.u8(r.chance(70) ? 'a' + r.below(26) : 0);
    h.bytes = b.raw(data).b;
    return h;
}

/// A file of one of the types, cut short now and then (anywhere: inside a header too).
Hostile hostileFile(Random& r) {
    const uint32_t kind = r.below(4);
    Hostile h = kind == 0 ? wave(r) : kind == 1 ? aiff(r) : kind == 2 ? snd(r) : sun(r);
    if (r.chance(20)) h.bytes.resize(r.below(static_cast<uint32_t>(h.bytes.size()) + 1));
    return h;
}

/// Random options of `convert`, the output type among them. The rate asked for is kept to a
/// multiple of the file's that leaves the output small: a 1 Hz file asked for 1 MHz is a
/// million frames a frame, which takes time without finding anything the smaller ratios do not.
std::string randomOptions(Random& r, const Hostile& h, std::string& extension) {
    static constexpr const char* kExtensions[] = {".wav", ".aiff", ".aifc", ".snd_", ".au"};
    static constexpr const char* kCompress[] = {"none", "adpcm", "ima4", "msadpcm", "fl32", "fl64", "alaw", "ulaw"};
    static constexpr uint32_t kRates[] = {1, 2, 3, 1000, 8000, 11025, 22050, 44100, 48000, 96000, 192000, 1000000};
    extension = r.pick(kExtensions);
    std::string o;
    if (r.chance(50)) {
        uint32_t rate = r.chance(80) ? r.pick(kRates) : 1 + r.below(1000000);
        const uint64_t framesOut = uint64_t{std::max<uint32_t>(h.frames, 1)} * rate / std::max<uint32_t>(h.rate, 1);
        if (framesOut > 100000) rate = static_cast<uint32_t>(std::max<uint64_t>(h.rate, 1) * (1 + r.below(4)));
        if (rate >= 1 && rate <= 1000000) o += " --rate " + std::to_string(rate);
    }
    if (r.chance(30)) o += " --channels " + std::to_string(1 + r.below(2));
    if (r.chance(30)) o += " --bits " + std::to_string(8 * (1 + r.below(4)));
    if (r.chance(30)) o += std::string(" --compress ") + r.pick(kCompress);
    if (r.chance(25)) o += " --resample hq";
    if (r.chance(20)) o += " --dither";
    return o;
}

/// What a dry run says it would write.
struct Promise {
    int64_t rate = -1;
    int64_t channels = -1;
    int64_t sampleBits = -1;
    int64_t frames = -1;
};

Promise promised(const std::string& said) {
    static const std::regex kLine(
        R"((\d+) Hz, (\d+) channels?, (\d+)(?: bits?|-bit float), (\d+) frames?, \d+ bytes of sample data)");
    std::smatch m;
    Promise p;
    if (std::regex_search(said, m, kLine)) {
        p.rate = std::stoll(m[1]);
        p.channels = std::stoll(m[2]);
        p.sampleBits = std::stoll(m[3]);
        p.frames = std::stoll(m[4]);
    }
    return p;
}

class HostileSoakToolTest : public FolderTest {
protected:
    /// A copy of the files goes to the folder $ZEL_SOAK_KEEP names, to look into a failure.
    void TearDown() override {
        if (const char* keep = std::getenv("ZEL_SOAK_KEEP"); keep && *keep) {
            std::error_code ec;
            std::filesystem::copy(dir, keep, std::filesystem::copy_options::recursive, ec);
            std::cout << "kept in " << keep << (ec ? ": " + ec.message() : std::string()) << "\n";
        }
        FolderTest::TearDown();
    }

    /// The tool with `args`, under a time limit and (natively) a memory limit where the shell
    /// has them; stderr merged.
    CommandRun tool(const std::string& args) {
        std::string command = quoted(toolPath()) + " " + args + " --module " + quoted(modulePath()) + " 2>&1";
#if !defined(_WIN32)
        static const bool limits = haveProgram("timeout");
        if (limits) {
            // The sanitizers reserve terabytes of address space, so under them the limit is on
            // the memory really used, which their runtime checks.
            const std::string memory =
                kSanitized ? "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1024\" && "
                           : "ulimit -v 1048576 && ";
            command = memory + "exec timeout -k 5 " + (kSanitized ? "120 " : "30 ") + command;
        }
#endif
        return runCommand(command);
    }
};

TEST_F(HostileSoakToolTest, HostileFilesWithRandomOptionsEndCleanly) {
    constexpr int kCases = 300;
    // Another seed, for a longer look, from the environment; the suite's is fixed.
    const char* seed = std::getenv("ZEL_SOAK_SEED");
    Random r(seed && *seed ? std::strtoull(seed, nullptr, 10) : 20240611);
    struct Written {
        std::string path;
        Promise promise;
        std::string what;
        bool aiff;
    };
    std::vector<Written> written;
    std::set<std::string> expected;  // the names the folder should hold at the end
    for (int i = 0; i < kCases; ++i) {
        const Hostile h = hostileFile(r);
        const std::string in = path("in" + std::to_string(i) + h.extension);
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(h.bytes.data()), static_cast<std::streamsize>(h.bytes.size()));
        expected.insert(std::filesystem::path(in).filename().string());
        std::string extension;
        const std::string options = randomOptions(r, h, extension);
        const std::string out = path("out" + std::to_string(i) + extension);
        const std::string what = "case " + std::to_string(i) + ": convert" + options + " " + in + " " + out;
        SCOPED_TRACE(what);

        const CommandRun dry = tool("convert --quiet --dry-run" + options + " " + quoted(in) + " " + quoted(out));
        const CommandRun run = tool("convert --quiet" + options + " " + quoted(in) + " " + quoted(out));
        ASSERT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << "\n" << run.out;
        ASSERT_TRUE(dry.status == 0 || dry.status == 1) << "dry run: status " << dry.status << "\n" << dry.out;
        EXPECT_EQ(dry.status, run.status) << "the dry run said:\n" << dry.out << "the run said:\n" << run.out;
        if (run.status != 0) {
            EXPECT_NE(run.out.find("zelsound: "), std::string::npos) << "a failure that says nothing";
            EXPECT_FALSE(std::filesystem::exists(out)) << "a failed run left " << out;
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(out)) << run.out;
        const Promise p = promised(dry.out);
        EXPECT_GE(p.frames, 0) << "the dry run's report is not read: " << dry.out;
        written.push_back({out, p, what, h.aiff});
        expected.insert(std::filesystem::path(out).filename().string());
    }

    // The files written, read back by `info` a few dozen at a time (one process each).
    size_t checked = 0;
    for (size_t first = 0; first < written.size(); first += 40) {
        std::string names;
        const size_t end = std::min(written.size(), first + 40);
        for (size_t k = first; k < end; ++k) names += " " + zeltest::quoted(written[k].path);
        const CommandRun info = tool("info --json" + names);
        std::istringstream lines(info.out);
        std::string line;
        size_t k = first;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] != '{') continue;
            ASSERT_LT(k, end) << info.out;
            const Written& w = written[k++];
            SCOPED_TRACE(w.what);
            const nlohmann::json j = nlohmann::json::parse(line);
            EXPECT_EQ(j["file"].get<std::string>(), w.path);
            if (!j.contains("format") || !j["format"].is_object()) {
                ADD_FAILURE() << "written, but not read back: " << line;
                ++checked;
                continue;
            }
            const auto frames = j["format"]["iNumFrames"].get<int64_t>();
            EXPECT_EQ(frames, w.promise.frames) << line;
            EXPECT_EQ(j["format"]["iFrameRate"].get<int64_t>(), w.promise.rate) << line;
            EXPECT_EQ(j["format"]["iNumChannels"].get<int64_t>(), w.promise.channels) << line;
            ++checked;
        }
        EXPECT_EQ(k, end) << "info read back only some of the files written:\n" << info.out;
    }
    EXPECT_EQ(checked, written.size());
    // Enough of the cases get through for the read-backs to mean something.
    EXPECT_GT(written.size(), static_cast<size_t>(kCases / 10));

    // Nothing else is left in the folder: no temporary of a run, finished or failed.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_TRUE(expected.count(entry.path().filename().string()) == 1) << "left behind: " << entry.path();
}

}  // namespace
}  // namespace zeltest
