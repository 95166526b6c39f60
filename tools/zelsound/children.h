// Other processes of this program, run side by side with their output read back through pipes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelsound {

/// This program's own file, to start more of it.
std::string ownProgramPath();

/// In a conversion a batch started: makes the process end (by SIGTERM, which removes its
/// temporary file) when the batch does, even by SIGKILL. Does nothing in any other process.
/// (On Windows the batch's job object ends its children.)
void endWithParent();

/// In a child started with a report pipe (ChildPipes::reports): takes the pipe `number` names
/// (the value `start` gave its option) as the one `report` writes into, and keeps it from
/// anything this process starts. False when `number` names no open pipe.
bool openReports(const std::string& number);
/// Writes `record` whole into the report pipe, unbuffered, so that it comes after everything
/// this process flushed to stdout and stderr before. False when no report pipe is open or the
/// parent has closed it.
bool report(std::string_view record);

/// What `start` gives a child besides its stdout and stderr, which are always pipes to this
/// process.
struct ChildPipes {
    /// Stdin a pipe that `send` writes into; otherwise this process's stdin.
    bool input = false;
    /// Not null: the child also writes into a pipe of its own (stream 3 in the callbacks), which
    /// nothing it prints on stdout or stderr reaches. It is told the pipe by this option and the
    /// pipe's number, added at the end of its arguments, to be given to openReports.
    const char* reports = nullptr;
};

/// How a child ended.
struct ChildEnd {
    bool exited = false;    ///< ended by exit; otherwise by a signal (POSIX) or unknown
    int status = -1;        ///< the exit status, or the signal's number
    std::string how;        ///< for an end other than exit: "ended by signal 11", "ended with 0xC0000005"
    unsigned long pid = 0;  ///< the child's process id
};

class Children {
public:
    /// Bytes a child wrote: `stream` 1 for its stdout, 2 for its stderr, 3 for its report pipe.
    using OnOutput = std::function<void(size_t tag, int stream, std::string_view bytes)>;
    using OnEnd = std::function<void(size_t tag, const ChildEnd& end)>;

    Children();
    ~Children();  ///< waits for the children still running
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    Children(Children&&) = delete;
    Children& operator=(Children&&) = delete;

    /// Starts `args` (args[0] the program file) with stdout and stderr as pipes to this process,
    /// and the pipes `pipes` asks for. `tag` names the child in the callbacks. On failure
    /// `error` says why.
    bool start(size_t tag, const std::vector<std::string>& args, std::string& error, const ChildPipes& pipes = {});
    size_t running() const;
    /// Waits at most `milliseconds` for output or an end, hands over what came, and returns.
    /// Returns early when a signal arrives, or as soon as anything came.
    void wait(int milliseconds, const OnOutput& onOutput, const OnEnd& onEnd);
    /// Hands over what child `tag` has written on `stream` (1, 2 or 3) and is in the pipe now,
    /// without waiting for more.
    void drain(size_t tag, int stream, const OnOutput& onOutput);
    /// Writes `bytes` to the standard input of child `tag`; false when it cannot (the child has
    /// ended, or was started without input).
    bool send(size_t tag, std::string_view bytes);
    /// Closes the standard input of child `tag`: it reads its end.
    void closeInput(size_t tag);
    /// Sends `sig` to every child still running (POSIX; nothing elsewhere).
    void signalAll(int sig);

    /// The most children that can run at once on this platform.
    static size_t most();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelsound
