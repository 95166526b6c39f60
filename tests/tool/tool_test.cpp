// The zelsound tool as a user runs it: its output and exit status.
#include <nlohmann/json.hpp>

#include "tests/support/fixture.h"
#include "tests/support/process.h"

namespace zeltest {
namespace {

std::string toolPath() {
#if defined(_WIN32)
    return zelhost::programDirectory() + "\\zelsound.exe";
#else
    return zelhost::programDirectory() + "/zelsound";
#endif
}

CommandRun runTool(const std::string& args) { return runCommand(quoted(toolPath()) + " " + args + " 2>&1"); }

TEST(ZelsoundTool, ClassesJsonListsTheTableInOrder) {
    CommandRun run = runTool("classes --json --module " + quoted(modulePath()));
    ASSERT_EQ(run.status, 0) << run.out;
    nlohmann::json classes = nlohmann::json::parse(run.out);
    ASSERT_TRUE(classes.is_array());
    const std::vector<std::string> names = {"CSoundServices", "CSoundStream8Bit", "CSoundStream8BitUnsigned",
                                            "CSoundStream16Bit", "ima4", "AIFF", "sndAgent", "WAVE", "adpcm"};
    const std::vector<int> sizes32 = {28, 36, 36, 40, 24, 380, 380, 380, 24};
    ASSERT_EQ(classes.size(), names.size());
    size_t interfaces = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(classes[i]["class"], names[i]);
        if (kIs32BitWindows) {
            EXPECT_EQ(classes[i]["instanceSize"], sizes32[i]) << names[i];
        }
        interfaces += classes[i]["interfaces"].size();
    }
    EXPECT_EQ(interfaces, 37u);
    EXPECT_EQ(classes[6]["interfaces"],
              nlohmann::json::parse(R"(["IZelRegister","IZelAgent","IZelReader","IZelStreamReader","IZelWriter",
                                       "IZelReceptorSoundStream"])"));
    EXPECT_EQ(classes[0]["interfaces"][7], "IZelStream");
}

TEST(ZelsoundTool, ExitStatusSaysWhatWentWrong) {
    EXPECT_EQ(runTool("classes --module " + quoted(modulePath())).status, 0);
    EXPECT_EQ(runTool("").status, 2);
    EXPECT_EQ(runTool("classes --no-such-option").status, 2);
    CommandRun missing = runTool("classes --module does-not-exist.dll");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("does-not-exist.dll"), std::string::npos) << missing.out;
    EXPECT_EQ(runTool("--version").status, 0);
    EXPECT_EQ(runTool("--help").status, 0);
}

}  // namespace
}  // namespace zeltest
