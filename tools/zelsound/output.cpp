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
    if (!ok) why = errno == EPIPE ? "the reader closed it" : systemMessage();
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

bool Output::prepare(const std::string& name, std::string& error) {
    name_ = name;
    streamed_ = false;
    replaces_ = false;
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
            replaces_ = true;
            break;
        case zelhost::FileKind::Missing:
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
    if (zelhost::replaceFile(temporary_, destination_, error)) return true;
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
    return text;
}

namespace {

std::string g_spooled;
/// Removes the copy of standard input on a signal, for as long as the copy is there.
std::unique_ptr<TemporaryGuard> g_spoolGuard;

/// The most standard input is copied: what the file streams can read of a regular file.
constexpr uint64_t kMostInputBytes = std::numeric_limits<uint32_t>::max();

/// Reads up to `count` bytes of standard input into `to`; fewer only at its end or on an error.
size_t readInput(uint8_t* to, size_t count) {
    size_t got = 0;
    for (size_t n; got < count && (n = std::fread(to + got, 1, count - got, stdin)) > 0;) got += n;
    return got;
}

}  // namespace

std::string spoolStandardInput(std::string& error) {
    if (!g_spooled.empty()) return g_spooled;
#if defined(_WIN32)
    (void)_setmode(0, _O_BINARY);
#endif
    // What is not a sound file is refused from its first bytes, before anything is kept.
    static uint8_t buffer[64 * 1024];
    const size_t headBytes = readInput(buffer, zelhost::kContentHeadBytes);
    if (std::ferror(stdin)) {
        error = "standard input: reading failed: " + systemMessage();
        return {};
    }
    if (zelIsNull(zelhost::agentForContent(buffer, headBytes))) {
        error = refusalLine("-", kResultBadSoundFile, {unknownContentText(headBytes), false});
        return {};
    }
    // The copy stops at what a file on disk may hold, so that standard input and the same file
    // give one answer. It does not stop where the header says the file ends: the readers go on
    // past a form size that ends too early, as some writers leave it.
    const uint64_t limit = kMostInputBytes;

    std::string path = systemTemporary("-in");
    removeStaleTemporaries(path);
    zelhost::removeFile(path);
    if (!zelhost::createNewFile(path, error)) return {};
    g_spooled = path;
    g_spoolGuard = std::make_unique<TemporaryGuard>(path);
    std::FILE* out = zelhost::openFile(path, "wb");
    if (!out) {
        error = "cannot write " + path + ": " + systemMessage();
        removeSpooledInput();
        return {};
    }
    uint64_t kept = std::min<uint64_t>(headBytes, limit);
    bool ok = std::fwrite(buffer, 1, static_cast<size_t>(kept), out) == kept;
    while (ok && kept < limit && headBytes == zelhost::kContentHeadBytes) {
        const size_t n = readInput(buffer, static_cast<size_t>(std::min<uint64_t>(sizeof(buffer), limit - kept)));
        if (n == 0) break;
        ok = std::fwrite(buffer, 1, n, out) == n;
        kept += n;
        if (interrupted()) break;
    }
    if (ok && std::ferror(stdin)) {
        ok = false;
        error = "standard input: reading failed: " + systemMessage();
    } else if (!ok) {
        error = "standard input: cannot keep it in " + path + ": " + systemMessage();
    } else if (kept == kMostInputBytes && readInput(buffer, 1) == 1) {
        ok = false;
        error = "-: standard input goes past " + std::to_string(kMostInputBytes) +
                " bytes (4 GiB), more than zelsound reads of a sound file; it is not read further";
    }
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = "standard input: cannot keep it in " + path + ": " + systemMessage();
    }
    if (interrupted()) {
        removeSpooledInput();
        endInterrupted();
    }
    if (!ok) {
        removeSpooledInput();
        return {};
    }
    return path;
}

std::string displayName(const std::string& path) {
    return !g_spooled.empty() && path == g_spooled ? std::string(kStandardStream) : path;
}

std::string withDisplayNames(std::string text) {
    if (g_spooled.empty()) return text;
    for (size_t at = 0; (at = text.find(g_spooled, at)) != std::string::npos; at += 1)
        text.replace(at, g_spooled.size(), kStandardStream);
    return text;
}

void removeSpooledInput() {
    if (g_spooled.empty()) return;
    zelhost::removeFile(g_spooled);
    g_spooled.clear();
    g_spoolGuard.reset();
}

}  // namespace zelsound
