#include "tools/zelsound/shortfall.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/transfer.h"
#include "tools/zelsound/commands.h"

namespace zelsound {
namespace {

constexpr uint64_t kRecordMost = std::numeric_limits<int32_t>::max();

/// The file as the walks read it: positions in 32 bits, as the host's streams (and so the
/// module's readers) have them.
struct Bytes {
    IZelStream* stream = nullptr;
    uint32_t end = 0;

    /// Exactly `n` bytes at `at`, or false.
    bool read(uint64_t at, uint8_t* out, uint32_t n) const {
        if (at + n > end) return false;
        uint32_t got = 0;
        return stream->SetPosition(static_cast<uint32_t>(at)) >= 0 && stream->Read(out, n, &got) >= 0 && got == n;
    }
};

uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return le16(p + 2) << 16 | le16(p); }

bool named(const uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }
/// Four characters as the big-endian number the headers store.
constexpr uint32_t fourcc(const char (&id)[5]) {
    return uint32_t{static_cast<uint8_t>(id[0])} << 24 | uint32_t{static_cast<uint8_t>(id[1])} << 16 |
           uint32_t{static_cast<uint8_t>(id[2])} << 8 | static_cast<uint8_t>(id[3]);
}

/// Linear samples sit in the whole bytes their size needs, as the module's readers have them.
uint64_t linearFrameBytes(uint32_t channels, uint32_t bits) { return uint64_t{channels} * ((bits + 7) / 8); }

/// Frames from the byte counts, where a frame is `frameBytes` bytes (0: not counted) and each
/// such unit holds `unitFrames` frames (an IMA 4:1 packet holds 64); a promised count in units
/// (`promisedUnits`, -1 for none) caps the held frames, as the readers cap them.
void countFrames(StoredData& d, uint64_t frameBytes, int64_t unitFrames, int64_t promisedUnits) {
    if (frameBytes == 0) return;
    if (promisedUnits < 0 && d.promisedBytes >= 0)
        promisedUnits = static_cast<int64_t>(static_cast<uint64_t>(d.promisedBytes) / frameBytes);
    int64_t held = static_cast<int64_t>(d.heldBytes / frameBytes);
    if (promisedUnits >= 0) held = std::min(held, promisedUnits);
    d.heldFrames = held * unitFrames;
    if (promisedUnits >= 0) d.promisedFrames = promisedUnits * unitFrames;
}

/// The format chunk's figures that give a frame's size in bytes (0 when frames are not whole
/// bytes: compressed data).
uint64_t waveFrameBytes(const uint8_t* fmt, uint32_t size, bool big) {
    const auto u16 = [big](const uint8_t* p) { return big ? be16(p) : le16(p); };
    uint32_t tag = u16(fmt);
    const uint32_t channels = u16(fmt + 2), blockAlign = u16(fmt + 12), bits = u16(fmt + 14);
    // An extensible format names its data by the first two bytes of its subformat.
    if (tag == 0xFFFE && size >= 40) tag = u16(fmt + 24);
    if (tag == 1) return linearFrameBytes(channels, bits);
    // Float, A-law and μ-law: one block is one frame.
    if (tag == 3 || tag == 6 || tag == 7) return blockAlign;
    return 0;
}

/// A WAVE of any form: the last format chunk and the last data chunk, as the module's walk
/// takes them, and for the 64-bit forms the data size in "ds64".
StoredData waveData(const Bytes& file) {
    uint8_t head[4];
    if (!file.read(0, head, sizeof(head))) return {};
    const bool big = named(head, "RIFX");
    const bool wide = named(head, "RF64") || named(head, "BW64");
    const auto u32 = [big](const uint8_t* p) { return big ? be32(p) : le32(p); };
    StoredData d;
    uint8_t fmt[40] = {};
    uint32_t fmtSize = 0;
    bool formatSeen = false;
    uint64_t wideData = 0;
    bool wideSeen = false;
    uint64_t at = 12;
    uint8_t h[8];
    while (file.read(at, h, sizeof(h))) {
        const uint32_t size = u32(h + 4);
        const uint64_t body = at + 8;
        uint64_t next = body + size + (size & 1);
        if (named(h, "fmt ") && size >= 16) {
            fmtSize = std::min<uint32_t>(size, sizeof(fmt));
            formatSeen = file.read(body, fmt, fmtSize);
        } else if (named(h, "ds64") && wide && size >= 28) {
            uint8_t b[16];
            if (file.read(body, b, sizeof(b))) {
                wideData = uint64_t{u32(big ? b + 8 : b + 12)} << 32 | u32(big ? b + 12 : b + 8);
                wideSeen = true;
            }
        } else if (named(h, "LIST")) {
            // Its sub-chunks are walked as chunks of the form, as the module's walk does.
            next = body + 4;
        } else if (named(h, "data")) {
            const uint64_t available = file.end > body ? file.end - body : 0;
            d = StoredData{};
            d.found = true;
            if (wide && size == 0xFFFFFFFFu && wideSeen) {
                d.promisedBytes = static_cast<int64_t>(wideData);
            } else if (size != 0 && size != 0xFFFFFFFFu) {
                d.promisedBytes = size;
            }
            // A size left unfinished (0 or all ones) promises nothing: the data runs to the end.
            d.heldBytes = d.promisedBytes >= 0 ? std::min<uint64_t>(static_cast<uint64_t>(d.promisedBytes), available)
                                               : available;
            if (d.promisedBytes < 0) next = file.end;
        }
        at = next;
    }
    if (d.found && formatSeen) countFrames(d, waveFrameBytes(fmt, fmtSize, big), 1, -1);
    return d;
}

/// An AIFF or AIFF-C: the common chunk's frames (the count the header promises) and the sound
/// data chunk's bytes.
StoredData aiffData(const Bytes& file) {
    StoredData d;
    uint8_t comm[22] = {};
    bool commSeen = false, typed = false;
    uint64_t at = 12;
    uint8_t h[8];
    while (file.read(at, h, sizeof(h))) {
        const uint32_t size = be32(h + 4);
        const uint64_t body = at + 8;
        if (named(h, "COMM") && size >= 18) {
            typed = size >= 22;
            commSeen = file.read(body, comm, typed ? 22 : 18);
        } else if (named(h, "SSND") && size >= 8) {
            // The offset field puts the first frame further in; the data is what follows it.
            uint8_t field[4] = {};
            const uint32_t offset = file.read(body, field, 4) ? be32(field) : 0;
            if (offset > size - 8) return {};
            const uint64_t start = body + 8 + offset;
            const uint64_t available = file.end > start ? file.end - start : 0;
            d = StoredData{};
            d.found = true;
            d.promisedBytes = size - 8 - offset;
            d.heldBytes = std::min<uint64_t>(static_cast<uint64_t>(d.promisedBytes), available);
        }
        at = body + size + (size & 1);
    }
    if (!d.found || !commSeen) return d;
    const uint32_t channels = be16(comm), frames = be32(comm + 2), bits = be16(comm + 6);
    const uint32_t type = typed ? be32(comm + 18) : 0;
    const auto is = [type](const char(&id)[5]) { return fourcc(id) == type; };
    if (type == 0 || is("NONE") || is("twos") || is("sowt"))
        countFrames(d, linearFrameBytes(channels, bits), 1, frames);
    else if (is("fl32") || is("FL32"))
        countFrames(d, uint64_t{channels} * 4, 1, frames);
    else if (is("fl64") || is("FL64"))
        countFrames(d, uint64_t{channels} * 8, 1, frames);
    else if (is("ulaw") || is("ULAW") || is("alaw") || is("ALAW"))
        countFrames(d, uint64_t{channels}, 1, frames);  // a byte a sample
    else if (is("ima4"))
        // The common chunk counts packets of 34 bytes a channel, each 64 frames.
        countFrames(d, uint64_t{channels} * 34, 64, frames);
    return d;
}

/// A 'snd ' resource: the sound header right after its entries and commands, the data right
/// after the header; its frames are what the header promises.
StoredData sndData(const Bytes& file) {
    uint8_t b[2];
    if (!file.read(0, b, 2)) return {};
    const uint32_t format = be16(b);
    // Format 1 lists data types, format 2 has a reference count there; then the commands.
    // Counts below 1 list nothing (they are signed 16-bit numbers).
    uint64_t at = 2;
    const auto skipEntries = [&](uint32_t bytes) {
        if (!file.read(at, b, 2)) return false;
        at += 2 + uint64_t{bytes} * static_cast<uint64_t>(std::max<int16_t>(0, static_cast<int16_t>(be16(b))));
        return true;
    };
    if (!skipEntries(format == 1 ? 6 : 0) || !skipEntries(8)) return {};
    uint8_t h[64] = {};
    if (!file.read(at, h, 22)) return {};
    const uint8_t encoding = h[20];
    const bool longHeader = encoding == 0xFF || encoding == 0xFE;
    if (longHeader && !file.read(at + 22, h + 22, 42)) return {};
    const uint64_t start = at + (longHeader ? 64 : 22);
    const uint32_t channels = be32(h + 4);
    // A standard header: one channel of 8-bit samples, the first field counting them.
    uint32_t frames = be32(h + 4);
    uint64_t frameBytes = 1;
    int64_t unitFrames = 1;  // 0: frames not counted here
    if (encoding == 0xFF) {
        frames = be32(h + 22);
        frameBytes = linearFrameBytes(channels, be16(h + 48));
    } else if (encoding == 0xFE) {
        frames = be32(h + 22);
        const uint32_t key = be16(h + 56) == 0xFFFF ? be32(h + 40) : be16(h + 56);
        // The module reads compressed data in packets of 34 bytes a channel; IMA 4:1 packets
        // hold 64 frames each, and plain samples ('twos') are counted as the extended header's.
        frameBytes = uint64_t{channels} * 34;
        unitFrames = key == fourcc("ima4") ? 64 : 0;
        if (key == fourcc("twos")) {
            frameBytes = linearFrameBytes(channels, be16(h + 62));
            unitFrames = 1;
        }
    } else if (encoding != 0x00) {
        return {};
    }
    if (frameBytes == 0) return {};
    StoredData d;
    d.found = true;
    const uint64_t available = file.end > start ? file.end - start : 0;
    d.promisedBytes = static_cast<int64_t>(uint64_t{frames} * frameBytes);
    d.heldBytes = std::min<uint64_t>(frames, available / frameBytes) * frameBytes;
    if (unitFrames > 0) countFrames(d, frameBytes, unitFrames, frames);
    return d;
}

}  // namespace

StoredData storedData(zelhost::Host& host, const std::string& path) {
    ZelId agent{};
    if (zelhost::agentForFile(path, agent) < 0) return {};
    auto stream = host.newFileStream(path);
    if (stream->Open(zelhost::kModeRead, 0) < 0) return {};
    Bytes file{stream.get(), 0};
    StoredData d;
    if (stream->GetEnd(&file.end) >= 0) {
        if (agent == zel::kClsSndAgent) d = sndData(file);
        if (agent == zel::kClsAiff) d = aiffData(file);
        if (agent == zel::kClsWave) d = waveData(file);
    }
    (void)stream->Close();  // opened for reading only
    return d;
}

std::string shortfallText(const StoredData& data) {
    if (!data.found) return {};
    std::string promised, held;
    if (data.promisedFrames >= 0 && data.heldFrames >= 0) {
        if (data.promisedFrames <= data.heldFrames) return {};
        promised = counted(data.promisedFrames, "frame", "frames");
        held = std::to_string(data.heldFrames);
    } else {
        if (data.promisedBytes < 0 || static_cast<uint64_t>(data.promisedBytes) <= data.heldBytes) return {};
        promised = counted(data.promisedBytes, "byte", "bytes") + " of sample data";
        held = std::to_string(data.heldBytes);
    }
    return "the header promises " + promised + "; the file holds " + held + " (read as far as it goes)";
}

bool sameData(const StoredData& data, const SoundFormat& record) {
    return data.found && std::min(data.heldBytes, kRecordMost) == static_cast<uint64_t>(std::max(record.iSize, 0));
}

std::string promisedShortfall(zelhost::Host& host, const std::string& path, const SoundFormat& record) {
    const StoredData data = storedData(host, path);
    if (!sameData(data, record)) return {};
    const std::string text = shortfallText(data);
    return text.empty() ? text : path + ": " + text;
}

bool longerThanRecord(const StoredData& data) { return data.found && data.heldBytes >= kRecordMost; }

std::string longerThanRecordText(const StoredData& data, bool recordMade) {
    std::string text =
        "the file holds " + counted(static_cast<int64_t>(data.heldBytes), "byte", "bytes") + " of sample data";
    if (data.heldFrames >= 0) text += " (" + counted(data.heldFrames, "frame", "frames") + ")";
    text += ", more than the " + std::to_string(kRecordMost) + " bytes a sound record holds: ";
    text += recordMade ? "the record stops there" : "the module makes no record of it";
    return text + ", and convert refuses the file";
}

}  // namespace zelsound
