// convert over many files: one folder of outputs, conversions side by side in processes of
// their own, a failure that stops no other, and the progress a terminal shows.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#else
#include <windows.h>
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
using namespace zeltest::wavefiles;

std::vector<uint8_t> markedWave(uint32_t rate = 8000) {
    return riff({fmt(1, 1, rate, 16, 2), data(200), cue({{1, 10}, {2, 20}}),
                 list("adtl", {labl(1, "one"), labl(2, "two")}), smpl({{3, 30, 60}})});
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows text mode; a terminal
        out.push_back(line);
    }
    return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class BatchToolTest : public zeltest::FolderTest {
public:  // the cases' lambdas use these
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes, uint64_t size = 0) const {
        const std::string p = path(name);
        fs::create_directories(fs::path(p).parent_path());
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
    /// The names in `folder`, sorted.
    std::vector<std::string> names(const std::string& folder) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path(folder))) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    CommandRun tool(const std::string& args) const {
        return runCommand(quoted(toolPath()) + " " + args + " --module " + quoted(modulePath()) + " 2>&1");
    }
    std::string files(const std::vector<std::string>& names) const {
        std::string out;
        for (const std::string& n : names) out += " " + quoted(path(n));
        return out;
    }
};

// Each file is converted whatever became of the others; the failures are named with their
// result codes, the rest are done with the options given, and the summary counts both.
TEST_F(BatchToolTest, EveryFileIsConvertedIntoTheFolderWhateverBecomesOfTheOthers) {
    write("in/a.wav", markedWave());
    write("in/b.wave", markedWave(16000));
    write("in/bad.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    write("in/-c d.wav", markedWave());         // a name a command line must keep whole
    const std::string out = path("made/here");  // made, with its parent
    CommandRun run = tool("convert --to aiff --rate 4000 --jobs 2 -o " + quoted(out) +
                          files({"in/a.wav", "in/b.wave", "in/bad.wav", "in/absent.wav", "in/-c d.wav"}));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(has(run.out, "zelsound: " + path("in/absent.wav") + ": no such file")) << run.out;
    EXPECT_TRUE(has(run.out, "zelsound: " + path("in/bad.wav") +
                                 ": kResultBadSoundFile (0x800412C2): not a well-formed sound file"))
        << run.out;
    EXPECT_EQ(lines(run.out).back(), "zelsound: converted 3 of 5 files; 2 failed") << run.out;
    // Nothing but the outputs: no temporary file, nothing for the failed ones.
    EXPECT_EQ(names("made/here"), (std::vector<std::string>{"-c d.aiff", "a.aiff", "b.aiff"}));

    // info over the folder: one JSON object per line, in the order given.
    CommandRun info = tool("info --json" + files({"made/here/a.aiff", "made/here/b.aiff", "made/here/-c d.aiff"}));
    ASSERT_EQ(info.status, 0) << info.out;
    const std::vector<std::string> objects = lines(info.out);
    ASSERT_EQ(objects.size(), 3u) << info.out;
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json j = nlohmann::json::parse(objects[i]);
        EXPECT_EQ(j["fileType"], "AIFF");
        EXPECT_EQ(j["format"]["iFrameRate"], 4000);
        ASSERT_EQ(j["anchors"].size(), 2u);
        EXPECT_EQ(j["anchors"][1]["Anchor_Label"], "two");
    }
    // The loop moved with the rate, to the nearest frame: frames 30 to 60 at 8000 Hz, 15 to 30 at
    // 4000 Hz; at 16000 Hz frame 30 is 7.5 at 4000 Hz, which rounds up.
    EXPECT_EQ(nlohmann::json::parse(objects[0])["format"]["iLoopStartFrame"], 15);
    EXPECT_EQ(nlohmann::json::parse(objects[1])["format"]["iLoopStartFrame"], 8);

    CommandRun again = tool("convert -o " + quoted(out) + " --to wav" + files({"in/a.wav"}));
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(lines(again.out).back(), "zelsound: converted 1 of 1 file");
}

TEST_F(BatchToolTest, OutputsAreNamedAfterTheirInputsAndNeverMeet) {
    write("x/tone.wav", markedWave());
    write("y/tone.wav", markedWave());
    write("x/raw.dat", markedWave());  // a WAVE by content, whatever its name
    write("x/tone.aiff", {});          // refused before it is read
    struct Case {
        const char* what;
        std::string options;
        std::vector<std::string> inputs;
        int status;
        std::vector<std::string> made;  ///< in the output folder
        std::string said;
    };
    const std::vector<Case> cases = {
        {"the extension of --to", "--to snd", {"x/tone.wav", "x/raw.dat"}, 0, {"raw.snd_", "tone.snd_"}, ""},
        {"without --to, the type and the name kept", "", {"x/raw.dat", "x/tone.wav"}, 0, {"raw.dat", "tone.wav"}, ""},
        {"two inputs of one name",
         "--to aiff",
         {"x/tone.wav", "y/tone.wav"},
         1,
         {"tone.aiff"},
         path("y/tone.wav") + ": not converted: "},
        {"one file named twice is converted once",
         "--to aiff",
         {"x/tone.wav", "x/./tone.wav"},
         0,
         {"tone.aiff"},
         path("x/./tone.wav") + ": skipped: named already, as " + path("x/tone.wav")},
        {"an output that is another input",
         "--to wav",
         {"x/tone.aiff", "x/tone.wav"},
         1,
         {},
         "is the input " + path("x/tone.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case writes into the inputs' own folder.
        const bool inPlace = c.made.empty();
        const std::string out = inPlace ? path("x") : path("out");
        fs::remove_all(path("out"));
        CommandRun run = tool("convert " + c.options + " -o " + quoted(out) + files(c.inputs));
        EXPECT_EQ(run.status, c.status) << run.out;
        if (!c.said.empty()) {
            EXPECT_TRUE(has(run.out, c.said)) << run.out;
        }
        if (!inPlace) {
            EXPECT_EQ(names("out"), c.made);
        }
    }
    EXPECT_EQ(names("x"), (std::vector<std::string>{"raw.dat", "tone.aiff", "tone.wav"}));
}

// Wildcards reach the tool as a POSIX shell gives them, on Windows too, where the tool expands
// them itself: outside quotes only, names with a leading dot left out, a pattern that matches
// nothing left as it is.
TEST_F(BatchToolTest, WildcardsAreExpandedAsAShellWould) {
    write("x/a.wav", markedWave());
    write("x/b.wav", markedWave());
    write("x/.hidden.wav", markedWave());
#if defined(_WIN32)
    const std::string separator = "\\";
#else
    const std::string separator = "/";
#endif
    CommandRun run = tool("info " + quoted(path("x")) + separator + "*.wav");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(has(run.out, "a.wav: WAVE")) << run.out;
    EXPECT_TRUE(has(run.out, "b.wav: WAVE")) << run.out;
    EXPECT_FALSE(has(run.out, "hidden")) << run.out;
    CommandRun convert =
        tool("convert --to aiff -o " + quoted(path("out")) + " " + quoted(path("x")) + separator + "?.wav");
    EXPECT_EQ(convert.status, 0) << convert.out;
    EXPECT_EQ(names("out"), (std::vector<std::string>{"a.aiff", "b.aiff"}));
    CommandRun kept = tool("info " + quoted(path("x") + separator + "*.wav"));
    EXPECT_EQ(kept.status, 1) << kept.out;
    EXPECT_TRUE(has(kept.out, "*.wav: no such file")) << kept.out;
    CommandRun none = tool("info " + quoted(path("x")) + separator + "*.aiff");
    EXPECT_EQ(none.status, 1) << none.out;
    EXPECT_TRUE(has(none.out, "*.aiff: no such file")) << none.out;
}

// Standard input among a batch's inputs is read once and converted as a file named "stdin";
// what it holds is judged as any file's is, and the copy goes with the batch.
TEST_F(BatchToolTest, StandardInputIsOneOfTheInputs) {
    const std::string tone = write("x/tone.wav", markedWave());
    const std::string piped = write("piped.wav", markedWave());
    CommandRun run = tool("convert --to aiff -o " + quoted(path("out")) + " " + quoted(tone) + " - < " + quoted(piped));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(names("out"), (std::vector<std::string>{"stdin.aiff", "tone.aiff"}));
    EXPECT_EQ(lines(run.out).back(), "zelsound: converted 2 of 2 files");
    const std::string text = write("text.txt", {'n', 'o', '\n'});
    run = tool("convert -o " + quoted(path("out2")) + " - " + quoted(tone) + " < " + quoted(text));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(has(run.out, "zelsound: -: ")) << run.out;
    EXPECT_EQ(names("out2"), std::vector<std::string>{"tone.wav"});
}

// No batch replaces a file it reads, by any name; --no-clobber keeps what is there and
// --dry-run writes nothing at all.
TEST_F(BatchToolTest, AnOutputThatIsAnInputOrExistsIsNeverReplaced) {
    struct Case {
        const char* what;
        std::string options;  ///< with the folder and the inputs x/a.wav and x/b.aiff
        std::function<void(BatchToolTest&)> setUp;
        int status;
        std::string said;               ///< part of the output
        std::string last;               ///< the summary
        std::vector<std::string> made;  ///< in out/
    };
    const std::vector<Case> cases = {
        {"the inputs' own folder",
         "-o " + quoted(path("x")),
         [](BatchToolTest&) {},
         1,
         path("x/a.wav") + ": not converted: ",
         "zelsound: converted 0 of 2 files; 2 failed",
         {}},
        {"another name of an input in the folder",
         "-o " + quoted(path("out")),
         [](BatchToolTest& t) {
             fs::create_directories(t.path("out"));
             fs::create_hard_link(t.path("x/a.wav"), t.path("out/b.aiff"));
         },
         1,
         path("x/b.aiff") + ": not converted: ",
         "zelsound: converted 1 of 2 files; 1 failed",
         {"a.wav", "b.aiff"}},
        {"--dry-run",
         "--dry-run -o " + quoted(path("out")),
         [](BatchToolTest&) {},
         0,
         "b.aiff from " + path("x/b.aiff"),
         "zelsound: would convert 2 of 2 files",
         {}},
        {"--no-clobber skips what exists (the last case)",
         "-n -o " + quoted(path("out")),
         [](BatchToolTest& t) {
             t.write("out/a.wav", {'o', 'l', 'd'});
         },
         0,
         path("x/a.wav") + ": skipped: ",
         "zelsound: converted 1 of 2 files; 1 skipped",
         {"a.wav", "b.aiff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        write("x/a.wav", markedWave());
        write("x/b.aiff", {});  // replaced by an AIFF below
        ASSERT_EQ(tool("convert --to aiff " + quoted(path("x/a.wav")) + " " + quoted(path("x/b.aiff"))).status, 0);
        c.setUp(*this);
        const std::string a = content(path("x/a.wav")), b = content(path("x/b.aiff"));
        CommandRun run = tool("convert " + c.options + files({"x/a.wav", "x/b.aiff"}));
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_TRUE(has(run.out, c.said)) << run.out;
        EXPECT_EQ(lines(run.out).back(), c.last) << run.out;
        EXPECT_EQ(content(path("x/a.wav")), a);
        EXPECT_EQ(content(path("x/b.aiff")), b);
        EXPECT_EQ(fs::exists(path("out")) ? names("out") : std::vector<std::string>{}, c.made);
    }
    // What --no-clobber kept, in the last case, is as it was.
    EXPECT_EQ(content(path("out/a.wav")), "old");
}

TEST_F(BatchToolTest, UsageErrors) {
    const std::string in = write("in.wav", markedWave());
    write("file", {1});
    struct Case {
        std::string args;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"convert", 2, "convert needs IN and OUT, or IN... -o DIR"},
        {"convert " + quoted(in), 2, "convert needs IN and OUT, or IN... -o DIR"},
        {"convert -o " + quoted(path("o")), 2, "convert needs IN and OUT, or IN... -o DIR"},
        {"convert " + quoted(in) + " " + quoted(in) + " " + quoted(path("o.wav")), 2, "needs -o DIR"},
        {"convert --jobs 0 -o " + quoted(path("o")) + " " + quoted(in), 2, "--jobs"},
        {"convert -o " + quoted(path("file")) + " " + quoted(in), 1, path("file") + ": not a folder"},
        // Standard output is no folder, and no folder named "-" is made.
        {"convert -o - " + quoted(in), 2, "-o takes a folder; to write one sound to standard output, give IN -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CommandRun run = tool(c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_TRUE(has(run.out, c.said)) << run.out;
    }
    EXPECT_FALSE(fs::exists(path("o")));
    EXPECT_FALSE(fs::exists(path("o.wav")));
    EXPECT_FALSE(fs::exists("-"));
}

#if !defined(_WIN32)
/// A program run with its stderr on a pseudo-terminal, as on a user's screen; stdout goes to
/// /dev/null. Returns what the terminal received.
struct TerminalRun {
    int status = -1;
    std::string screen;
};

TerminalRun runOnTerminal(std::vector<std::string> args) {
    TerminalRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    const std::string slave = ptsname(master);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addclose(&files, master);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        close(master);
        return run;
    }
    // Read until the last writer is gone: the terminal then answers EIO.
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof(buffer));
        if (n > 0) {
            run.screen.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(master);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

/// What stays on the screen of each line, as a terminal draws it: a carriage return goes back
/// to the row's start, the erase sequence takes away the rest of the row, and the spaces that
/// wiped a longer line are left out.
std::vector<std::string> screenLines(const std::string& screen) {
    std::vector<std::string> out;
    for (const std::string& line : lines(screen)) {
        std::string shown;
        size_t column = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\r') {
                column = 0;
            } else if (line.compare(i, 3, "\x1b[J") == 0) {
                shown.resize(column);
                i += 2;
            } else {
                if (column < shown.size())
                    shown[column] = line[i];
                else
                    shown += line[i];
                ++column;
            }
        }
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        out.push_back(shown);
    }
    return out;
}
#endif

TEST_F(BatchToolTest, ProgressIsShownOnATerminalOnly) {
#if defined(_WIN32)
    GTEST_SKIP() << "a pseudo-terminal is POSIX only; the console's display is not tested under Wine";
#else
    const std::string in = write("in.wav", markedWave());
    const std::string bad = write("bad.wav", {1, 2, 3, 4});
    const std::regex single("zelsound: in\\.wav: [0-9]+%, [0-9]+ bytes of 200 bytes");
    const std::regex batch("zelsound: [0-9] of 2 files, [0-9]+%, [0-9.]+ (bytes|kB|MB) written");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const std::regex* shown;  ///< null: no progress at all
        std::string last;         ///< the last line the screen keeps
    };
    const std::string module = modulePath(), o = path("o.wav"), folder = path("folder");
    const std::vector<Case> cases = {
        {"one file", {"convert", in, o}, &single, ""},
        {"one file, quiet", {"convert", "--quiet", in, o}, nullptr, ""},
        {"a batch",
         {"convert", "-o", folder, in, bad, "--to", "wav"},
         &batch,
         "zelsound: converted 1 of 2 files; 1 failed"},
        {"a batch, quiet",
         {"convert", "-q", "-o", folder, in, bad},
         nullptr,
         "zelsound: converted 1 of 2 files; 1 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {toolPath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--module", module});
        const TerminalRun run = runOnTerminal(args);
        EXPECT_EQ(run.status, c.last.empty() ? 0 : 1) << run.screen;
        const bool progress = std::regex_search(run.screen, single) || std::regex_search(run.screen, batch);
        EXPECT_EQ(progress, c.shown != nullptr) << run.screen;
        if (c.shown) {
            EXPECT_TRUE(std::regex_search(run.screen, *c.shown)) << run.screen;
        }
        // The status line is wiped before anything else is said and at the end.
        const std::vector<std::string> kept = screenLines(run.screen);
        if (c.last.empty()) {
            EXPECT_TRUE(kept.empty() || (kept.size() == 1 && kept[0].empty())) << run.screen;
        } else {
            ASSERT_FALSE(kept.empty()) << run.screen;
            EXPECT_EQ(kept.back(), c.last) << run.screen;
            for (const std::string& line : kept) EXPECT_EQ(line.rfind("zelsound: ", 0), 0u) << line;
            EXPECT_NE(std::find_if(kept.begin(), kept.end(), [](const std::string& l) { return has(l, "bad.wav: "); }),
                      kept.end())
                << run.screen;
        }
    }
    // Not a terminal: nothing but the summary.
    CommandRun piped = tool("convert -o " + quoted(folder) + " " + quoted(in));
    EXPECT_EQ(piped.out, "zelsound: converted 1 of 1 file\n");
#endif
}

#if !defined(_WIN32)
/// A terminal of tmux's, which rewraps its lines when it narrows as most terminals do: a program
/// runs in it, and its screen is read back as a user sees it.
class TmuxScreen {
public:
    TmuxScreen(const std::string& socket, const std::string& command) : socket_(socket) {
        ok_ = tmux("new-session -d -x 120 -y 12 " + quoted(command)).status == 0;
    }
    ~TmuxScreen() { (void)tmux("kill-server"); }
    TmuxScreen(const TmuxScreen&) = delete;
    TmuxScreen& operator=(const TmuxScreen&) = delete;
    TmuxScreen(TmuxScreen&&) = delete;
    TmuxScreen& operator=(TmuxScreen&&) = delete;

    bool ok() const { return ok_; }
    void resize(int columns) { (void)tmux("resize-window -x " + std::to_string(columns)); }
    /// The rows that hold anything, each without its trailing spaces.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (std::string row : lines(tmux("capture-pane -p").out)) {
            while (!row.empty() && row.back() == ' ') row.pop_back();
            if (!row.empty()) out.push_back(row);
        }
        return out;
    }
    /// Waits until the screen is other than `before`, and returns it.
    std::vector<std::string> changedFrom(const std::vector<std::string>& before) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::vector<std::string> now = rows();
        while (now == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = rows();
        }
        return now;
    }

    /// The screen once two looks in a row agree.
    std::vector<std::string> settled() {
        std::vector<std::string> before = rows();
        for (int tries = 0; tries < 100; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::vector<std::string> now = rows();
            if (now == before) break;
            before = std::move(now);
        }
        return before;
    }

private:
    CommandRun tmux(const std::string& args) const {
        return runCommand("tmux -S " + quoted(socket_) + " " + args + " 2>/dev/null");
    }
    std::string socket_;
    bool ok_ = false;
};
#endif

// The status line is drawn at the terminal's width of the moment: after the terminal narrows
// (and rewraps what was drawn) it is one row still, and nothing of it stays but the last line,
// which a signal leaves saying that the run was stopped.
TEST_F(BatchToolTest, TheStatusLineStaysOneRowWhenTheTerminalNarrows) {
#if defined(_WIN32)
    GTEST_SKIP() << "a pseudo-terminal is POSIX only; the console's display is not tested under Wine";
#else
    if (!haveProgram("tmux")) GTEST_SKIP() << "tmux gives the terminal that narrows";
    const std::string in = sparseWave("hour.wav", 3600), pidFile = path("pid");
    const std::string script = path("run.sh");
    std::ofstream(script) << quoted(toolPath()) << " convert --rate 96000 " << quoted(in) << " "
                          << quoted(path("out.wav")) << " --module " << quoted(modulePath()) << " & echo $! > "
                          << quoted(pidFile) << "; wait; echo END; sleep 600\n";
    TmuxScreen screen(path("tmux"), "sh " + script);
    ASSERT_TRUE(screen.ok());
    // The conversion is held still between the looks, so each look sees one redraw.
    std::vector<std::string> shown = screen.changedFrom({});
    pid_t pid = 0;
    for (int tries = 0; tries < 6000 && pid == 0; ++tries) {
        std::ifstream(pidFile) >> pid;
        if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    shown = screen.settled();
    const std::regex status("zelsound: hour\\.wav: [0-9]+%.*");
    for (int columns : {70, 50, 40}) {
        SCOPED_TRACE(columns);
        screen.resize(columns);
        const std::vector<std::string> rewrapped = screen.rows();
        (void)kill(pid, SIGCONT);
        (void)screen.changedFrom(rewrapped);
        (void)kill(pid, SIGSTOP);
        shown = screen.settled();  // what the redraw left, whole
        ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
        EXPECT_TRUE(std::regex_match(shown[0], status)) << shown[0];
        EXPECT_LT(shown[0].size(), static_cast<size_t>(columns));
    }
    (void)kill(pid, SIGTERM);
    (void)kill(pid, SIGCONT);
    shown = screen.changedFrom(shown);
    for (int tries = 0; tries < 6000 && (shown.empty() || shown.back() != "END"); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shown = screen.rows();
    }
    shown = screen.settled();
    ASSERT_EQ(shown.size(), 2u) << testing::PrintToString(shown);
    EXPECT_TRUE(std::regex_match(shown[0], std::regex("zelsound: hour\\.wav: [0-9]+%.*, stopped"))) << shown[0];
    EXPECT_EQ(shown[1], "END");
    EXPECT_EQ(names(""), (std::vector<std::string>{"hour.wav", "pid", "run.sh", "tmux"}));
#endif
}

#if !defined(_WIN32)
/// Starts `args` with SIGTERM at its default action and stderr into `errors`.
pid_t spawnBatch(std::vector<std::string> args, const std::string& errors) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    return pid;
}

/// The process ids of the conversions under way in `folder`: those whose temporary file holds
/// a megabyte. Waits until there are `count` of them.
std::vector<unsigned long> conversionsUnderWay(const std::string& folder, size_t count) {
    std::vector<unsigned long> ids;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        ids.clear();
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(".zelsound-", 0) == 0 && fs::file_size(it->path(), ec) >= (1u << 20))
                ids.push_back(std::stoul(name.substr(10)));
        }
        if (ids.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ids;
}
#endif

TEST_F(BatchToolTest, ASignalStopsTheBatchAndEveryConversionCleansUp) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX signals; on Windows a console interrupt reaches every conversion itself";
#else
    const std::string a = sparseWave("a.wav", 1800), b = sparseWave("b.wav", 1800), c = sparseWave("c.wav", 1800);
    const std::string out = path("out"), errors = path("errors.txt");
    const pid_t pid = spawnBatch(
        {toolPath(), "convert", "--rate", "96000", "--jobs", "2", "-o", out, a, b, c, "--module", modulePath()},
        errors);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(conversionsUnderWay(out, 2).size(), 2u) << "the conversions never got under way";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(names("out"), std::vector<std::string>{});
    // The summary counts what was done: nothing, and the file never started is not converted.
    const std::vector<std::string> said = lines(content(errors));
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "zelsound: converted 0 of 3 files; 2 failed; 1 not converted; stopped by a signal");
#endif
}

// A batch killed outright cannot stop its conversions; they end with it, each removing its
// temporary file, and none writes its output afterwards.
TEST_F(BatchToolTest, ConversionsEndWithTheirBatch) {
#if defined(_WIN32)
    GTEST_SKIP() << "SIGKILL is POSIX only; on Windows the batch's job object ends them";
#else
    const std::string a = sparseWave("a.wav", 1800), b = sparseWave("b.wav", 1800);
    const std::string out = path("out");
    const pid_t pid =
        spawnBatch({toolPath(), "convert", "--rate", "96000", "--jobs", "2", "-o", out, a, b, "--module", modulePath()},
                   "/dev/null");
    ASSERT_GT(pid, 0);
    const std::vector<unsigned long> ids = conversionsUnderWay(out, 2);
    ASSERT_EQ(ids.size(), 2u) << "the conversions never got under way";
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto alive = [&ids] {
        return std::count_if(ids.begin(), ids.end(),
                             [](unsigned long id) { return kill(static_cast<pid_t>(id), 0) == 0; });
    };
    while (alive() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(alive(), 0) << "the conversions outlived their batch";
    EXPECT_EQ(names("out"), std::vector<std::string>{});
#endif
}

// A conversion killed outright cannot remove its temporary file; the batch does, says how it
// ended, and the other conversion is done as if nothing happened.
TEST_F(BatchToolTest, AConversionThatDiesStopsNoOtherAndLeavesNothing) {
#if defined(_WIN32)
    GTEST_SKIP() << "SIGKILL is POSIX only";
#else
    // Five minutes each: the one that lives writes 115 MB.
    const std::string a = sparseWave("a.wav", 300), b = sparseWave("b.wav", 300);
    const std::string out = path("out"), errors = path("errors.txt");
    const pid_t pid = spawnBatch(
        {toolPath(), "convert", "--rate", "96000", "--jobs", "2", "-o", out, a, b, "--module", modulePath()}, errors);
    ASSERT_GT(pid, 0);
    const std::vector<unsigned long> ids = conversionsUnderWay(out, 2);
    ASSERT_EQ(ids.size(), 2u) << "the conversions never got under way";
    ASSERT_EQ(kill(static_cast<pid_t>(ids[0]), SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(has(said, ": the conversion ended by signal 9")) << said;
    EXPECT_EQ(lines(said).back(), "zelsound: converted 1 of 2 files; 1 failed") << said;
    const std::vector<std::string> made = names("out");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0] == "a.wav" || made[0] == "b.wav") << made[0];
    CommandRun info = tool("info --json " + quoted((dir / "out" / made[0]).string()));
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_EQ(nlohmann::json::parse(info.out)["format"]["iSize"], 300ll * 96000 * 4) << "not whole";
#endif
}

// A worker reports on a pipe of its own, so no name a conversion prints (a dry run prints every
// input and output) can pass for the end of a file or its progress, whatever bytes it holds.
// Each batch holds every name twice, as a sound and as a damaged file that fails: every file's
// outcome, the count and the exit status are what they would be for tame names.
TEST_F(BatchToolTest, NoFileNameIsTakenForAWorkersReport) {
    struct Name {
        const char* what;
        std::string stem;
        bool posixOnly;  ///< a name Windows file systems cannot hold
    };
    // No quote, dollar, backquote or backslash: the command line quotes them with "".
    const Name table[] = {
        {"a newline", "one\ntwo", true},
        {"the end mark of a failure on a line of its own",
         "a\n\x1e"
         "ended 1\nb",
         true},
        {"the end mark of a success on a line of its own",
         "a\n\x1e"
         "ended 0\nb",
         true},
        {"end marks without their first byte", "a\nended 0\nended 1\n", true},
        {"a progress line", "a\nprogress 1 2\nb", true},
        {"a carriage return before a newline", "a\r\nb", true},
        {"control bytes", std::string("\x01\x1b[2J\x7f\x1e\x1f", 8), true},
        {"invalid UTF-8", "\xff\xfe\xc3(\x80", true},
        {"end marks as words", "ended 0 ended 1", false},
        {"a progress report as words", "progress 1 2", false},
    };
    std::vector<std::string> good, bad;
    for (const Name& n : table) {
#if defined(_WIN32)
        if (n.posixOnly) continue;
#endif
        good.push_back(n.stem + ".wav");
        bad.push_back("bad " + n.stem + ".wav");
        write(good.back(), markedWave());
        write(bad.back(), {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    }
    std::sort(good.begin(), good.end());
    const std::string count = std::to_string(good.size());
    for (const bool dryRun : {false, true}) {
        for (const bool withBad : {false, true}) {
            SCOPED_TRACE(std::string(dryRun ? "a dry run" : "a real batch") + (withBad ? " with failures" : ""));
            fs::remove_all(dir / "out");
            std::vector<std::string> inputs = good;
            if (withBad) inputs.insert(inputs.end(), bad.begin(), bad.end());
            const CommandRun run = tool(std::string("convert --jobs 2 ") + (dryRun ? "--dry-run " : "") + "-o " +
                                        quoted(path("out")) + files(inputs));
            EXPECT_EQ(run.status, withBad ? 1 : 0) << run.out;
            EXPECT_EQ(lines(run.out).back(), std::string("zelsound: ") + (dryRun ? "would convert " : "converted ") +
                                                 count + " of " + std::to_string(inputs.size()) + " files" +
                                                 (withBad ? "; " + count + " failed" : ""))
                << run.out;
            if (dryRun) {
                for (const std::string& name : good) {
                    EXPECT_TRUE(has(run.out, "would write " + (dir / "out" / name).string() + " from " + path(name) +
                                                 ": WAVE, 8000 Hz"))
                        << run.out;
                }
                EXPECT_FALSE(fs::exists(dir / "out"));
            } else {
                EXPECT_EQ(names("out"), good);
            }
            for (const std::string& name : withBad ? bad : std::vector<std::string>{})
                EXPECT_TRUE(has(run.out, "zelsound: " + path(name) + ": kResultBadSoundFile")) << run.out;
        }
    }
}

/// Runs the batch `command` (merged output) and, once a conversion's temporary file holds a
/// megabyte, does `act` with that conversion's process id; then collects what the batch said.
CommandRun batchWhile(std::string command, const fs::path& folder, const std::function<void(unsigned long pid)>& act,
                      bool& acted) {
    FILE* pipe = startCommand(std::move(command));
    CommandRun run;
    if (!pipe) return run;
    acted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!acted && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(".zelsound-", 0) == 0 && fs::file_size(it->path(), ec) >= (1u << 20)) {
                act(std::stoul(name.substr(10)));
                acted = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return finishCommand(pipe, run);
}

// One process converts file after file; whatever befalls one file there (its process crashes,
// its input is cut short under it) fails that file alone, and the files after it, converted by
// the same process or by the one that replaces it, come out whole. One conversion at a time, so
// that every file after the first goes through the process that saw it or its replacement.
TEST_F(BatchToolTest, WhatBefallsOneFileInAWorkerFailsThatFileOnly) {
    struct Case {
        const char* name;
        const char* options;
        std::function<void(const std::string& input, unsigned long pid)> act;
        std::string said;  ///< what the batch says of the first file
    };
    const Case cases[] = {
        {"a crash", "--rate 96000",
         [](const std::string&, unsigned long pid) {
#if defined(_WIN32)
             HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
             ASSERT_NE(process, nullptr);
             EXPECT_TRUE(TerminateProcess(process, 0xC0000005u));  // as an access violation ends it
             CloseHandle(process);
#else
             ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGABRT), 0);
#endif
         },
#if defined(_WIN32)
         ": the conversion ended with 0xC0000005"},
#else
         ": the conversion ended by signal 6 (Aborted)"},
#endif
        {"an input cut short", "",
         [](const std::string& input, unsigned long) {
             std::error_code ec;
             fs::resize_file(input, 1u << 20, ec);
             EXPECT_FALSE(ec) << ec.message();
         },
         ": the file became shorter while it was read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string first = sparseWave("first.wav", 1800);
        write("a.wav", markedWave());
        write("b.aiff", {'F', 'O', 'R', 'M'});  // not a sound file: fails as it would alone
        write("c.wav", markedWave(16000));
        const std::string command = quoted(toolPath()) + " convert --jobs 1 " + c.options + " -o " +
                                    quoted(path("out")) + " " + quoted(first) + files({"a.wav", "b.aiff", "c.wav"}) +
                                    " --module " + quoted(modulePath()) + " 2>&1";
        bool acted = false;
        const CommandRun run = batchWhile(
            command, dir / "out", [&](unsigned long pid) { c.act(first, pid); }, acted);
        ASSERT_TRUE(acted) << "the first conversion never got under way\n" << run.out;
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(has(run.out, "zelsound: " + first + c.said)) << run.out;
        EXPECT_TRUE(has(run.out, "zelsound: " + path("b.aiff") + ": kResultBadSoundFile")) << run.out;
        EXPECT_EQ(lines(run.out).back(), "zelsound: converted 2 of 4 files; 2 failed") << run.out;
        // Nothing of the first file, no temporary file: the two good ones alone, and whole.
        ASSERT_EQ(names("out"), (std::vector<std::string>{"a.wav", "c.wav"}));
        CommandRun info = tool("info --json" + files({"out/a.wav", "out/c.wav"}));
        ASSERT_EQ(info.status, 0) << info.out;
        const std::vector<std::string> objects = lines(info.out);
        ASSERT_EQ(objects.size(), 2u) << info.out;
        for (const std::string& object : objects) {
            const nlohmann::json j = nlohmann::json::parse(object);
            EXPECT_EQ(j["anchors"].size(), 2u) << object;
            EXPECT_EQ(j["anchors"][1]["Anchor_Label"], "two") << object;
        }
    }
}

}  // namespace
}  // namespace zeltest
