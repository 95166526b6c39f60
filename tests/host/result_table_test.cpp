// The table of result codes in docs/hosting.md is the one list in zel/results.h, row by row:
// a code added, renamed or given another meaning there fails here until the page says so too.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/names.h"
#include "zel/results.h"

namespace zeltest {
namespace {

#if defined(ZEL_SOURCE_DIR)
/// The rows of the page's result table, "| `name` | `value` | meaning |", in their order.
std::vector<std::string> tableRows(const char* path) {
    std::ifstream file(path);
    std::vector<std::string> rows;
    for (std::string line; std::getline(file, line);)
        if (line.rfind("| `k", 0) == 0) rows.push_back(line);
    return rows;
}

TEST(ResultTable, TheHostingPageListsEveryCodeAsTheHeaderDoes) {
    const std::vector<std::string> rows = tableRows(ZEL_SOURCE_DIR "/docs/hosting.md");
    std::vector<std::string> expected;
    for (const ZelResultInfo& e : kZelResultTable) {
        // resultText gives "name (0x...)", the form every message of the tool uses.
        const std::string text = zelhost::resultText(e.code);
        const std::string value = text.substr(text.find('(') + 1, 10);
        expected.push_back(std::string("| `") + e.name + "` | `" + value + "` | " + e.meaning + " |");
    }
    EXPECT_EQ(rows, expected);
}
#endif

}  // namespace
}  // namespace zeltest
