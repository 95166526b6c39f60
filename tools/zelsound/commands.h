// The tool's commands. Each returns the exit status: 0 success, 1 failure.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"

namespace zelsound {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

/// "zelsound: <what>: kResultX (0x...): meaning" on stderr.
void reportFailure(const std::string& what, ZelResult code);
/// "zelsound: <message>" on stderr.
void reportError(const std::string& message);

/// Whether `path` is a regular file the host's streams can read whole (not a directory, FIFO
/// or device, not past 4 GiB); reports and returns false when it is not. Nothing is opened, so
/// a FIFO cannot block.
bool inputReadable(const std::string& path);

/// Loads the module and builds the registry; reports and returns false on failure.
bool openSession(zelhost::Host& host, const std::string& modulePath, bool withRegistry);

int runClasses(const std::string& modulePath, bool json);

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
    bool decoded = false;
};
int runInfo(const std::string& modulePath, const InfoOptions& options);

struct ConvertOptions {
    std::string input;
    std::string output;
    std::string to;  ///< wav, aiff or snd; empty: from the output's extension
    int rate = 0;    ///< 0: keep
    int channels = 0;
    int bits = 0;
    std::string compress;             ///< none, adpcm, ima4; empty: keep where the target can hold it
    std::string resample = "linear";  ///< linear: the module's own rate change; hq: the host's
    bool quiet = false;               ///< no progress display
    bool reportProgress = false;      ///< progress as lines on stdout, for the batch that runs this
};
int runConvert(const std::string& modulePath, const ConvertOptions& options);

struct PlotOptions {
    std::string input;
    std::string output;
    int width = 1000;
    int height = 320;
};
int runPlot(const std::string& modulePath, const PlotOptions& options);

}  // namespace zelsound
