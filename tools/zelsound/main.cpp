// zelsound: inspect and convert sound files through the zelsound module.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "host/host.h"
#include "host/names.h"
#include "tools/zelsound/version.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/// "zelsound: <what>: kResultX (0x...): meaning" on stderr.
void reportFailure(const std::string& what, ZelResult code) {
    const char* meaning = zelResultMeaning(code);
    std::cerr << "zelsound: " << what << ": " << zelhost::resultText(code);
    if (meaning) std::cerr << ": " << meaning;
    std::cerr << "\n";
}


bool loadModule(zelhost::Host& host, const std::string& path) {
    std::string error;
    if (!host.loadModule(path, error)) {
        std::cerr << "zelsound: cannot load the module " << path << ": " << error << "\n";
        return false;
    }
    return true;
}

int runClasses(const std::string& modulePath, bool json) {
    zelhost::Host host;
    if (!loadModule(host, modulePath)) return kExitFailure;
    std::vector<ZelListingRecord> listing;
    if (ZelResult r = host.classInfo(listing); r < 0) {
        reportFailure(modulePath, r);
        return kExitFailure;
    }

    struct ClassRow {
        std::string name;
        uint32_t size = 0;
        std::vector<std::string> interfaces;
    };
    std::vector<ClassRow> rows;
    for (const ZelListingRecord& rec : listing) {
        auto nameOf = [](const std::string& name, const ZelId& id) { return name.empty() ? zelhost::idText(id) : name; };
        if (rec.kind == kZelRecordClass) {
            zelhost::ClassForm form;
            if (ZelResult r = host.classForm(rec.classId, form); r < 0) {
                reportFailure(modulePath, r);
                return kExitFailure;
            }
            rows.push_back(ClassRow{nameOf(zelhost::className(rec.classId), rec.classId), form.instanceSize, {}});
        } else if (!rows.empty()) {
            rows.back().interfaces.push_back(nameOf(zelhost::interfaceName(rec.iid), rec.iid));
        }
    }

    if (json) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const ClassRow& row : rows)
            out.push_back({{"class", row.name}, {"instanceSize", row.size}, {"interfaces", row.interfaces}});
        std::cout << out.dump(2) << "\n";
    } else {
        for (const ClassRow& row : rows) {
            std::cout << row.name << " (" << row.size << " bytes)\n";
            for (const std::string& i : row.interfaces) std::cout << "  " << i << "\n";
        }
    }
    return std::cout.good() ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Inspect and convert sound files through the zelsound module.", "zelsound"};
    app.set_version_flag("--version", std::string("zelsound ") + zelsound::kVersion);
    app.require_subcommand(1);
    app.fallthrough();  // --module may come after the command too
    std::string modulePath = zelhost::defaultModulePath();
    app.add_option("--module", modulePath, "the module file to load (default: the one beside this program)");

    bool json = false;
    CLI::App* classes = app.add_subcommand("classes", "list the module's classes and their interfaces");
    classes->add_flag("--json", json, "print one JSON array");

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

    if (classes->parsed()) return runClasses(modulePath, json);
    return kExitUsage;
}
