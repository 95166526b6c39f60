#include <iostream>
#include <nlohmann/json.hpp>

#include "host/names.h"
#include "tools/zelsound/commands.h"

namespace zelsound {

int runClasses(const std::string& modulePath, bool json) {
    zelhost::Host host;
    if (!openSession(host, modulePath, false)) return kExitFailure;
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
    auto nameOf = [](const std::string& name, const ZelId& id) { return name.empty() ? zelhost::idText(id) : name; };
    std::vector<ClassRow> rows;
    for (const ZelListingRecord& rec : listing) {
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
    std::cout.flush();
    return std::cout.good() ? kExitOk : kExitFailure;
}

}  // namespace zelsound
