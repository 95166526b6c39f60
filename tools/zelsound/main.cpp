// zelsound: inspect and convert sound files through the zelsound module.
#include <CLI/CLI.hpp>

#include "host/module_loader.h"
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
    CLI::App* convertCmd = app.add_subcommand("convert", "convert a sound file, keeping its anchors and loop");
    // A directory, FIFO or device is named by the command itself (exit 1), not as a usage error.
    convertCmd->add_option("IN", convert.input, "the sound file to read")->required()->check(CLI::ExistingPath);
    convertCmd->add_option("OUT", convert.output, "the file to write")->required();
    convertCmd
        ->add_option("--to", convert.to,
                     "the output type (default: from OUT's extension); aiff writes AIFF-C when the data stays "
                     "compressed, snd one 'snd ' resource of format 2")
        ->check(CLI::IsMember({"wav", "aiff", "snd"}));
    convertCmd->add_option("--rate", convert.rate, "frame rate in Hz")->check(CLI::Range(1, 1000000));
    convertCmd->add_option("--channels", convert.channels, "channel count")->check(CLI::Range(1, 2));
    convertCmd->add_option("--bits", convert.bits, "bits per sample")->check(CLI::IsMember({8, 16}));
    convertCmd
        ->add_option("--compress", convert.compress,
                     "none: write linear samples; adpcm or ima4: ask for that compression")
        ->check(CLI::IsMember({"none", "adpcm", "ima4"}));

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
    if (convertCmd->parsed()) return runConvert(modules, convert);
    return kExitUsage;
}
