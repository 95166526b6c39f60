// The file name patterns each agent registers under "FileExts": what a host offers in its file
// dialogs, and the names by which the reference host chooses the agent that writes a file.
#pragma once

#include "zel/abi.h"

namespace zel {

ZEL_CONSTANT char kWaveFileExts[] = "*.wav;*.wave";
ZEL_CONSTANT char kAiffFileExts[] = "*.aif;*.aiff;*.aifc";
/// A resource kept as a file of its own; ".snd" is Sun/NeXT audio to every other program.
ZEL_CONSTANT char kSndFileExts[] = "*.snd_";
ZEL_CONSTANT char kSunFileExts[] = "*.au;*.snd";

}  // namespace zel
