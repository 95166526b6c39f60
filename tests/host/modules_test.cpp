// The reference host with more than one module: the main module and the codec pack, loaded
// from their files, with merged classes and registries.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/module_loader.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;

class ModulesTest : public ModuleTest {
protected:
    bool loadsCodecPack() const override { return true; }
};

// Each module lists its own classes; a pair both offer is served by the later one, a pair only
// the main module offers by the main module, and an instance of either answers for the whole
// class.
TEST_F(ModulesTest, ClassesMergeWithTheLaterModuleServingSharedPairs) {
    ASSERT_EQ(host->moduleCount(), 2u);
    std::vector<ZelListingRecord> main, pack, all;
    ASSERT_EQ(host->classInfo(0, main), kResultOk);
    ASSERT_EQ(host->classInfo(1, pack), kResultOk);
    ASSERT_EQ(host->classInfo(all), kResultOk);
    EXPECT_EQ(main.size(), 46u);
    EXPECT_EQ(all.size(), main.size() + pack.size());
    auto offers = [](const std::vector<ZelListingRecord>& listing, const ZelId& cls, const ZelId& iid) {
        for (const ZelListingRecord& r : listing)
            if (r.classId == cls && r.iid == iid) return true;
        return false;
    };
    EXPECT_TRUE(offers(pack, kClsAdpcm, kIidSoundCompressor));
    EXPECT_TRUE(offers(pack, kClsIma4, kIidSoundCompressor));
    EXPECT_FALSE(offers(main, kClsAdpcm, kIidSoundCompressor));

    zelhost::ClassForm form;
    ASSERT_EQ(host->classForm(kClsAdpcm, form), kResultOk);
    EXPECT_EQ(form.module, &host->module(1));
    ASSERT_EQ(host->classForm(kClsWave, form), kResultOk);
    EXPECT_EQ(form.module, &host->module(0));

    // The compressor is the pack's; asked of it, the decompressor is the main module's.
    auto compressor = make<IZelSoundCompressor>(kClsAdpcm, kIidSoundCompressor);
    ASSERT_TRUE(compressor);
    EXPECT_EQ(host->module(1).canUnloadNow(), kResultModuleInUse);
    EXPECT_EQ(host->module(0).canUnloadNow(), kResultOk);
    auto decompressor = compressor.tryQuery<IZelSoundDecompress>();
    ASSERT_TRUE(decompressor);
    EXPECT_EQ(host->module(0).canUnloadNow(), kResultModuleInUse);
    compressor.reset();
    EXPECT_EQ(host->module(1).canUnloadNow(), kResultOk);
    EXPECT_EQ(host->canUnloadNow(), kResultModuleInUse);
    decompressor.reset();
    EXPECT_EQ(host->canUnloadNow(), kResultOk);

    ZelRef<IZelUnknown> none;
    EXPECT_EQ(host->create(kClsAdpcm, kIidReader, none), kResultNoSuchInterface);
    EXPECT_EQ(host->create(ZelId{{1, 2, 3, 4}}, kIidRegister, none), kResultNoSuchClass);
}

// Every module registers its own classes, the main module's entries first; a file loaded twice
// counts once, and the pack is found beside the main module.
TEST_F(ModulesTest, EveryModuleRegistersAndEachFileLoadsOnce) {
    const auto& entries = host->registry().entries();
    size_t decompress = entries.size(), compress = entries.size();
    for (size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].classId == kClsAdpcm && entries[k].iid == kIidSoundDecompress) decompress = k;
        if (entries[k].classId == kClsAdpcm && entries[k].iid == kIidSoundCompressor) compress = k;
    }
    ASSERT_LT(decompress, entries.size());
    ASSERT_LT(compress, entries.size());
    EXPECT_LT(decompress, compress);

    std::string error;
    EXPECT_TRUE(host->loadModule(codecPackPath(), error));
    EXPECT_TRUE(host->loadModule(modulePath(), error));
    EXPECT_EQ(host->moduleCount(), 2u);
    EXPECT_FALSE(host->loadModule(modulePath() + ".missing", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(host->moduleCount(), 2u);

    if (std::getenv("ZEL_CODEC_MODULE") == nullptr) {
        const std::vector<std::string> beside = zelhost::modulesBeside(modulePath());
        // In the order of their names: the codec pack, then the Sun/NeXT audio module.
        EXPECT_EQ(beside, (std::vector<std::string>{codecPackPath(), sunModulePath()}));
    }
}

class ModulesBesideTest : public FolderTest {};

// The modules beside the main one are the regular files named as modules (links to one
// included), in name order, the main module itself and everything else left out.
TEST_F(ModulesBesideTest, AreTheRegularFilesNamedAsModulesInNameOrder) {
    namespace fs = std::filesystem;
    enum class Kind { File, Folder, Link, Dangling };
    const std::string mainName = zelhost::moduleFileName();
#if defined(_WIN32)
    const std::string prefix = "zel", suffix = ".dll";
#else
    const std::string prefix = "libzel", suffix = ".so";
#endif
    struct Case {
        std::string name;
        Kind kind;
        bool found;
    };
    std::vector<Case> cases = {
        {mainName, Kind::File, false},
        {prefix + "b" + suffix, Kind::File, true},
        {prefix + "a" + suffix, Kind::File, true},
        {prefix + suffix, Kind::File, false},  // no name between the two
        {prefix + "dir" + suffix, Kind::Folder, false},
        {"other" + suffix, Kind::File, false},
        {prefix + "c" + suffix + ".old", Kind::File, false},
    };
#if !defined(_WIN32)
    cases.push_back({prefix + "link" + suffix, Kind::Link, true});
    cases.push_back({prefix + "gone" + suffix, Kind::Dangling, false});
#endif
    std::ofstream(dir / "target.bin") << "x";
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        if (c.kind == Kind::File) std::ofstream(path) << "x";
        if (c.kind == Kind::Folder) fs::create_directory(path);
        if (c.kind == Kind::Link) fs::create_symlink(dir / "target.bin", path);
        if (c.kind == Kind::Dangling) fs::create_symlink(dir / "missing.bin", path);
        if (c.found) expected.push_back((dir / c.name).string());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zelhost::modulesBeside((dir / mainName).string()), expected);
}

}  // namespace
}  // namespace zeltest
