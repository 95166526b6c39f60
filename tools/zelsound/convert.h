// The convert command: one conversion IN OUT in this process, or a batch of them into a folder.
#pragma once

#include "tools/zelsound/commands.h"

namespace CLI {
class App;
}

namespace zelsound {

struct BatchOptions;

/// One conversion IN OUT (as `options` has them), with the checks of a single conversion.
int convertFile(const ModuleOptions& modules, ConvertOptions& options);

/// Runs convert as parsed: IN to OUT in this process, or every IN into the output folder, each
/// in a child process started with the options this one was given. `app` and `convert` are the
/// parsed command lines, whose options the children are given again.
int runConvertCommand(const CLI::App& app, const CLI::App& convert, const ModuleOptions& modules,
                      ConvertOptions& options, const BatchOptions& batch);

}  // namespace zelsound
