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
#include "tools/zelsound/resources.h"
#include "tools/zelsound/temporary.h"

namespace zelsound {
namespace {

namespace fs = std::filesystem;

/// A temporary file in the system's temporary folder, for what has no folder of its own to be
/// written in (a device's folder is no place for it, and standard output has none).
std::string systemTemporary(const char* tag) {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) folder = ".";
    std::string name = temporaryFor(textOf(folder / "x"));
    if (*tag != '\0') name.insert(name.size() - 4, tag);  // before ".tmp"
    return name;
}

std::string systemMessage() { return std::strerror(errno); }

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
    error = "cannot write " + to + " (Windows error " + std::to_string(code) + ")";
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

bool recordHoldsAll(const std::string& input, int32_t dataBytes) {
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    if (dataBytes < kMost) return true;
    reportError(input + ": the sample data reaches " + std::to_string(kMost) +
                " bytes, the most a sound can hold; the rest cannot be carried, so nothing is written");
    return false;
}

std::string dryRunText(const std::string& input, const std::string& output, const DryRun& d) {
    std::string text = "would write " + (output == kStandardStream ? std::string("standard output") : output) +
                       " from " + displayName(input) + ": " + d.type;
    if (!d.codec.empty()) text += " (" + d.codec + ")";
    text += ", " + std::to_string(d.rate) + " Hz, " + counted(d.channels, "channel", "channels") + ", " + d.sample +
            ", " + counted(d.frames, "frame", "frames") + ", " + std::to_string(d.bytes) + " bytes of sample data";
    if (d.kept) text += " (compressed as it is)";
    if (d.anchors > 0) text += ", " + counted(static_cast<int64_t>(d.anchors), "anchor", "anchors");
    if (d.loop) text += ", a loop";
    if (d.anchorsLeftOut > 0)
        text += "; " + counted(static_cast<int64_t>(d.anchorsLeftOut), "anchor", "anchors") +
                " left out (the file type holds none)";
    if (d.loopLeftOut) text += "; the loop left out (the file type holds none)";
    return text;
}

namespace {

std::string g_spooled;
std::string g_spooledName;  ///< what it is a copy of: "-" or a FIFO's name
/// Removes the copy of the input on a signal, for as long as the copy is there.
std::unique_ptr<TemporaryGuard> g_spoolGuard;

/// The most of a stream that is copied: what the file streams can read of a regular file.
constexpr uint64_t kMostInputBytes = std::numeric_limits<uint32_t>::max();

/// Reads up to `count` bytes of `from` into `to`; fewer only at its end or on an error.
size_t readInput(std::FILE* from, uint8_t* to, size_t count) {
    size_t got = 0;
    for (size_t n; got < count && (n = std::fread(to + got, 1, count - got, from)) > 0;) got += n;
    return got;
}

/// How messages name the stream: "standard input" or the FIFO's name.
std::string streamText(const std::string& name) { return name == kStandardStream ? "standard input" : name; }

/// Copies all of `from` (after the `head` bytes already read into `buffer`) into `path`, up to
/// kMostInputBytes. False with `error` set when it cannot be read or kept.
bool keepStream(std::FILE* from, const std::string& name, uint8_t* buffer, size_t bufferBytes, size_t head,
                const std::string& path, std::string& error) {
    std::FILE* out = zelhost::openFile(path, "wb");
    if (!out) {
        error = "cannot write " + path + ": " + systemMessage();
        return false;
    }
    // The copy stops at what a file on disk may hold, so that a stream and the same file give
    // one answer. It does not stop where the header says the file ends: the readers go on past
    // a form size that ends too early, as some writers leave it.
    uint64_t kept = head;
    bool ok = std::fwrite(buffer, 1, head, out) == head;
    while (ok && kept < kMostInputBytes && head == zelhost::kContentHeadBytes) {
        const size_t n =
            readInput(from, buffer, static_cast<size_t>(std::min<uint64_t>(bufferBytes, kMostInputBytes - kept)));
        if (n == 0) break;
        ok = std::fwrite(buffer, 1, n, out) == n;
        kept += n;
        if (interrupted()) break;
    }
    if (ok && std::ferror(from)) {
        ok = false;
        error = streamText(name) + ": reading failed: " + systemMessage();
    } else if (!ok) {
        error = streamText(name) + ": cannot keep it in " + path + ": " + systemMessage();
    } else if (kept == kMostInputBytes && readInput(from, buffer, 1) == 1) {
        ok = false;
        error = name + ": " + streamText(name) + " goes past " + std::to_string(kMostInputBytes) +
                " bytes (4 GiB), more than zelsound reads of a sound file; it is not read further";
    }
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = streamText(name) + ": cannot keep it in " + path + ": " + systemMessage();
    }
    return ok;
}

}  // namespace

bool isStream(const std::string& name) {
    if (name == kStandardStream) return true;
    const zelhost::FileFacts facts = zelhost::fileFacts(name);
    return facts.kind == zelhost::FileKind::Other && facts.what == "a FIFO";
}

std::string spoolInput(const std::string& name, std::string& error) {
    if (!g_spooled.empty()) {
        if (name == g_spooledName) return g_spooled;
        error = name + ": only one stream (standard input or a FIFO) is read in a run; " + g_spooledName +
                " is read already";
        return {};
    }
    std::FILE* from = stdin;
    if (name == kStandardStream) {
#if defined(_WIN32)
        (void)_setmode(0, _O_BINARY);
#endif
    } else if (!(from = zelhost::openFile(name, "rb"))) {
        error = name + ": cannot read: " + systemMessage();
        return {};
    }
    // What is not a sound file is refused from its first bytes, before anything is kept.
    static uint8_t buffer[64 * 1024];
    const size_t headBytes = readInput(from, buffer, zelhost::kContentHeadBytes);
    std::string path;
    if (std::ferror(from)) {
        error = streamText(name) + ": reading failed: " + systemMessage();
    } else if (zelIsNull(zelhost::agentForContent(buffer, headBytes))) {
        error = refusalLine(name, kResultBadSoundFile, {unknownContentText(headBytes), false});
    } else {
        path = systemTemporary("-in");
        removeStaleTemporaries(path);
        zelhost::removeFile(path);
        if (zelhost::createNewFile(path, error)) {
            g_spooled = path;
            g_spooledName = name;
            g_spoolGuard = std::make_unique<TemporaryGuard>(path);
            if (!keepStream(from, name, buffer, sizeof(buffer), headBytes, path, error)) {
                removeSpooledInput();
                path.clear();
            }
        } else {
            path.clear();
        }
    }
    if (from != stdin) (void)std::fclose(from);  // opened for reading only
    if (interrupted()) {
        removeSpooledInput();
        endInterrupted();
    }
    return path;
}

std::string displayName(const std::string& path) {
    if (std::string shown = resourceShownName(path); !shown.empty()) return shown;
    return !g_spooled.empty() && path == g_spooled ? g_spooledName : path;
}

std::string withDisplayNames(std::string text) {
    text = withResourceNames(std::move(text));
    if (g_spooled.empty()) return text;
    for (size_t at = 0; (at = text.find(g_spooled, at)) != std::string::npos; at += g_spooledName.size())
        text.replace(at, g_spooled.size(), g_spooledName);
    return text;
}

void removeSpooledInput() {
    if (g_spooled.empty()) return;
    zelhost::removeFile(g_spooled);
    g_spooled.clear();
    g_spooledName.clear();
    g_spoolGuard.reset();
}

}  // namespace zelsound
