// zelsound: inspect and convert sound files through the zelsound module.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/streams.h"
#include "tools/zelsound/arguments.h"
#include "tools/zelsound/batch.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/convert.h"
#include "tools/zelsound/input.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/plan.h"
#include "tools/zelsound/resources.h"
#include "tools/zelsound/tags.h"
#include "tools/zelsound/version.h"

#if defined(_WIN32)
#include <windows.h>

#include "host/utf8.h"
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr const char* kCommands[] = {"classes", "info", "convert", "plot"};

/// The first word after the program's own options (and --module's value): the command, if
/// any. After an option the program does not know, whose value may be any word, the parser
/// says what is wrong.
std::string commandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--module") {
            ++i;
        } else if (word.empty() || word[0] != '-') {
            return word;
        } else if (word != "-h" && word != "--help" && word != "--version" && word.rfind("--module=", 0) != 0) {
            return {};
        }
    }
    return {};
}

/// The words of the command line, for the parser's messages.
std::vector<std::string>& givenWords() {
    static std::vector<std::string> words;
    return words;
}

/// A word before any "--" that starts with '-' but reads as a file name (it has a dot or a
/// separator, or a file of that name exists): the parser takes it for options.
std::string fileTakenForOption() {
    for (const std::string& word : givenWords()) {
        if (word == "--") return {};
        if (word.size() < 2 || word[0] != '-' || word[1] == '-') continue;
        if (word.find_first_of("./\\") != std::string::npos ||
            zelhost::fileFacts(word).kind != zelhost::FileKind::Missing)
            return word;
    }
    return {};
}

/// The parser's messages as the tool's own: with the program's name before them, and an
/// argument nobody expected named as an unknown option or command.
std::string usageMessage(const CLI::App* app, const CLI::Error& e) {
    std::string message = e.what();
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::ExtrasError)) {
        // "The following arguments were not expected: c b a", the last given first: an option
        // among them is named before a stray word.
        const size_t colon = message.find(": ");
        if (colon != std::string::npos) {
            std::istringstream words(message.substr(colon + 2));
            std::string first, option;
            for (std::string w; words >> w;) {
                first = w;
                if (w.size() > 1 && w[0] == '-') option = w;
            }
            message = !option.empty() ? "unknown option '" + option + "'" : "unexpected argument '" + first + "'";
        }
    }
    // A file whose name starts with '-' is read as options, which the parser's message does not
    // tell: the way out is the convention every command line has.
    if (const std::string file = fileTakenForOption(); !file.empty())
        message += "; '" + file + "' is read as options: put -- before file names that start with '-'";
    // The help of the command the error is in, which names its options.
    std::string help = "zelsound --help";
    for (const CLI::App* command : app->get_subcommands()) help = "zelsound " + command->get_name() + " --help";
    return "zelsound: " + message + "\nzelsound: see '" + help + "'\n";
}

/// A rate as people write it: in Hz ("44100") or in kHz ("44.1k", "48k", "44.1kHz"), a whole
/// number of Hz from 1 to 1 MHz. Rewrites `text` as the Hz; a message when it is none.
std::string rateInHz(std::string& text) {
    std::string number = text;
    double scale = 1;
    for (const char* unit : {"kHz", "khz", "k", "K", "Hz", "hz"}) {
        const std::string u = unit;
        if (number.size() > u.size() && number.compare(number.size() - u.size(), u.size(), u) == 0) {
            number.resize(number.size() - u.size());
            scale = u[0] == 'k' || u[0] == 'K' ? 1000 : 1;
            break;
        }
    }
    const bool digits =
        !number.empty() &&
        std::all_of(number.begin(), number.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
        std::count(number.begin(), number.end(), '.') <= 1 && number != ".";
    const double hz = digits ? std::strtod(number.c_str(), nullptr) * scale : 0;
    const auto whole = static_cast<long long>(std::llround(hz));
    if (!digits || std::abs(hz - static_cast<double>(whole)) > 1e-6 || whole < 1 || whole > 1000000)
        return "'" + text + "' is not a rate: give it in Hz (44100) or kHz (44.1k), from 1 Hz to 1000 kHz";
    text = std::to_string(whole);
    return {};
}

/// A fixed size from which blocks are mapped of their own: the C library's own threshold rises
/// to the largest block freed, after which the growing lists of a file of many anchors (their
/// entries, their index) leave freed blocks behind them in the heap, a sixth of what it holds.
void holdLargeBlocksApart() {
#if defined(__GLIBC__)
    constexpr int kMappedFrom = 512 << 10;
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
#endif
}

/// The --to words: the containers', and the resource files' that hold a 'snd ' resource.
std::vector<std::string> withResourceForms(std::vector<std::string> words) {
    for (const std::string& form : zelsound::resourceForms()) words.push_back(form);
    return words;
}

/// The program's own options and texts: --version, --module, the footer of --help.
void addProgramOptions(CLI::App& app, zelsound::ModuleOptions& modules) {
    app.set_version_flag("--version", std::string("zelsound ") + zelsound::kVersion);
    app.require_subcommand(1);
    app.fallthrough();  // --module may come after the command too
    app.failure_message(usageMessage);
    app.add_option("--module", modules.named,
                   "a further module file to load, repeatable; the main module and the modules beside it are "
                   "always loaded (the first --module is the main one when none is beside this program)")
        ->allow_extra_args(false)
        ->type_name("PATH");
    app.footer(
        "zelsound COMMAND --help shows a command's options. A FILE, IN or OUT of - is standard input or "
        "standard output; -- ends the options, so that a file whose name starts with - can be named.\n"
        "\n"
        "Examples:\n"
        "  zelsound info *.wav\n"
        "  zelsound convert take.wav take.aiff\n"
        "  zelsound convert --rate 48k --bits 24 --dither in.aiff out.wav\n"
        "  zelsound convert --to aiff -o converted *.wav\n"
        "  sox in.flac -t wav - | zelsound convert - out.aiff\n"
        "  zelsound plot take.wav take.svg\n"
        "\n"
        "Environment:\n"
        "  TMPDIR      where standard input, and a sound for a device or standard output, is kept\n"
        "              while it is read or made (TMP or TEMP on Windows)\n"
        "  COLUMNS     the width of the progress line, where the terminal does not say it\n"
        "\n"
        "Exit status:\n"
        "  0 success; 1 failure (each message names the file and the cause); 2 usage error.\n"
        "\n"
        "See also:\n"
        "  sox(1), soxi(1), ffmpeg(1), sndfile-convert(1), sndfile-info(1)");
    ;
}

/// The commands as parsed, with the options each takes.
struct Commands {
    CLI::App* classes = nullptr;
    CLI::App* info = nullptr;
    CLI::App* convert = nullptr;
    CLI::App* plot = nullptr;
    bool classesJson = false;
    zelsound::InfoOptions infoOptions;
    zelsound::ConvertOptions convertOptions;
    zelsound::BatchOptions batch;
    zelsound::PlotOptions plotOptions;
};

void addInfoOptions(CLI::App& infoCmd, zelsound::InfoOptions& info) {
    // A missing file or a folder is named by the command itself (exit 1), and the other files
    // are still shown.
    infoCmd.add_option("FILE", info.files, "sound files")->required()->option_text("...");
    infoCmd.add_flag("--json", info.json, "print one JSON object per file, one per line");
    infoCmd.add_flag("--decoded", info.decoded, "show the format as delivered decoded");
}

void addConvertOptions(CLI::App& convertCmd, zelsound::ConvertOptions& convert, zelsound::BatchOptions& batch) {
    using namespace zelsound;
    // A directory, FIFO or device is named by the command itself (exit 1), not as a usage error.
    addBatchOptions(convertCmd, convert, batch);
    convertCmd
        .add_option("--to", convert.to,
                    "the output type (default: from OUT's extension); aiff writes AIFF-C when the data stays "
                    "compressed, snd one 'snd ' resource of format 2, au Sun/NeXT audio; rsrc, appledouble and "
                    "macbinary a resource file of 'snd ' resources, one per IN (-o names the file)")
        ->check(CLI::IsMember(withResourceForms(containerOptions())))
        ->option_text("TYPE");
    convertCmd.add_option("--rate", convert.rate, "frame rate, in Hz (44100) or kHz (44.1k, 48k)")
        ->transform(CLI::Validator(rateInHz, "RATE"))
        ->option_text("RATE");
    convertCmd
        .add_option("--channels", convert.channels,
                    "channel count: 1 or 2 (more channels are mixed down, the centre and surrounds at -3 dB)")
        ->check(CLI::Range(1, 2))
        ->option_text("1|2");
    convertCmd
        .add_option("--bits", convert.bits,
                    "linear samples of 8, 16, 24 or 32 bits, from any source, floats and compressed data included "
                    "(fewer bits: rounded to the nearest)")
        ->check(CLI::IsMember({8, 16, 24, 32}))
        ->option_text("8|16|24|32");
    convertCmd
        .add_option_function<std::string>(
            "--compress", [&convert](const std::string& word) { compressionFromOption(word, convert.compress); },
            compressionHelp())
        ->check(CLI::IsMember(compressionOptions()))
        ->option_text("CODEC");  // the description names them; the list would crowd the column
    convertCmd.add_flag("--dither", convert.dither,
                        "TPDF dither where the depth falls (from a fixed seed: the same input gives the same "
                        "output)");

    convertCmd
        .add_option_function<std::string>(
            "--resample", [&convert](const std::string& how) { convert.hq = how == "hq"; },
            "how the rate changes: linear interpolation (the default), or hq, a very-high-quality "
            "resampler")
        ->check(CLI::IsMember({"linear", "hq"}))
        ->option_text("linear|hq");
    convertCmd
        .add_option("--tag", convert.tags,
                    "set a text tag, NAME=VALUE (NAME= removes it; repeatable): " + tagNames(", "))
        ->allow_extra_args(false)
        ->option_text("NAME=VALUE");
    convertCmd.add_flag("--no-tags", convert.noTags, "write no text tags and no broadcast data");
    convertCmd.add_flag("--module-chain", convert.moduleChain,
                        "change rate, depth and channels with the module's own conversion chain, exactly as a "
                        "host gets them (8- and 16-bit sound; a stereo downmix is the clipped sum), rather than "
                        "with the tool's sample path");
}

void addPlotOptions(CLI::App& plotCmd, zelsound::PlotOptions& plot) {
    plotCmd.add_option("IN", plot.input, "the sound file to read")->required()->option_text(" ");
    plotCmd.add_option("OUT", plot.output, "the SVG file to write (its name ends in .svg)")
        ->required()
        ->option_text(" ");
    plotCmd.add_option("--resource", plot.resource, "of a resource file, the 'snd ' resource to draw, by ID or name")
        ->option_text("ID|NAME");
    plotCmd.add_option("--width", plot.width, "picture width in pixels, 200 to 20000")
        ->check(CLI::Range(200, 20000))
        ->option_text("PIXELS");
    plotCmd.add_option("--height", plot.height, "picture height in pixels, 100 to 20000")
        ->check(CLI::Range(100, 20000))
        ->option_text("PIXELS");
}

/// Makes the commands. Only the command asked for is made, with its options (all of them when
/// no command is named, for the help and the parser's messages): making them is most of what a
/// short run spends before it loads the modules.
void addCommands(CLI::App& app, const std::string& asked, Commands& c) {
    const auto wanted = [&asked](const char* command) { return asked.empty() || asked == command; };
    if (wanted("classes")) {
        c.classes = app.add_subcommand("classes", "list the classes and interfaces of every loaded module");
        c.classes->add_flag("--json", c.classesJson, "print one JSON array");
    }
    if (wanted("info")) {
        c.info = app.add_subcommand("info", "show the format, compression and anchors of sound files");
        addInfoOptions(*c.info, c.infoOptions);
    }
    if (wanted("convert")) {
        c.convert = app.add_subcommand("convert",
                                       "convert sound files, keeping their anchors and loops: IN OUT, or IN... -o DIR");
        addConvertOptions(*c.convert, c.convertOptions, c.batch);
    }
    if (wanted("plot")) {
        c.plot = app.add_subcommand("plot", "draw a sound file's waveform, anchors and loop as an SVG picture");
        addPlotOptions(*c.plot, c.plotOptions);
    }
    // Every command's help names the option the program takes before or after the command.
    for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        command->footer("Every command also takes --module PATH (see zelsound --help).");
}

/// Whether the command was made and given.
bool given(const CLI::App* command) { return command != nullptr && command->parsed(); }

/// Parses the command line; -1 when the command is to run, else the exit status (help,
/// version, a usage error said).
int parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
#if defined(_WIN32)
        // The wide command line: the ANSI one has lost every character outside its code page.
        // No shell has expanded its wildcards (cmd.exe and PowerShell leave them to programs):
        // they are expanded here, as a POSIX shell would, outside quotes.
        (void)argc;
        (void)argv;
        std::vector<std::string> args = zelsound::shellArguments(GetCommandLineW());
        givenWords() = args;
        std::reverse(args.begin(), args.end());  // CLI11 takes them reversed
        app.parse(args);
#else
        givenWords().assign(argv + 1, argv + argc);
        app.parse(argc, argv);
#endif
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return zelsound::kExitUsage;
    }
    return -1;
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

int runConvertCommandLine(const CLI::App& app, const zelsound::ModuleOptions& modules, Commands& c) {
    // How many conversions run at once means something only for a batch.
    if (c.convert->count("--jobs") > 0 && c.batch.outputFolder.empty()) {
        zelsound::reportError("--jobs needs -o DIR: only a batch runs several conversions at once");
        return zelsound::kExitUsage;
    }
    return zelsound::runConvertCommand(app, *c.convert, modules, c.convertOptions, c.batch);
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): only a fault (out of memory) escapes; std::terminate names it
int main(int argc, char** argv) {
    using namespace zelsound;
    holdLargeBlocksApart();
    CLI::App app{
        "Inspect and convert sound files (WAVE, AIFF/AIFF-C, 'snd ', Sun/NeXT audio) through the zelsound "
        "module.",
        "zelsound"};
    ModuleOptions modules;
    addProgramOptions(app, modules);
    const std::string asked = commandWord(argc, argv);
    Commands c;
    addCommands(app, asked, c);
    // Said before the parser says only that a command is required.
    if (!asked.empty() && std::find(std::begin(kCommands), std::end(kCommands), asked) == std::end(kCommands)) {
        reportError("unknown command '" + asked + "'; the commands are classes, info, convert and plot");
        return kExitUsage;
    }
    if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;
    if (given(c.classes)) return runClasses(modules, c.classesJson);
    if (given(c.info)) return runInfoCommand(modules, c.infoOptions);
    if (given(c.plot)) return runPlotCommand(modules, c.plotOptions);
    if (given(c.convert)) return runConvertCommandLine(app, modules, c);
    return kExitUsage;
}
