// Resource files as the tool's inputs: info lists the 'snd ' resources of every wrapping with
// their IDs and names and reads each; convert -o DIR writes one file per resource, named after
// the file, the ID and the name, with its loop; --resource picks one for IN OUT and plot; a
// damaged file or one without sounds says so and fails. MACE needs libavcodec, which a build
// without it (the Windows one) says.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <sstream>

#include "host/resource_files.h"
#include "tests/support/aiff_chunks.h"
#include "tests/support/codec_libraries.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/resource_sounds.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
using namespace zelhost::rsrc;

// Each test gets a folder from FolderTest, writes its input files there with file(), runs the tool
// as a child process with tool() and searches what it printed with has().
class ResourceToolTest : public FolderTest {
protected:
    // Standard error is merged into the output, so one search in run.out finds reports and error
    // messages alike. The module path goes after the caller's arguments, so args must begin with
    // the subcommand.
    CommandRun tool(const std::string& args) {
        return runCommand(quoted(toolPath()) + " " + args + " --module " + quoted(modulePath()) + " 2>&1");
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = path(name);
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value. A failed write is recorded and the path is still returned.
        EXPECT_TRUE(aiffchunks::writeFile(p, bytes));
        return p;
    }
    static bool has(const CommandRun& run, const std::string& text) { return run.out.find(text) != std::string::npos; }
};

// One fork goes through every wrapping, so each row must give the same resources and differ only
// in the wrapping's name. The second run of each row checks the same facts in the JSON lines.
TEST_F(ResourceToolTest, InfoListsTheSoundsOfEveryWrapping) {
    const std::vector<uint8_t> fork = writeFork(resourcesounds::threeSounds());
    const FileInfo info{"Sounds"};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* wrapping;
    } rows[] = {
        {"Sounds.rsrc", fork, "resource fork"},
        {"._Sounds", wrapAppleDouble(fork, info), "AppleDouble"},
        {"Sounds.as", wrapAppleSingle(fork, info), "AppleSingle"},
        {"Sounds.bin", wrapMacBinary(fork, info, 2), "MacBinary II"},
        {"Sounds3.bin", wrapMacBinary(fork, info, 3), "MacBinary III"},
        {"Sounds.hqx", wrapBinHex(fork, info), "BinHex 4.0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string in = file(row.name, row.bytes);
        const CommandRun run = tool("info " + quoted(in));
        // Without MACE support the Gong, resource 128, can't be read and the exit status becomes
        // 1. The checks below for 129 and 130 hold either way, so one failed resource must not
        // stop the rest.
        EXPECT_EQ(run.status, kHaveMace ? 0 : 1) << run.out;
        EXPECT_TRUE(has(run, in + ": " + row.wrapping + ", 3 'snd ' resources (1 other resource left alone)"))
            << run.out;
        // The size is taken from the sound's own bytes, not from the wrapped file. The slash in
        // the name is shown as it is here; only file names made from it have it replaced.
        EXPECT_TRUE(has(run, in + " 'snd ' 129 \"Door/slam\" (" + std::to_string(resourcesounds::ima4().size()) +
                                 " bytes): sndAgent (snd)"))
            << run.out;
        EXPECT_TRUE(has(run, "compression: IMA 16 bit 4-to-1")) << run.out;
        EXPECT_TRUE(has(run, in + " 'snd ' 130 \"Loop\"")) << run.out;
        EXPECT_TRUE(has(run, "loop: frames 500 to 1500")) << run.out;
        EXPECT_TRUE(has(run, in + " 'snd ' 128 \"Gong\"")) << run.out;
        if (kHaveMace) {
            EXPECT_TRUE(has(run, "compression: MACE 3-to-1 ('MAC3'), mace3")) << run.out;
        }
        // For scripts, each line of --json names its resource in fields too, a failed one's as well.
        const CommandRun lines = tool("info --json " + quoted(in));
        // Keyed by ID, so the checks don't depend on the order in which the tool prints the
        // resources.
        std::map<int, nlohmann::json> byId;
        std::istringstream text(lines.out);
        for (std::string line; std::getline(text, line);) {
            // The output also holds whatever went to standard error. Only lines that open with a
            // brace are JSON, and parse() would throw on the others.
            if (line.empty() || line[0] != '{') continue;
            const nlohmann::json j = nlohmann::json::parse(line);
            if (j.contains("resource")) byId[j["resource"]["id"].get<int>()] = j["resource"];
        }
        // Three even without MACE: the line for a resource that failed must still carry its
        // "resource" fields.
        EXPECT_EQ(byId.size(), 3u) << lines.out;
        const nlohmann::json door = {
            {"file", in}, {"id", 129}, {"name", "Door/slam"}, {"bytes", resourcesounds::ima4().size()}};
        // Comparing the whole text makes a missing or an extra field fail too. nlohmann::json
        // sorts its keys, so their order in the tool's output doesn't matter. Should 129 be
        // absent, operator[] adds a null and the comparison fails without a crash.
        EXPECT_EQ(byId[129].dump(), door.dump()) << lines.out;
        EXPECT_EQ(byId[128]["name"], "Gong") << lines.out;
    }
}

// The input is called ._Sounds, yet the outputs start with plain Sounds, followed by the ID and
// the name. Door/slam becomes Door_slam, because a slash would split the path.
TEST_F(ResourceToolTest, ConvertIntoAFolderWritesEachSoundWithItsLoop) {
    const std::string in = file("._Sounds", wrapAppleDouble(writeFork(resourcesounds::threeSounds()), {"Sounds"}));
    const fs::path out = dir / "out";
    const CommandRun run = tool("convert --to wav -o " + quoted(out.string()) + " " + quoted(in));
    // The status reports the failed Gong, while the rows below still expect the other two files to
    // be written.
    EXPECT_EQ(run.status, kHaveMace ? 0 : 1) << run.out;
    const struct {
        const char* name;
        bool made;
        const char* says;
    } rows[] = {
        {"Sounds-128-Gong.wav", kHaveMace, "600 frames"},
        {"Sounds-129-Door_slam.wav", true, "256 frames"},
        {"Sounds-130-Loop.wav", true, "loop: frames 500 to 1500"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path made = out / row.name;
        // Checked both ways: without MACE the Gong's file must not be there at all, not even an
        // empty one.
        ASSERT_EQ(fs::exists(made), row.made) << run.out;
        if (!row.made) continue;
        const CommandRun shown = tool("info " + quoted(made.string()));
        EXPECT_TRUE(has(shown, row.says)) << shown.out;
    }
}

// Two files of one name in different folders, with a resource of one ID and name: each is a
// sound of its own, and the second's output, which would take the first's name, is refused.
TEST_F(ResourceToolTest, FilesOfOneNameInTwoFoldersKeepTheirResourcesApart) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    // The two sounds differ so that the surviving output shows where it came from. The one in a
    // loops from frame 500 to 1500, while the one in b has only 256 frames and can't hold that
    // loop.
    const std::string a = file("a/S.rsrc", writeFork({{kSndType, 128, "Snd", 0, resourcesounds::looped8()}}));
    const std::string b = file("b/S.rsrc", writeFork({{kSndType, 128, "Snd", 0, resourcesounds::ima4()}}));
    const CommandRun run = tool("convert --to wav -o " + quoted(path("out")) + " " + quoted(a) + " " + quoted(b));
    // One refused output is enough for status 1, although the first file's sound has been written
    // by then.
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(has(run, "is already the output of " + a + " 'snd ' 128 \"Snd\"")) << run.out;
    EXPECT_TRUE(has(tool("info " + quoted(path("out/S-128-Snd.wav"))), "loop: frames 500 to 1500"));
}

// 130 and Loop are the ID and the name of the same resource, so both rows must give the same loop.
// Without --resource the tool must refuse to choose among three.
TEST_F(ResourceToolTest, ResourcePicksOneForInOutAndPlot) {
    const std::string in = file("Sounds.bin", wrapMacBinary(writeFork(resourcesounds::threeSounds()), {"Sounds"}));
    const std::string out = path("one.wav");
    const struct {
        const char* args;  // {in} and {out} stand for the files
        int status;
        const char* says;  // empty: the conversion made `out`
    } rows[] = {
        {"convert --resource 130 {in} {out}", 0, ""},
        {"convert --resource Loop {in} {out}", 0, ""},
        {"convert {in} {out}", 1, "holds 3 'snd ' resources: pick one with --resource ID|NAME, or convert them all"},
        {"convert --resource 131 {in} {out}", 1, "no 'snd ' resource has the ID or name 131"},
        {"plot --resource Door/slam {in} {out}.svg", 0, ""},
        {"plot {in} {out}.svg", 1, "holds 3 'snd ' resources: pick one with --resource ID|NAME"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        // Otherwise the file made by an earlier row could satisfy the loop check of a later one.
        // Removing a file that isn't there is no error.
        fs::remove(out);
        std::string args = row.args;
        // The counts 4 and 5 are the lengths of the marks. Each row must contain both, since
        // replace() throws when find() returns npos. In the plot rows the .svg stays behind the
        // inserted path, which gives one.wav.svg.
        args.replace(args.find("{in}"), 4, quoted(in));
        args.replace(args.find("{out}"), 5, quoted(out));
        const CommandRun run = tool(args);
        EXPECT_EQ(run.status, row.status) << run.out;
        if (*row.says != '\0') {
            EXPECT_TRUE(has(run, row.says)) << run.out;
        } else if (args.rfind("convert", 0) == 0) {
            // Only convert rows write to out itself, so only they can be read back. A plot row
            // without a text is judged by its exit status.
            EXPECT_TRUE(has(tool("info " + quoted(out)), "loop: frames 500 to 1500"));
        }
    }
}

TEST_F(ResourceToolTest, ADamagedFileOrOneWithoutSoundsSaysSo) {
    std::vector<uint8_t> damaged = writeFork(resourcesounds::threeSounds());
    // Bytes 4 to 7 of a resource fork hold the offset of its map, high byte first.
    const size_t map = size_t(damaged[4]) << 24 | size_t(damaged[5]) << 16 | size_t(damaged[6]) << 8 | damaged[7];
    // The type list starts 28 bytes into the map: a 2-byte count, then 8 bytes for each of the two
    // types, so the first reference is at 46. Its 3-byte data offset begins 5 bytes in, at 51. A
    // high byte of 0x70 makes that offset at least 0x700000, over seven million bytes.
    damaged[map + 28 + 2 + 2 * 8 + 5] = 0x70;  // the first reference's data offset, past the data
    std::vector<uint8_t> badCrc = wrapMacBinary(writeFork(resourcesounds::threeSounds()), {"Sounds"}, 2);
    // Byte 124 is the high byte of the header's CRC. Flipping all its bits changes it whatever its
    // value was, and leaves the bytes the CRC covers as they were.
    badCrc[124] ^= 0xFF;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    } rows[] = {
        {"strings.rsrc", writeFork({{fourCC("STR "), 1, "", 0, {2, 'h', 'i'}}}),
         "a resource file without 'snd ' resources"},
        {"badcrc.bin", badCrc, "a damaged resource file: its MacBinary header CRC does not match"},
        {"damaged.rsrc", damaged, "a damaged resource file: the data of resource 128 lies past the resource data"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string in = file(row.name, row.bytes);
        // Both commands must refuse the file with the same words, prefixed by the tool's name and
        // the input's path.
        for (const std::string& command :
             {"info " + quoted(in), "convert -o " + quoted(path("out")) + " " + quoted(in)}) {
            const CommandRun run = tool(command);
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_TRUE(has(run, "zelsound: " + in + ": " + row.says)) << run.out;
        }
    }
}

}  // namespace
}  // namespace zeltest

namespace zeltest {
namespace {

// Files are read back with openResourceFile(), not only with the tool, so the wrapping, IDs and
// names are checked directly. Without options the ID starts at 128 and counts up by input, and the
// name is the input's file name without its extension; a negative ID such as -5 is accepted.
TEST_F(ResourceToolTest, ConvertWritesEachResourceFormWithItsIdAndName) {
    const std::string loop = file("Loop.snd_", resourcesounds::looped8());
    const std::string door = file("Door.snd_", resourcesounds::ima4());
    const struct {
        const char* args;  // {loop}, {door} and {out} stand for the files
        const char* out;
        Wrapping wrapping;
        std::vector<std::pair<int16_t, std::string>> resources;
    } rows[] = {
        {"--to rsrc {loop} {out}", "a.rsrc", Wrapping::RawFork, {{128, "Loop"}}},
        {"--to appledouble --resource-id 300 --resource-name Boom {loop} {out}",
         "._b",
         Wrapping::AppleDouble,
         {{300, "Boom"}}},
        {"--to macbinary --resource-id -5 {loop} {out}", "c.bin", Wrapping::MacBinary, {{-5, "Loop"}}},
        {"--to rsrc -o {out} {loop} {door}", "Sounds.rsrc", Wrapping::RawFork, {{128, "Loop"}, {129, "Door"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        std::string args = row.args;
        // Only the last row uses {door}, so a mark that isn't found is skipped. The first pair is
        // spelled out because the list's element type is deduced from it.
        for (const auto& [mark, with] :
             {std::pair<std::string, std::string>{"{loop}", loop}, {"{door}", door}, {"{out}", path(row.out)}})
            if (const size_t at = args.find(mark); at != std::string::npos) args.replace(at, mark.size(), quoted(with));
        const CommandRun run = tool("convert " + args);
        ASSERT_EQ(run.status, 0) << run.out;
        ResourceFile f;
        // An empty string means success; otherwise the returned text says what is wrong and
        // appears in the failure.
        ASSERT_EQ(openResourceFile(aiffchunks::readFile(path(row.out)), f), "");
        EXPECT_EQ(f.wrapping, row.wrapping);
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same k.
        ASSERT_EQ(f.resources.size(), row.resources.size());
        for (size_t k = 0; k < row.resources.size(); ++k) {
            EXPECT_EQ(f.resources[k].type, kSndType);
            EXPECT_EQ(f.resources[k].id, row.resources[k].first);
            EXPECT_EQ(f.resources[k].name, row.resources[k].second);
        }
        // A bare fork has no place for a file type and creator; the two wrappings store them
        // beside it.
        if (row.wrapping != Wrapping::RawFork) {
            EXPECT_EQ(f.fileType, fourCC("sfil"));
            EXPECT_EQ(f.creator, fourCC("movr"));
        }
        // The loop goes along, as into any 'snd ' resource.
        const CommandRun info = tool("info " + quoted(path(row.out)));
        EXPECT_NE(info.out.find("loop: frames 500 to 1500"), std::string::npos) << info.out;
    }
    const CommandRun twoNames = tool("convert --to rsrc --resource-name X -o " + quoted(path("n.rsrc")) + " " +
                                     quoted(loop) + " " + quoted(door));
    // Status 2 sets a wrong combination of options apart from a conversion that failed, which
    // gives 1.
    EXPECT_EQ(twoNames.status, 2) << twoNames.out;
    EXPECT_NE(twoNames.out.find("--resource-name names one resource"), std::string::npos) << twoNames.out;
}

// A resource file is an output as any other: a dry run says what it would hold and writes
// nothing, --no-clobber leaves one that is there, and one that is replaced is replaced whole.
TEST_F(ResourceToolTest, AResourceFileOutputIsWrittenAsEveryOutputIs) {
    const std::string loop = file("Loop.snd_", resourcesounds::looped8());
    const std::string door = file("Door.snd_", resourcesounds::ima4());
    const std::string out = path("Sounds.rsrc");
    // Has to come first, while out doesn't exist yet, so that the check for its absence means
    // something.
    const CommandRun dry =
        tool("convert --dry-run --to rsrc -o " + quoted(out) + " " + quoted(loop) + " " + quoted(door));
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_TRUE(has(dry, "would write " + out + ": rsrc, 2 'snd ' resources from ID 128")) << dry.out;
    EXPECT_FALSE(fs::exists(out));

    // Starts with a file of one resource. Both later runs offer two, so an overwritten file can be
    // told from a kept one.
    ASSERT_EQ(tool("convert --to rsrc " + quoted(loop) + " " + quoted(out)).status, 0);
    const std::vector<uint8_t> first = aiffchunks::readFile(out);
    const CommandRun kept = tool("convert -n --to rsrc -o " + quoted(out) + " " + quoted(loop) + " " + quoted(door));
    EXPECT_NE(kept.status, 0) << kept.out;
    EXPECT_TRUE(has(kept, "--no-clobber")) << kept.out;
    EXPECT_EQ(aiffchunks::readFile(out), first);

    ASSERT_EQ(tool("convert --to rsrc -o " + quoted(out) + " " + quoted(loop) + " " + quoted(door)).status, 0);
    ResourceFile f;
    ASSERT_EQ(openResourceFile(aiffchunks::readFile(out), f), "");
    // Two and not three: the Loop from the first run is replaced, not added to.
    EXPECT_EQ(f.resources.size(), 2u);
    // No temporary file may stay beside the output after any of the runs. The search covers the
    // whole path, so the test's folder must not have .tmp in its own name.
    for (const auto& entry : fs::directory_iterator(fs::path(out).parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace zeltest
