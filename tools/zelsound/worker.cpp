#include "tools/zelsound/worker.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include "host/streams.h"
#include "tools/zelsound/children.h"
#include "tools/zelsound/convert.h"
#include "tools/zelsound/temporary.h"

namespace zelsound {
namespace {

/// Reads one NUL-ended field; false at the end of the input.
bool readField(std::string& field) {
    field.clear();
    for (int c; (c = std::getc(stdin)) != EOF;) {
        if (c == '\0') return true;
        field += static_cast<char>(c);
    }
    return false;
}

/// Keeps the modules mapped between the sessions, so that each file's session finds them
/// loaded. Says nothing: the batch has already said what is wrong with them, and each
/// conversion says it again for its file.
void keepModulesLoaded(zelhost::Host& keeper, const ModuleOptions& modules) {
    std::string mainPath = zelhost::defaultModulePath();
    std::string error;
    if (zelhost::fileFacts(mainPath).kind != zelhost::FileKind::Regular && !modules.named.empty())
        mainPath = modules.named.front();
    if (!keeper.loadModule(mainPath, error)) return;
    for (const std::string& path : zelhost::modulesBeside(mainPath)) (void)keeper.loadModule(path, error);
    for (const std::string& path : modules.named) (void)keeper.loadModule(path, error);
}

}  // namespace

std::string workerJob(const std::string& to, const std::string& input, const std::string& output) {
    std::string job = to;
    for (const std::string* field : {&input, &output}) {
        job += '\0';
        job += *field;
    }
    job += '\0';
    return job;
}

int runWorker(const ModuleOptions& modules, const ConvertOptions& options, const std::string& reports) {
    endWithParent();
    if (!openReports(reports)) {
        reportError(std::string(kWorkerOption) + " " + reports + ": no report pipe of a batch");
        return kExitUsage;
    }
#if defined(_WIN32)
    (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
#if defined(__GLIBC__)
    // The conversions' large buffers (the writers' 1 MiB copy buffer among them) are kept by
    // the allocator for the next file instead of being handed back and faulted in again.
    (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    removeStaleTemporariesOncePerFolder();
    zelhost::Host keeper;
    keepModulesLoaded(keeper, modules);
    for (std::string fields[3]; readField(fields[0]) && readField(fields[1]) && readField(fields[2]);) {
        ConvertOptions o = options;
        o.to = fields[0];
        o.input = fields[1];
        o.output = fields[2];
        // Nothing of one file's conversion reaches the next: the session (registry, allocator,
        // dictionaries, streams) is made for it and ended with it, and so is this count.
        zelhost::resetShrunkReads();
        const int status = convertFile(modules, o);
        // Everything the conversion said is in its pipes before its end is reported: the batch
        // takes what is there then as the file's.
        (void)std::fflush(stdout);
        (void)std::fflush(stderr);
        if (!report(std::string(kEndMark) + std::to_string(status) + "\n")) return status;  // the batch has gone
        // A module that still holds objects once its session has ended carries them into the
        // next file: this process ends, and the batch starts a fresh one for the files left.
        if (keeper.canUnloadNow() != kResultOk) return status;
    }
    return kExitOk;
}

}  // namespace zelsound
