// A long-lived conversion process of a batch: it loads the modules once and converts the files
// the batch hands it, one after another, each in a host session of its own.
#pragma once

#include <string>
#include <string_view>

#include "tools/zelsound/commands.h"

namespace zelsound {

/// The hidden convert option that makes this process a batch's worker; its value names the
/// worker's report pipe (openReports).
inline constexpr const char* kWorkerOption = "--batch-worker";
/// Between a batch's dry run and its conversions: OUT's folder is missing, and would be made.
inline constexpr const char* kFolderToBeMadeOption = "--folder-to-be-made";

/// What a worker writes into its report pipe after each file, then the file's exit status and
/// a newline. The pipe is the worker's own: the conversions' messages, which name files and
/// may hold any byte but NUL, go to stdout and stderr, and nothing on those is a report.
inline constexpr std::string_view kEndMark = "ended ";

/// One file for a worker: the --to value, IN and OUT, each ended by a NUL byte (which no file
/// name holds).
std::string workerJob(const std::string& to, const std::string& input, const std::string& output);

/// Runs as a worker until standard input ends: reads one job after another and converts it
/// with `options` (the batch's own), reporting its end into the pipe `reports` names (the
/// value of kWorkerOption). Returns the exit status.
int runWorker(const ModuleOptions& modules, const ConvertOptions& options, const std::string& reports);

}  // namespace zelsound
