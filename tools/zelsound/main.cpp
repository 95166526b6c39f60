// zelsound: inspect and convert sound files through the zelsound module.
#include <string>
#include <vector>

#include "tools/zelsound/arguments.h"
#include "tools/zelsound/batch.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/convert.h"
#include "tools/zelsound/input.h"
#include "tools/zelsound/options.h"
#include "tools/zelsound/resources.h"
#include "tools/zelsound/text_out.h"

#if defined(_WIN32)
#include <windows.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

/// A fixed size from which blocks are mapped of their own: the C library's own threshold rises
/// to the largest block freed, after which the growing lists of a file of many anchors (their
/// entries, their index) leave freed blocks behind them in the heap, a sixth of what it holds.
void holdLargeBlocksApart() {
#if defined(__GLIBC__)
    constexpr int kMappedFrom = 512 << 10;
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
#endif
}

/// The arguments after the program's name.
std::vector<std::string> commandWords(int argc, char** argv) {
#if defined(_WIN32)
    // The wide command line: the ANSI one has lost every character outside its code page.
    // No shell has expanded its wildcards (cmd.exe and PowerShell leave them to programs):
    // they are expanded here, as a POSIX shell would, outside quotes.
    (void)argc;
    (void)argv;
    return zelsound::shellArguments(GetCommandLineW());
#else
    return {argv + 1, argv + argc};
#endif
}

/// info and plot read their streams into files first, and remove those copies when done.
int runInfoCommand(const zelsound::ModuleOptions& modules, zelsound::InfoOptions& info) {
    if (!zelsound::spoolStandardInput(info.files)) return zelsound::kExitFailure;
    if (!zelsound::expandResourceInputs(info.files, std::string(), !info.json, false)) return zelsound::kExitFailure;
    const int status = zelsound::runInfo(modules, info);
    zelsound::removeSpooledInput();
    return status;
}

int runPlotCommand(const zelsound::ModuleOptions& modules, zelsound::PlotOptions& plot) {
    std::vector<std::string> inputs{plot.input};
    if (!zelsound::spoolStandardInput(inputs)) return zelsound::kExitFailure;
    if (!zelsound::expandResourceInputs(inputs, plot.resource, false, true)) return zelsound::kExitFailure;
    plot.input = inputs.front();
    const int status = zelsound::runPlot(modules, plot);
    zelsound::removeSpooledInput();
    return status;
}

int runConvertCommandLine(zelsound::ToolCommandLine& c) {
    // How many conversions run at once means something only for a batch (given, it is 1 or more).
    if (c.batch.jobs > 0 && c.batch.outputFolder.empty()) {
        zelsound::reportError("--jobs needs -o DIR: only a batch runs several conversions at once");
        return zelsound::kExitUsage;
    }
    return zelsound::runConvertCommand(c.line.program(), *c.convert, c.modules, c.convertOptions, c.batch);
}

/// Whether the command was made and given.
bool given(const zelsound::Command* command) { return command != nullptr && command->parsed(); }

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): only a fault (out of memory) escapes; std::terminate names it
int main(int argc, char** argv) {
    using namespace zelsound;
    holdLargeBlocksApart();
    ToolCommandLine c;
    if (ParseOutcome parsed = parseToolCommandLine(commandWords(argc, argv), c); parsed.status >= 0) {
        (parsed.status == kExitOk ? textOut() : textErr()) << parsed.text;
        return parsed.status;
    }
    if (given(c.classes)) return runClasses(c.modules, c.classesJson);
    if (given(c.info)) return runInfoCommand(c.modules, c.infoOptions);
    if (given(c.plot)) return runPlotCommand(c.modules, c.plotOptions);
    if (given(c.convert)) return runConvertCommandLine(c);
    return kExitUsage;
}
