#include "tools/zelsound/temporary.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/streams.h"

namespace zelsound {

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
namespace {

constexpr std::string_view kPrefix = ".zelsound-";
constexpr std::string_view kSuffix = ".tmp";

unsigned long processId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

/// Whether process `pid` is gone. Only a clear "no such process" counts: a process of another
/// user, or one the system will not say anything of, is taken to be alive.
bool processGone(unsigned long pid) {
#if defined(_WIN32)
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (h) {
        DWORD code = 0;
        const bool running = GetExitCodeProcess(h, &code) == 0 || code == STILL_ACTIVE;
        CloseHandle(h);
        return !running;
    }
    return GetLastError() == ERROR_INVALID_PARAMETER;
#else
    if (pid == 0 || pid > static_cast<unsigned long>(INT32_MAX)) return false;
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

/// The process id in a temporary name, or 0 when the name is not one of ours.
unsigned long ownerOf(const std::string& name) {
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return 0;
    std::string digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    // A copy of standard input is the same process's, under a name of its own.
    if (digits.size() > 3 && digits.compare(digits.size() - 3, 3, "-in") == 0) digits.resize(digits.size() - 3);
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoul(digits);
}

std::filesystem::path folderOf(const std::string& output) {
    std::filesystem::path folder = pathOf(output).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Written before the handlers are set and only read by them: fixed buffers, because a handler
// may not allocate. A path too long for them is left to the next run. Two guards can live at
// once, the copy of standard input's and the output's, the later inside the earlier.
constexpr size_t kGuards = 2;
char g_temporary[kGuards][4096];
volatile std::sig_atomic_t g_armed[kGuards] = {};
size_t g_guards = 0;

/// Takes a slot for `path`; false when there is none or the path does not fit.
bool takeSlot(const std::string& path, size_t& slot) {
    if (path.size() >= sizeof(g_temporary[0]) || g_guards >= kGuards) return false;
    slot = g_guards++;
    std::memcpy(g_temporary[slot], path.c_str(), path.size() + 1);
    g_armed[slot] = 1;
    return true;
}

void releaseSlot(size_t slot) {
    g_armed[slot] = 0;
    g_guards = slot;
}

#if !defined(_WIN32)
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[kGuards][3];

// Two buffers, so that the handler never reads one being written: `g_stopLineAt` names the one
// that is whole (or -1 for none).
char g_stopLine[2][1024];
size_t g_stopLength[2] = {};
volatile std::sig_atomic_t g_stopLineAt = -1;

extern "C" void removeAndEnd(int sig) {
    for (size_t k = 0; k < kGuards; ++k)
        if (g_armed[k]) (void)unlink(g_temporary[k]);
    // What the terminal is left with; a failed write has nothing left to report it to.
    if (const std::sig_atomic_t at = g_stopLineAt; at >= 0) {
        const ssize_t written = write(2, g_stopLine[at], g_stopLength[at]);
        (void)written;
    }
    // The default action again, so the parent sees the process ended by this signal.
    (void)std::signal(sig, SIG_DFL);
    (void)std::raise(sig);
}
#else
std::atomic<bool> g_interrupted{false};
// Set once the interrupted conversion has removed its file.
HANDLE g_cleaned = nullptr;

BOOL WINAPI onConsoleEvent(DWORD type) {
    g_interrupted = true;
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
    // Closing the console, logging off or shutting down ends the process when this returns:
    // the conversion gets a moment to stop at its next write and remove its file.
    if (g_cleaned) (void)WaitForSingleObject(g_cleaned, 4000);
    return TRUE;
}
#endif

}  // namespace

std::string temporaryFor(const std::string& output) { return temporaryFor(output, processId()); }

std::string joinedPath(const std::string& folder, const std::string& name) {
#if defined(_WIN32)
    if (folder.empty()) return name;
    // "C:" stands for that drive's folder of the moment.
    const char last = folder.back();
    if (last == '/' || last == '\\' || last == ':') return folder + name;
    const size_t typed = folder.find_last_of("/\\");
    return folder + (typed == std::string::npos ? '\\' : folder[typed]) + name;
#else
    return textOf(pathOf(folder) / pathOf(name));
#endif
}

std::string temporaryFor(const std::string& output, unsigned long pid) {
    const std::string name = std::string(kPrefix) + std::to_string(pid) + std::string(kSuffix);
    return joinedPath(textOf(pathOf(output).parent_path()), name);
}

namespace {
bool g_oncePerFolder = false;
std::set<std::string> g_lookedThrough;  ///< the folders looked through, with g_oncePerFolder
}  // namespace

#if !defined(_WIN32)
void setStopLine(const std::string& text) {
    if (text.empty() || text.size() > sizeof(g_stopLine[0])) {
        g_stopLineAt = -1;
        return;
    }
    const int next = g_stopLineAt == 0 ? 1 : 0;
    std::memcpy(g_stopLine[next], text.data(), text.size());
    g_stopLength[next] = text.size();
    g_stopLineAt = next;
}
#else
// A console interrupt stops the conversion at its next write, whose caller says so itself.
void setStopLine(const std::string&) {}
#endif

void removeStaleTemporariesOncePerFolder() { g_oncePerFolder = true; }

void removeStaleTemporaries(const std::string& output) {
    if (g_oncePerFolder && !g_lookedThrough.insert(textOf(folderOf(output))).second) return;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folderOf(output), ec), end; !ec && it != end; it.increment(ec)) {
        const unsigned long owner = ownerOf(textOf(it->path().filename()));
        if (owner != 0 && owner != processId() && processGone(owner)) zelhost::removeFile(textOf(it->path()));
    }
}

#if defined(_WIN32)
// An interrupt that came before the guard (the batch's, between two files) is not forgotten:
// the conversion stops at its first write.
TemporaryGuard::TemporaryGuard(const std::string& path) {
    if (!g_cleaned) g_cleaned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    installed_ = takeSlot(path, slot_);
    handling_ = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

TemporaryGuard::~TemporaryGuard() {
    if (handling_) (void)SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    if (installed_) releaseSlot(slot_);
}

bool interrupted() { return g_interrupted; }

void interrupt() { g_interrupted = true; }

void endInterrupted() {
    // Every guarded file, the copy of standard input among them. One still open (the input the
    // module reads) goes when the process has ended, as files read are opened to allow it.
    for (size_t k = 0; k < kGuards; ++k)
        if (g_armed[k]) zelhost::removeFile(g_temporary[k]);
    if (g_cleaned) (void)SetEvent(g_cleaned);
    // The status a console interrupt gives a process that does not handle it.
    ExitProcess(static_cast<UINT>(0xC000013AUL));
}

void failWritesPastLimits() {}
#else
TemporaryGuard::TemporaryGuard(const std::string& path) {
    if (!takeSlot(path, slot_)) return;
    installed_ = true;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction now {};
        (void)sigaction(kSignals[i], nullptr, &g_previous[slot_][i]);
        if (g_previous[slot_][i].sa_handler == SIG_IGN) continue;  // nohup and the like: stays ignored
        now.sa_handler = removeAndEnd;
        (void)sigemptyset(&now.sa_mask);
        // Every one of the three is held off while the handler runs, so two do not race.
        for (int s : kSignals) (void)sigaddset(&now.sa_mask, s);
        (void)sigaction(kSignals[i], &now, nullptr);
    }
}

TemporaryGuard::~TemporaryGuard() {
    if (!installed_) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) (void)sigaction(kSignals[i], &g_previous[slot_][i], nullptr);
    releaseSlot(slot_);
}

bool interrupted() { return false; }

void interrupt() {}

void endInterrupted() { std::_Exit(130); }

void failWritesPastLimits() { (void)std::signal(SIGXFSZ, SIG_IGN); }
#endif

}  // namespace zelsound
