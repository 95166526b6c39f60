// The tool's commands and their options, as its command line gives them.
#pragma once

#include <string>
#include <vector>

#include "tools/zelsound/batch.h"
#include "tools/zelsound/command_line.h"
#include "tools/zelsound/commands.h"

namespace zelsound {

/// The command line as parsed: the command given, and the options of each command.
struct ToolCommandLine {
    ToolCommandLine();

    CommandLine line;
    const Command* classes = nullptr;  ///< each command, where it was made
    const Command* info = nullptr;
    const Command* convert = nullptr;
    const Command* plot = nullptr;
    ModuleOptions modules;
    bool classesJson = false;
    InfoOptions infoOptions;
    ConvertOptions convertOptions;
    BatchOptions batch;
    PlotOptions plotOptions;
    std::string compress;  ///< --compress as given
    std::string resample;  ///< --resample as given
};

/// Parses the arguments after the program's name into `c`. Only the command named is made,
/// with its options (all of them when none is named, for the help and the messages).
ParseOutcome parseToolCommandLine(const std::vector<std::string>& words, ToolCommandLine& c);

}  // namespace zelsound
