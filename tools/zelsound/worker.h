// A long-lived conversion process of a batch: it loads the modules once and converts the files
// the batch hands it, one after another, each in a host session of its own.
#pragma once

#include <string>
#include <string_view>

#include "tools/zelsound/commands.h"

namespace zelsound {

/// The hidden convert option that makes this process a batch's worker.
inline constexpr const char* kWorkerOption = "--batch-worker";
/// Between a batch's dry run and its conversions: OUT's folder is missing, and would be made.
inline constexpr const char* kFolderToBeMadeOption = "--folder-to-be-made";

/// What a worker writes on stdout after each file, then the file's exit status and a newline.
/// It begins with a byte no message or progress line has.
inline constexpr std::string_view kEndMark =
    "\x1e"
    "ended ";

/// One file for a worker: the --to value, IN and OUT, each ended by a NUL byte (which no file
/// name holds).
std::string workerJob(const std::string& to, const std::string& input, const std::string& output);

/// Runs as a worker until standard input ends: reads one job after another and converts it
/// with `options` (the batch's own), writing the end mark after each. Returns the exit status.
int runWorker(const ModuleOptions& modules, const ConvertOptions& options);

}  // namespace zelsound
