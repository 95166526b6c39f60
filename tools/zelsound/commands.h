// The tool's commands. Each returns the exit status: 0 success, 1 failure.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "tools/zelsound/shortfall.h"

namespace zelsound {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

/// "zelsound: <what>: kResultX (0x...): meaning" on stderr.
void reportFailure(const std::string& what, ZelResult code);
/// reportFailure for an import of `path`, in one line with what the file holds that nothing
/// reads ("...: sound format not supported; its compression 'MAC3' (MACE 3:1) is not
/// supported") or where it is damaged ("...: not a well-formed sound file; the 'fmt ' chunk at
/// byte 12 gives 0 channels"). Returns what it said after the code's meaning (refusalOf).
Refusal reportImportFailure(const std::string& path, ZelResult code);
/// The line reportImportFailure prints after "zelsound: ", for a file shown as `shownName`.
std::string refusalLine(const std::string& shownName, ZelResult code, const Refusal& refusal);
/// Why the codec `codec` (a class of the pack that works through a library loaded on first
/// use) cannot decode, or with `encoding` encode: the library is not in this build, or not
/// installed. Empty for other codecs, and where the library loads.
std::string missingCodecLibrary(const ZelId& codec, bool encoding);
/// "zelsound: <message>" on stderr.
void reportError(const std::string& message);
/// "1 channel", "2 channels": a count and its noun as English has it.
std::string counted(int64_t n, const char* one, const char* many);

/// Which modules a session loads: the main module beside the program (or, when there is none,
/// the first named one), every module beside the main one, then each named module.
struct ModuleOptions {
    std::vector<std::string> named;  ///< --module, in order
};

/// Loads the modules and builds the merged registry; reports and returns false on failure. A
/// named module that cannot be loaded fails the session; a file beside the main module that
/// turns out not to be a module is reported and left out. Given `later`, and no module is
/// named but the main one, the modules beside the main one are not loaded but listed there, for a command that
/// can tell when a file needs only the main module: loading the others is a sixth of a short
/// run.
bool openSession(zelhost::Host& host, const ModuleOptions& modules, bool withRegistry,
                 std::vector<std::string>* later = nullptr);
/// Loads the modules openSession left for later and registers their classes after those
/// registered, so that the session is as one that loaded them all from the start; `later` is
/// emptied. A failure to register is said and returned.
ZelResult completeSession(zelhost::Host& host, std::vector<std::string>& later);

int runClasses(const ModuleOptions& modules, bool json);

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
    bool decoded = false;
};
int runInfo(const ModuleOptions& modules, const InfoOptions& options);

/// What --compress asks for: keep (not given), none (linear samples), or an encoding.
enum class Compression { Keep, None, Adpcm, Ima4, MsAdpcm, Fl32, Fl64, Alaw, Ulaw, Gsm };

struct ConvertOptions {
    std::string input;
    std::string output;
    std::string to;    ///< wav, aiff or snd; empty: from the output's extension
    int rate = 0;      ///< 0: keep
    int channels = 0;  ///< 0: keep; 1 or 2
    int bits = 0;      ///< 0: keep; 8, 16, 24 or 32
    /// Keep: keep the compression where the target can hold it
    Compression compress = Compression::Keep;
    bool hq = false;              ///< the rate changes through the hq resampler, else linearly
    bool dither = false;          ///< TPDF dither where the depth falls, else rounding
    bool quiet = false;           ///< no progress display
    bool reportProgress = false;  ///< progress as records in the report pipe of the batch that runs this
    bool noClobber = false;       ///< never replace an existing OUT
    bool force = false;           ///< replace a write-protected OUT
    bool dryRun = false;          ///< say what would be written, and write nothing
    /// Rate, depth and channels changed by the module's own conversion chain, as for a host,
    /// rather than by the tool's sample path.
    bool moduleChain = false;
    bool folderToBeMade = false;    ///< a batch's dry run: OUT's folder would be made first
    std::vector<std::string> tags;  ///< --tag NAME=VALUE, in order; NAME= removes the tag
    bool noTags = false;            ///< write no tags and no broadcast data
};
int runConvert(const ModuleOptions& modules, const ConvertOptions& asked);

struct PlotOptions {
    std::string input;
    std::string output;
    std::string resource;  ///< of a resource file, the 'snd ' resource to draw, by ID or name
    int width = 1000;
    int height = 320;
};
int runPlot(const ModuleOptions& modules, const PlotOptions& options);

}  // namespace zelsound
