// The file name patterns each agent registers under "FileExts": what a host offers in its file
// dialogs, and the names by which the reference host chooses the agent that writes a file.
#pragma once

namespace zel {

inline constexpr char kWaveFileExts[] = "*.wav;*.wave";
inline constexpr char kAiffFileExts[] = "*.aif;*.aiff;*.aifc";
/// A resource kept as a file of its own; ".snd" is Sun/NeXT audio to every other program.
inline constexpr char kSndFileExts[] = "*.snd_";
inline constexpr char kSunFileExts[] = "*.au;*.snd";

}  // namespace zel
