// The temporary file a conversion writes before it takes OUT's name, and its removal when the
// run ends early.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace zelsound {

/// A name as a path and back: names are UTF-8 bytes on every platform, as the host's file
/// functions take them.
inline std::filesystem::path pathOf(const std::string& s) { return {std::u8string(s.begin(), s.end())}; }
inline std::string textOf(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return {s.begin(), s.end()};
}

/// A temporary file in the system's temporary folder, `tag` before its ".tmp": for what has no
/// folder of its own to be written in.
std::string systemTemporary(const char* tag);
/// What the last failed system call says (errno's text).
std::string systemMessage();

/// `name` in `folder`, joined as the user wrote `folder`: Windows takes `/` and `\` alike, and
/// a name said back to the user keeps the separator the user typed rather than mixing the two.
std::string joinedPath(const std::string& folder, const std::string& name);

/// The temporary name for `output`: ".zelsound-<pid>.tmp" in OUT's folder. It is short so that
/// it fits wherever OUT's own name fits (a name of 255 bytes with a suffix would not), and its
/// pattern lets a later run recognise what a killed one left.
std::string temporaryFor(const std::string& output);
/// The temporary name process `pid` uses for `output`.
std::string temporaryFor(const std::string& output, unsigned long pid);

/// Removes the temporary files in `output`'s folder whose process is gone: a run ended by
/// SIGKILL, a crash or a power cut cannot remove its own.
void removeStaleTemporaries(const std::string& output);
/// From now on removeStaleTemporaries looks through each folder once: for a process that
/// writes one file after another into a folder, where a second look would find only what its
/// batch already removes (the files of the workers that died) and would read a folder that
/// grows with every file.
void removeStaleTemporariesOncePerFolder();

/// While a guard lives, SIGINT, SIGTERM and SIGHUP remove `path` and then end the process as
/// they would have (a signal the caller ignored stays ignored). Two guards may live at once, the
/// later one ended first: a signal then removes both paths. The conversion runs inside one
/// call into the module, so the handler itself unlinks: a flag would be seen too late.
/// On Windows an open file cannot be removed, so a console interrupt (Ctrl-C, Ctrl-Break, the
/// console closing) only says so through `interrupted`: the conversion stops at its next write,
/// and the caller removes the file and calls `endInterrupted`.
/// The text a signal that ends the run writes to stderr before it ends it (a status line that
/// says the run was stopped); empty for none. Copied into a fixed buffer a handler may read.
void setStopLine(const std::string& text);

class TemporaryGuard {
public:
    explicit TemporaryGuard(const std::string& path);
    ~TemporaryGuard();
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;
    TemporaryGuard(TemporaryGuard&&) = delete;
    TemporaryGuard& operator=(TemporaryGuard&&) = delete;

private:
    bool installed_ = false;
#if defined(_WIN32)
    bool handling_ = false;  ///< the console handler is set
#endif
    size_t slot_ = 0;
};

/// Whether a console interrupt asked the conversion to stop (Windows only; POSIX signals end the
/// process in their handler).
bool interrupted();

/// Asks the conversion to stop as a console interrupt does: for a batch's conversion, whose
/// batch was stopped otherwise (Windows only).
void interrupt();

/// Ends the process as the interrupt would have, once the caller has closed its files: every
/// file a guard still names is removed.
[[noreturn]] void endInterrupted();

/// A write past a file size limit fails with an error instead of ending the process, so the
/// failure is reported and the temporary file removed.
void failWritesPastLimits();

}  // namespace zelsound
