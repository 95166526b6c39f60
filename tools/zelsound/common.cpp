#include <iostream>

#include "host/names.h"
#include "tools/zelsound/commands.h"

namespace zelsound {

void reportFailure(const std::string& what, ZelResult code) {
    const char* meaning = zelResultMeaning(code);
    std::cerr << "zelsound: " << what << ": " << zelhost::resultText(code);
    if (meaning) std::cerr << ": " << meaning;
    std::cerr << "\n";
}

void reportError(const std::string& message) { std::cerr << "zelsound: " << message << "\n"; }

bool openSession(zelhost::Host& host, const std::string& modulePath, bool withRegistry) {
    std::string error;
    if (!host.loadModule(modulePath, error)) {
        reportError("cannot load the module " + modulePath + ": " + error);
        return false;
    }
    if (withRegistry) {
        if (ZelResult r = host.buildRegistry(); r < 0) {
            reportFailure(modulePath, r);
            return false;
        }
    }
    return true;
}

}  // namespace zelsound
