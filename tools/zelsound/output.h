// Where a command's output goes and how it gets there, whatever OUT names: a regular file (new
// or replaced, keeping its mode), a symbolic link (its target is written), a device or FIFO
// (opened and written, never replaced), or `-`, standard output.
#pragma once

#include <cstdint>
#include <string>

namespace zelsound {

/// The name that stands for standard input (as IN) and standard output (as OUT).
inline constexpr const char* kStandardStream = "-";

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

/// Whether a record whose sample data has `dataBytes` bytes carries all of the sound. A reader
/// that meets more than the signed 32 bits of the record can hold stops there without failing,
/// so a record at that limit may stand for a longer sound: it is refused, with a message naming
/// `input`, rather than converted into a shorter one.
bool recordHoldsAll(const std::string& input, int32_t dataBytes);

/// What a conversion would write, as --dry-run says it.
struct DryRun {
    std::string type;           ///< "WAVE", "AIFF", "AIFF-C", "'snd ' resource", "Sun audio"
    std::string codec;          ///< the compression's name; empty for linear samples
    std::string sample;         ///< "16 bits", "32-bit float"
    int64_t rate = 0;           ///< Hz
    int64_t channels = 0;       ///< channels
    int64_t frames = 0;         ///< frames
    int64_t bytes = 0;          ///< bytes of sample data
    bool kept = false;          ///< the data is copied as it is stored
    bool loop = false;          ///< a loop goes with it
    size_t anchors = 0;         ///< anchors written
    size_t anchorsLeftOut = 0;  ///< anchors the file cannot hold
    bool loopLeftOut = false;   ///< the sound's loop, which the file cannot hold
};

/// What `convert --dry-run` says of a conversion: one line.
std::string dryRunText(const std::string& input, const std::string& output, const DryRun& d);

/// Whether `name` is a stream rather than a file: `-` (standard input) or a FIFO, as a
/// process substitution `<(cmd)` or /dev/fd/N is.
bool isStream(const std::string& name);
/// Reads all of the stream `name` into a temporary file, whose name it returns (empty, with
/// `error` set, on failure). The module reads its input at random, which a pipe cannot give.
/// One stream is read in a run; naming it again gives the same copy.
std::string spoolInput(const std::string& name, std::string& error);
/// Removes the file spoolInput made, if any.
void removeSpooledInput();
/// The name to show for `path`: `-` for the file standard input was read into (which the user
/// never named), else `path` itself.
std::string displayName(const std::string& path);
/// `text` with every mention of the file standard input was read into shown as `-`.
std::string withDisplayNames(std::string text);

}  // namespace zelsound
