// Test support: a host with the module loaded from its file, and leak checks after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/names.h"
#include "tests/support/temp_path.h"

namespace zeltest {

/// The module file under test: $ZEL_MODULE, else the one beside the test program.
std::string modulePath();
/// The codec pack: $ZEL_CODEC_MODULE, else the one beside the main module.
std::string codecPackPath();
/// The Sun/NeXT audio module: ZEL_SUN_MODULE, else the file beside the main module.
std::string sunModulePath();

/// True in the Windows builds, 32-bit and 64-bit alike: their programs run under Wine, where the
/// Linux peers (sox, ffmpeg) are not Windows programs, and each carries its own C++ runtime.
constexpr bool kIsWindows =
#if defined(_WIN32)
    true;
#else
    false;
#endif
/// True in the 32-bit Windows build, whose class instance sizes are fixed.
constexpr bool kIs32BitWindows = kIsWindows && sizeof(void*) == 4;
/// True in the 64-bit Windows build, whose class instance sizes are fixed as well.
constexpr bool kIs64BitWindows = kIsWindows && sizeof(void*) == 8;

/// A host with the module loaded and its registry built. After the test body, everything the
/// test and the module took must have been given back.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Skips registry building when a test wants an empty registry.
    virtual bool buildsRegistry() const { return true; }
    /// Loads the codec pack after the main module.
    virtual bool loadsCodecPack() const { return false; }
    /// Whether the Sun/NeXT audio module is loaded too, after the others.
    virtual bool loadsSunModule() const { return false; }

    /// The interface T names, of a new instance of `classId`.
    template <class T>
    ZelRef<T> make(const ZelId& classId) {
        ZelRef<T> out;
        ZelResult r = host->create(classId, out);
        EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
        return out;
    }
    /// Interface `iid` seen as T, for the views a class offers under its base's identifier (a
    /// filter under its own, a reader variant under the reader's): the caller vouches for T.
    template <class T>
    ZelRef<T> make(const ZelId& classId, const ZelId& iid) {
        ZelRef<T> out;
        ZelResult r = host->createInstance(classId, iid, out.putVoid());
        if (r < 0) (void)out.detach();
        EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
        return out;
    }
    ZelRef<IZelSoundServices> services() {
        return make<IZelSoundServices>(zel::kClsSoundServices, zel::kIidSoundServices);
    }

    /// Runs `operation` once per operation of `kind` it performs, failing that one, until a run
    /// passes without the fault firing. After every run the module and the host must be back
    /// where they started: whatever failed, everything taken was given back. Returns the
    /// number of faulty runs.
    template <class Operation>
    int forEachFault(zelhost::FaultKind kind, Operation operation) {
        int runs = 0;
        for (uint64_t n = 1; n < 100000; ++n) {
            const zelhost::LiveCounts before = host->counts();
            host->faults().failAt(kind, n);
            operation();
            const bool fired = host->faults().fired(kind);
            host->faults().clear();
            const zelhost::LiveCounts& after = host->counts();
            EXPECT_EQ(after.allocations, before.allocations) << "fault " << n << " leaked an allocation";
            EXPECT_EQ(after.handles, before.handles) << "fault " << n << " leaked a handle";
            EXPECT_EQ(after.instances, before.instances) << "fault " << n << " leaked an instance";
            EXPECT_EQ(after.objects, before.objects) << "fault " << n << " leaked a host object";
            if (!fired) break;
            ++runs;
        }
        return runs;
    }

    std::unique_ptr<zelhost::Host> host;
    int64_t baselineObjects = 0;
};

/// An allocator outside the host: refuses its first `failures` requests and records sizes.
class RecordingAllocator final : public IZelAllocator {
public:
    explicit RecordingAllocator(int failures = 0) : failures_(failures) {}
    ZelResult ZEL_CALL QueryInterface(const ZelId*, void** out) override {
        *out = nullptr;
        return kResultNoSuchInterface;
    }
    uint32_t ZEL_CALL AddRef() override { return 1; }
    uint32_t ZEL_CALL Release() override { return 1; }
    void* ZEL_CALL Allocate(uint32_t size) override {
        requests.push_back(size);
        if (failures_ > 0) {
            --failures_;
            return nullptr;
        }
        ++live;
        return std::calloc(1, size);
    }
    void ZEL_CALL Free(void* block) override {
        if (block) --live;
        std::free(block);
    }
    std::vector<uint32_t> requests;
    int live = 0;

private:
    int failures_;
};

/// A class instance laid out by hand, whose own operations count their calls, so that tests
/// can watch what an interface object does to its owner.
struct FakeInstance final : IZelUnknown {
    // Header words 1 to 5 follow the operation table, as the host lays them out.
    void* word1 = nullptr;
    IZelCallback* callback = nullptr;
    IZelAllocator* allocator = nullptr;
    void* word4 = nullptr;
    void* word5 = nullptr;
    unsigned char vars[512] = {};  // room for any class's instance variables

    int addRefs = 0;
    int releases = 0;
    ZelResult queryResult = kResultNoSuchInterface;
    void* queryAnswer = nullptr;
    const ZelId* lastQuery = nullptr;

    ZelResult ZEL_CALL QueryInterface(const ZelId* iid, void** out) override {
        lastQuery = iid;
        *out = queryAnswer;
        return queryResult;
    }
    uint32_t ZEL_CALL AddRef() override { return static_cast<uint32_t>(++addRefs - releases); }
    uint32_t ZEL_CALL Release() override { return static_cast<uint32_t>(addRefs - ++releases); }
};

}  // namespace zeltest
