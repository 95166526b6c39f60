// What the fuzz targets share: one host for the whole process, with the module loaded from its
// file and the registry built once, and the check after every input that the module and the
// host are back where they were, so that a reference the module forgets is a finding too.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/names.h"

namespace zelfuzz {

/// $ZEL_MODULE, else the module file this target was built beside.
inline std::string modulePath() {
    if (const char* env = std::getenv("ZEL_MODULE"); env && *env) return env;
    return ZEL_FUZZ_MODULE;
}

/// $ZEL_CODEC_MODULE, else the codec pack this target was built beside, for targets built with
/// ZEL_FUZZ_CODEC_MODULE.
#if defined(ZEL_FUZZ_CODEC_MODULE)
inline std::string codecPackPath() {
    if (const char* env = std::getenv("ZEL_CODEC_MODULE"); env && *env) return env;
    return ZEL_FUZZ_CODEC_MODULE;
}
#endif

/// $ZEL_SUN_MODULE, else the Sun/NeXT audio module this target was built beside, for targets
/// built with ZEL_FUZZ_SUN_MODULE (which load the codec pack too).
#if defined(ZEL_FUZZ_SUN_MODULE)
inline std::string sunModulePath() {
    if (const char* env = std::getenv("ZEL_SUN_MODULE"); env && *env) return env;
    return ZEL_FUZZ_SUN_MODULE;
}
#endif

/// The process's host. The first call loads the module (and the codec pack, for targets that
/// drive its classes) and builds the registry; a module that cannot be loaded ends the process,
/// since no input could be tried.
inline zelhost::Host& host() {
    static zelhost::Host* const instance = [] {
        static zelhost::Host h;
        std::string error;
        if (!h.loadModule(modulePath(), error)) {
            std::fprintf(stderr, "fuzz: cannot load %s: %s\n", modulePath().c_str(), error.c_str());
            std::exit(1);
        }
#if defined(ZEL_FUZZ_CODEC_MODULE)
        if (!h.loadModule(codecPackPath(), error)) {
            std::fprintf(stderr, "fuzz: cannot load %s: %s\n", codecPackPath().c_str(), error.c_str());
            std::exit(1);
        }
#endif
#if defined(ZEL_FUZZ_SUN_MODULE)
        if (!h.loadModule(sunModulePath(), error)) {
            std::fprintf(stderr, "fuzz: cannot load %s: %s\n", sunModulePath().c_str(), error.c_str());
            std::exit(1);
        }
#endif
        if (ZelResult r = h.buildRegistry(); r < 0) {
            std::fprintf(stderr, "fuzz: registry: %s\n", zelhost::resultText(r).c_str());
            std::exit(1);
        }
        return &h;
    }();
    return *instance;
}

/// Fails the input (abort) unless the module has no live objects and every live count of the
/// host is what it was in `before`.
inline void expectBalanced(const zelhost::LiveCounts& before) {
    zelhost::Host& h = host();
    const zelhost::LiveCounts& now = h.counts();
    const ZelResult unload = h.canUnloadNow();
    if (unload == kResultOk && now.allocations == before.allocations && now.handles == before.handles &&
        now.instances == before.instances && now.objects == before.objects)
        return;
    std::fprintf(stderr,
                 "fuzz: left alive after the input: DllCanUnloadNow %s, allocations %lld -> %lld, handles %lld -> "
                 "%lld, instances %lld -> %lld, host objects %lld -> %lld\n",
                 zelhost::resultText(unload).c_str(), static_cast<long long>(before.allocations),
                 static_cast<long long>(now.allocations), static_cast<long long>(before.handles),
                 static_cast<long long>(now.handles), static_cast<long long>(before.instances),
                 static_cast<long long>(now.instances), static_cast<long long>(before.objects),
                 static_cast<long long>(now.objects));
    std::abort();
}

/// Ends the input with a finding that is not a crash of its own (a stream that never ends).
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

}  // namespace zelfuzz

// Every target loads the module before its first input, so that loading is not mistaken for
// the first input's work. Each target includes this header once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)zelfuzz::host();
    return 0;
}
