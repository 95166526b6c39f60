// Loads the module from its file at run time and resolves its five entry points.
#pragma once

#include <string>
#include <vector>

#include "zel/zel.h"

namespace zelhost {

class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    ModuleLibrary(ModuleLibrary&& other) noexcept;
    ModuleLibrary& operator=(ModuleLibrary&& other) noexcept;
    /// Unloads the library only when the module says it can be unloaded; a module still in
    /// use stays loaded rather than leaving its objects without code.
    ~ModuleLibrary();

    /// Loads `path`. On failure `error` says why.
    bool load(const std::string& path, std::string& error);
    bool loaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }

    PfnDllGetClassForm getClassForm = nullptr;
    PfnDllGetInterface getInterface = nullptr;
    PfnDllGetClassInfo getClassInfo = nullptr;
    PfnDllCanUnloadNow canUnloadNow = nullptr;
    PfnDllGetClassObject getClassObject = nullptr;

private:
    void unload();
    void* handle_ = nullptr;
    std::string path_;
};

/// The module file installed beside the running program.
std::string defaultModulePath();
/// The folder of the running program.
std::string programDirectory();
/// The module's file name on this platform.
const char* moduleFileName();
/// The codec pack's file name on this platform.
const char* codecPackFileName();
/// The file name of the Sun/NeXT audio module: "zelsun.dll" on Windows, "libzelsun.so" elsewhere.
const char* sunModuleFileName();
/// The folder part of `path` ("." when it has none).
std::string folderOf(const std::string& path);
/// Further modules beside the main module `mainPath`: the files of its folder named as modules
/// are named here ("libzel*.so", on Windows "zel*.dll"), the main module itself left out, in
/// the order of their names.
std::vector<std::string> modulesBeside(const std::string& mainPath);

}  // namespace zelhost
