#include <algorithm>
#include <limits>

#include "host/names.h"
#include "host/transfer.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/input.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/shortfall.h"
#include "tools/zelsound/text_out.h"
#include "zel/pack_ids.h"

#if defined(ZEL_HAVE_LIBGSM) || defined(ZEL_HAVE_LIBMPG123) || defined(ZEL_HAVE_LIBAVCODEC)
#include <dlfcn.h>
#endif
#if defined(_WIN32)
#include <io.h>

#include "host/utf8.h"
#else
#include <unistd.h>
#endif

namespace zelsound {

namespace {

/// A codec of the pack that works through a library, as this build knows it.
struct CodecLibrary {
    const char* codec;    ///< the codec's name
    const char* library;  ///< the library's name
    const char* soname;   ///< the file the pack loads; null where this build has no such codec
    const char* package;  ///< the Debian package that installs it
};

bool libraryOf(const ZelId& codec, CodecLibrary& out) {
    if (codec == zel::pack::kClsGsm) {
#if defined(ZEL_HAVE_LIBGSM)
        out = {"GSM 6.10", "libgsm", ZEL_GSM_SONAME, "libgsm1"};
#else
        out = {"GSM 6.10", "libgsm", nullptr, "libgsm1"};
#endif
        return true;
    }
    if (codec == zel::pack::kClsMp3) {
#if defined(ZEL_HAVE_LIBMPG123)
        out = {"MPEG Layer 3", "libmpg123", ZEL_MPG123_SONAME, "libmpg123-0"};
#else
        out = {"MPEG Layer 3", "libmpg123", nullptr, "libmpg123-0"};
#endif
        return true;
    }
    if (codec == zel::pack::kClsMace3 || codec == zel::pack::kClsMace6) {
        const char* name = codec == zel::pack::kClsMace3 ? "MACE 3:1" : "MACE 6:1";
#if defined(ZEL_HAVE_LIBAVCODEC)
        out = {name, "libavcodec", ZEL_AVCODEC_SONAME, "libavcodec59"};
#else
        out = {name, "libavcodec", nullptr, "libavcodec59"};
#endif
        return true;
    }
    return false;
}

/// Why `soname` cannot be loaded; empty when it can. Asked only once a codec has refused, so
/// that no other run loads the library.
std::string loadProblem(const char* soname) {
#if defined(ZEL_HAVE_LIBGSM) || defined(ZEL_HAVE_LIBMPG123) || defined(ZEL_HAVE_LIBAVCODEC)
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (handle) {
        (void)dlclose(handle);
        return {};
    }
    const char* why = dlerror();
    return why ? why : "not found";
#else
    (void)soname;
    return "not found";
#endif
}

}  // namespace

std::string missingCodecLibrary(const ZelId& codec, bool encoding) {
    CodecLibrary lib{};
    if (!libraryOf(codec, lib)) return {};
    const std::string coder = std::string(lib.codec) + (encoding ? " encoder" : " decoder");
    if (!lib.soname)
        return std::string("this build of zelsound has no ") + coder + " (it is built without " + lib.library + ")";
    const std::string problem = loadProblem(lib.soname);
    if (problem.empty()) return {};
    return "the " + coder + " needs " + lib.library + ", which cannot be loaded (" + problem + "); install " +
           lib.package + " or the library's " + lib.soname;
}

void reportFailure(const std::string& what, ZelResult code) {
    const char* meaning = zelResultMeaning(code);
    textErr() << "zelsound: " << displayName(what) << ": " << zelhost::resultText(code);
    if (meaning) textErr() << ": " << meaning;
    textErr() << "\n";
}

std::string refusalLine(const std::string& shownName, ZelResult code, const Refusal& refusal) {
    // A file the module calls malformed whose headers have nothing wrong is not said to be.
    const char* meaning = code == kResultBadSoundFile && refusal.unsupported ? nullptr : zelResultMeaning(code);
    std::string line = shownName + ": " + zelhost::resultText(code);
    if (meaning) line += std::string(": ") + meaning;
    if (!refusal.text.empty()) line += (meaning ? "; " : ": ") + refusal.text;
    return line;
}

Refusal reportImportFailure(const std::string& path, ZelResult code) {
    Refusal refusal = refusalOf(path, code);
    // Data of a codec whose library this build or this system lacks: said as such.
    std::vector<uint8_t> head;
    if (code == kResultFormatNotSupported && zelhost::readFileHead(path, head) >= 0)
        if (std::string missing = missingCodecLibrary(zelhost::libraryCodecClass(head.data(), head.size()), false);
            !missing.empty())
            refusal = {std::move(missing), true};
    textErr() << "zelsound: " << refusalLine(displayName(path), code, refusal) << "\n";
    return refusal;
}

// Standard input is read into a temporary file first; messages name it as the user did.
void reportError(const std::string& message) { textErr() << "zelsound: " << withDisplayNames(message) << "\n"; }

// Only exactly 1 takes the singular: 0 gives "0 channels".
std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

/// Loads the modules beside the main one; a file that is not a module is said and left out.
void loadModulesBeside(zelhost::Host& host, const std::vector<std::string>& paths) {
    std::string error;
    for (const std::string& path : paths) {
        if (!host.loadModule(path, error)) {
            std::string message = "left out ";
            message += path;
            message += ", not a module: ";
            message += error;
            reportError(message);
        }
    }
}

ZelResult registerFrom(zelhost::Host& host, size_t firstModule) {
    const ZelResult r = host.buildRegistry(firstModule);
    if (r < 0) reportFailure("building the registry", r);
    return r;
}

}  // namespace

bool openSession(zelhost::Host& host, const ModuleOptions& modules, bool withRegistry,
                 std::vector<std::string>* later) {
    std::string mainPath = zelhost::defaultModulePath();
    size_t firstNamed = 0;
    if (zelhost::fileFacts(mainPath).kind != zelhost::FileKind::Regular && !modules.named.empty()) {
        mainPath = modules.named.front();
        firstNamed = 1;
    }
    std::string error;
    if (!host.loadModule(mainPath, error)) {
        reportError("cannot load the module " + mainPath + ": " + error);
        return false;
    }
    // Named modules load after those beside the main one, so only a session that names none
    // but the main one can leave those for later and keep the order.
    std::vector<std::string> beside = zelhost::modulesBeside(mainPath);
    if (later && std::all_of(modules.named.begin(), modules.named.end(),
                             [&host](const std::string& path) { return host.hasModule(path); }))
        *later = std::move(beside);
    else
        loadModulesBeside(host, beside);
    for (size_t i = firstNamed; i < modules.named.size(); ++i) {
        if (!host.loadModule(modules.named[i], error)) {
            reportError("cannot load the module " + modules.named[i] + ": " + error);
            return false;
        }
    }
    return !withRegistry || registerFrom(host, 0) >= 0;
}

ZelResult completeSession(zelhost::Host& host, std::vector<std::string>& later) {
    const size_t registered = host.moduleCount();
    loadModulesBeside(host, later);
    later.clear();
    return registerFrom(host, registered);
}

}  // namespace zelsound
