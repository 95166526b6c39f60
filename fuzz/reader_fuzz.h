// What the reader targets share: the input is a file, imported through one agent in each data
// form (as stored, the whole file, decoded); each delivered stream is read to its end, and a
// sound that imports is exported again through the same agent and read back.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/transfer.h"

namespace zelfuzz {

using zelhost::ImportMode;

/// The file exports go to, one per process, removed at exit. Never destroyed, so that it is
/// still there when the removal runs after the static destructors.
inline const std::string& exportPath(const char* name) {
    static const std::string* const path = [name] {
        const char* dir = std::getenv("TMPDIR");
        auto* p = new std::string(std::string(dir && *dir ? dir : "/tmp") + "/zel_" + name + "_fuzz_" +
                                  std::to_string(getpid()));
        std::atexit([] { zelhost::removeFile(exportPath(nullptr)); });
        return p;
    }();
    return *path;
}

/// Reads `stream` to its end in odd-sized pieces. Nothing in the module makes more than four
/// bytes of sound from one byte of a file, so a stream that goes on far beyond that would go
/// on for ever.
inline void drain(IZelStream* stream, uint64_t inputBytes) {
    uint8_t buffer[4099];
    const uint64_t limit = 8 * inputBytes + 65536;
    uint64_t total = 0;
    for (;;) {
        uint32_t n = 0;
        const ZelResult r = stream->Read(buffer, sizeof(buffer), &n);
        if (n > sizeof(buffer)) fail("a read reported more bytes than it was asked for");
        total += n;
        if (total > limit) fail("a delivered stream does not end");
        if (r < 0 || n == 0) return;
    }
}

inline bool import(zelhost::Host& host, const ZelId& agent, const std::vector<uint8_t>& bytes, ImportMode mode,
                   zelhost::ImportedSound& out) {
    ZelRef<zelhost::MemoryStream> file = host.newMemoryStream(bytes);
    if (file->Open(zelhost::kModeRead, 0) < 0) fail("a memory stream did not open");
    return zelhost::importStream(host, file.get(), agent, mode, out) >= 0;
}

inline void importAndExport(zelhost::Host& host, const ZelId& agent, const char* name,
                            const std::vector<uint8_t>& bytes, ImportMode mode) {
    {
        zelhost::ImportedSound sound;
        if (!import(host, agent, bytes, mode, sound)) return;
        drain(sound.stream.get(), bytes.size());
    }
    // A fresh import for the export: the writer reads the sound from its start.
    zelhost::ImportedSound sound;
    if (!import(host, agent, bytes, mode, sound)) fail("the same bytes imported once and then failed");
    const ZelResult written =
        zelhost::exportFile(host, agent, sound.format, sound.stream.get(), sound.anchors, nullptr, exportPath(name));
    sound = zelhost::ImportedSound{};
    if (written < 0) return;
    zelhost::ImportedSound back;
    if (zelhost::importFile(host, exportPath(name), agent, ImportMode::Plain, back) < 0)
        fail("the reader refuses a file the writer wrote");
    uint32_t fileBytes = 0;
    if (back.file->GetEnd(&fileBytes) < 0) fail("the written file has no end");
    drain(back.stream.get(), fileBytes);
}

/// One input for the reader of `agent`: imported in each data form, each delivered stream read
/// to its end, and each sound that imports exported through the same agent and read back.
inline int fuzzReader(const ZelId& agent, const char* name, const uint8_t* data, size_t size) {
    zelhost::Host& h = host();
    const zelhost::LiveCounts before = h.counts();
    const std::vector<uint8_t> bytes(data, data + size);
    for (ImportMode mode : {ImportMode::Plain, ImportMode::WholeFile, ImportMode::Decode})
        importAndExport(h, agent, name, bytes, mode);
    expectBalanced(before);
    return 0;
}

}  // namespace zelfuzz
