/*
 * Builds the tool's command line from declarative tables and parses the arguments into one
 * ToolCommandLine. parseToolCommandLine adds the program's own options, scans the words for a
 * command, refuses an unknown one, adds the matching commands and only then runs the parser. The
 * tables hold addresses of fields in that object, so parsing fills the option structures directly,
 * and the object has to stay where it is from the first add to the end of the parse. Two convert
 * options are first kept as text and turned into settings after a successful parse. A negative
 * status tells main to go on and run the command; zero or more is an exit status with text to
 * print.
 */
#include "tools/zelsound/options.h"

#include <algorithm>
#include <iterator>

#include "tools/zelsound/plan.h"
#include "tools/zelsound/resources.h"
#include "tools/zelsound/tags.h"
#include "tools/zelsound/version.h"

namespace zelsound {
namespace {

// These names are repeated by hand in addCommands and in the unknown-command message, so the three
// change together. A command made in addCommands but absent here would be refused before the
// parser saw it.
constexpr const char* kCommands[] = {"classes", "info", "convert", "plot"};

/// The first word after the program's own options (and --module's value): the command, if
/// any. After an option the program does not know, whose value may be any word, the parser
/// says what is wrong.
std::string commandWord(const std::vector<std::string>& words) {
    // For the words --module x.so info a.wav, the first is matched at i = 0, its value at i = 1 is
    // skipped, and info at i = 2 is returned.
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--module") {
            // Steps over the value, which would otherwise be taken for the command. When --module
            // is the last word, i passes the end and the loop stops with no command found; the
            // missing value is left to the parser.
            ++i;
        } else if (word.empty() || word[0] != '-') {
            // The scan stops at the command, so that command's own options, such as --json after
            // info, do not reach the test below. An empty word returned here reads the same as no
            // command at all.
            return word;
        } else if (word != "-h" && word != "--help" && word != "--version" && word.rfind("--module=", 0) != 0) {
            // With --json info a.wav the scan gives up at --json, although info follows. The empty
            // result makes addCommands build all four commands for the parser to judge the words
            // against. A lone - or -- ends here too.
            return {};
        }
    }
    return {};
}

/// The --to words: the containers', and the resource files' that hold a 'snd ' resource.
std::vector<std::string> outputTypes() {
    std::vector<std::string> words = containerOptions();
    for (const std::string& form : resourceForms()) words.push_back(form);
    return words;
}

// Words rather than numbers, because the Member check takes a list of texts even where, as for
// --bits, the value is stored as a number.
std::vector<std::string> bitDepths() { return {"8", "16", "24", "32"}; }
std::vector<std::string> resamplers() { return {"linear", "hq"}; }

// The names come from tagNames, so the help follows that list without an edit here.
std::string tagHelp() { return "set a text tag, NAME=VALUE (NAME= removes it; repeatable): " + tagNames(", "); }

/// The program's own options and texts: --module, the footer of --help.
void addProgramOptions(Command& program, ModuleOptions& modules) {
    program.add(Option{.longName = "--module",
                       .valueName = "PATH ...",
                       .typeName = "PATH",
                       .help = "a further module file to load, repeatable; the main module and the modules beside it "
                               "are always loaded (the first --module is the main one when none is beside this "
                               "program)",
                       .kind = ValueKind::Texts,
                       .texts = &modules.named});
    // The exit statuses in this text repeat the values of kExitOk, kExitFailure and kExitUsage,
    // and the examples use real option names; neither follows a change in the code by itself.
    program.setFooter(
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
}

void addInfoOptions(Command& info, InfoOptions& options) {
    // A missing file or a folder is named by the command itself (exit 1), and the other files
    // are still shown.
    info.add(Positional{.name = "FILE", .help = "sound files", .required = true, .all = &options.files});
    info.add(
        Option{.longName = "--json", .help = "print one JSON object per file, one per line", .flag = &options.json});
    info.add(Option{.longName = "--decoded", .help = "show the format as delivered decoded", .flag = &options.decoded});
}

// Most options write straight into c.convertOptions, but --compress and --resample go to texts in
// c, because the conversion wants a parsed codec setting and a bool. parseToolCommandLine derives
// those two once the parser has accepted the words.
void addConvertOptions(Command& convert, ToolCommandLine& c) {
    // A directory, FIFO or device is named by the command itself (exit 1), not as a usage error.
    ConvertOptions& options = c.convertOptions;
    // Nothing below declares a positional or writes to c.batch; the batch settings that main
    // checks, such as the job count and the output folder, are bound through this call.
    addBatchOptions(convert, options, c.batch);
    // The accepted words come from outputTypes, so a new container or resource form is taken
    // without a change to the check, while the help text has to be extended by hand.
    convert.add(Option{.longName = "--to",
                       .valueName = "TYPE",
                       .help = "the output type (default: from OUT's extension); aiff writes AIFF-C when the data "
                               "stays compressed, snd one 'snd ' resource of format 2, au Sun/NeXT audio; rsrc, "
                               "appledouble and macbinary a resource file of 'snd ' resources, one per IN (-o names "
                               "the file)",
                       .kind = ValueKind::Text,
                       .check = ValueCheck::Member,
                       .members = outputTypes,
                       .text = &options.to});
    convert.add(Option{.longName = "--rate",
                       .valueName = "RATE",
                       .help = "frame rate, in Hz (44100) or kHz (44.1k, 48k)",
                       .kind = ValueKind::Int,
                       .check = ValueCheck::Rate,
                       .number = &options.rate});
    convert.add(
        Option{.longName = "--channels",
               .valueName = "1|2",
               .help = "channel count: 1 or 2 (more channels are mixed down, the centre and surrounds at -3 dB)",
               .kind = ValueKind::Int,
               .check = ValueCheck::Range,
               .low = 1,
               .high = 2,
               .number = &options.channels});
    // Member holds the value to the four listed depths. A Range of 8 to 32 would also let 12 or 20
    // through.
    convert.add(Option{.longName = "--bits",
                       .valueName = "8|16|24|32",
                       .help = "linear samples of 8, 16, 24 or 32 bits, from any source, floats and compressed data "
                               "included (fewer bits: rounded to the nearest)",
                       .kind = ValueKind::Int,
                       .check = ValueCheck::Member,
                       .members = bitDepths,
                       .number = &options.bits});
    // The description names the codecs; their list would crowd the column.
    convert.add(Option{.longName = "--compress",
                       .valueName = "CODEC",
                       .helpText = compressionHelp,
                       .kind = ValueKind::Text,
                       .check = ValueCheck::Member,
                       .members = compressionOptions,
                       .text = &c.compress});
    convert.add(Option{.longName = "--dither",
                       .help = "TPDF dither where the depth falls (from a fixed seed: the same input gives the same "
                               "output)",
                       .flag = &options.dither});
    convert.add(Option{.longName = "--resample",
                       .valueName = "linear|hq",
                       .help = "how the rate changes: linear interpolation (the default), or hq, a very-high-quality "
                               "resampler",
                       .kind = ValueKind::Text,
                       .check = ValueCheck::Member,
                       .members = resamplers,
                       .text = &c.resample});
    // Unlike --to or --bits, this declares no check of its own, so nothing in this table decides
    // whether NAME is a known tag.
    convert.add(Option{.longName = "--tag",
                       .valueName = "NAME=VALUE",
                       .helpText = tagHelp,
                       .kind = ValueKind::Texts,
                       .texts = &options.tags});
    convert.add(
        Option{.longName = "--no-tags", .help = "write no text tags and no broadcast data", .flag = &options.noTags});
    convert.add(Option{.longName = "--module-chain",
                       .help = "change rate, depth and channels with the module's own conversion chain, exactly as a "
                               "host gets them (8- and 16-bit sound; a stereo downmix is the clipped sum), rather than "
                               "with the tool's sample path",
                       .flag = &options.moduleChain});
}

// IN is added before OUT, the order in which the user gives them. What lands in options.input is
// the name as typed: main passes it through the stream and resource steps and writes the resulting
// path back before the plot is drawn.
void addPlotOptions(Command& plot, PlotOptions& options) {
    plot.add(Positional{.name = "IN", .help = "the sound file to read", .required = true, .one = &options.input});
    plot.add(Positional{.name = "OUT",
                        .help = "the SVG file to write (its name ends in .svg)",
                        .required = true,
                        .one = &options.output});
    plot.add(Option{.longName = "--resource",
                    .valueName = "ID|NAME",
                    .help = "of a resource file, the 'snd ' resource to draw, by ID or name",
                    .kind = ValueKind::Text,
                    .text = &options.resource});
    plot.add(Option{.longName = "--width",
                    .valueName = "PIXELS",
                    .help = "picture width in pixels, 200 to 20000",
                    .kind = ValueKind::Int,
                    .check = ValueCheck::Range,
                    .low = 200,
                    .high = 20000,
                    .number = &options.width});
    plot.add(Option{.longName = "--height",
                    .valueName = "PIXELS",
                    .help = "picture height in pixels, 100 to 20000",
                    .kind = ValueKind::Int,
                    .check = ValueCheck::Range,
                    .low = 100,
                    .high = 20000,
                    .number = &options.height});
}

/// Makes the commands: only the command asked for, with its options (all of them when no
/// command is named, for the help and the parser's messages).
void addCommands(const std::string& asked, ToolCommandLine& c) {
    // An empty name matches every command. Otherwise one block below runs, and the pointers of the
    // other commands in c stay null.
    const auto wanted = [&asked](const char* command) { return asked.empty() || asked == command; };
    CommandLine& line = c.line;
    if (wanted("classes")) {
        Command& classes = line.addCommand("classes", "list the classes and interfaces of every loaded module");
        classes.add(Option{.longName = "--json", .help = "print one JSON array", .flag = &c.classesJson});
        // Keeps the address of the command held by c.line, so it must remain valid while further
        // commands are added. main tests this pointer for null and then asks whether the command
        // was parsed, which is how it picks what to run.
        c.classes = &classes;
    }
    if (wanted("info")) {
        Command& info = line.addCommand("info", "show the format, compression and anchors of sound files");
        addInfoOptions(info, c.infoOptions);
        c.info = &info;
    }
    if (wanted("convert")) {
        Command& convert =
            line.addCommand("convert", "convert sound files, keeping their anchors and loops: IN OUT, or IN... -o DIR");
        addConvertOptions(convert, c);
        c.convert = &convert;
    }
    if (wanted("plot")) {
        Command& plot = line.addCommand("plot", "draw a sound file's waveform, anchors and loop as an SVG picture");
        addPlotOptions(plot, c.plotOptions);
        c.plot = &plot;
    }
    // Every command's help names the option the program takes before or after the command.
    line.setCommandFooter("Every command also takes --module PATH (see zelsound --help).");
}

}  // namespace

// Sets up the parser with its name, description and version text only. Options and commands are
// added by parseToolCommandLine, so an object is meant for one parse: a second call on it would
// add them all again.
ToolCommandLine::ToolCommandLine()
    : line("zelsound",
           "Inspect and convert sound files (WAVE, AIFF/AIFF-C, 'snd ', Sun/NeXT audio) through the zelsound module.",
           std::string("zelsound ") + kVersion) {}

// The command is looked for before the parser runs because the parser can only be given its tables
// first. For infos a.wav the scan returns infos, which is not in kCommands, so the usage status
// and message come back without a parse. The same happens for --help infos, since the scan passes
// over --help.
ParseOutcome parseToolCommandLine(const std::vector<std::string>& words, ToolCommandLine& c) {
    addProgramOptions(c.line.program(), c.modules);
    const std::string asked = commandWord(words);
    // Said before the parser says only that a command is required.
    if (!asked.empty() && std::find(std::begin(kCommands), std::end(kCommands), asked) == std::end(kCommands))
        return {kExitUsage,
                "zelsound: unknown command '" + asked + "'; the commands are classes, info, convert and plot\n"};
    addCommands(asked, c);
    ParseOutcome outcome = c.line.parse(words);
    // An empty text means --compress was not given, and the setting keeps its default. The result
    // can be dropped because the Member check has already held the word to compressionOptions.
    // After a failed parse or a help request, neither conversion is made.
    if (outcome.status < 0 && !c.compress.empty()) (void)compressionFromOption(c.compress, c.convertOptions.compress);
    // Only hq switches the better resampler on; linear and an option not given both leave it
    // false.
    if (outcome.status < 0) c.convertOptions.hq = c.resample == "hq";
    return outcome;
}

}  // namespace zelsound
