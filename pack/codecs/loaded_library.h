// A shared library loaded on first use, for the codecs of the pack that decode through one
// (GSM 6.10 through libgsm, MPEG Layer 3 through libmpg123, MACE through libavcodec): the one
// exception to the pack's standard-library-only rule, and confined to their files. Most runs never meet such a file, so
// the module is not linked with them and they are not mapped until one is met. A build without
// the library's header (the Windows one) has no loader: the codecs stay recognised and refuse
// their data as not supported, which the tool explains.
#pragma once

#if defined(ZEL_HAVE_LIBGSM) || defined(ZEL_HAVE_LIBMPG123) || defined(ZEL_HAVE_LIBAVCODEC)
#include <dlfcn.h>
#endif

namespace zel::pack {

#if defined(ZEL_HAVE_LIBGSM) || defined(ZEL_HAVE_LIBMPG123) || defined(ZEL_HAVE_LIBAVCODEC)
/// The library of `soname`, opened for good; null when it is not installed.
inline void* openLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

/// The function `name` of `library` as a `Function`; false when it is missing.
template <class Function>
bool bind(void* library, const char* name, Function& out) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): how a loaded symbol is typed
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}
#endif

}  // namespace zel::pack
