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

/// How a child ended.
struct ChildEnd {
    bool exited = false;    ///< ended by exit; otherwise by a signal (POSIX) or unknown
    int status = -1;        ///< the exit status, or the signal's number
    std::string how;        ///< for an end other than exit: "ended by signal 11", "ended with 0xC0000005"
    unsigned long pid = 0;  ///< the child's process id
};

class Children {
public:
    /// Bytes a child wrote: `stream` 1 for its stdout, 2 for its stderr.
    using OnOutput = std::function<void(size_t tag, int stream, std::string_view bytes)>;
    using OnEnd = std::function<void(size_t tag, const ChildEnd& end)>;

    Children();
    ~Children();  ///< waits for the children still running
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    Children(Children&&) = delete;
    Children& operator=(Children&&) = delete;

    /// Starts `args` (args[0] the program file) with stdout and stderr as pipes to this process
    /// and stdin as this process's, or with `withInput` a pipe that `send` writes into. `tag`
    /// names the child in the callbacks. On failure `error` says why.
    bool start(size_t tag, const std::vector<std::string>& args, std::string& error, bool withInput = false);
    size_t running() const;
    /// Waits at most `milliseconds` for output or an end, hands over what came, and returns.
    /// Returns early when a signal arrives, or as soon as anything came.
    void wait(int milliseconds, const OnOutput& onOutput, const OnEnd& onEnd);
    /// Hands over what child `tag` has written on `stream` (1 or 2) and is in the pipe now,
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
