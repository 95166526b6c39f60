// Temporary file names that no other test, and no other copy of the suites, shares.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace zeltest {

namespace detail {
inline std::string processPrefix() {
#if defined(_WIN32)
    const long pid = _getpid();
#else
    const long pid = static_cast<long>(::getpid());
#endif
    return "zel_" + std::to_string(pid) + "_";
}

/// Removes, when the test program ends, whatever it left in the temporary folder under its
/// own prefix (names made from a tempPath by adding a suffix included), since a name unique
/// to the process is never written over by the next run.
struct TempCleanup {
    ~TempCleanup() {
        std::error_code ec;
        const std::string prefix = processPrefix();
        for (const auto& entry : std::filesystem::directory_iterator(::testing::TempDir(), ec)) {
            if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
};
}  // namespace detail

/// A path in the temporary folder for `name`, unique to this process and to the running test:
/// the suites run at once under `ctest -j`, beside other builds' copies of the same tests, so a
/// fixed name would be written by two of them together. Outside a test (a suite's set-up) the
/// suite's name stands in for the test's.
inline std::string tempPath(const std::string& name) {
    static detail::TempCleanup cleanup;
    std::string owner = "suite";
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    if (const ::testing::TestInfo* test = unit->current_test_info())
        owner = std::string(test->test_suite_name()) + "_" + test->name();
    else if (const ::testing::TestSuite* suite = unit->current_test_suite())
        owner = suite->name();
    // Parameterised tests are named "Suite/Name/0"; a file name takes none of those slashes.
    for (char& c : owner)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) c = '_';
    return ::testing::TempDir() + detail::processPrefix() + owner + "_" + name;
}

/// A fresh folder in the temporary folder, unique as tempPath is: what a test that writes
/// several files works in. Whatever an earlier run of the same process id left there goes.
inline std::filesystem::path tempFolder(const std::string& name) {
    const std::filesystem::path dir = tempPath(name);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir;
}

/// A test that works in a fresh folder of its own (a tempFolder), removed when the test ends.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override { dir = tempFolder("files"); }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

public:  // the cases' lambdas use these
    /// `name` in the test's folder.
    std::string path(const std::string& name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

}  // namespace zeltest
