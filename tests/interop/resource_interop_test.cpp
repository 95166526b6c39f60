// Resource files against the Mac file tools of the system: macutils (binhex, hexbin,
// macunpack), hfsutils (hformat, hcopy -m into and out of an HFS image) and unar's lsar. What
// zelsound writes they take with the same fork, type and creator; what they write zelsound
// reads with the same resources.
#include <filesystem>
#include <string>
#include <vector>

#include "host/resource_files.h"
#include "tests/support/aiff_chunks.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/resource_sounds.h"
#include "tests/support/temp_path.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
using namespace zelhost::rsrc;

class ResourceInteropTest : public FolderTest {
protected:
    void SetUp() override {
        for (const char* program : {"binhex", "hexbin", "macunpack", "hformat", "hcopy", "lsar"})
            if (!haveProgram(program)) GTEST_SKIP() << program << " is not installed";
        FolderTest::SetUp();
        // A fork of the three sounds (the MACE one read natively only, where MACE decodes) and a
        // linear sound the tool writes into each form.
        fork = writeFork(resourcesounds::threeSounds());
        sound = path("Loop.snd_");
        ASSERT_TRUE(aiffchunks::writeFile(sound, resourcesounds::looped8()));
    }

    CommandRun run(const std::string& command) {
        CommandRun r = runCommand("cd " + zeltest::quoted(dir.string()) + " && " + command + " 2>&1");
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
        return r;
    }
    CommandRun tool(const std::string& args) {
        return run(zeltest::quoted(toolPath()) + " " + args + " --module " + zeltest::quoted(modulePath()));
    }
    ResourceFile opened(const std::string& name) {
        ResourceFile f;
        EXPECT_EQ(openResourceFile(aiffchunks::readFile(path(name)), f), "") << name;
        return f;
    }

    std::vector<uint8_t> fork;
    std::string sound;
};

TEST_F(ResourceInteropTest, MacBinaryGoesIntoAnHfsVolumeAndComesBackTheSame) {
    tool("convert --to macbinary --resource-name Loop " + zeltest::quoted(sound) + " Loop.bin");
    // hfsutils keeps its current volume under HOME: the test's own folder.
    const std::string home = "HOME=" + zeltest::quoted(dir.string()) + " ";
    run("dd if=/dev/zero of=vol.img bs=1k count=800");
    run(home + "hformat -l Sounds vol.img && " + home + "hcopy -m Loop.bin : && " + home + "hcopy -m :Loop back.bin");
    const CommandRun listed = run(home + "hls -l");
    EXPECT_NE(listed.out.find("sfil/movr"), std::string::npos) << listed.out;
    run(home + "humount");
    EXPECT_EQ(aiffchunks::readFile(path("back.bin")), aiffchunks::readFile(path("Loop.bin")));
    const CommandRun info = tool("info back.bin");
    EXPECT_NE(info.out.find("back.bin 'snd ' 128 \"Loop\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("loop: frames 500 to 1500"), std::string::npos) << info.out;
}

TEST_F(ResourceInteropTest, MacutilsTakeTheWrappingsAndZelsoundReadsTheirs) {
    ASSERT_TRUE(aiffchunks::writeFile(path("ours.bin"), wrapMacBinary(fork, {"Sounds"}, 2)));
    ASSERT_TRUE(aiffchunks::writeFile(path("ours.hqx"), wrapBinHex(fork, {"Sounds"})));
    ASSERT_TRUE(aiffchunks::writeFile(path("Sounds.rsrc"), fork));
    const struct {
        const char* command;  // makes `made` of the files above
        const char* made;
        bool forkItself;  // `made` is the fork, not a wrapping of it
    } rows[] = {
        {"mkdir u && cd u && macunpack -3 ../ours.bin", "u/Sounds.rsrc", true},
        {"mkdir h && cd h && hexbin -3 ../ours.hqx", "h/Sounds.rsrc", true},
        {"binhex ours.bin > theirs.hqx", "theirs.hqx", false},
        {"binhex -r -t sfil -c movr Sounds.rsrc > raw.hqx", "raw.hqx", false},
        {"mkdir b && cd b && hexbin ../raw.hqx", "b/Sounds.rsrc.bin", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        run(row.command);
        if (row.forkItself) {
            EXPECT_EQ(aiffchunks::readFile(path(row.made)), fork);
            continue;
        }
        const ResourceFile f = opened(row.made);
        EXPECT_EQ(f.fork, fork);
        EXPECT_EQ(f.fileType, fourCC("sfil"));
        EXPECT_EQ(f.creator, fourCC("movr"));
        const CommandRun info = runCommand(zeltest::quoted(toolPath()) + " info " + zeltest::quoted(path(row.made)) +
                                           " --module " + zeltest::quoted(modulePath()) + " 2>&1");
        EXPECT_NE(info.out.find("3 'snd ' resources (1 other resource left alone)"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("'snd ' 129 \"Door/slam\""), std::string::npos) << info.out;
    }
}

TEST_F(ResourceInteropTest, LsarSeesTheResourceForkOfEachWrapping) {
    tool("convert --to appledouble " + zeltest::quoted(sound) + " ._Loop");
    tool("convert --to macbinary " + zeltest::quoted(sound) + " Loop.bin");
    ASSERT_TRUE(aiffchunks::writeFile(path("Loop.as"), wrapAppleSingle(opened("._Loop").fork, {"Loop"})));
    for (const char* name : {"._Loop", "Loop.bin", "Loop.as"}) {
        SCOPED_TRACE(name);
        const CommandRun listed = run(std::string("lsar -L ") + name);
        EXPECT_NE(listed.out.find("Is a Mac OS resource fork: Yes"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("(" + std::to_string(opened(name).fork.size()) + " bytes)"), std::string::npos)
            << listed.out;
    }
}

}  // namespace
}  // namespace zeltest
