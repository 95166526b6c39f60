#include "host/containers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "zel/file_exts.h"
#include "zel/ids.h"
#include "zel/pack_ids.h"

namespace zelhost {

namespace {

bool startsWith(const uint8_t* head, size_t length, size_t at, const char* four) {
    return length >= at + 4 && std::memcmp(head + at, four, 4) == 0;
}

/// RIFX (big-endian) and the 64-bit RF64 and BW64 are WAVE files to its reader.
bool isWave(const uint8_t* head, size_t length, size_t& wanted) {
    wanted = length < 12 ? 12 : 0;
    const bool riff = startsWith(head, length, 0, "RIFF") || startsWith(head, length, 0, "RIFX") ||
                      startsWith(head, length, 0, "RF64") || startsWith(head, length, 0, "BW64");
    return riff && startsWith(head, length, 8, "WAVE");
}

/// The module reads the chunks of any form type alike, so the form type is not asked for.
bool isAiff(const uint8_t* head, size_t length, size_t& wanted) {
    wanted = length < 12 ? 12 : 0;
    return startsWith(head, length, 0, "FORM") && length >= 12;
}

bool isSnd(const uint8_t* head, size_t length, size_t& wanted) { return isSndResource(head, length, wanted); }

/// The magic number alone: every field after it is the reader's to judge.
bool isSun(const uint8_t* head, size_t length, size_t& wanted) {
    wanted = length < 4 ? 4 : 0;
    return startsWith(head, length, 0, ".snd");
}

using zel::pack::kClsAlaw;
using zel::pack::kClsExtensible;
using zel::pack::kClsFl32;
using zel::pack::kClsFl64;
using zel::pack::kClsGsm;
using zel::pack::kClsMp3;
using zel::pack::kClsMsAdpcm;
using zel::pack::kClsUlaw;

// New containers go last, so that every listing of the others stays as it is.
constexpr ContainerEntry kContainers[] = {
    {&zel::kClsWave,
     "WAVE",
     "wav",
     ".wav",
     zel::kWaveFileExts,
     "WAVE",
     "a WAVE file",
     "WAVE files",
     isWave,
     true,
     true,
     true,
     {&zel::kClsAdpcm, &kClsMsAdpcm, &kClsGsm, &kClsMp3, &kClsFl32, &kClsFl64, &kClsAlaw, &kClsUlaw, &kClsExtensible}},
    {&zel::kClsAiff,
     "AIFF",
     "aiff",
     ".aiff",
     zel::kAiffFileExts,
     "AIFF",
     "an AIFF file",
     "AIFF files",
     isAiff,
     true,
     true,
     true,
     {&zel::kClsIma4, &kClsFl32, &kClsFl64, &kClsAlaw, &kClsUlaw}},
    {&zel::kClsSndAgent,
     "sndAgent",
     "snd",
     ".snd_",
     zel::kSndFileExts,
     "'snd ' resource",
     "a 'snd ' resource",
     "'snd ' resources",
     isSnd,
     false,
     true,
     false,
     {&zel::kClsIma4}},
    {&zel::kClsSunAgent,
     "sunAgent",
     "au",
     ".au",
     zel::kSunFileExts,
     "Sun audio",
     "a Sun audio file",
     "Sun audio files",
     isSun,
     false,
     false,
     true,
     {&kClsFl32, &kClsFl64, &kClsAlaw, &kClsUlaw}},
};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// Whether `patterns` ("*.aif;*.aiff") has one for the extension `ext` (lower case, no dot).
bool patternsTake(const char* patterns, const std::string& ext) {
    const std::string all = lowered(patterns);
    for (size_t at = 0; at <= all.size();) {
        size_t end = all.find(';', at);
        if (end == std::string::npos) end = all.size();
        if (all.compare(at, end - at, "*." + ext) == 0) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

std::span<const ContainerEntry> containers() { return kContainers; }

const ContainerEntry* containerOf(const ZelId& agent) {
    for (const ContainerEntry& c : kContainers)
        if (*c.agent == agent) return &c;
    return nullptr;
}

const ContainerEntry* containerForWord(const std::string& word) {
    for (const ContainerEntry& c : kContainers)
        if (word == c.to) return &c;
    return nullptr;
}

const ContainerEntry* containerForName(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    const std::string ext = lowered(path.substr(dot + 1));
    if (ext.empty()) return nullptr;
    for (const ContainerEntry& c : kContainers)
        if (patternsTake(c.fileExts, ext)) return &c;
    return nullptr;
}

bool holdsCodec(const ContainerEntry& entry, const ZelId& codec) {
    return std::ranges::any_of(entry.codecs, [&](const ZelId* held) { return held != nullptr && *held == codec; });
}

std::string containerWords(const char* separator) {
    std::string words;
    for (const ContainerEntry& c : kContainers) words += (words.empty() ? "" : separator) + std::string(c.to);
    return words;
}

bool isSndResource(const uint8_t* head, size_t length, size_t& wanted, size_t* headerAt) {
    wanted = 0;
    if (length < 2 || head[0] != 0 || (head[1] != 1 && head[1] != 2)) return false;
    // The count at `at`, 0 for one below 1 (it lists nothing), as the module reads it; -1 when
    // the bytes end first.
    auto countAt = [&](size_t at) -> int {
        if (length < at + 2) return -1;
        const int count = static_cast<int16_t>(head[at] << 8 | head[at + 1]);
        return count < 0 ? 0 : count;
    };
    size_t at = 2;
    if (head[1] == 1) {
        const int dataTypes = countAt(at);
        if (dataTypes < 0) return false;
        at += 2 + 6 * static_cast<size_t>(dataTypes);
    } else {
        at += 2;  // the reference count, which says nothing of the layout
    }
    // With the command count itself beyond the bytes, as many bytes as the most commands need.
    wanted = at + 2 + 8 * static_cast<size_t>(kSndResourceEntriesMax) + 64;
    const int commands = countAt(at);
    if (commands < 0) return false;
    at += 2 + 8 * static_cast<size_t>(commands);
    wanted = at + 64;  // room for the longest sound header
    if (length < at + 22) return false;
    const uint8_t encoding = head[at + 20];
    if (headerAt) *headerAt = at;
    const size_t headerBytes = encoding == 0x00 ? 22 : (encoding == 0xFF || encoding == 0xFE) ? 64 : 0;
    wanted = headerBytes == 0 ? 0 : at + headerBytes;
    return headerBytes != 0 && length >= at + headerBytes;
}

}  // namespace zelhost
