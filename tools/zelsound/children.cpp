#include "tools/zelsound/children.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include <cwchar>
#include <string>

#include "host/streams.h"
#include "host/utf8.h"
#include "tools/zelsound/temporary.h"
#else
#include <fcntl.h>
#include <poll.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>
#include <csignal>

extern char** environ;  // NOLINT: the POSIX name, declared by no header in C++
#endif

namespace zelsound {

#if defined(_WIN32)

namespace {

/// One argument as the C runtime's command-line parser will split it back out: quoted when it
/// holds a space, a tab or a quote (or is empty), with the backslashes before a quote doubled.
std::wstring quotedArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    out += L'"';
    return out;
}

struct Child {
    size_t tag = 0;
    HANDLE process = nullptr;
    HANDLE pipes[3] = {nullptr, nullptr, nullptr};  // stdout, stderr, reports; null once at their end
    HANDLE input = nullptr;                         // the child's stdin, when it reads from us
};

bool waiting(HANDLE pipe) {
    DWORD available = 0;
    // A broken pipe counts: reading it finds its end.
    return pipe && (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0);
}

/// Hands over what the pipe holds; with `toEnd`, reads until the writer has closed it.
void drainPipe(Child& child, int index, bool toEnd, const Children::OnOutput& onOutput) {
    HANDLE& pipe = child.pipes[index];
    char buffer[4096];
    while (pipe) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            CloseHandle(pipe);
            pipe = nullptr;
            return;
        }
        if (available == 0 && !toEnd) return;
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, sizeof(buffer), &n, nullptr) || n == 0) {
            CloseHandle(pipe);
            pipe = nullptr;
            return;
        }
        onOutput(child.tag, index + 1, std::string_view(buffer, n));
    }
}

}  // namespace

// Names, for the conversions a batch starts, the event that asks them to stop.
constexpr const wchar_t* kStopVariable = L"ZELSOUND_BATCH_STOP";

struct Children::Impl {
    std::vector<Child> live;
    // The children's job: when the batch ends in any way, its last handle closes and the system
    // ends every conversion still in it.
    HANDLE job = nullptr;
    // Set when the batch stops: its conversions stop at their next write and remove their
    // files, as they do on a console interrupt, which a batch stopped otherwise never sends them.
    HANDLE stop = nullptr;
    Impl() {
        job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
            CloseHandle(job);
            job = nullptr;
        }
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        stop = CreateEventW(&inherited, TRUE, FALSE, nullptr);
        // An inherited handle has the same value in the child.
        if (stop)
            (void)SetEnvironmentVariableW(kStopVariable, std::to_wstring(reinterpret_cast<uintptr_t>(stop)).c_str());
    }
    ~Impl() {
        (void)SetEnvironmentVariableW(kStopVariable, nullptr);
        if (stop) CloseHandle(stop);
        if (job) CloseHandle(job);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    Impl(Impl&&) = delete;
    Impl& operator=(Impl&&) = delete;
};

namespace {
DWORD WINAPI watchStop(void* stop) {
    if (WaitForSingleObject(static_cast<HANDLE>(stop), INFINITE) == WAIT_OBJECT_0) interrupt();
    return 0;
}
}  // namespace

void endWithParent() {
    wchar_t value[32];
    const DWORD n = GetEnvironmentVariableW(kStopVariable, value, 32);
    if (n == 0 || n >= 32) return;
    (void)SetEnvironmentVariableW(kStopVariable, nullptr);  // nothing this process starts is the batch's
    wchar_t* end = nullptr;
    const unsigned long long number = std::wcstoull(value, &end, 10);
    const HANDLE stop = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(number));
    if (*end != L'\0' || number == 0 || WaitForSingleObject(stop, 0) == WAIT_FAILED) return;
    const HANDLE thread = CreateThread(nullptr, 0, watchStop, stop, 0, nullptr);
    if (thread) CloseHandle(thread);
}

namespace {
HANDLE g_reports = nullptr;
}  // namespace

bool openReports(const std::string& number) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0') return false;
    const HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    if (GetFileType(pipe) != FILE_TYPE_PIPE) return false;
    (void)SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0);
    g_reports = pipe;
    return true;
}

bool report(std::string_view record) {
    if (!g_reports) return false;
    while (!record.empty()) {
        DWORD n = 0;
        if (!WriteFile(g_reports, record.data(), static_cast<DWORD>(record.size()), &n, nullptr) || n == 0)
            return false;
        record.remove_prefix(n);
    }
    return true;
}

std::string ownProgramPath() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return zelhost::narrow(std::wstring(buffer, n));
}

// WaitForMultipleObjects waits on at most this many handles.
size_t Children::most() { return MAXIMUM_WAIT_OBJECTS; }

bool Children::start(size_t tag, const std::vector<std::string>& args, std::string& error, const ChildPipes& pipes) {
    Child child;
    child.tag = tag;
    const bool withInput = pipes.input;
    const int count = pipes.reports ? 3 : 2;
    HANDLE writeEnds[3] = {nullptr, nullptr, nullptr};
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inputEnd = GetStdHandle(STD_INPUT_HANDLE);
    if (withInput) {
        if (!CreatePipe(&inputEnd, &child.input, &inherited, 65536) ||
            !SetHandleInformation(child.input, HANDLE_FLAG_INHERIT, 0)) {
            error = "cannot make a pipe: " + zelhost::windowsErrorText(GetLastError());
            if (child.input) CloseHandle(child.input);
            if (inputEnd) CloseHandle(inputEnd);
            return false;
        }
    }
    auto closeInput = [&] {
        if (!withInput) return;
        CloseHandle(inputEnd);
        CloseHandle(child.input);
    };
    for (int i = 0; i < count; ++i) {
        // A buffer large enough for everything a conversion says, so a child never waits on us
        // for long even between two looks.
        if (!CreatePipe(&child.pipes[i], &writeEnds[i], &inherited, 65536) ||
            !SetHandleInformation(child.pipes[i], HANDLE_FLAG_INHERIT, 0)) {
            error = "cannot make a pipe: " + zelhost::windowsErrorText(GetLastError());
            for (int k = 0; k <= i; ++k) {
                if (child.pipes[k]) CloseHandle(child.pipes[k]);
                if (writeEnds[k]) CloseHandle(writeEnds[k]);
            }
            closeInput();
            return false;
        }
    }
    std::vector<std::string> all = args;
    // An inherited handle has the same value in the child.
    if (pipes.reports)
        all.insert(all.end(), {pipes.reports, std::to_string(reinterpret_cast<uintptr_t>(writeEnds[2]))});
    std::wstring commandLine;
    for (const std::string& a : all)
        commandLine += (commandLine.empty() ? L"" : L" ") + quotedArgument(zelhost::widen(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputEnd;
    startup.hStdOutput = writeEnds[0];
    startup.hStdError = writeEnds[1];
    PROCESS_INFORMATION info{};
    const std::wstring program = zelhost::widen(args.front());
    // Pipes are made and handed over one child at a time, so no child inherits another's.
    // Started held, so that it is in the job before it runs.
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &info);
    const DWORD code = GetLastError();
    for (int i = 0; i < count; ++i) CloseHandle(writeEnds[i]);
    if (withInput) CloseHandle(inputEnd);
    if (!started) {
        for (int i = 0; i < count; ++i) CloseHandle(child.pipes[i]);
        if (withInput) CloseHandle(child.input);
        error = "cannot start " + args.front() + ": " + zelhost::windowsErrorText(code);
        return false;
    }
    if (impl_->job) (void)AssignProcessToJobObject(impl_->job, info.hProcess);
    (void)ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    child.process = info.hProcess;
    impl_->live.push_back(child);
    return true;
}

void Children::wait(int milliseconds, const OnOutput& onOutput, const OnEnd& onEnd) {
    if (impl_->live.empty()) return;
    std::vector<HANDLE> processes;
    for (const Child& c : impl_->live) processes.push_back(c.process);
    // An anonymous pipe cannot be waited on: it is looked at every millisecond, so that a child
    // that converts one file after another is answered at once.
    // The looks grow further apart while nothing comes, up to 16 ms.
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(milliseconds);
    for (DWORD step = 1;; step = step < 16 ? 2 * step : step) {
        bool any = false;
        for (const Child& c : impl_->live)
            for (HANDLE pipe : c.pipes) any = any || waiting(pipe);
        if (any) break;
        const DWORD now = GetTickCount();
        if (static_cast<LONG>(deadline - now) <= 0) break;
        if (WaitForMultipleObjects(static_cast<DWORD>(processes.size()), processes.data(), FALSE, step) != WAIT_TIMEOUT)
            break;
    }
    for (size_t i = 0; i < impl_->live.size();) {
        Child& c = impl_->live[i];
        const bool ended = WaitForSingleObject(c.process, 0) == WAIT_OBJECT_0;
        for (int k = 0; k < 3; ++k) drainPipe(c, k, ended, onOutput);
        if (!ended) {
            ++i;
            continue;
        }
        DWORD code = 0;
        ChildEnd end;
        if (GetExitCodeProcess(c.process, &code)) {
            // Exceptions (an access violation is 0xC0000005) end a process with their code.
            end.exited = code < 0xC0000000u;
            end.status = static_cast<int>(code);
            if (!end.exited) {
                char text[40];
                (void)std::snprintf(text, sizeof(text), "ended with 0x%08lX", static_cast<unsigned long>(code));
                end.how = text;
            }
        } else {
            end.how = "ended, its status unknown";
        }
        end.pid = GetProcessId(c.process);
        CloseHandle(c.process);
        if (c.input) CloseHandle(c.input);
        const size_t tag = c.tag;
        impl_->live.erase(impl_->live.begin() + static_cast<std::ptrdiff_t>(i));
        onEnd(tag, end);
    }
}

// A console interrupt reaches every process of the console already; the event reaches the
// conversions of a batch stopped by anything else too.
void Children::signalAll(int) {
    if (impl_->stop) (void)SetEvent(impl_->stop);
}

void Children::drain(size_t tag, int stream, const OnOutput& onOutput) {
    for (Child& c : impl_->live)
        if (c.tag == tag) drainPipe(c, stream - 1, false, onOutput);
}

bool Children::send(size_t tag, std::string_view bytes) {
    for (Child& c : impl_->live) {
        if (c.tag != tag || !c.input) continue;
        while (!bytes.empty()) {
            DWORD n = 0;
            if (!WriteFile(c.input, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0)
                return false;
            bytes.remove_prefix(n);
        }
        return true;
    }
    return false;
}

void Children::closeInput(size_t tag) {
    for (Child& c : impl_->live)
        if (c.tag == tag && c.input) {
            CloseHandle(c.input);
            c.input = nullptr;
        }
}

Children::~Children() {
    // Children that read from us see their input end, and finish.
    for (Child& c : impl_->live)
        if (c.input) CloseHandle(c.input);
    for (Child& c : impl_->live) {
        (void)WaitForSingleObject(c.process, INFINITE);
        for (HANDLE p : c.pipes)
            if (p) CloseHandle(p);
        CloseHandle(c.process);
    }
}

#else

namespace {

struct Child {
    size_t tag = 0;
    pid_t pid = 0;
    int pipes[3] = {-1, -1, -1};  // stdout, stderr, reports; -1 once at their end
    int input = -1;               // the child's stdin, when it reads from us
};

ChildEnd endOf(int status) {
    ChildEnd end;
    if (WIFEXITED(status)) {
        end.exited = true;
        end.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.status = WTERMSIG(status);
        end.how = "ended by signal " + std::to_string(end.status) + " (" + strsignal(end.status) + ")";
    } else {
        end.how = "ended, its status unknown";
    }
    return end;
}

}  // namespace

struct Children::Impl {
    std::vector<Child> live;
};

namespace {
// Set by a batch for the conversions it starts, to the batch's process id.
constexpr const char* kParentVariable = "ZELSOUND_BATCH_PARENT";
// The report pipe's number in every child that has one: the first after stderr.
constexpr int kReportsInChild = 3;
int g_reports = -1;
}  // namespace

bool openReports(const std::string& number) {
    char* end = nullptr;
    const long value = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || value < 0 || value > INT_MAX) return false;
    const int fd = static_cast<int>(value);
    struct stat facts {};
    if (fstat(fd, &facts) != 0 || !S_ISFIFO(facts.st_mode)) return false;
    (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    g_reports = fd;
    return true;
}

bool report(std::string_view record) {
    while (g_reports >= 0 && !record.empty()) {
        const ssize_t n = write(g_reports, record.data(), record.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        record.remove_prefix(static_cast<size_t>(n));
    }
    return g_reports >= 0;
}

void endWithParent() {
    const char* value = std::getenv(kParentVariable);
    if (value == nullptr) return;
    const long parent = std::strtol(value, nullptr, 10);
    (void)unsetenv(kParentVariable);
    if (parent <= 0 || getppid() != static_cast<pid_t>(parent)) return;
#if defined(__linux__)
    (void)prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The batch may have ended between starting this process and the line above.
    if (getppid() != static_cast<pid_t>(parent)) (void)raise(SIGTERM);
#endif
}

std::string ownProgramPath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

size_t Children::most() { return 1024; }

bool Children::start(size_t tag, const std::vector<std::string>& args, std::string& error, const ChildPipes& pipes) {
    Child child;
    child.tag = tag;
    const bool withInput = pipes.input;
    const bool withReports = pipes.reports != nullptr;
    // stdout, stderr, stdin, reports: each the read end and the write end
    int ends[4][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    auto closeAll = [&ends] {
        for (auto& pair : ends)
            for (int& fd : pair)
                if (fd >= 0) (void)close(fd);
    };
    // Close-on-exec, so that no child inherits another child's pipes and every pipe ends when
    // its own child does.
    if (pipe2(ends[0], O_CLOEXEC) != 0 || pipe2(ends[1], O_CLOEXEC) != 0 ||
        (withInput && pipe2(ends[2], O_CLOEXEC) != 0) || (withReports && pipe2(ends[3], O_CLOEXEC) != 0)) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        closeAll();
        return false;
    }
    if (ends[3][1] == kReportsInChild) {
        // Duplicated onto itself it would keep its close-on-exec, and the child would have none.
        const int moved = fcntl(ends[3][1], F_DUPFD_CLOEXEC, kReportsInChild + 1);
        if (moved < 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            closeAll();
            return false;
        }
        (void)close(ends[3][1]);
        ends[3][1] = moved;
    }
    posix_spawn_file_actions_t files;
    (void)posix_spawn_file_actions_init(&files);
    (void)posix_spawn_file_actions_adddup2(&files, ends[0][1], 1);
    (void)posix_spawn_file_actions_adddup2(&files, ends[1][1], 2);
    if (withInput) (void)posix_spawn_file_actions_adddup2(&files, ends[2][0], 0);
    if (withReports) (void)posix_spawn_file_actions_adddup2(&files, ends[3][1], kReportsInChild);
    // SIGPIPE as the system has it, whatever this process does with it.
    posix_spawnattr_t attributes;
    (void)posix_spawnattr_init(&attributes);
    sigset_t defaults;
    (void)sigemptyset(&defaults);
    (void)sigaddset(&defaults, SIGPIPE);
    (void)posix_spawnattr_setsigdefault(&attributes, &defaults);
    (void)posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> copies = args;
    if (withReports) copies.insert(copies.end(), {pipes.reports, std::to_string(kReportsInChild)});
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The environment with the batch's id, so that the conversion can end with the batch.
    std::vector<char*> env;
    std::string parent = std::string(kParentVariable) + "=" + std::to_string(getpid());
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, kParentVariable, std::strlen(kParentVariable)) != 0) env.push_back(*e);
    env.push_back(parent.data());
    env.push_back(nullptr);
    const int failed = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), env.data());
    (void)posix_spawn_file_actions_destroy(&files);
    (void)posix_spawnattr_destroy(&attributes);
    // The child's ends are the child's alone.
    for (int* fd : {&ends[0][1], &ends[1][1], &ends[2][0], &ends[3][1]})
        if (*fd >= 0) {
            (void)close(*fd);
            *fd = -1;
        }
    if (failed != 0) {
        error = "cannot start " + args.front() + ": " + std::strerror(failed);
        closeAll();
        return false;
    }
    child.pid = pid;
    child.pipes[0] = ends[0][0];
    child.pipes[1] = ends[1][0];
    child.pipes[2] = ends[3][0];
    child.input = ends[2][1];
    // Never blocking: a pipe that poll found ready may have been drained since (drain).
    for (int fd : child.pipes)
        if (fd >= 0) (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    impl_->live.push_back(child);
    return true;
}

void Children::wait(int milliseconds, const OnOutput& onOutput, const OnEnd& onEnd) {
    std::vector<pollfd> fds;
    std::vector<std::pair<size_t, int> > owners;  // child index, pipe index
    for (size_t i = 0; i < impl_->live.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (impl_->live[i].pipes[k] >= 0) {
                fds.push_back(pollfd{impl_->live[i].pipes[k], POLLIN, 0});
                owners.emplace_back(i, k);
            }
    if (!fds.empty() && poll(fds.data(), fds.size(), milliseconds) < 0) return;  // a signal: the caller looks
    char buffer[4096];
    for (size_t f = 0; f < fds.size(); ++f) {
        if (fds[f].revents == 0) continue;
        Child& c = impl_->live[owners[f].first];
        int& fd = c.pipes[owners[f].second];
        if (fd < 0) continue;  // drained to its end since
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            onOutput(c.tag, owners[f].second + 1, std::string_view(buffer, static_cast<size_t>(n)));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            (void)close(fd);
            fd = -1;
        }
    }
    // A child whose pipes have all ended has ended or is about to.
    for (size_t i = 0; i < impl_->live.size();) {
        Child& c = impl_->live[i];
        int status = 0;
        if (c.pipes[0] >= 0 || c.pipes[1] >= 0 || c.pipes[2] >= 0) {
            ++i;
            continue;
        }
        pid_t got = 0;
        do {
            got = waitpid(c.pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        if (c.input >= 0) (void)close(c.input);
        const size_t tag = c.tag;
        ChildEnd end = got == c.pid ? endOf(status) : ChildEnd{false, -1, "ended, its status unknown", 0};
        end.pid = static_cast<unsigned long>(c.pid);
        impl_->live.erase(impl_->live.begin() + static_cast<std::ptrdiff_t>(i));
        onEnd(tag, end);
    }
}

void Children::signalAll(int sig) {
    for (const Child& c : impl_->live) (void)kill(c.pid, sig);
}

void Children::drain(size_t tag, int stream, const OnOutput& onOutput) {
    char buffer[4096];
    for (Child& c : impl_->live) {
        if (c.tag != tag) continue;
        int& fd = c.pipes[stream - 1];
        while (fd >= 0) {
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n > 0) {
                onOutput(tag, stream, std::string_view(buffer, static_cast<size_t>(n)));
            } else if (n < 0 && errno == EAGAIN) {
                return;
            } else if (n == 0 || errno != EINTR) {
                (void)close(fd);
                fd = -1;
            }
        }
    }
}

bool Children::send(size_t tag, std::string_view bytes) {
    for (Child& c : impl_->live) {
        if (c.tag != tag || c.input < 0) continue;
        // A child that has just died fails the write, with EPIPE, rather than ending this
        // process by SIGPIPE; its end is seen by wait.
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        (void)sigemptyset(&ignore.sa_mask);
        (void)sigaction(SIGPIPE, &ignore, &previous);
        bool sent = true;
        while (sent && !bytes.empty()) {
            const ssize_t n = write(c.input, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            sent = n > 0;
            if (sent) bytes.remove_prefix(static_cast<size_t>(n));
        }
        (void)sigaction(SIGPIPE, &previous, nullptr);
        return sent;
    }
    return false;
}

void Children::closeInput(size_t tag) {
    for (Child& c : impl_->live)
        if (c.tag == tag && c.input >= 0) {
            (void)close(c.input);
            c.input = -1;
        }
}

Children::~Children() {
    // Children that read from us see their input end, and finish.
    for (Child& c : impl_->live)
        if (c.input >= 0) (void)close(c.input);
    for (Child& c : impl_->live) {
        for (int fd : c.pipes)
            if (fd >= 0) (void)close(fd);
        int status = 0;
        while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {}
    }
}

#endif

Children::Children() : impl_(std::make_unique<Impl>()) {}

size_t Children::running() const { return impl_->live.size(); }

}  // namespace zelsound
