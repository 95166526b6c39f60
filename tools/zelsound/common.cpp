#include <iostream>
#include <limits>

#include "host/names.h"
#include "host/transfer.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/shortfall.h"

namespace zelsound {

void reportFailure(const std::string& what, ZelResult code) {
    const char* meaning = zelResultMeaning(code);
    std::cerr << "zelsound: " << displayName(what) << ": " << zelhost::resultText(code);
    if (meaning) std::cerr << ": " << meaning;
    std::cerr << "\n";
}

std::string refusalLine(const std::string& shownName, ZelResult code, const Refusal& refusal) {
    // A file the module calls malformed whose headers have nothing wrong is not said to be.
    const char* meaning = code == kResultBadSoundFile && refusal.unsupported ? nullptr : zelResultMeaning(code);
    std::string line = shownName + ": " + zelhost::resultText(code);
    if (meaning) line += std::string(": ") + meaning;
    if (!refusal.text.empty()) line += (meaning ? "; " : ": ") + refusal.text;
    return line;
}

Refusal reportImportFailure(const std::string& path, ZelResult code) {
    Refusal refusal = refusalOf(path, code);
    std::cerr << "zelsound: " << refusalLine(displayName(path), code, refusal) << "\n";
    return refusal;
}

// Standard input is read into a temporary file first; messages name it as the user did.
void reportError(const std::string& message) { std::cerr << "zelsound: " << withDisplayNames(message) << "\n"; }

std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string inputProblem(const std::string& path) {
    const zelhost::FileFacts facts = zelhost::fileFacts(path);
    if (facts.kind == zelhost::FileKind::Missing) return "no such file";
    if (facts.kind != zelhost::FileKind::Regular) return facts.what + ", not a sound file";
    // The streams' sizes and positions are 32-bit; a larger file would be read with its size
    // taken modulo 2^32.
    if (facts.size > std::numeric_limits<uint32_t>::max())
        return std::to_string(facts.size) + " bytes; files of more than " +
               std::to_string(std::numeric_limits<uint32_t>::max()) + " bytes (4 GiB) cannot be read";
    return {};
}

bool inputReadable(const std::string& path) {
    const std::string problem = inputProblem(path);
    if (problem.empty()) return true;
    reportError(path + ": " + problem);
    return false;
}

bool openSession(zelhost::Host& host, const ModuleOptions& modules, bool withRegistry) {
    std::string mainPath = zelhost::defaultModulePath();
    size_t firstNamed = 0;
    if (zelhost::fileFacts(mainPath).kind != zelhost::FileKind::Regular && !modules.named.empty()) {
        mainPath = modules.named.front();
        firstNamed = 1;
    }
    std::string error;
    if (!host.loadModule(mainPath, error)) {
        reportError("cannot load the module " + mainPath + ": " + error);
        return false;
    }
    for (const std::string& path : zelhost::modulesBeside(mainPath)) {
        if (!host.loadModule(path, error)) {
            std::string message = "left out ";
            message += path;
            message += ", not a module: ";
            message += error;
            reportError(message);
        }
    }
    for (size_t i = firstNamed; i < modules.named.size(); ++i) {
        if (!host.loadModule(modules.named[i], error)) {
            reportError("cannot load the module " + modules.named[i] + ": " + error);
            return false;
        }
    }
    if (withRegistry) {
        if (ZelResult r = host.buildRegistry(); r < 0) {
            reportFailure("building the registry", r);
            return false;
        }
    }
    return true;
}

}  // namespace zelsound
