/*
 * Finds the module files to load and surrounds each test with a fresh host. The codec pack and Sun
 * module default to the folder of whatever modulePath() returns, so redirecting the main module
 * moves them too. SetUp records the host's object count after loading, and TearDown compares
 * against it.
 */
#include "tests/support/fixture.h"

namespace zeltest {

std::string modulePath() {
    // A variable set to an empty string counts as unset.
    if (const char* env = std::getenv("ZEL_MODULE"); env && *env) return env;
    return zelhost::defaultModulePath();
}

std::string codecPackPath() {
    if (const char* env = std::getenv("ZEL_CODEC_MODULE"); env && *env) return env;
#if defined(_WIN32)
    return zelhost::folderOf(modulePath()) + "\\" + zelhost::codecPackFileName();
#else
    return zelhost::folderOf(modulePath()) + "/" + zelhost::codecPackFileName();
#endif
}

std::string sunModulePath() {
    if (const char* env = std::getenv("ZEL_SUN_MODULE"); env && *env) return env;
#if defined(_WIN32)
    return zelhost::folderOf(modulePath()) + "\\" + zelhost::sunModuleFileName();
#else
    return zelhost::folderOf(modulePath()) + "/" + zelhost::sunModuleFileName();
#endif
}

void ModuleTest::SetUp() {
    host = std::make_unique<zelhost::Host>();
    std::string error;
    // A failure here leaves SetUp at once; GoogleTest then skips the test body but still runs
    // TearDown.
    ASSERT_TRUE(host->loadModule(modulePath(), error)) << modulePath() << ": " << error;
    if (loadsCodecPack()) {
        ASSERT_TRUE(host->loadModule(codecPackPath(), error)) << codecPackPath() << ": " << error;
    }
    if (loadsSunModule()) {
        ASSERT_TRUE(host->loadModule(sunModulePath(), error)) << sunModulePath() << ": " << error;
    }
    if (buildsRegistry()) {
        ZelResult r = host->buildRegistry();
        ASSERT_EQ(r, kResultOk) << zelhost::resultText(r);
    }
    host->faults().clear();
    // Taken last, so objects held by loading and registry building are not reported as leaks.
    baselineObjects = host->counts().objects;
}

void ModuleTest::TearDown() {
    if (!host) return;
    // A fault left armed by the test must not fire during these checks.
    host->faults().clear();
    const zelhost::LiveCounts& c = host->counts();
    EXPECT_EQ(host->canUnloadNow(), kResultOk) << "module interface objects still alive";
    EXPECT_EQ(c.instances, 0) << "class instances still alive";
    EXPECT_EQ(c.allocations, 0) << "host allocations not freed";
    EXPECT_EQ(c.handles, 0) << "handles not disposed";
    EXPECT_EQ(c.objects, baselineObjects) << "host objects still referenced";
    host.reset();
}

}  // namespace zeltest
