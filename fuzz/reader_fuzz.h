// What the reader targets share: the input is a file, imported through one agent in each data
// form (as stored, the whole file, decoded), through a stream receptor read to its end and
// through a buffer receptor that has the samples pumped into it; each sound that imports is
// exported again to WAVE, AIFF, 'snd ' (and Sun audio, where its module is loaded) in memory, and each of those files
// is read back. After every input the module and the host must hold nothing more than before.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/transfer.h"

namespace zelfuzz {

using zelhost::ImportMode;

/// Bytes of sound one data form may deliver. Nothing in the module makes more than four bytes
/// of sound from one byte of a file, so a stream that goes on far beyond that would go on for
/// ever; and a cap keeps the time per input bounded, so that the targets run fast.
inline uint64_t soundLimit(uint64_t inputBytes) { return 8 * inputBytes + 65536; }

/// Reads `stream` to its end in odd-sized pieces.
inline void drain(IZelStream* stream, uint64_t inputBytes) {
    uint8_t buffer[4099];
    const uint64_t limit = soundLimit(inputBytes);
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

inline ZelRef<zelhost::MemoryStream> openBytes(zelhost::Host& host, const std::vector<uint8_t>& bytes) {
    ZelRef<zelhost::MemoryStream> file = host.newMemoryStream(bytes);
    if (file->Open(zelhost::kModeRead, 0) < 0) fail("a memory stream did not open");
    return file;
}

inline bool import(zelhost::Host& host, const ZelId& agent, IZelStream* file, ImportMode mode,
                   zelhost::ImportedSound& out) {
    return zelhost::importStream(host, file, agent, mode, out) >= 0;
}

/// The buffer receptor's way: the module pumps every sample into buffers during the call.
inline void pump(zelhost::Host& host, const ZelId& agent, const std::vector<uint8_t>& bytes, ImportMode mode) {
    ZelRef<zelhost::MemoryStream> file = openBytes(host, bytes);
    const uint64_t limit = soundLimit(bytes.size());
    uint64_t total = 0;
    SoundFormat format{};
    std::vector<ZelRef<IZelDictionary>> anchors;
    (void)zelhost::importStreamInto(
        host, file.get(), agent, mode, 4093,
        [&](const uint8_t*, uint32_t n) -> ZelResult {
            total += n;
            if (total > limit) fail("a pumped import does not end");
            return kResultOk;
        },
        format, anchors);
}

inline const ZelId* const kAgents[] = {&zel::kClsWave, &zel::kClsAiff, &zel::kClsSndAgent,
#if defined(ZEL_FUZZ_SUN_MODULE)
                                       &zel::kClsSunAgent
#endif
};

inline void importAndExport(zelhost::Host& host, const ZelId& agent, const std::vector<uint8_t>& bytes,
                            ImportMode mode) {
    {
        ZelRef<zelhost::MemoryStream> file = openBytes(host, bytes);
        zelhost::ImportedSound sound;
        if (!import(host, agent, file.get(), mode, sound)) return;
        drain(sound.stream.get(), bytes.size());
    }
    pump(host, agent, bytes, mode);
    if (mode == ImportMode::WholeFile) return;  // the whole file is no sound to export
    for (const ZelId* target : kAgents) {
        // A fresh import for each export: a writer reads the sound from its start.
        ZelRef<zelhost::MemoryStream> file = openBytes(host, bytes);
        zelhost::ImportedSound sound;
        if (!import(host, agent, file.get(), mode, sound)) fail("the same bytes imported once and then failed");
        ZelRef<zelhost::MemoryStream> written = host.newMemoryStream();
        if (written->Open(zelhost::kModeCreate, 0) < 0) fail("a memory stream did not open");
        // The instrument data and further loops go along, as a host that takes them gives them.
        const ZelResult r = zelhost::exportStream(host, *target, sound.format, sound.stream.get(), sound.anchors,
                                                  nullptr, written.get(), sound.data.get());
        sound = zelhost::ImportedSound{};
        if (r < 0) continue;
        ZelRef<zelhost::MemoryStream> back = openBytes(host, written->bytes());
        zelhost::ImportedSound again;
        if (!import(host, *target, back.get(), ImportMode::Plain, again))
            fail("the reader refuses a file the writer wrote");
        drain(again.stream.get(), written->bytes().size());
    }
}

/// One input for the reader of `agent`.
inline int fuzzReader(const ZelId& agent, const uint8_t* data, size_t size) {
    zelhost::Host& h = host();
    const zelhost::LiveCounts before = h.counts();
    const std::vector<uint8_t> bytes(data, data + size);
    for (ImportMode mode : {ImportMode::Plain, ImportMode::WholeFile, ImportMode::Decode})
        importAndExport(h, agent, bytes, mode);
    expectBalanced(before);
    return 0;
}

}  // namespace zelfuzz
