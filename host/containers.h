// The one table of the containers the host reads and writes: for each, its agent, the word and
// extension the tool names it by, how a file is recognised by its first bytes, and what it can
// hold. Every list of names, extensions and content tests reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "zel/abi.h"

namespace zelhost {

/// Whether `length` bytes are the start of a file of a container. `wanted` receives how many
/// bytes the test needs to decide when the bytes end first (0 when they already decide).
using ContentTest = bool (*)(const uint8_t* head, size_t length, size_t& wanted);

/// The most compressed forms a container lists.
inline constexpr size_t kContainerCodecsMax = 12;

struct ContainerEntry {
    const ZelId* agent;     ///< the agent's class, which is also the sample type of its data
    const char* className;  ///< the agent class's name, as `zelsound classes` lists it
    const char* to;         ///< the word --to takes
    const char* extension;  ///< the extension a file written without a name of its own gets
    const char* fileExts;   ///< the patterns the agent registers: the names that choose it as the writer
    const char* type;       ///< the file type in listings ("WAVE", "'snd ' resource")
    const char* article;    ///< the type with its article, in messages ("a 'snd ' resource")
    const char* plural;     ///< files of the type, in messages ("'snd ' resources")
    ContentTest content;
    bool anchors;  ///< holds anchors
    bool loop;     ///< holds a loop
    bool floats;   ///< holds float samples
    /// The compressed forms it holds, by the codec classes that read and write them; null after
    /// the last.
    const ZelId* codecs[kContainerCodecsMax];
};

/// Every container, in the order the tool lists them.
std::span<const ContainerEntry> containers();
/// The entry of the container whose agent is `agent`; null for none.
const ContainerEntry* containerOf(const ZelId& agent);
/// The entry --to names by `word`; null for none.
const ContainerEntry* containerForWord(const std::string& word);
/// The entry whose registered patterns take `path`'s extension (case aside); null for none.
const ContainerEntry* containerForName(const std::string& path);
/// Whether `entry` holds data of the codec class `codec`.
bool holdsCodec(const ContainerEntry& entry, const ZelId& codec);
/// The --to words, joined by `separator` ("wav|aiff|snd|au").
std::string containerWords(const char* separator);

/// The most data-type entries, and the most commands, a resource can list: its counts are
/// signed 16-bit numbers, and the module reads as many as they say.
inline constexpr int kSndResourceEntriesMax = 32767;

/// Whether the bytes hold a 'snd ' resource's headers (see ContentTest); `headerAt` receives
/// where its sound header begins.
///
/// A resource has no signature, only its format number (1 or 2) first, which other bytes can
/// start with too; it is taken for one when its layout holds as far as the sound header: counts
/// of 0 to kSndResourceEntriesMax (a count below 1 lists nothing, as the module reads it), the
/// encoding byte of a standard (0x00), extended (0xFF) or compressed (0xFE) header where the
/// counts put it, and that header whole.
bool isSndResource(const uint8_t* head, size_t length, size_t& wanted, size_t* headerAt = nullptr);

}  // namespace zelhost
