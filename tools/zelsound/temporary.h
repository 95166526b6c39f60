// The temporary file a conversion writes before it takes OUT's name, and its removal when the
// run ends early.
#pragma once

#include <string>

namespace zelsound {

/// The temporary name for `output`: ".zelsound-<pid>.tmp" in OUT's folder. It is short so that
/// it fits wherever OUT's own name fits (a name of 255 bytes with a suffix would not), and its
/// pattern lets a later run recognise what a killed one left.
std::string temporaryFor(const std::string& output);
/// The temporary name process `pid` uses for `output`.
std::string temporaryFor(const std::string& output, unsigned long pid);

/// Removes the temporary files in `output`'s folder whose process is gone: a run ended by
/// SIGKILL, a crash or a power cut cannot remove its own.
void removeStaleTemporaries(const std::string& output);

/// While a guard lives, SIGINT, SIGTERM and SIGHUP remove `path` and then end the process as
/// they would have (a signal the caller ignored stays ignored). The conversion runs inside one
/// call into the module, so the handler itself unlinks: a flag would be seen too late.
/// On Windows a console interrupt is not caught (the file is open there, and an open file
/// cannot be removed); the next run removes what it left.
class TemporaryGuard {
public:
    explicit TemporaryGuard(const std::string& path);
    ~TemporaryGuard();
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;
    TemporaryGuard(TemporaryGuard&&) = delete;
    TemporaryGuard& operator=(TemporaryGuard&&) = delete;

private:
    bool installed_ = false;
};

/// A write past a file size limit fails with an error instead of ending the process, so the
/// failure is reported and the temporary file removed.
void failWritesPastLimits();

}  // namespace zelsound
