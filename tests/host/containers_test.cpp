// The table of containers: a file's agent by its name and by its first bytes, and the words and
// extensions the tool lists coming from it.
#include <fstream>
#include <sstream>

#include "host/containers.h"
#include "host/transfer.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;

TEST(Containers, TheWriterIsChosenByTheExtensionItsAgentRegisters) {
    const struct {
        const char* path;
        const ZelId* agent;  // null: none
    } cases[] = {
        {"a.wav", &kClsWave},
        {"A.WAVE", &kClsWave},
        {"b.aif", &kClsAiff},
        {"b.AIFC", &kClsAiff},
        {"c.snd_", &kClsSndAgent},
        {"d.au", &kClsSunAgent},
        // To every other program .snd is Sun/NeXT audio.
        {"d.SND", &kClsSunAgent},
        {"dir.wav/e", nullptr},
        {"f.", nullptr},
        {"g.sn", nullptr},
        {"h.snd__", nullptr},
        {"dir\\i.au", &kClsSunAgent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(zelhost::agentForExtension(c.path), c.agent ? *c.agent : kNullId);
    }
}

TEST(Containers, AFileIsRecognisedByItsFirstBytes) {
    using Bytes = std::vector<uint8_t>;
    auto bytes = [](const char* text, size_t n) { return Bytes(text, text + n); };
    const struct {
        Bytes head;
        const ZelId* agent;
    } cases[] = {
        {bytes("RIFF\0\0\0\0WAVE", 12), &kClsWave},
        {bytes("RIFX\0\0\0\0WAVE", 12), &kClsWave},
        {bytes("RF64\0\0\0\0WAVE", 12), &kClsWave},
        {bytes("RIFF\0\0\0\0AVI ", 12), nullptr},
        {bytes("FORM\0\0\0\0AIFC", 12), &kClsAiff},
        {bytes(".snd\0\0\0\x18\xff\xff\xff\xff\0\0\0\x03", 16), &kClsSunAgent},
        {bytes(".snd", 4), &kClsSunAgent},
        {bytes(".sn", 3), nullptr},
        // The little-endian form some old programs wrote is no file the agent reads.
        {bytes("dns.\x18\0\0\0", 8), nullptr},
        {bytes("", 0), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.head.begin(), c.head.end()));
        EXPECT_EQ(zelhost::agentForContent(c.head.data(), c.head.size()), c.agent ? *c.agent : kNullId);
    }
}

TEST(Containers, EveryAgentHasOneEntryWithAWordAndAnExtensionThatChoosesIt) {
    for (const zelhost::ContainerEntry& c : zelhost::containers()) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(zelhost::containerOf(*c.agent), &c);
        EXPECT_EQ(zelhost::containerForWord(c.to), &c);
        EXPECT_EQ(zelhost::containerForName(std::string("x") + c.extension), &c);
        EXPECT_EQ(zelhost::className(*c.agent), c.className);
    }
    EXPECT_EQ(zelhost::containerWords("|"), "wav|aiff|snd|au");
}

#if defined(ZEL_SOURCE_DIR)
// The bash completion is a file of its own; its --to words are the table's, then the resource
// files'.
TEST(Containers, TheCompletionOffersTheWordsOfTheTable) {
    std::ifstream file(ZEL_SOURCE_DIR "/tools/zelsound/zelsound.bash-completion");
    ASSERT_TRUE(file) << "the completion script";
    std::stringstream text;
    text << file.rdbuf();
    const std::string expected =
        "--to) COMPREPLY=($(compgen -W \"" + zelhost::containerWords(" ") + " rsrc appledouble macbinary\"";
    EXPECT_NE(text.str().find(expected), std::string::npos) << expected;
}
#endif

// Each agent registers the patterns the table chooses it by.
class ContainerRegistryTest : public ModuleTest {
protected:
    bool loadsCodecPack() const override { return true; }
    bool loadsSunModule() const override { return true; }
};

TEST_F(ContainerRegistryTest, TheTableHasTheExtensionsEachAgentRegisters) {
    for (const zelhost::ContainerEntry& c : zelhost::containers()) {
        SCOPED_TRACE(c.to);
        IZelDictionary* entry = host->registry().find(*c.agent, kIidAgent);
        ASSERT_NE(entry, nullptr);
        char text[64] = {};
        ASSERT_EQ(entry->Get(kZelTypeString, text, sizeof(text), "FileExts"), kResultOk);
        EXPECT_STREQ(text, c.fileExts);
    }
}

}  // namespace
}  // namespace zeltest
