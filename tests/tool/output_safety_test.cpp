// What the zelsound tool does with every kind of OUT and IN: links are followed, devices and
// FIFOs written into and never replaced, a replaced file keeps its mode, `-` is standard input
// and output, an output that is the input is refused, and nothing too large or cut short ever
// passes for a whole conversion.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include "host/utf8.h"
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
using namespace zeltest::wavefiles;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The helpers differ in what they take: write() joins a plain name to the test's folder, while
// content() wants a whole path, as path() or write() returns it.
class OutputSafetyTest : public zeltest::FolderTest {
public:  // the cases' lambdas use these
    // Returns the whole path, so a call can stand inside quoted() while a command line is being
    // put together. An existing file of that name is truncated first. A `size` no larger than the
    // bytes, such as the default 0, changes nothing; it never cuts the file.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes, uint64_t size = 0) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The stream above was a temporary, closed at the end of its statement, so the bytes are
        // on file before the length is changed. The added part reads as zeros and need not take
        // disk space where the file system supports holes.
        if (size > bytes.size()) fs::resize_file(p, size);
        return p;
    }
    // A file that cannot be opened gives an empty string, just as an empty file does. The polling
    // loop of the FIFO case relies on this while its reader has not yet created read.wav.
    std::string content(const std::string& p) const {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    /// The names in the test's folder that are the tool's temporary files.
    std::vector<std::string> leftovers() const {
        // Only the top level of the folder is searched, and the order of the names is unspecified,
        // so callers compare the result with an empty list.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(".zelsound-", 0) == 0) out.push_back(e.path().filename().string());
        return out;
    }
    // `args` may hold redirections of its own, since a shell takes them anywhere in a command,
    // even before --module. They apply from left to right: after `> piped` in `args`, the default
    // 2>&1 sends the messages into that file too, and the returned text stays empty. Pass "" to
    // keep messages out of the captured output.
    CommandRun tool(const std::string& args, const std::string& redirections = "2>&1") const {
        return runCommand(quoted(toolPath()) + " " + args + " --module " + quoted(modulePath()) + " " + redirections);
    }
};

// One channel of 16 bits takes 2 bytes a frame, so the 400 data bytes are 200 frames at 8000 Hz.
// The expected texts below are worked out from these numbers.
std::vector<uint8_t> smallWave() { return riff({fmt(1, 1, 8000, 16, 2), data(400)}); }

// Every case converts a small WAVE into some kind of OUT; none may exit 0 with a wrong or
// missing output, or leave a temporary file.
TEST_F(OutputSafetyTest, EveryKindOfOutputIsWrittenOrRefusedTruthfully) {
    // One row of the table. The loop at the end of the test calls setUp, runs the tool with the
    // arguments it returned, compares status and text, and then calls check while the files are
    // still there.
    struct Case {
        const char* what;
        /// Makes the files and returns the command's arguments (before --module).
        std::function<std::string(OutputSafetyTest&)> setUp;
        int status;
        std::string said;  ///< part of the output, when it matters
        // Returns void, so a check may use ASSERT macros; a fatal failure leaves only that lambda
        // and the loop goes on. setUp returns a string, where an ASSERT does not compile, so it
        // has to use EXPECT.
        std::function<void(OutputSafetyTest&, const CommandRun&)> check;
        bool posixOnly = false;
    };
    const std::vector<Case> cases = {
        {"OUT is standard output; the type from the input",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             return "convert " + quoted(t.path("in.wav")) + " - > " + quoted(t.path("piped"));
         },
         0, "",
         [](OutputSafetyTest& t, const CommandRun&) {
             // Exactly what a conversion into a file gives.
             ASSERT_EQ(t.tool("convert " + quoted(t.path("in.wav")) + " " + quoted(t.path("file.wav"))).status, 0);
             // A message on standard error would have landed in `piped` as well, so equality also
             // shows that the run printed nothing besides the sound.
             EXPECT_EQ(t.content(t.path("piped")), t.content(t.path("file.wav")));
         }},
        {"OUT is standard output with --to",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             // OUT is `-` and has no extension, and --to overrides the type of the input: a WAVE
             // goes in and the piped file must begin with FORM, the first four bytes of an AIFF
             // file.
             return "convert --to aiff " + quoted(t.path("in.wav")) + " - > " + quoted(t.path("piped"));
         },
         0, "",
         [](OutputSafetyTest& t, const CommandRun&) { EXPECT_EQ(t.content(t.path("piped")).substr(0, 4), "FORM"); }},
        {"IN is standard input, recognised by content",
         [](OutputSafetyTest& t) {
             t.write("in.bin", smallWave());
             // The shell opens in.bin, so the tool is told only `-` and can go by nothing but the
             // bytes it reads.
             return "convert --to aiff - " + quoted(t.path("out.aiff")) + " < " + quoted(t.path("in.bin"));
         },
         0, "",
         [](OutputSafetyTest& t, const CommandRun&) {
             // Reading the result back shows that the whole sound came through: 400 bytes of
             // 16-bit mono are still 200 frames.
             CommandRun info = t.tool("info " + quoted(t.path("out.aiff")));
             EXPECT_TRUE(has(info.out, "200 frames")) << info.out;
         }},
        {"info and plot read standard input",
         [](OutputSafetyTest& t) {
             t.write("in.bin", smallWave());
             return "info - < " + quoted(t.path("in.bin"));
         },
         0, "8000 Hz, 16 bits, 1 channel, 200 frames",
         [](OutputSafetyTest& t, const CommandRun&) {
             // The empty redirections matter here: with 2>&1 a message could be mixed into the
             // picture, and the test for its first bytes would no longer speak of standard output
             // alone.
             CommandRun plot = t.tool("plot - - < " + quoted(t.path("in.bin")), "");
             EXPECT_EQ(plot.status, 0);
             EXPECT_EQ(plot.out.rfind("<?xml", 0), 0u) << plot.out.substr(0, 80);
         }},
        // Standard input is kept in a temporary file, which the user never named: `-` stands
        // for it wherever the tool names its input.
        {"messages name standard input -",
         [](OutputSafetyTest& t) {
             // A RIFF form whose size, 4, covers just the word WAVE, with no format or data chunk
             // after it. Its first bytes are right, so it gets past recognition and fails later,
             // when the tool has reason to name its input.
             t.write("in.bin", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
             return "convert --to aiff - " + quoted(t.path("out.aiff")) + " < " + quoted(t.path("in.bin"));
         },
         1, "zelsound: -: kResultBadSoundFile (0x800412C2): not a well-formed sound file",
         [](OutputSafetyTest&, const CommandRun& run) { EXPECT_FALSE(has(run.out, ".zelsound-")) << run.out; }},
        {"what is not a sound on standard input is refused from its first bytes, before it is kept",
         [](OutputSafetyTest& t) {
             std::vector<uint8_t> lines;
             // This makes 200000 bytes of text, far more than is needed to tell that it is no
             // sound.
             for (int i = 0; i < 100000; ++i) lines.insert(lines.end(), {'y', '\n'});
             t.write("in.bin", lines);
             return "info - < " + quoted(t.path("in.bin"));
         },
         1,
         "zelsound: -: kResultBadSoundFile (0x800412C2): not a well-formed sound file; its first bytes are not those "
         "of a WAVE, AIFF, 'snd ' or Sun audio file",
         [](OutputSafetyTest&, const CommandRun&) {}},
        {"empty standard input is said to be empty",
         [](OutputSafetyTest& t) {
             t.write("in.bin", {});
             return "convert --to wav - " + quoted(t.path("out.wav")) + " < " + quoted(t.path("in.bin"));
         },
         1, "zelsound: -: kResultBadSoundFile (0x800412C2): not a well-formed sound file; it is empty",
         [](OutputSafetyTest& t, const CommandRun&) { EXPECT_FALSE(fs::exists(t.path("out.wav"))); }},
        {"info names standard input -, in text and in JSON",
         [](OutputSafetyTest& t) {
             t.write("in.bin", smallWave());
             return "info - < " + quoted(t.path("in.bin"));
         },
         0, "-: WAVE",
         [](OutputSafetyTest& t, const CommandRun& run) {
             // The table's text may be found anywhere in the output; this asks that the output
             // begin with it, so no temporary name can stand in front.
             EXPECT_EQ(run.out.rfind("-: WAVE", 0), 0u) << run.out;
             CommandRun json = t.tool("info --json - < " + quoted(t.path("in.bin")));
             ASSERT_EQ(json.status, 0) << json.out;
             EXPECT_EQ(nlohmann::json::parse(json.out)["file"], "-") << json.out;
         }},
        {"--dry-run names standard input -",
         [](OutputSafetyTest& t) {
             t.write("in.bin", smallWave());
             return "convert --dry-run --to wav - " + quoted(t.path("out.wav")) + " < " + quoted(t.path("in.bin"));
         },
         0, " from -: WAVE, 8000 Hz",
         [](OutputSafetyTest& t, const CommandRun&) { EXPECT_FALSE(fs::exists(t.path("out.wav"))); }},
        {"data between 2^31 and 2^32 bytes is refused, not cut short",
         [](OutputSafetyTest& t) {
             // The size fits the unsigned 32-bit field of a WAVE header, whose limit is
             // 4294967295, but is above 2147483647, the largest signed 32-bit number. A reader
             // that mixed up the two would see a negative or shortened length.
             const uint32_t n = 2600000000u;
             // Only the header is really written; write() then extends the file to 44 + 2600000000
             // = 2600000044 bytes.
             t.write("big.wav", sparseWaveHeaderOfBytes(n), 44ull + n);
             return "convert " + quoted(t.path("big.wav")) + " " + quoted(t.path("out.wav"));
         },
         1, "big.wav: the sample data reaches 2147483647 bytes, the most a sound can hold",
         [](OutputSafetyTest& t, const CommandRun&) { EXPECT_FALSE(fs::exists(t.path("out.wav"))); }},
        {"OUT is IN",
         [](OutputSafetyTest& t) {
             return "convert " + quoted(t.write("in.wav", smallWave())) + " " + quoted(t.path("in.wav"));
         },
         1, "in.wav: not written: it is the input",
         [](OutputSafetyTest& t, const CommandRun&) {
             // The whole input is compared, not just its first bytes, so a partial overwrite would
             // show as well.
             const std::vector<uint8_t> bytes = smallWave();
             EXPECT_EQ(t.content(t.path("in.wav")), std::string(bytes.begin(), bytes.end()));
         }},
        {"plot into its own input",
         [](OutputSafetyTest& t) {
             // Input is recognised by content, so a sound may carry the picture's extension.
             return "plot " + quoted(t.write("in.svg", smallWave())) + " " + quoted(t.path("in.svg"));
         },
         1, "in.svg: not written: it is the input",
         [](OutputSafetyTest& t, const CommandRun&) { EXPECT_EQ(t.content(t.path("in.svg")).substr(0, 4), "RIFF"); }},
        {"--no-clobber keeps an existing OUT",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             // Three bytes that no conversion could produce, so a write of any kind to OUT changes
             // what the check reads.
             t.write("out.wav", {'o', 'l', 'd'});
             return "convert -n " + quoted(t.path("in.wav")) + " " + quoted(t.path("out.wav"));
         },
         1, "out.wav: exists; not replaced (--no-clobber)",
         [](OutputSafetyTest& t, const CommandRun&) { EXPECT_EQ(t.content(t.path("out.wav")), "old"); }},
        {"--dry-run says what it would write and writes nothing",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             return "convert --dry-run --rate 16000 " + quoted(t.path("in.wav")) + " " + quoted(t.path("out.aiff"));
         },
         0, "out.aiff from ",
         [](OutputSafetyTest& t, const CommandRun& run) {
             // Doubling the rate from 8000 to 16000 Hz turns 200 frames into 400, and 400 frames
             // of 2 bytes are 800 bytes. A dry run therefore has to work out the converted length,
             // not repeat that of the input.
             EXPECT_TRUE(has(run.out, "AIFF, 16000 Hz, 1 channel, 16 bits, 400 frames, 800 bytes of sample data"))
                 << run.out;
             EXPECT_FALSE(fs::exists(t.path("out.aiff")));
             // The one entry is in.wav. Counting all entries also catches files whose names do not
             // begin as the tool's temporary ones do.
             EXPECT_EQ(std::distance(fs::directory_iterator(t.dir), fs::directory_iterator()), 1) << "a file was left";
         }},
        {"a name longer than the file system takes is said as such, before any work",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             // 252 letters and the 4 characters of .wav make 256, one more than the 255 that
             // common file systems allow for a name.
             return "convert " + quoted(t.path("in.wav")) + " " + quoted(t.path(std::string(252, 'a') + ".wav"));
         },
         1, ": cannot create: File name too long",
         [](OutputSafetyTest& t, const CommandRun&) {
             EXPECT_EQ(std::distance(fs::directory_iterator(t.dir), fs::directory_iterator()), 1) << "a file was left";
         }},
        {"--dry-run fails where the run would: a missing folder",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             // The folder `new` is deliberately not created, and the check makes sure that the dry
             // run did not create it either.
             return "convert --dry-run " + quoted(t.path("in.wav")) + " " + quoted(t.path("new/out.aiff"));
         },
         1, "new does not exist",
         [](OutputSafetyTest& t, const CommandRun&) { EXPECT_FALSE(fs::exists(t.path("new"))); }},
        {"--dry-run fails where the run would: -n and an existing OUT",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             t.write("out.wav", {'o', 'l', 'd'});
             return "convert --dry-run -n " + quoted(t.path("in.wav")) + " " + quoted(t.path("out.wav"));
         },
         1, "out.wav: exists; not replaced (--no-clobber)",
         [](OutputSafetyTest& t, const CommandRun&) { EXPECT_EQ(t.content(t.path("out.wav")), "old"); }},
#if defined(_WIN32)
        {"the NUL device is written into",
         [](OutputSafetyTest& t) { return "convert --to wav " + quoted(t.write("in.wav", smallWave())) + " NUL"; }, 0,
         "", [](OutputSafetyTest&, const CommandRun&) {}},
#else
        {"a link is followed and stays a link",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             fs::create_directory(t.dir / "target");
             // The target comes first and the link second. real.wav does not exist yet, so the
             // link dangles, and the tool must create the file at its far end, in another folder
             // than the link's.
             fs::create_symlink(t.dir / "target" / "real.wav", t.dir / "link.wav");
             return "convert " + quoted(t.path("in.wav")) + " " + quoted(t.path("link.wav"));
         },
         0, "",
         [](OutputSafetyTest& t, const CommandRun&) {
             EXPECT_TRUE(fs::is_symlink(t.dir / "link.wav"));
             EXPECT_EQ(t.content(t.path("target/real.wav")).substr(0, 4), "RIFF");
             EXPECT_TRUE(fs::is_empty(t.dir / "target") == false);
         },
         true},
        {"a link to the input is the input",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             // The two names differ in both stem and extension, so neither comparing the paths nor
             // the types would reveal that they are one file; the link has to be resolved.
             fs::create_symlink(t.dir / "in.wav", t.dir / "alias.aiff");
             return "convert " + quoted(t.path("in.wav")) + " " + quoted(t.path("alias.aiff"));
         },
         1, "alias.aiff: not written: it is the input", [](OutputSafetyTest&, const CommandRun&) {}, true},
        {"another name of the input (a hard link) is the input",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             // Neither name of a hard link leads to the other, so resolving paths is no help here.
             // Only the identity of the file itself shows that both are the same.
             fs::create_hard_link(t.dir / "in.wav", t.dir / "other.wav");
             return "convert " + quoted(t.path("in.wav")) + " " + quoted(t.path("other.wav"));
         },
         1, "other.wav: not written: it is the input", [](OutputSafetyTest&, const CommandRun&) {}, true},
        {"a replaced file keeps its mode",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             t.write("out.wav", {'o', 'l', 'd'});
             // Mode 0600 differs from the 0644 that a new file gets under the usual umask of 022,
             // so a file made afresh without copying the mode would be noticed.
             fs::permissions(t.dir / "out.wav", fs::perms::owner_read | fs::perms::owner_write);
             // Only root may give a file away; it then keeps its owner too.
             if (geteuid() == 0) {
                 EXPECT_EQ(chown(t.path("out.wav").c_str(), 65534, 65534), 0);
             }
             return "convert " + quoted(t.path("in.wav")) + " " + quoted(t.path("out.wav"));
         },
         0, "",
         [](OutputSafetyTest& t, const CommandRun&) {
             EXPECT_EQ(fs::status(t.dir / "out.wav").permissions(), fs::perms::owner_read | fs::perms::owner_write);
             EXPECT_EQ(t.content(t.path("out.wav")).substr(0, 4), "RIFF");
             // std::filesystem can report permissions but not the owner of a file, hence the
             // system call.
             struct stat st {};
             ASSERT_EQ(stat(t.path("out.wav").c_str(), &st), 0);
             // Run by root, the file must still belong to the user that setUp gave it to. For
             // anyone else it belongs to the user running the test, before and after.
             EXPECT_EQ(st.st_uid, geteuid() == 0 ? 65534u : geteuid());
         },
         true},
        {"a device is written into, not replaced",
         [](OutputSafetyTest& t) {
             // The name /dev/null has no extension to take a type from, so --to gives it. Run by
             // root, a tool that renamed a finished file onto OUT would leave a regular file
             // there, which the check would see.
             return "convert --to wav " + quoted(t.write("in.wav", smallWave())) + " /dev/null";
         },
         0, "", [](OutputSafetyTest&, const CommandRun&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }, true},
        {"a link to a FIFO (as /dev/stdout is to a pipe) writes into the FIFO",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             // Opening a FIFO for writing waits until someone opens it for reading. The background
             // `cat` must therefore be started here, before the command returned below is run, or
             // the tool would hang.
             EXPECT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0);
             fs::create_symlink(t.dir / "fifo", t.dir / "stdout");
             // The reader runs in the background, as the other end of a pipe would.
             EXPECT_EQ(
                 std::system(("cat " + quoted(t.path("fifo")) + " > " + quoted(t.path("read.wav")) + " &").c_str()), 0);
             return "convert --to wav " + quoted(t.path("in.wav")) + " " + quoted(t.path("stdout"));
         },
         0, "",
         [](OutputSafetyTest& t, const CommandRun&) {
             EXPECT_TRUE(fs::is_symlink(t.dir / "stdout"));
             EXPECT_TRUE(fs::is_fifo(t.dir / "fifo"));
             // An ordinary conversion of the same input serves as the reference for what came
             // through the FIFO.
             ASSERT_EQ(t.tool("convert " + quoted(t.path("in.wav")) + " " + quoted(t.path("file.wav"))).status, 0);
             // The reader has had the end of the FIFO; it may not have written all of it yet.
             const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             // A missing or half-written read.wav just compares unequal and is read again 10 ms
             // later. After 10 seconds the loop gives up, and the comparison below it reports the
             // failure.
             while (t.content(t.path("read.wav")) != t.content(t.path("file.wav")) &&
                    std::chrono::steady_clock::now() < deadline)
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             EXPECT_EQ(t.content(t.path("read.wav")), t.content(t.path("file.wav")));
         },
         true},
        {"plot into a link keeps the link",
         [](OutputSafetyTest& t) {
             t.write("in.wav", smallWave());
             // real.svg does not exist yet, so the picture has to be created through a dangling
             // link, as the sound was above.
             fs::create_symlink(t.dir / "real.svg", t.dir / "link.svg");
             return "plot " + quoted(t.path("in.wav")) + " " + quoted(t.path("link.svg"));
         },
         0, "",
         [](OutputSafetyTest& t, const CommandRun&) {
             EXPECT_TRUE(fs::is_symlink(t.dir / "link.svg"));
             EXPECT_EQ(t.content(t.path("real.svg")).rfind("<?xml", 0), 0u);
         },
         true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty folder. The cases reuse names such as in.wav and out.wav,
        // and some count the entries, so files of an earlier case would spoil them.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // This both makes the files and builds the command line, so it has to come before the run.
        const std::string args = c.setUp(*this);
        CommandRun run = tool(args);
        // EXPECT lets the loop carry on, so one failing case does not hide the others; the trace
        // above tells which one it was.
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_TRUE(has(run.out, c.said)) << run.out;  // every text holds the empty one
        c.check(*this, run);
        // Looked at after check, so it also covers the further runs of the tool that some checks
        // make.
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

/// Runs `command`, UTF-8 on every platform: on Windows it is handed over as a wide string, as a
/// user's shell would, so that names outside the ANSI code page arrive whole.
CommandRun runUtf8(const std::string& command) {
#if defined(_WIN32)
    const std::wstring wide = zelhost::widen("\"" + command + "\"");  // cmd.exe strips one pair of quotes
    CommandRun run;
    return finishCommand(_wpopen(wide.c_str(), L"rb"), run);
#else
    return runCommand(command);
#endif
}

// A path built from a char8_t string is read as UTF-8 on every platform. Built from a plain
// std::string it would go through the narrow encoding of the system, which on Windows is often not
// UTF-8.
fs::path utf8Path(const std::string& s) { return {std::u8string(s.begin(), s.end())}; }
// The way back from utf8Path(): the same UTF-8 bytes in a plain string, ready to be put into a
// command line.
std::string utf8Text(const fs::path& p) {
    const std::u8string s = p.u8string();
    return {s.begin(), s.end()};
}

// An existing OUT is treated as cp treats it: a write-protected one is left as it is (root,
// whom nothing protects against on POSIX systems, replaces it, as cp does), and one of several
// names is written through, so that every name of it holds the new sound.
TEST_F(OutputSafetyTest, AWriteProtectedOrLinkedOutIsTreatedAsCpTreatsIt) {
    const std::string in = write("in.wav", smallWave());
    write("locked.wav", {'o', 'l', 'd'});
    fs::permissions(dir / "locked.wav", fs::perms::owner_read);
#if defined(_WIN32)
    const bool protectedHere = true;
#else
    // The kernel does not hold root to the write permission of a file, so the outcome expected
    // below depends on who runs the test.
    const bool protectedHere = geteuid() != 0;
#endif
    CommandRun locked = tool("convert " + quoted(in) + " " + quoted(path("locked.wav")));
    if (protectedHere) {
        EXPECT_EQ(locked.status, 1) << locked.out;
        EXPECT_TRUE(
            has(locked.out, "locked.wav: cannot write: Permission denied (the file is write-protected; --force"))
            << locked.out;
        EXPECT_EQ(content(path("locked.wav")), "old");
    } else {
        EXPECT_EQ(locked.status, 0) << locked.out;
        EXPECT_EQ(content(path("locked.wav")).substr(0, 4), "RIFF");
    }
    // --force replaces it, as cp -f does, and it stays write-protected.
    write("locked.wav", {'o', 'l', 'd'});
    // Here the file holds `old` whoever runs the test: for root the write above put it back after
    // the first conversion, and for others that conversion never changed it.
    fs::permissions(dir / "locked.wav", fs::perms::owner_read);
    CommandRun forced = tool("convert --force " + quoted(in) + " " + quoted(path("locked.wav")));
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_EQ(content(path("locked.wav")).substr(0, 4), "RIFF");
    // The forced run replaces the content but not the mode: the owner's write permission must
    // still be missing.
    EXPECT_EQ(fs::status(dir / "locked.wav").permissions() & fs::perms::owner_write, fs::perms::none);
    // On Windows a read-only mark can stop a file from being deleted, so it is lifted once the
    // checks on it are done.
    fs::permissions(dir / "locked.wav", fs::perms::owner_read | fs::perms::owner_write);

    write("out.aiff", {'o', 'l', 'd'});
    // Had the tool renamed a new file onto out.aiff, the two names would part: other.aiff would
    // still read `old` and the link count would fall to 1. Equal contents show that the shared
    // file itself was written.
    fs::create_hard_link(dir / "out.aiff", dir / "other.aiff");
    CommandRun linked = tool("convert " + quoted(in) + " " + quoted(path("out.aiff")));
    EXPECT_EQ(linked.status, 0) << linked.out;
    EXPECT_EQ(content(path("out.aiff")).substr(0, 4), "FORM");
    EXPECT_EQ(content(path("other.aiff")), content(path("out.aiff")));
#if !defined(_WIN32)
    EXPECT_EQ(fs::hard_link_count(dir / "out.aiff"), 2u);  // the library under Wine counts one
#endif
    // The four are in.wav, locked.wav, out.aiff and other.aiff.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4) << "a file was left";
}

#if !defined(_WIN32)
// Streams as the shell gives them: a FIFO (a process substitution, /dev/fd/N) is read as standard
// input is; a sound is not written to a terminal; a reader that goes away ends the run as it ends
// cat's or sox's, quietly and by SIGPIPE, with nothing left behind.
TEST_F(OutputSafetyTest, StreamsAreTakenAsTheShellGivesThem) {
    // Larger than a pipe holds, so that a reader that goes away is met while writing.
    const std::string in = write("in.wav", riff({fmt(1, 2, 8000, 16, 4), data(160000)}));
    // Process substitution and PIPESTATUS belong to bash, not to a plain POSIX shell, so the
    // scripts are handed to bash as one quoted argument.
    auto bash = [](const std::string& script) {
        std::string quotedScript = "'";
        // Inside single quotes nothing can be escaped, so each quote in the script closes the
        // string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
        for (char c : script) quotedScript += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return runCommand("bash -c " + quotedScript + "'");
    };
    // This string hides the fixture's tool() for the rest of the test. --module comes first here
    // because each script puts its own arguments, pipes and redirections after it.
    const std::string tool = quoted(toolPath()) + " --module " + quoted(modulePath());
    // Bash replaces <(...) with a path such as /dev/fd/63. What stands behind it is a pipe, which
    // cannot be rewound or measured as a regular file can.
    CommandRun substituted =
        bash(tool + " convert <(cat " + quoted(in) + ") " + quoted(path("from-fifo.aiff")) + " 2>&1");
    EXPECT_EQ(substituted.status, 0) << substituted.out;
    EXPECT_EQ(content(path("from-fifo.aiff")).substr(0, 4), "FORM");
    CommandRun shown = bash(tool + " info <(cat " + quoted(in) + ") 2>&1");
    EXPECT_EQ(shown.status, 0) << shown.out;
    EXPECT_TRUE(has(shown.out, "/dev/fd/")) << "the stream is named as given: " << shown.out;

    if (haveProgram("script")) {
        // `script` runs the command on a pseudo-terminal, so its standard output really is a
        // terminal, and copies what appears there to the captured output. The -e option passes on
        // the exit status of the command; without it the status checked below would be that of
        // `script`.
        CommandRun terminal = bash("script -qfec '" + tool + " convert " + quoted(in) + " -' /dev/null </dev/null");
        EXPECT_NE(terminal.status, 0) << terminal.out;
        EXPECT_TRUE(has(terminal.out, "standard output is a terminal")) << terminal.out;
        EXPECT_FALSE(has(terminal.out, "RIFF")) << "a sound reached the terminal";
    }

    const std::string errors = path("pipe-errors");
    // `head` leaves after 100 bytes, while the sound has 160000 bytes of data against the 65536 a
    // Linux pipe usually holds, so the tool is still writing when the reader goes. Messages go to
    // a file of their own, which leaves only the echoed status in the output.
    CommandRun cut = bash(tool + " convert " + quoted(in) + " - 2>" + quoted(errors) +
                          " | head -c 100 >/dev/null; echo ${PIPESTATUS[0]}");
    // A shell reports death by a signal as 128 plus its number, and SIGPIPE is 13. PIPESTATUS[0]
    // is the tool's own status; $? would be that of `head`.
    EXPECT_EQ(cut.out, "141\n") << "ended by SIGPIPE, as cat and sox are";
    EXPECT_EQ(content(errors), "");
}
#endif

TEST_F(OutputSafetyTest, NamesOutsideAsciiAreReadAndWritten) {
    const fs::path in = dir / utf8Path("caf\xC3\xA9 \xC3\xBC.wav");
    const std::vector<uint8_t> bytes = smallWave();
    // Opened through an fs::path rather than with write(), which takes the name as a plain string
    // and so would depend on the narrow encoding of the system.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The commands are put together by hand because they have to go through runUtf8(), whereas the
    // fixture's tool(), hidden by this string, uses runCommand().
    const std::string tool = quoted(toolPath()), module = " --module " + quoted(modulePath()) + " 2>&1";
    CommandRun info = runUtf8(tool + " info " + quoted(utf8Text(in)) + module);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_TRUE(has(info.out, "caf\xC3\xA9 \xC3\xBC.wav: WAVE")) << info.out;
    const fs::path out = dir / utf8Path("r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.aiff");
    CommandRun convert = runUtf8(tool + " convert " + quoted(utf8Text(in)) + " " + quoted(utf8Text(out)) + module);
    EXPECT_EQ(convert.status, 0) << convert.out;
    EXPECT_TRUE(fs::exists(out));
    // The folder is not created here, so the batch run has to make it, under a name outside ASCII
    // as well.
    const fs::path folder = dir / utf8Path("dossier \xC3\xA9");
    CommandRun batch =
        runUtf8(tool + " convert --to snd -o " + quoted(utf8Text(folder)) + " " + quoted(utf8Text(in)) + module);
    EXPECT_EQ(batch.status, 0) << batch.out;
    // With -o the output keeps the stem of the input and takes the extension of the type, which
    // for --to snd is snd_.
    EXPECT_TRUE(fs::exists(folder / utf8Path("caf\xC3\xA9 \xC3\xBC.snd_"))) << batch.out;
}

TEST_F(OutputSafetyTest, PipedOutputIsReadBySox) {
    if (kIsWindows || !haveProgram("sox")) GTEST_SKIP() << "sox is not installed (or not a Windows program)";
    write("in.wav", riff({fmt(1, 2, 44100, 16, 4), data(4000)}));
    for (const char* to : {"wav", "aiff"}) {
        SCOPED_TRACE(to);
        // Not run through tool(), which would append --module after the pipe, where it would
        // become an argument of sox.
        CommandRun run = runCommand(quoted(toolPath()) + " convert --to " + to + " " + quoted(path("in.wav")) +
                                    " - --module " + quoted(modulePath()) + " | sox -t " + to + " - -n stat 2>&1");
        // The status of a pipeline is that of its last command, here sox. What the tool itself
        // delivered is judged by the sample count below.
        EXPECT_EQ(run.status, 0) << run.out;
        // sox counts the samples of all channels together: 4000 bytes at 2 bytes each are 2000
        // samples, or 1000 stereo frames.
        EXPECT_TRUE(has(run.out, "Samples read:              2000")) << run.out;
    }
}

#if !defined(_WIN32)
// Standard input that never ends after a sound's header is copied only as far as a file may go;
// a signal during the copy removes it.
TEST_F(OutputSafetyTest, TheCopyOfStandardInputIsRemovedOnASignal) {
    const std::string in = write("in.wav", smallWave());
    // Creates the script empty just to get its path; the next statement fills it and closes it
    // before it is run.
    const std::string script = write("copy.sh", {});
    // TMPDIR points at the test's folder, so the copy appears where the script and leftovers()
    // look for it. The tool is last in the background pipeline, so $! is its process and receives
    // the signal. The script first waits for the copy to appear, through 400 rounds of 0.01
    // seconds, about 4 seconds.
    std::ofstream(script) << "export TMPDIR=" << quoted(dir.string()) << "\n"
                          << "(cat " << quoted(in) << "; exec cat /dev/zero) | " << quoted(toolPath())
                          << " info - --module " << quoted(modulePath()) << " >/dev/null 2>&1 &\n"
                          << "pid=$!\n"
                          << "for i in $(seq 400); do ls " << quoted(dir.string())
                          << "/.zelsound-*-in.tmp >/dev/null 2>&1 && break; sleep 0.01; done\n"
                          << "ls " << quoted(dir.string()) << "/.zelsound-*-in.tmp >/dev/null 2>&1 && echo copying\n"
                          << "kill -TERM $pid; wait $pid; echo \"status $?\"\n";
    CommandRun run = runCommand("sh " + quoted(script) + " 2>&1");
    // Shows that the copy existed just before the signal was sent. Without this, finding no
    // leftovers would prove nothing, since the copy might never have begun.
    EXPECT_TRUE(has(run.out, "copying")) << run.out;
    // 128 plus 15, the number of SIGTERM.
    EXPECT_TRUE(has(run.out, "status 143")) << run.out;  // ended by SIGTERM, as it would have been
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}
#endif

// Another program truncates the input while it is converted: the conversion fails and OUT is
// never written, whatever the output's type and compression.
TEST_F(OutputSafetyTest, AnInputThatShrinksFailsTheConversion) {
    const std::vector<std::string> options = {"--to wav", "--to aiff", "--to snd", "--to wav --compress adpcm",
                                              "--to aiff --compress ima4"};
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Half an hour of 44100 Hz at 4 bytes a frame: 1800 * 44100 * 4 = 317520000 bytes after a
        // 44-byte header. The length keeps the conversion busy long enough to be caught midway,
        // and the file is extended rather than written.
        const std::string in = write("in.wav", sparseWaveHeader(1800), 44 + 1800ull * 44100 * 4);
        // The extension .bin names no sound type, so each option string has to carry --to.
        const std::string out = path("out.bin");
        // The conversion runs while this thread watches it: once a megabyte is written it is
        // well under way, and the input is cut to a megabyte.
        std::string command = quoted(toolPath()) + " convert " + option + " " + quoted(in) + " " + quoted(out) +
                              " --module " + quoted(modulePath()) + " 2>&1";
        // Returns while the tool is still running, which lets this thread watch the folder;
        // finishCommand() below collects the output and the status.
        FILE* pipe = startCommand(command);
        ASSERT_NE(pipe, nullptr);
        bool cut = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!cut && std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().filename().string().rfind(".zelsound-", 0) == 0 &&
                    fs::file_size(e.path(), ec) >= (1u << 20)) {
                    // The cut leaves 1048576 bytes, while the header still promises 317520000
                    // bytes of samples, so the tool meets the end of the file far too early.
                    fs::resize_file(in, 1u << 20, ec);
                    EXPECT_FALSE(ec) << ec.message();
                    cut = true;
                    break;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Not an ASSERT, which would leave the test before finishCommand() has dealt with the
        // running command.
        EXPECT_TRUE(cut) << "the conversion never got under way";
        CommandRun run;
        finishCommand(pipe, run);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(has(run.out, "in.wav: the file became shorter while it was read")) << run.out;
        // The output had already grown to a megabyte under its temporary name, so this shows that
        // OUT gets its name only after the whole input has been read, and the next line that the
        // partial file is removed.
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zeltest
