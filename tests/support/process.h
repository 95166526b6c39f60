// Running other programs from tests: the zelsound tool and the peers it is checked against.
#pragma once

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "host/module_loader.h"

namespace zeltest {

struct CommandRun {
    int status = -1;  ///< the exit status, or -1 when the program did not end normally
    std::string out;  ///< what it printed on stdout (and stderr when merged)
};

inline std::string quoted(const std::string& s) { return "\"" + s + "\""; }

/// The zelsound tool built beside the test program.
inline std::string toolPath() {
#if defined(_WIN32)
    return zelhost::programDirectory() + "\\zelsound.exe";
#else
    return zelhost::programDirectory() + "/zelsound";
#endif
}

/// Starts `command` through the shell, its standard output to be read from what is returned
/// (null when it cannot be started); finishCommand reads the rest and ends it.
inline FILE* startCommand(std::string command) {
#if defined(_WIN32)
    command = "\"" + command + "\"";  // cmd.exe strips one pair of quotes
    return _popen(command.c_str(), "rb");
#else
    return popen(command.c_str(), "r");
#endif
}

/// Reads what a started command still writes into `run.out`, waits for it, and sets its status.
inline CommandRun& finishCommand(FILE* pipe, CommandRun& run) {
    if (!pipe) return run;
    std::array<char, 65536> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
#if defined(_WIN32)
    run.status = _pclose(pipe);
#else
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return run;
}

/// Runs `command` through the shell and collects its standard output.
inline CommandRun runCommand(std::string command) {
    CommandRun run;
    return finishCommand(startCommand(std::move(command)), run);
}

/// A run of the tool with its standard output and standard error apart.
struct SplitRun {
    int status = -1;
    std::string out, err;
};

/// The tool with `args` and `--module module`; its standard error goes through the file
/// `errors`.
inline SplitRun runToolApart(const std::string& args, const std::string& module, const std::string& errors) {
    CommandRun run =
        runCommand(quoted(toolPath()) + " " + args + " --module " + quoted(module) + " 2>" + quoted(errors));
    std::ifstream in(errors, std::ios::binary);
    return {run.status, run.out, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
}

/// Whether `program` can be run (found on the PATH).
inline bool haveProgram(const std::string& program) {
#if defined(_WIN32)
    return runCommand("where " + program + " >NUL 2>&1").status == 0;
#else
    return runCommand("command -v " + program + " >/dev/null 2>&1").status == 0;
#endif
}

}  // namespace zeltest
