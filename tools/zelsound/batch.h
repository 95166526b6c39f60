// convert over many files into one folder, by worker processes, several at a time.
#pragma once

#include <string>
#include <vector>

#include "tools/zelsound/commands.h"

namespace zelsound {

class Command;

struct BatchOptions {
    std::vector<std::string> files;  ///< IN OUT, or with an output folder every IN
    std::string outputFolder;        ///< -o DIR; empty: one conversion, IN to OUT
    unsigned jobs = 0;               ///< conversions at once; 0: one per core
    std::string worker;              ///< a report pipe's number: this process converts the files a batch sends it
    std::string resource;            ///< --resource: the 'snd ' resource of a resource file, by ID or name
    int resourceId = 128;            ///< --resource-id: the first ID of the resources written
    std::string resourceName;        ///< --resource-name: the name of the resource written
};

/// convert's file arguments and the options of batches and progress.
void addBatchOptions(Command& convert, ConvertOptions& options, BatchOptions& batch);

/// The options given to `command`, as arguments for a child: every option that was given and is
/// not one of `skipped` (by its long name), in the order of the command's own list, each use as it
/// was given ("--rate 48k", "--tag a=1 --tag b=2", "--dry-run=no").
void forwardOptions(const Command& command, const std::vector<std::string>& skipped, std::vector<std::string>& args);

/// Converts every IN of `batch` into its output folder, each in a worker process started with
/// the options this one was given (`app` and `convert`, the parsed command lines).
int runBatch(const Command& app, const Command& convert, const ModuleOptions& modules, const ConvertOptions& options,
             const BatchOptions& batch);

}  // namespace zelsound
