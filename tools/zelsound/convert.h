// The convert command: one conversion IN OUT in this process, or a batch of them into a folder.
#pragma once

#include "host/transfer.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/plan.h"

namespace zelsound {

struct BatchOptions;
class Command;

/// The plan for converting `sound` (imported as `asked` reads it) into `target`: what the host
/// tells of the sound, and the record the module's chain gives the writer.
ConvertPlan planFor(zelhost::Host& host, const ConvertOptions& asked, const ZelId& target,
                    const zelhost::ImportedSound& sound);

/// One conversion IN OUT (as `options` has them), with the checks of a single conversion.
int convertFile(const ModuleOptions& modules, ConvertOptions& options);

/// Runs convert as parsed: IN to OUT in this process, or every IN into the output folder, each
/// in a child process started with the options this one was given. `app` and `convert` are the
/// parsed command lines, whose options the children are given again.
int runConvertCommand(const Command& app, const Command& convert, const ModuleOptions& modules, ConvertOptions& options,
                      const BatchOptions& asked);

}  // namespace zelsound
