// The WAVE reader on arbitrary bytes: the input is a file, imported through the WAVE agent in
// each data form (as stored, the whole file, decoded); each delivered stream is read to its
// end, and a sound that imports is exported again through the WAVE writer and read back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/transfer.h"

namespace {

using zelhost::ImportMode;

/// The file exports go to, one per process, removed at exit. Never destroyed, so that it is
/// still there when the removal runs after the static destructors.
const std::string& exportPath() {
    static const std::string* const path = [] {
        const char* dir = std::getenv("TMPDIR");
        auto* p = new std::string(std::string(dir && *dir ? dir : "/tmp") + "/zel_wave_fuzz_" +
                                  std::to_string(getpid()) + ".wav");
        std::atexit([] { zelhost::removeFile(exportPath()); });
        return p;
    }();
    return *path;
}

/// Reads `stream` to its end in odd-sized pieces. Nothing in the module makes more than four
/// bytes of sound from one byte of a file, so a stream that goes on far beyond that would go
/// on for ever.
void drain(IZelStream* stream, uint64_t inputBytes) {
    uint8_t buffer[4099];
    const uint64_t limit = 8 * inputBytes + 65536;
    uint64_t total = 0;
    for (;;) {
        uint32_t n = 0;
        const ZelResult r = stream->Read(buffer, sizeof(buffer), &n);
        if (n > sizeof(buffer)) zelfuzz::fail("a read reported more bytes than it was asked for");
        total += n;
        if (total > limit) zelfuzz::fail("a delivered stream does not end");
        if (r < 0 || n == 0) return;
    }
}

bool import(zelhost::Host& host, const std::vector<uint8_t>& bytes, ImportMode mode, zelhost::ImportedSound& out) {
    ZelRef<zelhost::MemoryStream> file = host.newMemoryStream(bytes);
    if (file->Open(zelhost::kModeRead, 0) < 0) zelfuzz::fail("a memory stream did not open");
    return zelhost::importStream(host, file.get(), zel::kClsWave, mode, out) >= 0;
}

void importAndExport(zelhost::Host& host, const std::vector<uint8_t>& bytes, ImportMode mode) {
    {
        zelhost::ImportedSound sound;
        if (!import(host, bytes, mode, sound)) return;
        drain(sound.stream.get(), bytes.size());
    }
    // A fresh import for the export: the writer reads the sound from its start.
    zelhost::ImportedSound sound;
    if (!import(host, bytes, mode, sound)) zelfuzz::fail("the same bytes imported once and then failed");
    const ZelResult written =
        zelhost::exportFile(host, zel::kClsWave, sound.format, sound.stream.get(), sound.anchors, nullptr, exportPath());
    sound = zelhost::ImportedSound{};
    if (written < 0) return;
    zelhost::ImportedSound back;
    if (zelhost::importFile(host, exportPath(), zel::kClsWave, ImportMode::Plain, back) < 0)
        zelfuzz::fail("the reader refuses a file the writer wrote");
    uint32_t fileBytes = 0;
    if (back.file->GetEnd(&fileBytes) < 0) zelfuzz::fail("the written file has no end");
    drain(back.stream.get(), fileBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zelhost::Host& host = zelfuzz::host();
    const zelhost::LiveCounts before = host.counts();
    const std::vector<uint8_t> bytes(data, data + size);
    for (ImportMode mode : {ImportMode::Plain, ImportMode::WholeFile, ImportMode::Decode})
        importAndExport(host, bytes, mode);
    zelfuzz::expectBalanced(before);
    return 0;
}
