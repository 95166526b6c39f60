// The tool's command line as tables: the words given, and what the commands are given, or the
// exact message and exit status of a usage error, or the help or the version shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/zelsound/options.h"
#include "tools/zelsound/version.h"

namespace zeltest {
namespace {

using zelsound::ParseOutcome;
using zelsound::ToolCommandLine;

/// The words of a command line written with single spaces between them.
std::vector<std::string> wordsOf(const std::string& line) {
    // The tables rely on this split being plain: quotes mean nothing here, so a word holding a
    // space cannot be written in a case, and two spaces in a row would give an empty word between
    // them. An empty line gives no words at all, which is how the case of a missing subcommand is
    // written.
    std::vector<std::string> words;
    for (size_t start = 0; start < line.size();) {
        // find() gives npos when no space is left, and npos is the largest size_t, so the smaller
        // of the two is then the end of the line. For "info x.wav" the first pass ends at 4 and
        // the second at 10.
        const size_t end = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, end - start));
        // Steps over the space. After the last word this is one past the size, which ends the loop
        // without another word.
        start = end + 1;
    }
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string all;
    // The comma depends on the text gathered so far, so the first word gets none: a.so and b.so
    // become "a.so", then "a.so,b.so".
    for (const std::string& w : words) all += (all.empty() ? "" : ",") + w;
    return all;
}

/// What the commands are given, in one line: the command, then each option that is not at its
/// default (a flag by its name, a value as name=value, lists joined by commas).
std::string summaryOf(const ToolCommandLine& c) {
    // command() is null when the line named no command, so it is tested before its name is read.
    // The order of the add() calls below fixes the order in the expected strings, whatever order
    // the options were typed in: "-nfq" and "-q -n -f" both end as "quiet no-clobber force".
    std::string out = c.line.command() != nullptr ? c.line.command()->name() : "(none)";
    // Both arguments are evaluated before the call, so the text is built even for an option that
    // is not shown; the condition decides just whether it is appended.
    const auto add = [&out](bool shown, const std::string& what) {
        if (shown) out += " " + what;
    };
    const auto& v = c.convertOptions;
    const auto& b = c.batch;
    const auto& p = c.plotOptions;
    add(!c.modules.named.empty(), "modules=" + joined(c.modules.named));
    // The classes and info commands have a flag each, shown by the same word; the command name at
    // the start of the summary tells which one was set.
    add(c.classesJson || c.infoOptions.json, "json");
    add(c.infoOptions.decoded, "decoded");
    add(!c.infoOptions.files.empty(), "files=" + joined(c.infoOptions.files));
    // The positionals of convert all land in the batch's list, also for the IN OUT form: "convert
    // a b" gives files=a,b. Those of plot go to separate input and output fields, shown as in= and
    // out= further down.
    add(!b.files.empty(), "files=" + joined(b.files));
    add(!b.outputFolder.empty(), "dir=" + b.outputFolder);
    // Zero can stand for "not given" because --jobs takes 1 to 1024 and refuses 0.
    add(b.jobs != 0, "jobs=" + std::to_string(b.jobs));
    add(!b.worker.empty(), "worker=" + b.worker);
    // convert and plot each have a resource field. A line names one command, so at most one of the
    // two is filled and putting them together shows that one.
    add(!b.resource.empty() || !p.resource.empty(), "resource=" + b.resource + p.resource);
    // Zero and negative IDs are valid values, so the comparison is with the default, 128. An
    // explicit "--resource-id 128" would therefore not show in the summary.
    add(b.resourceId != 128, "resource-id=" + std::to_string(b.resourceId));
    add(!b.resourceName.empty(), "resource-name=" + b.resourceName);
    add(!v.to.empty(), "to=" + v.to);
    add(v.rate != 0, "rate=" + std::to_string(v.rate));
    add(v.channels != 0, "channels=" + std::to_string(v.channels));
    add(v.bits != 0, "bits=" + std::to_string(v.bits));
    // The test is on the parsed enum but the text shown is the word as given, so a case with
    // --compress checks both: the word must be kept and must also have been turned into something
    // other than Keep.
    add(v.compress != zelsound::Compression::Keep, "compress=" + c.compress);
    // "--resample linear" leaves this false and so adds nothing to the summary; "--resample hq"
    // shows as "hq".
    add(v.hq, "hq");
    add(v.dither, "dither");
    add(!v.tags.empty(), "tags=" + joined(v.tags));
    add(v.noTags, "no-tags");
    add(v.moduleChain, "module-chain");
    add(v.quiet, "quiet");
    add(v.noClobber, "no-clobber");
    add(v.force, "force");
    add(v.dryRun, "dry-run");
    add(v.reportProgress, "report-progress");
    add(v.folderToBeMade, "folder-to-be-made");
    add(!p.input.empty(), "in=" + p.input);
    add(!p.output.empty(), "out=" + p.output);
    // These two defaults, 1000 by 320, are written out here, so a change of the default picture
    // size must be made here too, or plot cases that give no size would show one.
    add(p.width != 1000, "width=" + std::to_string(p.width));
    add(p.height != 320, "height=" + std::to_string(p.height));
    return out;
}

TEST(CommandLineTest, WordsGiveTheCommandsTheirOptions) {
    struct Case {
        const char* line;
        const char* given;
    };
    // Some rows turn on small differences. In "-qj 3" the q is a flag and j takes the next word,
    // while "-j1024" holds its value in the same word. A short option does not drop a '=', so
    // "-o=d" names the folder "=d" and the summary reads "dir==d". Numbers are decimal, with
    // leading zeros allowed: "008" is 8. A rate may have a unit: "44.1k" is 44100.
    const Case cases[] = {
        // --module before or after the command, repeatable, with '=' or not.
        {"--module a.so info --json x.wav --module=b.so", "info modules=a.so,b.so json files=x.wav"},
        // "--" ends the options, the program's as well; "-" is a file.
        {"info x.wav -- --json -h --module m.so", "info files=x.wav,--json,-h,--module,m.so"},
        {"info - --decoded", "info decoded files=-"},
        {"plot - -", "plot in=- out=-"},
        // A negative number is a positional, not short options; an option's value may be one.
        {"info -5 -1.5 -.5 -1e3 -2.", "info files=-5,-1.5,-.5,-1e3,-2."},
        {"convert --resource-id -1 -0 -2", "convert files=-0,-2 resource-id=-1"},
        // Short flags alone or together; a short option's value after it, or in the same word.
        {"convert -q -n -f a.wav b.wav", "convert files=a.wav,b.wav quiet no-clobber force"},
        {"convert -nfq a.wav b.wav", "convert files=a.wav,b.wav quiet no-clobber force"},
        {"convert -qj 3 -o out a.wav", "convert files=a.wav dir=out jobs=3 quiet"},
        {"convert -odir -j1024 a.wav b.wav c.wav", "convert files=a.wav,b.wav,c.wav dir=dir jobs=1024"},
        {"convert -o=d a.wav", "convert files=a.wav dir==d"},
        // Values with '=' or as the next word, whatever it looks like.
        {"convert --rate=44.1k --bits 24 --channels=1 --to aiff --compress ima4 --resample hq --dither a b",
         "convert files=a,b to=aiff rate=44100 channels=1 bits=24 compress=ima4 hq dither"},
        {"convert --rate 48000Hz --bits=008 --resample linear a b", "convert files=a,b rate=48000 bits=8"},
        {"convert --tag title=x --tag=artist= --tag -x a b", "convert files=a,b tags=title=x,artist=,-x"},
        {"convert --resource-id -5 --resource-name n --resource 3 --to rsrc -o r.rsrc a",
         "convert files=a dir=r.rsrc resource=3 resource-id=-5 resource-name=n to=rsrc"},
        {"convert --resource-id +2147483647 a b", "convert files=a,b resource-id=2147483647"},
        // A flag's value after '=': the last use counts.
        {"convert --dry-run=no --no-tags=YES --module-chain=1 --quiet=0 a b", "convert files=a,b no-tags module-chain"},
        {"classes --json=off --json", "classes json"},
        {"classes --json --json=0", "classes"},
        {"info --json= --decoded=2 x", "info json decoded files=x"},
        // Between a batch and its workers.
        {"convert --batch-worker 7 --report-progress --folder-to-be-made",
         "convert worker=7 report-progress "
         "folder-to-be-made"},
        {"plot --width 200 --height=20000 --resource snd1 in.wav out.svg",
         "plot resource=snd1 in=in.wav out=out.svg width=200 height=20000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new object for each case, so that no module, tag or file given in one can turn up in
        // the summary of the next.
        ToolCommandLine line;
        const ParseOutcome outcome = zelsound::parseToolCommandLine(wordsOf(c.line), line);
        // A line that parsed gives -1, which is distinct from the exit statuses 0 (help or
        // version) and 2 (usage error). The text is printed on failure because it holds the
        // message that explains an unexpected refusal.
        EXPECT_EQ(outcome.status, -1) << outcome.text;
        EXPECT_EQ(outcome.text, "");
        EXPECT_EQ(summaryOf(line), c.given);
    }
}

/// A usage error: exit status 2 and the two lines, the error and the help that names the options.
std::string usage(const std::string& message, const std::string& command = "") {
    // The command brings its own trailing space, so both forms have single spaces: "see 'zelsound
    // --help'" without one and "see 'zelsound info --help'" with info. The unknown-command message
    // is a single line and is written out in the table instead.
    return "zelsound: " + message + "\nzelsound: see 'zelsound " + (command.empty() ? "" : command + " ") + "--help'\n";
}

TEST(CommandLineTest, UsageErrorsAreSaidExactly) {
    struct Case {
        const char* line;
        // A std::string because usage() returns its text by value; a pointer into that result
        // would dangle once the row was built.
        std::string said;
    };
    // When a line has several faults, the rows fix which is said: a bad or missing value, then a
    // missing command or positional, then an unknown option, then a stray word. Some values sit
    // just past a limit. 4294967297 is 2^32 + 1, which cut to 32 bits would be 1 and pass as a
    // number of jobs, so the range must be checked before narrowing. 2147483648 is one more than
    // the largest 32-bit signed ID, which the table of accepted lines includes.
    const Case cases[] = {
        {"", usage("A subcommand is required")},
        {"infoo x.wav", "zelsound: unknown command 'infoo'; the commands are classes, info, convert and plot\n"},
        {"--version --module m.so help",
         "zelsound: unknown command 'help'; the commands are classes, info, convert "
         "and plot\n"},
        // Words not understood: an option among them is named before a stray word.
        {"--modul m.so info x.wav", usage("unknown option '--modul'", "info")},
        {"classes stray --bogus", usage("unknown option '--bogus'", "classes")},
        {"classes a b", usage("unexpected argument 'a'", "classes")},
        {"classes -", usage("unexpected argument '-'", "classes")},
        {"classes -5", usage("unexpected argument '-5'", "classes")},
        {"classes -- --json", usage("unexpected argument '--json'", "classes")},
        {"--json classes", usage("unknown option '--json'", "classes")},
        {"info --bogus=3 x", usage("unknown option '--bogus=3'", "info")},
        {"convert -qx a b", usage("unknown option '-x'", "convert")},
        {"convert -xq a b", usage("unknown option '-xq'", "convert")},
        {"plot a b c", usage("unexpected argument 'c'", "plot")},
        {"info --module-chain x", usage("unknown option '--module-chain'", "info")},  // convert's own
        // What is required is said before what is not understood.
        {"--bogus", usage("A subcommand is required")},
        {"-vh", usage("A subcommand is required")},
        {"-- info x.wav", usage("A subcommand is required")},
        {"--module m.so --bogus info", usage("FILE is required", "info")},
        {"info", usage("FILE is required", "info")},
        {"plot", usage("IN is required", "plot")},
        {"plot -- a.wav", usage("OUT is required", "plot")},
        {"plot -1.5", usage("OUT is required", "plot")},
        // A value missing, named with its type.
        {"--module", usage("--module: 1 required PATH missing")},
        {"--module= info x.wav", usage("--module: 1 required PATH missing")},
        {"info x.wav --module", usage("--module: 1 required PATH missing", "info")},
        {"convert -o", usage("--output-dir: 1 required DIR missing", "convert")},
        {"convert a b --bits", usage("--bits: 1 required INT:{8,16,24,32} missing", "convert")},
        {"convert --bits= a b", usage("--bits: 1 required INT:{8,16,24,32} missing", "convert")},
        {"convert -j", usage("--jobs: 1 required UINT:UINT in [1 - 1024] missing", "convert")},
        {"convert --channels", usage("--channels: 1 required INT:INT in [1 - 2] missing", "convert")},
        {"convert --rate", usage("--rate: 1 required INT:RATE missing", "convert")},
        {"convert --to",
         usage("--to: 1 required TEXT:{wav,aiff,snd,au,rsrc,appledouble,macbinary} missing", "convert")},
        {"convert --tag", usage("--tag: 1 required TEXT missing", "convert")},
        {"convert --batch-worker", usage("--batch-worker: 1 required TEXT missing", "convert")},
        // A value of the wrong kind or out of its set or range.
        {"convert --bits 12 a b", usage("--bits: 12 not in {8,16,24,32}", "convert")},
        {"convert --bits x a b", usage("--bits: x not in {8,16,24,32}", "convert")},
        {"convert --bits -16 a b", usage("--bits: -16 not in {8,16,24,32}", "convert")},
        {"convert --bits 0x10 a b", usage("--bits: 0x10 not in {8,16,24,32}", "convert")},
        {"convert --bits 16.0 a b", usage("--bits: 16.0 not in {8,16,24,32}", "convert")},
        {"convert --channels 3 a b", usage("--channels: Value 3 not in range 1 to 2", "convert")},
        {"convert --channels x a b", usage("--channels: Value x not in range 1 to 2", "convert")},
        {"convert -j 0 -o d a", usage("--jobs: Value 0 not in range 1 to 1024", "convert")},
        {"convert -j 4294967297 -o d a", usage("--jobs: Value 4294967297 not in range 1 to 1024", "convert")},
        {"convert -qj a.wav b.wav", usage("--jobs: Value a.wav not in range 1 to 1024", "convert")},
        {"plot --width 10 a b", usage("--width: Value 10 not in range 200 to 20000", "plot")},
        {"plot --height=1e3 a b", usage("--height: Value 1e3 not in range 100 to 20000", "plot")},
        {"convert --to WAV a b", usage("--to: WAV not in {wav,aiff,snd,au,rsrc,appledouble,macbinary}", "convert")},
        {"convert --compress bogus a b",
         usage("--compress: bogus not in {none,adpcm,ima4,msadpcm,fl32,fl64,alaw,ulaw,gsm}", "convert")},
        {"convert --resample cubic a b", usage("--resample: cubic not in {linear,hq}", "convert")},
        {"convert --rate 2000k a b",
         usage("--rate: '2000k' is not a rate: give it in Hz (44100) or kHz (44.1k), from 1 Hz to 1000 kHz",
               "convert")},
        {"convert --resource-id x a b", usage("Could not convert: --resource-id = x", "convert")},
        {"convert --resource-id 2147483648 a b", usage("Could not convert: --resource-id = 2147483648", "convert")},
        {"info --json=x x.wav", usage("Could not convert: --json = x", "info")},
        // Given twice, each value is checked, then the second is refused rather than one taken.
        {"convert --bits 16 --bits 24 a b", usage("--bits: At Most 1 required but received 2", "convert")},
        {"convert --bits 16 --bits 12 a b", usage("--bits: 12 not in {8,16,24,32}", "convert")},
        {"plot -o a b", usage("unknown option '-o'", "plot")},
        // A value's error comes before the help.
        {"convert --help --bits 12", usage("--bits: 12 not in {8,16,24,32}", "convert")},
        {"--module --help", usage("A subcommand is required")},
        // A file whose name starts with '-' is read as options: the message says so.
        {"convert -a.wav b.wav", usage("unknown option '-a.wav'; '-a.wav' is read as options: put -- before file "
                                       "names that start with '-'",
                                       "convert")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ToolCommandLine line;
        const ParseOutcome outcome = zelsound::parseToolCommandLine(wordsOf(c.line), line);
        EXPECT_EQ(outcome.status, 2);
        // The whole text is compared, so rewording a message, a type name such as "UINT in [1 -
        // 1024]" or a list of allowed values means changing the rows here. What the parser left in
        // the options after an error is not checked.
        EXPECT_EQ(outcome.text, c.said);
    }
}

TEST(CommandLineTest, HelpAndVersionWinWhereverTheyAre) {
    // Built from kVersion, so a new version number needs no change in this test.
    const std::string version = std::string("zelsound ") + zelsound::kVersion + "\n";
    const std::string top =
        "Inspect and convert sound files (WAVE, AIFF/AIFF-C, 'snd ', Sun/NeXT audio) through the "
        "zelsound module.\nUsage: zelsound [OPTIONS] SUBCOMMAND\n";
    const std::string info = "show the format, compression and anchors of sound files\nUsage: zelsound info ";
    const std::string convert = "convert sound files, keeping their anchors and loops: IN OUT, or IN... -o DIR\n";
    struct Case {
        const char* line;
        // Refers to one of the four strings above, which must stay alive as long as the table.
        const std::string& starts;
    };
    // The version wins over the help and over a bad value, while a bad value wins over the help,
    // as the usage table shows. Help in turn wins over unknown options and a missing command. A
    // command named anywhere selects its own help, so "--help info" gives that of info. Letters
    // are read from the left: "-hv" reaches h and gives help, but in "-vh" the unknown v stops the
    // reading before h, and that line is a usage error.
    const Case cases[] = {
        {"--help", top},
        {"-hv", top},
        {"--bogus --help", top},
        {"--help info", info},
        {"info x.wav -h", info},
        {"info --bogus --help", info},
        {"convert -qhx", convert},
        {"--version", version},
        {"info --version", version},
        {"--help --version", version},
        {"convert --bits 12 --version", version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ToolCommandLine line;
        const ParseOutcome outcome = zelsound::parseToolCommandLine(wordsOf(c.line), line);
        EXPECT_EQ(outcome.status, 0);
        // Just the beginning is compared, so the option lists can grow without touching this test.
        // If the text is shorter than expected, substr() returns what there is and the comparison
        // fails rather than throwing.
        EXPECT_EQ(outcome.text.substr(0, c.starts.size()), c.starts);
    }
}

// The layout the man page is made from: the positionals, the options after -h,--help with their
// descriptions at column 30, the hidden options left out (their group an empty line), the footer.
TEST(CommandLineTest, HelpKeepsItsLayout) {
    ToolCommandLine plot;
    // This help is compared in full, down to the spaces and the empty lines. For convert, further
    // down, chosen pieces are searched for instead.
    EXPECT_EQ(zelsound::parseToolCommandLine({"plot", "--help"}, plot).text,
              "draw a sound file's waveform, anchors and loop as an SVG picture\n"
              "Usage: zelsound plot [OPTIONS] IN OUT\n"
              "\n"
              "Positionals:\n"
              "  IN                          the sound file to read\n"
              "  OUT                         the SVG file to write (its name ends in .svg)\n"
              "\n"
              "Options:\n"
              "  -h,--help                   Print this help message and exit\n"
              "  --resource ID|NAME          of a resource file, the 'snd ' resource to draw, by ID or name\n"
              "  --width PIXELS              picture width in pixels, 200 to 20000\n"
              "  --height PIXELS             picture height in pixels, 100 to 20000\n"
              "\n"
              "Every command also takes --module PATH (see zelsound --help).\n");
    ToolCommandLine convert;
    const std::string help = zelsound::parseToolCommandLine({"convert", "--help"}, convert).text;
    // FILES stands in brackets because convert can be run without files, as a batch worker is; the
    // IN and OUT of plot are required and have none.
    EXPECT_NE(help.find("Usage: zelsound convert [OPTIONS] [FILES...]\n\nPositionals:\n  FILES ...   "),
              std::string::npos);
    // The leading line break ties the match to the start of a line, so the indent is checked as
    // well: 2 spaces, 19 characters of names and 9 spaces bring the description to column 30.
    EXPECT_NE(help.find("\n  -o,--output-dir DIR         convert every file into DIR"), std::string::npos);
    EXPECT_NE(help.find("\n  --tag NAME=VALUE            set a text tag, NAME=VALUE (NAME= removes it; repeatable): "
                        "title, "),
              std::string::npos);
    EXPECT_NE(help.find("the tool's sample path\n\n\nEvery command also takes --module PATH"), std::string::npos);
    // A plain search of the whole text, so a description that mentions one of these names would
    // fail here too.
    for (const char* hidden : {"--batch-worker", "--report-progress", "--folder-to-be-made"})
        EXPECT_EQ(help.find(hidden), std::string::npos) << hidden;

    // Names that fill the column put their description on the next line.
    zelsound::CommandLine line("p", "d", "p 1");
    // The options hold pointers to these two variables, which must outlive the parse. Two flags
    // can share one variable because the test looks at the layout alone and gives neither flag.
    bool on = false;
    std::string value;
    // Must be a reference: the options added through it have to reach the command that the parser
    // holds, not a copy.
    zelsound::Command& command = line.addCommand("c", "e");
    // This name has 27 characters; with the indent of 2 it ends at 29, which leaves one space
    // before column 30. The next one has 28 and reaches the column itself, so its description
    // moves down a line.
    command.add(zelsound::Option{.longName = "--abcdefghijklmnopqrstuvwxy", .help = "27", .flag = &on});
    command.add(zelsound::Option{.longName = "--abcdefghijklmnopqrstuvwxyz", .help = "28", .flag = &on});
    // The short form and the value name count towards the width. The long name alone has 23
    // characters and would fit, but "-x," and " VALUE" take it past 27.
    command.add(zelsound::Option{.shortName = 'x',
                                 .longName = "--abcdefghijklmnopqrstu",
                                 .valueName = "VALUE",
                                 .help = "31",
                                 .kind = zelsound::ValueKind::Text,
                                 .text = &value});
    EXPECT_EQ(line.parse({"c", "-h"}).text,
              "e\nUsage: p c [OPTIONS]\n\nOptions:\n"
              "  -h,--help                   Print this help message and exit\n"
              "  --abcdefghijklmnopqrstuvwxy 27\n"
              "  --abcdefghijklmnopqrstuvwxyz\n                              28\n"
              "  -x,--abcdefghijklmnopqrstu VALUE\n                              31\n\n");
}

// A batch's workers are given the options as they were given, in the order of the command's list.
TEST(CommandLineTest, WorkersAreGivenTheOptionsAsGiven) {
    ToolCommandLine c;
    // ASSERT rather than EXPECT, because the lines below read the parsed command through c.convert
    // and mean nothing if the parse failed. After "--" the words "--module b.so" are files, so
    // a.so remains the one module.
    ASSERT_EQ(zelsound::parseToolCommandLine(wordsOf("--module a.so convert -qnf -o d -j 2 --tag t=1 --rate 48k "
                                                     "--dry-run=no --tag x= -- -in.wav --module b.so"),
                                             c)
                  .status,
              -1);
    std::vector<std::string> args;
    // --module belongs to the program and not to convert, so it is forwarded by a call of its own.
    // The names in braces are options to leave out.
    zelsound::forwardOptions(c.line.program(), {"--help", "--version"}, args);
    EXPECT_EQ(joined(args), "--module,a.so");
    // Emptied so that the second comparison sees what convert's options give and nothing of the
    // program's.
    args.clear();
    // Options are left out by their long names even when typed short: "-o d", "-j 2" and the q of
    // "-qnf" all go, while n and f come back as --no-clobber and --force. Values stay as typed,
    // "48k" and not 48000. The flag keeps its value after '=', since a flag does not take the next
    // word as its value; the others are passed as two words. --dry-run=no was typed after --rate
    // but comes before it here.
    zelsound::forwardOptions(*c.convert, {"--output-dir", "--jobs", "--quiet"}, args);
    EXPECT_EQ(joined(args), "--no-clobber,--force,--dry-run=no,--rate,48k,--tag,t=1,--tag,x=");
    // The files are not among the forwarded options; they stay in the batch's list, with the words
    // after "--" unread as options.
    EXPECT_EQ(joined(c.batch.files), "-in.wav,--module,b.so");
}

}  // namespace
}  // namespace zeltest
