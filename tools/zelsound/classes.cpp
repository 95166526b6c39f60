#include <nlohmann/json.hpp>

#include "host/names.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/text_out.h"

namespace zelsound {
namespace {

struct ClassRow {
    std::string name;
    uint32_t size = 0;
    std::vector<std::string> interfaces;
};

struct ModuleRows {
    std::string file;  ///< the file name, without its folder
    std::string path;
    std::vector<ClassRow> classes;
};

// Cuts at the last slash of either kind: "a/b\c.dll" gives "c.dll", a path without one comes back
// whole, and one ending in a slash gives an empty string.
std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int runClasses(const ModuleOptions& modules, bool json) {
    zelhost::Host host;
    if (!openSession(host, modules, false)) return kExitFailure;

    auto nameOf = [](const std::string& name, const ZelId& id) { return name.empty() ? zelhost::idText(id) : name; };
    std::vector<ModuleRows> groups;
    for (size_t m = 0; m < host.moduleCount(); ++m) {
        const std::string& path = host.module(m).path();
        std::vector<ZelListingRecord> listing;
        if (ZelResult r = host.classInfo(m, listing); r < 0) {
            reportFailure(path, r);
            return kExitFailure;
        }
        ModuleRows group{fileName(path), path, {}};
        for (const ZelListingRecord& rec : listing) {
            if (rec.kind == kZelRecordClass) {
                zelhost::ClassForm form;
                if (ZelResult r = host.classForm(m, rec.classId, form); r < 0) {
                    reportFailure(path, r);
                    return kExitFailure;
                }
                group.classes.push_back(
                    ClassRow{nameOf(zelhost::className(rec.classId), rec.classId), form.instanceSize, {}});
            } else if (!group.classes.empty()) {
                group.classes.back().interfaces.push_back(nameOf(zelhost::interfaceName(rec.iid), rec.iid));
            }
        }
        groups.push_back(std::move(group));
    }

    if (json) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const ModuleRows& group : groups) {
            nlohmann::ordered_json classes = nlohmann::ordered_json::array();
            for (const ClassRow& row : group.classes)
                classes.push_back({{"class", row.name}, {"instanceSize", row.size}, {"interfaces", row.interfaces}});
            out.push_back({{"module", group.file}, {"path", group.path}, {"classes", classes}});
        }
        textOut() << out.dump(2) << "\n";
    } else {
        for (const ModuleRows& group : groups) {
            textOut() << group.file << " (" << group.path << ")\n";
            for (const ClassRow& row : group.classes) {
                textOut() << "  " << row.name << " (" << row.size << " bytes)\n";
                for (const std::string& i : row.interfaces) textOut() << "    " << i << "\n";
            }
        }
    }
    textOut().flush();
    return textOut().good() ? kExitOk : kExitFailure;
}

}  // namespace zelsound
