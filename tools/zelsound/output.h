// Where a command's output goes and how it gets there, whatever OUT names: a regular file (new
// or replaced, keeping its mode), a symbolic link (its target is written), a device or FIFO
// (opened and written, never replaced), or `-`, standard output.
#pragma once

#include <cstdint>
#include <string>

#include "tools/zelsound/input.h"

namespace zelsound {

/// Whether `a` and `b` name one existing file (by device and inode, not by name).
bool sameFile(const std::string& a, const std::string& b);

/// What the command writes and where it is put once it is whole. The sound's writers seek back
/// to fix sizes, so the data is always written to a temporary file first: beside the file that
/// takes its name (so that a rename puts it in place), or, for a device, a FIFO or standard
/// output, in the system's temporary folder, copied through in one pass once whole.
class Output {
public:
    /// Looks at `name` (OUT as given). False with `error` set when it cannot be written: a
    /// folder, a missing folder, a link that goes round in circles, or, for `binary` output,
    /// standard output that is a terminal.
    bool prepare(const std::string& name, std::string& error, bool binary = true);

    /// Whether a write-protected destination is replaced (and stays write-protected), as
    /// cp -f replaces one; otherwise prepare refuses it.
    void force(bool replace) { force_ = replace; }

    /// The temporary file to write.
    const std::string& temporary() const { return temporary_; }
    /// The file whose name the output takes (a symbolic link's target).
    const std::string& destination() const { return destination_; }

    /// Puts the whole temporary file in place: renamed over the destination, with the mode
    /// (and, where the process may, the owner) of the file it replaces; or copied through.
    /// With `noClobber` an existing destination is never replaced. False with `error` set on
    /// failure; the temporary file is removed either way.
    bool commit(bool noClobber, std::string& error);
    /// Removes the temporary file.
    void discard() const;

private:
    std::string name_;
    std::string destination_;
    std::string temporary_;
    bool streamed_ = false;
    bool replaces_ = false;  ///< a regular file is there now
    bool force_ = false;
};

}  // namespace zelsound
