/*
 * Loads a module file, resolves its five entry points and finds module files on disk. A
 * ModuleLibrary owns one library handle: load() fills the entry points only when all five are
 * found, moving hands the handle over, and unload() lets the library go only if the module agrees.
 * The path functions work apart from that class: defaultModulePath names the main module in the
 * program's folder, and modulesBeside lists the other modules next to a given one.
 */
#include "host/module_loader.h"
#include "host/streams.h"

#include <algorithm>
#include <cctype>
#include <utility>

#if defined(_WIN32)
#include <filesystem>

#include "host/utf8.h"
#else
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#endif

namespace zelhost {

namespace {

void* findSymbol(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

}  // namespace

// The members must start out null, since the assignment first unloads whatever handle_ holds.
ModuleLibrary::ModuleLibrary(ModuleLibrary&& other) noexcept { *this = std::move(other); }

ModuleLibrary& ModuleLibrary::operator=(ModuleLibrary&& other) noexcept {
    if (this != &other) {
        unload();
        // Clearing the source's handle keeps its destructor from unloading the library that now
        // belongs here.
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        getClassForm = std::exchange(other.getClassForm, nullptr);
        getInterface = std::exchange(other.getInterface, nullptr);
        getClassInfo = std::exchange(other.getClassInfo, nullptr);
        canUnloadNow = std::exchange(other.canUnloadNow, nullptr);
        getClassObject = std::exchange(other.getClassObject, nullptr);
    }
    return *this;
}

ModuleLibrary::~ModuleLibrary() { unload(); }

void ModuleLibrary::unload() {
    if (!handle_) return;
    // A module that does not answer kResultOk stays mapped, because objects still alive would
    // otherwise run code that is gone. The handle is forgotten either way, so handle_ alone tells
    // whether a library is held.
    if (canUnloadNow && canUnloadNow() == kResultOk) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
    }
    handle_ = nullptr;
}

bool ModuleLibrary::load(const std::string& path, std::string& error) {
    unload();
#if defined(_WIN32)
    void* handle = LoadLibraryW(widen(path).c_str());
    if (!handle) {
        error = windowsErrorText(GetLastError());
        return false;
    }
#else
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call. RTLD_LOCAL keeps
    // one module's exports out of symbol lookup for the next, as all modules export the same five
    // names.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "cannot load the module";
        return false;
    }
#endif
    struct Want {
        const char* name;
        void** slot;
    };
    // Results are gathered here first, so the members change only after the last name is found.
    // The positions must match the casts at the end of the function.
    void* found[5] = {};
    const Want wants[] = {{"DllGetClassForm", &found[0]},
                          {"DllGetInterface", &found[1]},
                          {"DllGetClassInfo", &found[2]},
                          {"DllCanUnloadNow", &found[3]},
                          {"DllGetClassObject", &found[4]}};
    for (const Want& w : wants) {
        *w.slot = findSymbol(handle, w.name);
        if (!*w.slot) {
            // The handle is not yet in handle_, so unload() would miss it; it is closed directly,
            // and the error names the first missing export.
            error = std::string("the module does not export ") + w.name;
#if defined(_WIN32)
            FreeLibrary(static_cast<HMODULE>(handle));
#else
            dlclose(handle);
#endif
            return false;
        }
    }
    handle_ = handle;
    path_ = path;
    getClassForm = reinterpret_cast<PfnDllGetClassForm>(found[0]);
    getInterface = reinterpret_cast<PfnDllGetInterface>(found[1]);
    getClassInfo = reinterpret_cast<PfnDllGetClassInfo>(found[2]);
    canUnloadNow = reinterpret_cast<PfnDllCanUnloadNow>(found[3]);
    getClassObject = reinterpret_cast<PfnDllGetClassObject>(found[4]);
    return true;
}

const char* moduleFileName() {
#if defined(_WIN32)
    return "zelsound.dll";
#else
    return "libzelsound.so";
#endif
}

// Has the prefix and suffix that modulesBeside looks for, so the file is found when it lies beside
// the main module.
const char* codecPackFileName() {
#if defined(_WIN32)
    return "zelcodecs.dll";
#else
    return "libzelcodecs.so";
#endif
}

const char* sunModuleFileName() {
#if defined(_WIN32)
    return "zelsun.dll";
#else
    return "libzelsun.so";
#endif
}

// "a/b.so" gives "a", a bare "b.so" gives ".", and "/b.so" gives "/", where cutting at the slash
// would leave nothing.
std::string folderOf(const std::string& path) {
#if defined(_WIN32)
    const size_t slash = path.find_last_of("\\/");
#else
    const size_t slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

namespace {

#if defined(_WIN32)
/// The names of the regular files in `folder`, in no order.
std::vector<std::string> regularFilesIn(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(fs::path(widen(folder)), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code, so that one file that cannot be examined is skipped without
        // ending the walk.
        std::error_code kindError;
        if (it->is_regular_file(kindError)) names.push_back(narrow(it->path().filename().wstring()));
    }
    return names;
}
#else
/// The names of the regular files in `folder` (links followed) that `wanted` keeps, in no
/// order. The entry's own type spares a stat of each file: this runs at every start.
template <class Wanted>
std::vector<std::string> regularFilesIn(const std::string& folder, Wanted wanted) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The name is tested first, so the stat below is spent only on wanted files.
        if (!wanted(name)) continue;
        bool regular = entry->d_type == DT_REG;
        // Some file systems report no type, and a link reports itself; stat settles both by
        // following to the target. A dangling link fails there and is left out.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            std::string path = folder;
            path += '/';
            path += name;
            struct stat facts {};
            regular = stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
        }
        if (regular) names.push_back(name);
    }
    closedir(dir);
    return names;
}
#endif

}  // namespace

// For "/opt/app/libzelsound.so" with libzelsun.so and libzelcodecs.so in the same folder, the
// result is "/opt/app/libzelcodecs.so", then "/opt/app/libzelsun.so".
std::vector<std::string> modulesBeside(const std::string& mainPath) {
#if defined(_WIN32)
    const std::string prefix = "zel", suffix = ".dll";
    const char separator = '\\';
    // File names on Windows ignore case, so they are compared in lower case. The unsigned char
    // matters: tolower is undefined for negative values.
    auto fold = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
#else
    const std::string prefix = "libzel", suffix = ".so";
    const char separator = '/';
    auto fold = [](std::string s) { return s; };
#endif
    const std::string folder = folderOf(mainPath);
    const size_t slash = mainPath.find_last_of(separator == '/' ? "/" : "\\/");
    const std::string mainName = fold(slash == std::string::npos ? mainPath : mainPath.substr(slash + 1));
    const auto isModuleName = [&](const std::string& name) {
        const std::string folded = fold(name);
        // Something must stand between prefix and suffix: "libzel.so" has 9 characters, 6 + 3, and
        // is refused. The size test also comes first to keep the subtraction for the suffix from
        // wrapping.
        return folded != mainName && folded.size() > prefix.size() + suffix.size() &&
               folded.compare(0, prefix.size(), prefix) == 0 &&
               folded.compare(folded.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
#if defined(_WIN32)
    std::vector<std::string> names = regularFilesIn(folder);
    names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string& n) { return !isModuleName(n); }),
                names.end());
#else
    std::vector<std::string> names = regularFilesIn(folder, isModuleName);
#endif
    // Directory order is arbitrary; sorting gives the same order at every run, which matters to
    // Host, where the last module loaded wins.
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) {
        std::string path = folder;
        path += separator;
        path += name;
        paths.push_back(std::move(path));
    }
    return paths;
}

std::string programDirectory() {
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH];
    // A failure returns 0, which leaves the string empty and the result ".".
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring wide(buffer, n);
    size_t slash = wide.find_last_of(L"\\/");
    wide = slash == std::wstring::npos ? L"." : wide.substr(0, slash);
    return narrow(wide);
#else
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the length has to come from its return value.
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
#endif
}

std::string defaultModulePath() {
#if defined(_WIN32)
    return programDirectory() + "\\" + moduleFileName();
#else
    return programDirectory() + "/" + moduleFileName();
#endif
}

}  // namespace zelhost
