#include "tools/zelsound/output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "host/utf8.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "host/names.h"
#include "host/streams.h"
#include "host/transfer.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/temporary.h"

namespace zelsound {
namespace {

namespace fs = std::filesystem;

/// Writes all of `size` bytes to `fd`, through short writes and interruptions.
bool writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
#if defined(_WIN32)
        const int n = _write(fd, bytes, static_cast<unsigned>(size < (1u << 20) ? size : (1u << 20)));
#else
        const ssize_t n = ::write(fd, bytes, size);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

/// Copies the file `from` to `fd` in one pass.
/// What copyTo says when the reader of a pipe has gone.
constexpr const char* kReaderGone = "the reader closed it";

/// Ends the run as a program whose reader has gone ends (`| head`): quietly, by SIGPIPE where
/// there is one, with nothing of it left behind.
[[noreturn]] void endForClosedPipe() {
    removeSpooledInput();
    (void)std::fflush(stderr);
#if !defined(_WIN32)
    (void)std::signal(SIGPIPE, SIG_DFL);
    (void)std::raise(SIGPIPE);
#endif
    std::_Exit(kExitFailure);
}

bool copyTo(const std::string& from, int fd, std::string& why) {
    std::FILE* in = zelhost::openFile(from, "rb");
    if (!in) {
        why = systemMessage();
        return false;
    }
#if !defined(_WIN32)
    // A reader that goes away (`| head`) is a failed write to report, not a silent end.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    (void)sigemptyset(&ignore.sa_mask);
    (void)sigaction(SIGPIPE, &ignore, &previous);
#endif
    static char buffer[64 * 1024];
    bool ok = true;
    for (size_t n; ok && (n = std::fread(buffer, 1, sizeof(buffer), in)) > 0;) ok = writeAll(fd, buffer, n);
    if (!ok) why = errno == EPIPE ? kReaderGone : systemMessage();
    if (ok && std::ferror(in)) {
        ok = false;
        why = "cannot read back " + from;
    }
    (void)std::fclose(in);  // opened for reading only
#if !defined(_WIN32)
    (void)sigaction(SIGPIPE, &previous, nullptr);
#endif
    return ok;
}

bool stdoutIsTerminal() {
#if defined(_WIN32)
    return _isatty(1) != 0;
#else
    return isatty(1) != 0;
#endif
}

/// Whether the last part of `p` is longer than its folder's file system takes.
bool nameTooLong(const fs::path& p) {
#if defined(_WIN32)
    return p.filename().native().size() > 255;  // in UTF-16 units, on every Windows file system
#else
    const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    const long most = pathconf(folder.c_str(), _PC_NAME_MAX);
    return most > 0 && p.filename().native().size() > static_cast<size_t>(most);
#endif
}

/// Why the last part of `p` cannot be a file's name, or nothing: a Windows name with a
/// character the system keeps for itself would be refused only once the sound is written.
std::string nameProblem(const fs::path& p) {
#if defined(_WIN32)
    const std::wstring name = p.filename().native();
    const bool kept = std::any_of(name.begin(), name.end(), [](wchar_t c) {
        return c < 32 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos;
    });
    return kept ? zelhost::windowsErrorText(ERROR_INVALID_NAME) : std::string();
#else
    (void)p;
    return {};
#endif
}

/// Whether the existing file `path` refuses to be written by this process.
bool writeProtected(const std::string& path) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(zelhost::widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
    return access(path.c_str(), W_OK) != 0 && errno == EACCES;
#endif
}

/// Whether the existing file `path` has other names (hard links) than this one.
bool hasOtherNames(const std::string& path) {
    zelhost::FileIdentity identity;
    return zelhost::fileIdentity(path, identity) && identity.names > 1;
}

/// Writes the whole of `from` over the existing file `to`, which keeps its identity: every
/// other name of it sees the new sound, as a file cp writes into does.
bool writeInto(const std::string& from, const std::string& to, std::string& error) {
#if defined(_WIN32)
    const int fd = _wopen(zelhost::widen(to).c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
#else
    const int fd = open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
#endif
    std::string why;
    bool ok = fd >= 0;
    if (!ok) why = systemMessage();
    if (ok) ok = copyTo(from, fd, why);
#if defined(_WIN32)
    if (fd >= 0) ok = _close(fd) == 0 && ok;
#else
    if (fd >= 0) ok = close(fd) == 0 && ok;
#endif
    if (!ok) error = to + ": writing failed: " + why;
    return ok;
}

/// Moves `from` to `to` only where `to` does not exist. False with `exists` set when it does.
bool moveWithoutReplacing(const std::string& from, const std::string& to, bool& exists, std::string& error) {
    exists = false;
#if defined(_WIN32)
    if (MoveFileExW(zelhost::widen(from).c_str(), zelhost::widen(to).c_str(), MOVEFILE_COPY_ALLOWED)) return true;
    const DWORD code = GetLastError();
    exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    error = "cannot write " + to + ": " + zelhost::windowsErrorText(code);
    return false;
#else
    // A hard link is made only where no file has the name: nothing can come between a look and
    // the move.
    if (link(from.c_str(), to.c_str()) == 0) {
        (void)unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) {
        exists = true;
        return false;
    }
    // A filesystem without hard links: the look and the move are two steps.
    if (zelhost::fileFacts(to).kind != zelhost::FileKind::Missing) {
        exists = true;
        return false;
    }
    return zelhost::replaceFile(from, to, error);
#endif
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    if (a == kStandardStream || b == kStandardStream) return false;
    std::error_code ec;
    return fs::equivalent(pathOf(a), pathOf(b), ec) && !ec;
}

bool Output::prepare(const std::string& name, std::string& error, bool binary) {
    name_ = name;
    streamed_ = false;
    replaces_ = false;
    if (name == kStandardStream && binary && stdoutIsTerminal()) {
        // As gzip refuses: the bytes of a sound would only garble the screen.
        error = "-: standard output is a terminal; a sound file is not written to it (redirect it or name a file)";
        return false;
    }
    if (name == kStandardStream) {
        streamed_ = true;
        destination_ = name;
        temporary_ = systemTemporary("");
        return true;
    }
    // A symbolic link stays a link: the file it leads to is written.
    fs::path p = pathOf(name);
    std::error_code ec;
    for (int hops = 0;; ++hops) {
        const fs::file_status st = fs::symlink_status(p, ec);
        if (ec || st.type() != fs::file_type::symlink) break;
        if (hops == 40) {
            error = name + ": too many levels of symbolic links";
            return false;
        }
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) {
            error = name + ": cannot read the link: " + ec.message();
            return false;
        }
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    destination_ = textOf(p);
    zelhost::FileFacts facts = zelhost::fileFacts(destination_);
#if defined(_WIN32)
    // NUL, CON and the like have no file to look at; they are known by what they are when opened.
    if (facts.kind == zelhost::FileKind::Missing) {
        HANDLE h = CreateFileW(zelhost::widen(destination_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const DWORD type = GetFileType(h);
            CloseHandle(h);
            if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) facts.kind = zelhost::FileKind::Other;
        }
    }
#endif
    switch (facts.kind) {
        case zelhost::FileKind::Directory:
            error = name + ": a folder, not a file to write";
            return false;
        case zelhost::FileKind::Other:
            // A device or FIFO is written into, never replaced by a file of the same name.
            streamed_ = true;
            temporary_ = systemTemporary("");
            return true;
        case zelhost::FileKind::Regular:
            // A write-protected file is not replaced, as cp leaves it (and, as for cp, root may).
            if (!force_ && writeProtected(destination_)) {
                error = name + ": cannot write: Permission denied (the file is write-protected; --force replaces it)";
                return false;
            }
            replaces_ = true;
            break;
        case zelhost::FileKind::Missing:
            // Said before any work is done, and as what it is: nothing was there to replace.
            if (nameTooLong(p)) {
                error = name + ": cannot create: File name too long";
                return false;
            }
            if (const std::string problem = nameProblem(p); !problem.empty()) {
                error = name + ": cannot create: " + problem;
                return false;
            }
            if (destination_ != name) {
                const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
                if (zelhost::fileFacts(textOf(folder)).kind != zelhost::FileKind::Directory) {
                    error = name + ": the link leads to " + destination_ + ", whose folder does not exist";
                    return false;
                }
            }
            break;
    }
    temporary_ = temporaryFor(destination_);
    return true;
}

void Output::discard() const { zelhost::removeFile(temporary_); }

bool Output::commit(bool noClobber, std::string& error) {
    if (streamed_) {
        const bool toStdout = destination_ == kStandardStream;
        if (noClobber && !toStdout) {
            discard();
            error = name_ + ": exists; not replaced (--no-clobber)";
            return false;
        }
        int fd = 1;
        if (toStdout) {
            (void)std::fflush(stdout);
#if defined(_WIN32)
            (void)_setmode(1, _O_BINARY);
#endif
        } else {
#if defined(_WIN32)
            fd = _wopen(zelhost::widen(destination_).c_str(), _O_WRONLY | _O_BINARY);
#else
            // A FIFO waits here for its reader, as any writer of it does.
            fd = open(destination_.c_str(), O_WRONLY | O_CLOEXEC);
#endif
        }
        std::string why;
        bool ok = fd >= 0;
        if (!ok) why = systemMessage();
        if (ok) ok = copyTo(temporary_, fd, why);
        if (fd >= 0 && !toStdout) {
#if defined(_WIN32)
            ok = _close(fd) == 0 && ok;
#else
            ok = close(fd) == 0 && ok;
#endif
        }
        discard();
        if (!ok && toStdout && why == kReaderGone) endForClosedPipe();
        if (!ok) error = (toStdout ? std::string("standard output") : name_) + ": writing failed: " + why;
        return ok;
    }
#if !defined(_WIN32)
    // The replaced file's permissions and, where this process may give it, its owner.
    struct stat old {};
    if (replaces_ && stat(destination_.c_str(), &old) == 0) {
        struct stat now {};
        if (stat(temporary_.c_str(), &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            (void)(chown(temporary_.c_str(), old.st_uid, old.st_gid) == 0);
        (void)chmod(temporary_.c_str(), old.st_mode & 07777);
    }
#endif
    if (noClobber) {
        bool exists = false;
        if (moveWithoutReplacing(temporary_, destination_, exists, error)) return true;
        discard();
        if (exists) error = name_ + ": exists; not replaced (--no-clobber)";
        return false;
    }
    // A file of several names is written through, so that none of them keeps the old sound.
    if (replaces_ && hasOtherNames(destination_)) {
        const bool ok = writeInto(temporary_, destination_, error);
        discard();
        return ok;
    }
#if defined(_WIN32)
    // A read-only file is not replaced by a move: its flag comes off for the move and goes on
    // the new file.
    const DWORD attributes = replaces_ ? GetFileAttributesW(zelhost::widen(destination_).c_str()) : 0;
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly)
        (void)SetFileAttributesW(zelhost::widen(destination_).c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (zelhost::replaceFile(temporary_, destination_, error)) {
        if (readOnly) (void)SetFileAttributesW(zelhost::widen(destination_).c_str(), attributes);
        return true;
    }
    if (readOnly) (void)SetFileAttributesW(zelhost::widen(destination_).c_str(), attributes);
#else
    if (zelhost::replaceFile(temporary_, destination_, error)) return true;
#endif
    discard();
    return false;
}

}  // namespace zelsound
