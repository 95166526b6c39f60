#include <iostream>
#include <limits>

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

bool inputReadable(const std::string& path) {
    const zelhost::FileFacts facts = zelhost::fileFacts(path);
    if (facts.kind == zelhost::FileKind::Missing) {
        reportError(path + ": no such file");
        return false;
    }
    if (facts.kind != zelhost::FileKind::Regular) {
        reportError(path + ": " + facts.what + ", not a sound file");
        return false;
    }
    // The streams' sizes and positions are 32-bit; a larger file would be read with its size
    // taken modulo 2^32.
    if (facts.size > std::numeric_limits<uint32_t>::max()) {
        reportError(path + ": " + std::to_string(facts.size) + " bytes; files of more than " +
                    std::to_string(std::numeric_limits<uint32_t>::max()) + " bytes (4 GiB) cannot be read");
        return false;
    }
    return true;
}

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
