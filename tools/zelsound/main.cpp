// zelsound: inspect and convert sound files through the zelsound module.
#include <CLI/CLI.hpp>

#include "host/module_loader.h"
#include "tools/zelsound/batch.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/version.h"

// NOLINTNEXTLINE(bugprone-exception-escape): only a fault (out of memory) escapes; std::terminate names it
int main(int argc, char** argv) {
    using namespace zelsound;
    CLI::App app{"Inspect and convert sound files (WAVE, AIFF/AIFF-C, 'snd ') through the zelsound module.",
                 "zelsound"};
    app.set_version_flag("--version", std::string("zelsound ") + kVersion);
    app.require_subcommand(1);
    app.fallthrough();  // --module may come after the command too
    ModuleOptions modules;
    app.add_option("--module", modules.named,
                   "a further module file to load, repeatable; the main module and the modules beside it are "
                   "always loaded (the first --module is the main one when none is beside this program)")
        ->allow_extra_args(false);

    bool classesJson = false;
    CLI::App* classes = app.add_subcommand("classes", "list the classes and interfaces of every loaded module");
    classes->add_flag("--json", classesJson, "print one JSON array");

    InfoOptions info;
    CLI::App* infoCmd = app.add_subcommand("info", "show the format, compression and anchors of sound files");
    infoCmd->add_option("FILE", info.files, "sound files")->required()->check(CLI::ExistingFile);
    infoCmd->add_flag("--json", info.json, "print one JSON object per file, one per line");
    infoCmd->add_flag("--decoded", info.decoded, "show the format as delivered decoded");

    ConvertOptions convert;
    BatchOptions batch;
    CLI::App* convertCmd =
        app.add_subcommand("convert", "convert sound files, keeping their anchors and loops: IN OUT, or IN... -o DIR");
    // A directory, FIFO or device is named by the command itself (exit 1), not as a usage error.
    addBatchOptions(*convertCmd, convert, batch);
    convertCmd
        ->add_option("--to", convert.to,
                     "the output type (default: from OUT's extension); aiff writes AIFF-C when the data stays "
                     "compressed, snd one 'snd ' resource of format 2")
        ->check(CLI::IsMember({"wav", "aiff", "snd"}));
    convertCmd->add_option("--rate", convert.rate, "frame rate in Hz")->check(CLI::Range(1, 1000000));
    convertCmd
        ->add_option("--channels", convert.channels,
                     "channel count: 1 or 2 (more channels are mixed down, the centre and surrounds at -3 dB)")
        ->check(CLI::Range(1, 2));
    convertCmd
        ->add_option("--bits", convert.bits, "bits per sample: 8, 16, 24 or 32 (fewer bits: rounded to the nearest)")
        ->check(CLI::IsMember({8, 16, 24, 32}));
    convertCmd
        ->add_option("--compress", convert.compress,
                     "none: write linear samples; adpcm, ima4, fl32, fl64, alaw or ulaw: encode that way")
        ->check(CLI::IsMember({"none", "adpcm", "ima4", "fl32", "fl64", "alaw", "ulaw"}));
    convertCmd->add_flag("--dither", convert.dither,
                         "TPDF dither where the depth falls (from a fixed seed: the same input gives the same "
                         "output)");

    convertCmd
        ->add_option("--resample", convert.resample,
                     "how the rate changes: linear, the module's own interpolation (the default), or hq, "
                     "a very-high-quality resampler in the tool")
        ->check(CLI::IsMember({"linear", "hq"}));

    PlotOptions plot;
    CLI::App* plotCmd = app.add_subcommand("plot", "draw a sound file's waveform, anchors and loop as an SVG picture");
    plotCmd->add_option("IN", plot.input, "the sound file to read")->required()->check(CLI::ExistingPath);
    plotCmd->add_option("OUT", plot.output, "the SVG file to write")->required();
    plotCmd->add_option("--width", plot.width, "picture width in pixels")->check(CLI::Range(200, 20000));
    plotCmd->add_option("--height", plot.height, "picture height in pixels")->check(CLI::Range(100, 20000));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    if (classes->parsed()) return runClasses(modules, classesJson);
    if (infoCmd->parsed()) return runInfo(modules, info);
    if (convertCmd->parsed()) return runConvertCommand(app, *convertCmd, modules, convert, batch);
    if (plotCmd->parsed()) return runPlot(modules, plot);
    return kExitUsage;
}
