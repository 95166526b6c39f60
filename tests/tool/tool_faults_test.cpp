// The zelsound tool when things go wrong around a conversion: signals, odd inputs, limits of
// size, a failing disk. OUT must stay as it was and nothing may be left beside it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

#if !defined(_WIN32)
extern char** environ;  // NOLINT: the POSIX name, declared by no header in C++
#endif

namespace zeltest {
namespace {

namespace fs = std::filesystem;
using wavefiles::Bytes;
using wavefiles::sparseWaveHeader;

#if defined(_WIN32)
BOOL WINAPI ignore(DWORD) { return TRUE; }
#endif

unsigned long ownProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

/// A stereo 44100 Hz IMA ADPCM WAVE of `blocks` 2048-byte blocks, all of them a hole: silence
/// that decodes to four bytes a frame from one.
std::vector<uint8_t> sparseAdpcmHeader(uint32_t blocks) {
    const uint32_t framesPerBlock = (2048 - 8) * 8 / (4 * 2) + 1;
    const uint32_t n = blocks * 2048u;
    return Bytes()
        .tag("RIFF")
        .u32(4 + 28 + 12 + 8 + n + 8)
        .tag("WAVE")
        .tag("fmt ")
        .u32(20)
        .u16(0x11)
        .u16(2)
        .u32(44100)
        .u32(44100u * 2048u / framesPerBlock)
        .u16(2048)
        .u16(4)
        .u16(2)
        .u16(static_cast<uint16_t>(framesPerBlock))
        .tag("fact")
        .u32(4)
        .u32(blocks * framesPerBlock)
        .tag("data")
        .u32(n)
        .b;
}

class ToolFaultsTest : public zeltest::FolderTest {
public:  // the cases' lambdas build their files through these
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes, uint64_t size = 0) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (size > bytes.size()) fs::resize_file(p, size);
        return p;
    }
    std::string sparseWave(const std::string& name, uint32_t seconds) const {
        return write(name, sparseWaveHeader(seconds), 44 + uint64_t{seconds} * 44100u * 4u);
    }
    std::string content(const std::string& p) const {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    CommandRun convert(const std::string& args) const {
        return runCommand(quoted(toolPath()) + " convert " + args + " --module " + quoted(modulePath()) + " 2>&1");
    }
};

TEST_F(ToolFaultsTest, RefusedInputsAndOutputsNameTheFileAndWriteNothing) {
    struct Case {
        const char* what;
        std::function<std::string(ToolFaultsTest&)> input;
        std::string output;  ///< relative to the test's folder
        std::string options;
        std::string said;  ///< part of the message
        bool posixOnly = false;
    };
    const std::vector<Case> cases = {
        {"an input past 4 GiB", [](ToolFaultsTest& t) { return t.write("huge.wav", sparseWaveHeader(60), 5ull << 30); },
         "out.wav", "", ": 5368709120 bytes; files of more than 4294967295 bytes (4 GiB) cannot be read"},
        {"an output past 2^31 bytes of data", [](ToolFaultsTest& t) { return t.sparseWave("hour.wav", 3600); },
         "out.wav", "--rate 200000",
         "out.wav: the converted sound would have 2880000000 bytes of sample data; a sound holds at most 2147483647"},
        // Compressed data copied into its own type keeps its size, but decoded into another it
        // takes four times as much.
        {"compressed data decoded past 2^31 bytes",
         [](ToolFaultsTest& t) {
             const std::vector<uint8_t> header = sparseAdpcmHeader(263100);
             return t.write("long-adpcm.wav", header, header.size() + 263100ull * 2048);
         },
         "out.aiff", "",
         "out.aiff: the converted sound would have 2147948400 bytes of sample data; a sound holds at most 2147483647"},
        // Marker ids are positive 16-bit numbers: 32766 anchors leave no room for the loop's two
        // markers (the cue point the loop names is the loop's, not an anchor).
        {"more markers than an AIFF file holds",
         [](ToolFaultsTest& t) {
             std::vector<wavefiles::CuePoint> points;
             for (int32_t i = 1; i <= 32767; ++i) points.push_back({i, i % 100});
             return t.write("marked.wav", wavefiles::riff({wavefiles::fmt(1, 1, 8000, 16, 2), wavefiles::data(200),
                                                           wavefiles::cue(points), wavefiles::smpl({{1, 10, 60}})}));
         },
         "out.aiff", "", "out.aiff: an AIFF file holds at most 32767 markers; this sound has 32766 anchors and a loop"},
        // Counted from the header before the import builds them: two points of one identifier
        // are one anchor, as the import has them.
        {"more anchors than an AIFF file holds",
         [](ToolFaultsTest& t) {
             std::vector<wavefiles::CuePoint> points;
             for (int32_t i = 0; i < 40000; ++i) points.push_back({1 + i % 33000, i % 100});
             return t.write("cued.wav", wavefiles::riff({wavefiles::fmt(1, 1, 8000, 16, 2), wavefiles::cue(points),
                                                         wavefiles::data(200)}));
         },
         "out.aiff", "", "out.aiff: an AIFF file holds at most 32767 markers; this sound has 33000 anchors"},
        // The count refuses first: the format chunk, which only the import reads, gives no
        // channels. So does a dry run.
        {"more anchors than an AIFF file holds, before the import",
         [](ToolFaultsTest& t) {
             std::vector<wavefiles::CuePoint> points;
             for (int32_t i = 1; i <= 40000; ++i) points.push_back({i, i % 100});
             return t.write("unread.wav", wavefiles::riff({wavefiles::fmt(1, 0, 8000, 16, 2), wavefiles::cue(points),
                                                           wavefiles::data(200)}));
         },
         "out.aiff", "--dry-run", "out.aiff: an AIFF file holds at most 32767 markers; this sound has 40000 anchors"},
        {"a directory as input",
         [](ToolFaultsTest& t) {
             fs::create_directory(t.dir / "folder.wav");
             return t.path("folder.wav");
         },
         "out.wav", "", "folder.wav: a directory, not a sound file"},
        {"a missing output folder", [](ToolFaultsTest& t) { return t.sparseWave("in.wav", 1); }, "missing/out.wav", "",
         "out.wav: the folder " + (dir / "missing").string() + " does not exist"},
        {"a file as output folder", [](ToolFaultsTest& t) { return t.sparseWave("in.wav", 1); }, "in.wav/out.wav", "",
         "is not a folder"},
#if !defined(_WIN32)
        {"a device as input", [](ToolFaultsTest&) { return std::string("/dev/zero"); }, "out.wav", "",
         "/dev/zero: a device, not a sound file"},
#else
        // Refused before anything is converted, in words rather than the system's number.
        {"a name with a character Windows keeps", [](ToolFaultsTest& t) { return t.sparseWave("in.wav", 1); },
         "a<b.wav", "", "a<b.wav: cannot create: the file name is not valid (a Windows name holds none of"},
        {"a name with a question mark", [](ToolFaultsTest& t) { return t.sparseWave("in.wav", 1); }, "what?.wav", "",
         "what?.wav: cannot create: the file name is not valid"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string in = c.input(*this);
        const std::vector<std::string> before = names();
        CommandRun run = convert(c.options + " " + quoted(in) + " " + quoted(path(c.output)));
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        EXPECT_EQ(names(), before);
    }
    // A FIFO is read as standard input is, and what it gives is judged by its first bytes.
#if !defined(_WIN32)
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    CommandRun info = runCommand("(printf 'not a sound' > " + quoted(path("pipe")) + " &); " + quoted(toolPath()) +
                                 " info " + quoted(path("pipe")) + " --module " + quoted(modulePath()) + " 2>&1");
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.out.find("pipe: "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("its first bytes are not those of"), std::string::npos) << info.out;
#endif
}

TEST_F(ToolFaultsTest, AnOutputNameAsLongAsTheFilesystemAllowsIsWritten) {
    if (kIsWindows) GTEST_SKIP() << "Windows limits the whole path to 260 characters";
    const std::string in = sparseWave("in.wav", 1);
    for (size_t length : {237u, 255u}) {
        const std::string out = path(std::string(length - 4, 'n') + ".wav");
        CommandRun run = convert(quoted(in) + " " + quoted(out));
        EXPECT_EQ(run.status, 0) << length << ": " << run.out;
        EXPECT_TRUE(fs::exists(out)) << length;
        fs::remove(out);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"in.wav"});
}

TEST_F(ToolFaultsTest, TheSameFileAsInputAndOutputIsNeverLost) {
    const std::string in = write("in.wav", wavefiles::riff({wavefiles::pcm16Stereo(), wavefiles::data(400)}));
    const std::string original = content(in);
    // IMA 4:1 data has no place in a WAVE file: the conversion is refused.
    EXPECT_EQ(convert("--compress ima4 " + quoted(in) + " " + quoted(in)).status, 1);
    EXPECT_EQ(content(in), original);
    // A conversion into its own input is refused before anything is read or written.
    CommandRun run = convert(quoted(in) + " " + quoted(in));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(in + ": not written: it is the input " + in), std::string::npos) << run.out;
    EXPECT_EQ(content(in), original);
    EXPECT_EQ(names(), std::vector<std::string>{"in.wav"});
}

// Windows takes `/` and `\` alike: the names a batch says are joined with the separator the
// user typed, never a mix of the two.
TEST_F(ToolFaultsTest, BatchOutputsAreNamedWithTheSeparatorTheUserTyped) {
#if !defined(_WIN32)
    GTEST_SKIP() << "one separator on POSIX";
#else
    sparseWave("in.wav", 1);
    fs::create_directories(dir / "out" / "sub");
    const std::vector<std::pair<std::string, std::string> > cases = {
        {"out/sub", "would write out/sub/in.wav from in.wav"},
        {"out/sub/", "would write out/sub/in.wav from in.wav"},
        {"out\\sub", "would write out\\sub\\in.wav from in.wav"},
        {"out", "would write out\\in.wav from in.wav"},
    };
    for (const auto& [folder, said] : cases) {
        SCOPED_TRACE(folder);
        CommandRun run =
            runCommand("cd /d " + quoted(dir.string()) + " && " + quoted(toolPath()) + " convert --dry-run -o " +
                       quoted(folder) + " in.wav --module " + quoted(modulePath()) + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(said + ":"), std::string::npos) << run.out;
    }
#endif
}

TEST_F(ToolFaultsTest, TemporaryFilesOfEndedRunsAreRemovedAndOthersKept) {
    const std::string in = sparseWave("in.wav", 1);
    // No process can have this id; the test's own process is alive.
    const std::string gone = ".zelsound-2147483646.tmp";
    const std::string alive = ".zelsound-" + std::to_string(ownProcessId()) + ".tmp";
    write(gone, {1});
    write(alive, {2});
    write(".zelsound-x.tmp", {3});  // not of the pattern
    ASSERT_EQ(convert(quoted(in) + " " + quoted(path("out.wav"))).status, 0);
    std::vector<std::string> kept = {".zelsound-x.tmp", alive, "in.wav", "out.wav"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(), kept);
}

TEST_F(ToolFaultsTest, AFailingWriteIsReportedAndLeavesNothing) {
#if defined(_WIN32)
    GTEST_SKIP() << "a file size limit (ulimit -f) is POSIX only";
#else
    const std::string in = sparseWave("in.wav", 60);
    const std::string out = write("out.wav", {'o', 'l', 'd'});
    // A file size limit of about half a megabyte; the tool itself turns SIGXFSZ into an error.
    CommandRun run = runCommand("ulimit -f 1000; " + quoted(toolPath()) + " convert " + quoted(in) + " " + quoted(out) +
                                " --module " + quoted(modulePath()) + " 2>&1");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(out + ": kResultIoError (0x80040062)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(out + ": writing failed: File too large"), std::string::npos) << run.out;
    EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(content(out), "old");
#endif
}

TEST_F(ToolFaultsTest, ASignalDuringAConversionLeavesOutAsItWas) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX signals; on Windows a later run removes what an interrupted one left";
#else
    const std::string in = sparseWave("hour.wav", 3600);
    const std::string out = write("out.wav", {'o', 'l', 'd'});
    const std::string tool = toolPath(), module = modulePath();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // The child starts with the default actions, whatever the test runner ignores.
        posix_spawnattr_t attr;
        ASSERT_EQ(posix_spawnattr_init(&attr), 0);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {tool, "convert", "--rate", "96000", in, out, "--module", module};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &files, &attr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);

        // Waits for the conversion to be under way: its temporary file holds a megabyte.
        const fs::path temporary = dir / (".zelsound-" + std::to_string(pid) + ".tmp");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // file_size answers -1 for a file not there yet, hence the explicit check.
        auto grown = [&temporary] {
            std::error_code ec;
            const uintmax_t size = fs::file_size(temporary, ec);
            return !ec && size >= (1u << 20);
        };
        while (std::chrono::steady_clock::now() < deadline && !grown())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(grown()) << "the conversion never got under way";
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(names(), (std::vector<std::string>{"hour.wav", "out.wav"}));
        EXPECT_EQ(content(out), "old");
    }
#endif
}

#if !defined(_WIN32)
/// The tool with `args`, its standard input the read end of a pipe whose write end goes to
/// `feed`, TMPDIR `temporaries`, stderr into `errors`, and the stop signals at their defaults.
pid_t spawnFed(std::vector<std::string> args, const std::string& temporaries, const std::string& errors, int& feed) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[0], 0);
    posix_spawn_file_actions_addclose(&files, ends[1]);
    posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env = {"TMPDIR=" + temporaries};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &files, &attr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    close(ends[0]);
    feed = ends[1];
    return pid;
}
#endif

/// Waits until `file` is there with `bytes` bytes or more; false if it never is.
bool waitForSize(const fs::path& file, uintmax_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        std::error_code ec;
        const uintmax_t size = fs::file_size(file, ec);
        if (!ec && size >= bytes) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The copy of standard input is removed on every signal: while a conversion or a batch reads
// standard input, and while a batch converts it with other files.
TEST_F(ToolFaultsTest, ASignalRemovesTheCopyOfStandardInput) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX signals; the console interrupt has its own test";
#else
    const std::string hour = sparseWave("hour.wav", 3600);
    const fs::path temporaries = dir / "tmp";
    fs::create_directories(temporaries);
    const std::vector<uint8_t> head = sparseWaveHeader(3600);
    const std::vector<uint8_t> whole = sparseWaveHeader(1);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int sig;
        bool ended;  ///< standard input is given whole and ended; the batch is stopped converting
    };
    const std::string out = path("out");
    const std::vector<Case> cases = {
        {"convert - OUT, SIGINT", {"convert", "-", path("out.wav")}, SIGINT, false},
        {"convert - OUT, SIGTERM", {"convert", "-", path("out.wav")}, SIGTERM, false},
        {"convert - OUT, SIGHUP", {"convert", "-", path("out.wav")}, SIGHUP, false},
        {"a batch reading -", {"convert", "-o", out, "-", hour}, SIGINT, false},
        {"a batch converting - and another",
         {"convert", "--rate", "96000", "-j", "2", "-o", out, hour, "-"},
         SIGTERM,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {toolPath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--module", modulePath()});
        int feed = -1;
        const pid_t pid = spawnFed(args, temporaries.string(), path("errors.txt"), feed);
        ASSERT_GT(pid, 0);
        const fs::path copy = temporaries / (".zelsound-" + std::to_string(pid) + "-in.tmp");
        // A sound's header and a megabyte of its samples, the rest still to come.
        const std::vector<uint8_t>& given = c.ended ? whole : head;
        bool fed = ::write(feed, given.data(), given.size()) == static_cast<ssize_t>(given.size());
        const std::vector<char> samples(1 << 20);
        if (!c.ended)
            fed = fed && ::write(feed, samples.data(), samples.size()) == static_cast<ssize_t>(samples.size());
        if (c.ended) {
            const std::vector<char> rest(44100 * 4);
            fed = fed && ::write(feed, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
            close(feed);
            feed = -1;
        }
        EXPECT_TRUE(fed);
        // The pipe holds far less than a megabyte: once the writes are done, the copy is being made.
        EXPECT_TRUE(waitForSize(copy, 0)) << "standard input was never read";
        if (c.ended) {
            // The other file's conversion under way: its temporary file holds a megabyte.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            bool underWay = false;
            while (!underWay && std::chrono::steady_clock::now() < deadline) {
                std::error_code ec;
                for (fs::directory_iterator it(dir / "out", ec), end; !ec && it != end; it.increment(ec))
                    underWay = underWay || (it->path().filename().string().rfind(".zelsound-", 0) == 0 &&
                                            fs::file_size(it->path(), ec) >= (1u << 20));
                if (!underWay) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_TRUE(underWay) << "the conversion never got under way";
        }
        ASSERT_EQ(kill(pid, c.sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (feed >= 0) close(feed);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
        EXPECT_TRUE(fs::is_empty(temporaries)) << "left " << fs::directory_iterator(temporaries)->path();
        // What the batch had converted stays; nothing half-written does.
        std::error_code ec;
        for (fs::directory_iterator it(dir / "out", ec), end; !ec && it != end; it.increment(ec))
            EXPECT_NE(it->path().filename().string().rfind(".zelsound-", 0), 0u) << it->path();
        fs::remove_all(dir / "out", ec);
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
#endif
}

// On a terminal a signal leaves the status line with the word that the run was stopped, whole
// parts only, whatever the width.
TEST_F(ToolFaultsTest, ASignalLeavesTheStatusLineSayingStopped) {
#if defined(_WIN32)
    GTEST_SKIP() << "a pseudo-terminal is POSIX only";
#else
    if (!haveProgram("script")) GTEST_SKIP() << "script(1) runs the tool on a terminal";
    const std::string in = sparseWave("hour.wav", 3600);
    const std::string command =
        "COLUMNS=44 " + quoted(toolPath()) + " convert --rate 96000 " + quoted(in) + " " + quoted(path("out.wav")) +
        " --module " + quoted(modulePath()) +
        // Once a megabyte is written the conversion is under way.
        " & p=$!; t=" + quoted(path("")) + ".zelsound-$p.tmp; n=0; " +
        "while [ $(stat -c %s \"$t\" 2>/dev/null || echo 0) -lt 1048576 ] && [ $n -lt 3000 ]; " +
        "do sleep 0.02; n=$((n+1)); done; kill -TERM $p; wait $p";
    CommandRun run = runCommand("script -qfec '" + command + "' /dev/null </dev/null");
    const size_t last = run.out.rfind('\r', run.out.rfind(", stopped"));
    ASSERT_NE(last, std::string::npos) << run.out;
    std::string line = run.out.substr(last + 1, run.out.find('\r', last + 1) - last - 1);
    // Drawn over what the terminal showed, which it erases first.
    if (line.rfind("\x1b[J", 0) == 0) line.erase(0, 3);
    EXPECT_TRUE(std::regex_match(line, std::regex("zelsound: hour\\.wav: [0-9]+%(, [0-9.]+ (bytes|kB|MB|GB) of "
                                                  "[0-9.]+ (bytes|kB|MB|GB))?, stopped")))
        << line;
    EXPECT_LT(line.size(), 44u);
    EXPECT_EQ(names(), std::vector<std::string>{"hour.wav"});
#endif
}

#if defined(_WIN32)
/// A console the interrupts travel through: a test run without a window (a service, a pipe,
/// Wine without a display) makes one of its own, which the programs it starts share.
/// The events come to this test too, at a moment of their own: it lets them pass for as long as
/// it runs.
void haveConsole() {
    static const bool made = [] {
        if (!GetConsoleWindow()) {
            (void)FreeConsole();
            (void)AllocConsole();
        }
        return SetConsoleCtrlHandler(ignore, TRUE) != 0;
    }();
    (void)made;
}

/// `command` started on the console, its stdout and stderr into the file `errors`, its stdin
/// the read end of a pipe whose write end is `feed` (or NUL, where `feed` is null).
bool startOnConsole(std::string command, const std::string& errors, HANDLE* feed, PROCESS_INFORMATION& child) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE err = CreateFileA(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE in = nullptr;
    if (feed) {
        if (!CreatePipe(&in, feed, &inherited, 0)) return false;
        (void)SetHandleInformation(*feed, HANDLE_FLAG_INHERIT, 0);
    } else {
        in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING, 0, nullptr);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = err;
    startup.hStdError = err;
    const bool started =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child) != 0;
    CloseHandle(err);
    CloseHandle(in);
    return started;
}

/// Sends `event` to every process of the console; false with
/// `error` set when the system has no console to send it through.
bool sendConsoleEvent(DWORD event, DWORD& error) {
    const bool sent = GenerateConsoleCtrlEvent(event, 0) != 0;
    error = GetLastError();
    return sent;
}

/// Waits for `child` to end and returns its exit code; ends it if it does not.
DWORD endOf(PROCESS_INFORMATION& child) {
    if (WaitForSingleObject(child.hProcess, 120000) != WAIT_OBJECT_0) (void)TerminateProcess(child.hProcess, 1);
    DWORD code = 0;
    (void)GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return code;
}
#endif

// Ctrl-C or Ctrl-Break during a batch stops every conversion; each removes its temporary file,
// and the batch says what it did and ends as the interrupt ends a program.
TEST_F(ToolFaultsTest, AConsoleInterruptStopsABatchWhichSaysSoAndLeavesNothing) {
#if !defined(_WIN32)
    GTEST_SKIP() << "console control events are Windows only; the POSIX signals have their own test";
#else
    const std::string a = sparseWave("a.wav", 1800), b = sparseWave("b.wav", 1800), c = sparseWave("c.wav", 1800);
    haveConsole();
    std::string unsent;  // Wine's console sends Ctrl-C only
    for (DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
        SCOPED_TRACE(event);
        const std::string out = path("out"), errors = path("errors.txt");
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(startOnConsole(quoted(toolPath()) + " convert --rate 96000 -j 2 -o " + quoted(out) + " " +
                                       quoted(a) + " " + quoted(b) + " " + quoted(c) + " --module " +
                                       quoted(modulePath()),
                                   errors, nullptr, child));
        // Both conversions under way: their temporary files hold a megabyte each.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        size_t underWay = 0;
        while (underWay < 2 && std::chrono::steady_clock::now() < deadline) {
            underWay = 0;
            std::error_code ec;
            for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().rfind(".zelsound-", 0) == 0 &&
                    fs::file_size(it->path(), ec) >= (1u << 20))
                    ++underWay;
            if (underWay < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(underWay, 2u) << "the conversions never got under way";
        DWORD error = 0;
        const bool sent = sendConsoleEvent(event, error);
        if (!sent) (void)TerminateProcess(child.hProcess, 1);
        const DWORD code = endOf(child);
        if (!sent) {
            unsent += " " + std::to_string(event) + " (error " + std::to_string(error) + ")";
            fs::remove_all(out);
            continue;
        }
        EXPECT_EQ(code, 0xC000013AUL) << "ended as an unhandled console interrupt ends a process";
        EXPECT_TRUE(fs::is_empty(out)) << fs::directory_iterator(out)->path();
        std::string said = content(errors);
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        EXPECT_EQ(said.substr(said.find_last_of('\n') + 1),
                  "zelsound: converted 0 of 3 files; 2 failed; 1 not converted; stopped by a console interrupt")
            << said;
        fs::remove_all(out);
    }
    if (unsent.find(" 0 ") == 0) GTEST_SKIP() << "this system has no console to send events through:" << unsent;
    if (!unsent.empty()) std::cout << "not sent here:" << unsent << "\n";
#endif
}

// The copy of standard input goes with the interrupt, whether it comes while standard input is
// read or while the copy is converted.
TEST_F(ToolFaultsTest, AConsoleInterruptRemovesTheCopyOfStandardInput) {
#if !defined(_WIN32)
    GTEST_SKIP() << "console control events are Windows only; the POSIX signals have their own test";
#else
    const fs::path temporaries = dir / "tmp";
    fs::create_directories(temporaries);
    // A sound that grows ninefold: ADPCM silence resampled to 96000 Hz.
    const std::vector<uint8_t> adpcm = sparseAdpcmHeader(10000);
    struct Case {
        const char* what;
        bool whole;  ///< all of standard input is given and ended; the interrupt comes while converting
    };
    haveConsole();
    for (const Case& c : {Case{"while standard input is read", false}, Case{"while its copy is converted", true}}) {
        SCOPED_TRACE(c.what);
        // The copy goes into the test's own folder.
        std::string previous(32768, '\0');
        previous.resize(GetEnvironmentVariableA("TMP", previous.data(), static_cast<DWORD>(previous.size())));
        (void)SetEnvironmentVariableA("TMP", temporaries.string().c_str());
        PROCESS_INFORMATION child{};
        HANDLE feed = nullptr;
        const bool started = startOnConsole(quoted(toolPath()) + " convert --rate 96000 - " + quoted(path("out.wav")) +
                                                " --module " + quoted(modulePath()),
                                            path("errors.txt"), &feed, child);
        (void)SetEnvironmentVariableA("TMP", previous.empty() ? nullptr : previous.c_str());
        ASSERT_TRUE(started);
        DWORD n = 0;
        bool fed = WriteFile(feed, adpcm.data(), static_cast<DWORD>(adpcm.size()), &n, nullptr) != 0;
        const std::vector<char> blocks(c.whole ? 10000u * 2048u : 1u << 20);
        fed = fed && WriteFile(feed, blocks.data(), static_cast<DWORD>(blocks.size()), &n, nullptr) != 0;
        if (c.whole) {
            CloseHandle(feed);
            feed = nullptr;
            // The conversion under way: its temporary file holds a megabyte.
            EXPECT_TRUE(waitForSize(dir / (".zelsound-" + std::to_string(child.dwProcessId) + ".tmp"), 1u << 20));
        }
        EXPECT_TRUE(fed);
        EXPECT_TRUE(waitForSize(temporaries / (".zelsound-" + std::to_string(child.dwProcessId) + "-in.tmp"), 0));
        DWORD error = 0;
        const bool sent = sendConsoleEvent(CTRL_C_EVENT, error);
        if (!sent) (void)TerminateProcess(child.hProcess, 1);
        // What gives standard input ends with the interrupt too.
        if (feed) CloseHandle(feed);
        const DWORD code = endOf(child);
        if (!sent) GTEST_SKIP() << "this system has no console to send the event through (error " << error << ")";
        EXPECT_EQ(code, 0xC000013AUL) << content(path("errors.txt"));
        EXPECT_TRUE(fs::is_empty(temporaries)) << fs::directory_iterator(temporaries)->path() << "\n"
                                               << content(path("errors.txt"));
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
#endif
}

TEST_F(ToolFaultsTest, AConsoleInterruptDuringAConversionLeavesOutAsItWas) {
#if !defined(_WIN32)
    GTEST_SKIP() << "console control events are Windows only; the POSIX signals have their own test";
#else
    const std::string in = sparseWave("hour.wav", 3600);
    const std::string out = write("out.wav", {'o', 'l', 'd'});
    std::string command = quoted(toolPath()) + " convert --rate 96000 " + quoted(in) + " " + quoted(out) +
                          " --module " + quoted(modulePath());
    haveConsole();
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    const fs::path temporary = dir / (".zelsound-" + std::to_string(child.dwProcessId) + ".tmp");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto grown = [&temporary] {
        std::error_code ec;
        const uintmax_t size = fs::file_size(temporary, ec);
        return !ec && size >= (1u << 20);
    };
    while (std::chrono::steady_clock::now() < deadline && !grown())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(grown()) << "the conversion never got under way";
    const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    const DWORD error = GetLastError();
    if (!sent) (void)TerminateProcess(child.hProcess, 1);
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 0;
    (void)GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    if (!sent) GTEST_SKIP() << "this system has no console to send the event through (error " << error << ")";
    EXPECT_EQ(code, 0xC000013AUL) << "ended as an unhandled console interrupt ends a process";
    EXPECT_EQ(names(), (std::vector<std::string>{"hour.wav", "out.wav"}));
    EXPECT_EQ(content(out), "old");
#endif
}

}  // namespace
}  // namespace zeltest
