// Where a command's input comes from: a file named, or a stream (standard input, a FIFO) read
// into a temporary file first, and the names messages give it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/transfer.h"

namespace zelsound {

/// The name that stands for standard input (as IN) and standard output (as OUT).
inline constexpr const char* kStandardStream = "-";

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

/// Every stream in `files` (`-`, a FIFO) becomes the file it was read into; false, reported,
/// when one cannot be read.
bool spoolStandardInput(std::vector<std::string>& files);

/// Whether `path` is a regular file the host's streams can read whole (not a directory, FIFO
/// or device, not past 4 GiB); reports and returns false when it is not. Nothing is opened, so
/// a FIFO cannot block.
bool inputReadable(const std::string& path);
/// Why `path` cannot be read as a sound file ("no such file", "a directory, not a sound
/// file"), or empty when it can; says nothing.
std::string inputProblem(const std::string& path);

/// A sound file recognised by its first bytes, read once, and imported.
struct SoundFile {
    std::vector<uint8_t> head;     ///< the first bytes, which told the agent
    ZelId agent{};                 ///< the agent that reads it
    zelhost::ImportedSound sound;  ///< the sound as the import gave it
};
/// Recognises `path` by its first bytes. Says nothing: the caller says a failure.
ZelResult recogniseFile(const std::string& path, SoundFile& file);
/// Imports the recognised file `path` as `mode` reads it. Says nothing.
ZelResult importRecognised(zelhost::Host& host, const std::string& path, zelhost::ImportMode mode, SoundFile& file);
/// Both: what info, convert and plot start from.
ZelResult importSound(zelhost::Host& host, const std::string& path, zelhost::ImportMode mode, SoundFile& file);

}  // namespace zelsound
