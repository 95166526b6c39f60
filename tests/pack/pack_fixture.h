// A host with the main module and the codec pack loaded from their files, the registry built
// over both, and the leak checks of ModuleTest after each test.
#pragma once

#include "host/module_loader.h"
#include "tests/support/fixture.h"

namespace zeltest {

/// The codec pack beside the main module under test.
inline std::string packModulePath() {
#if defined(_WIN32)
    const char* separator = "\\";
#else
    const char* separator = "/";
#endif
    return zelhost::folderOf(modulePath()) + separator + zelhost::codecPackFileName();
}

class PackTest : public ModuleTest {
protected:
    bool buildsRegistry() const override { return false; }

    void SetUp() override {
        ModuleTest::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(host->loadModule(packModulePath(), error)) << packModulePath() << ": " << error;
        ZelResult r = host->buildRegistry();
        ASSERT_EQ(r, kResultOk) << zelhost::resultText(r);
        host->faults().clear();
        baselineObjects = host->counts().objects;
    }
};

}  // namespace zeltest
