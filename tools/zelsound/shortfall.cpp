#include "tools/zelsound/shortfall.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "core/zelcore/rounding.h"
#include "host/names.h"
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

/// A WAVE of any form: the first format chunk and the last data chunk, as the module's walk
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
        if (named(h, "fmt ") && size >= 16 && !formatSeen) {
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
    else if (is("fl32") || is("FL32") || is("in32") || is("23ni"))
        countFrames(d, uint64_t{channels} * 4, 1, frames);
    else if (is("fl64") || is("FL64"))
        countFrames(d, uint64_t{channels} * 8, 1, frames);
    else if (is("ulaw") || is("ULAW") || is("alaw") || is("ALAW") || is("raw "))
        countFrames(d, uint64_t{channels}, 1, frames);  // a byte a sample
    else if (is("in24") || is("42ni"))
        countFrames(d, uint64_t{channels} * 3, 1, frames);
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

/// A chunk's identifier as a message names it: its four characters in quotes when they print,
/// else its four bytes in hexadecimal.
std::string chunkName(const uint8_t* id) {
    static const char digits[] = "0123456789abcdef";
    std::string four(reinterpret_cast<const char*>(id), 4), hex = "0x";
    bool prints = true;
    for (int k = 0; k < 4; ++k) {
        prints = prints && id[k] >= 0x20 && id[k] <= 0x7E;
        hex += digits[id[k] >> 4];
        hex += digits[id[k] & 15];
    }
    return prints ? "'" + four + "'" : hex;
}

std::string chunkAt(const uint8_t* id, uint64_t at) {
    return "the " + chunkName(id) + " chunk at byte " + std::to_string(at);
}

constexpr const char* kPastEnd = " runs past the end of the file";

/// What a walk finds wrong: the metadata the readers leave out, and the first thing that keeps
/// them from finding the sound.
struct Findings {
    std::vector<DroppedChunk> dropped;
    std::string failure;
    /// A chunk whose size takes the walk past the end of the file: nothing after it is read.
    std::string stopped;
    /// Data of a kind the decoders read in another layout only, in a header with nothing wrong:
    /// "its IMA ADPCM data in 3 channels is not supported (1 or 2 are)".
    std::string unsupported;

    void drop(const uint8_t* id, uint64_t at, const std::string& rest) {
        dropped.push_back({std::string(reinterpret_cast<const char*>(id), 4), at, chunkAt(id, at) + rest});
    }
    void stop(const uint8_t* id, uint64_t at, const char* before) {
        if (stopped.empty()) stopped = chunkAt(id, at) + kPastEnd + ", before " + before + " is found";
    }
};

/// What a WAVE format chunk says that no sound can have; empty when nothing.
std::string formatProblem(const uint8_t* b, bool big) {
    const auto u16 = [big](const uint8_t* p) { return big ? be16(p) : le16(p); };
    const uint32_t tag = u16(b), channels = u16(b + 2), rate = big ? be32(b + 4) : le32(b + 4);
    const uint32_t blockAlign = u16(b + 12), bits = u16(b + 14);
    if (channels == 0) return " gives 0 channels";
    if (bits == 0 && (tag == 1 || tag == 0xFFFE)) return " gives 0 bits a sample";
    if (tag != 1 && blockAlign == 0) return " gives compressed data a block of 0 bytes";
    if (tag == 1 && bits > 64) return " gives linear samples of " + std::to_string(bits) + " bits, more than 64";
    if (rate == 0 || rate > kRecordMost)
        return " gives a rate of " + std::to_string(rate) + " Hz, outside 1 to " + std::to_string(kRecordMost) + " Hz";
    // Float and companded samples are stated truly, one frame a block, as their decoders take them.
    const bool floats = tag == 3 && (bits == 32 || bits == 64), companded = tag == 6 || tag == 7;
    if (companded && bits != 8)
        return " gives " + std::string(tag == 6 ? "A-law" : "mu-law") + " samples of " + std::to_string(bits) +
               " bits, not 8";
    if ((floats || companded) && blockAlign != channels * (bits / 8))
        return " gives a block of " + counted(blockAlign, "byte", "bytes") + ", not the " +
               std::to_string(channels * (bits / 8)) + " of one frame";
    // An IMA ADPCM block starts with a header of 4 bytes a channel; in stereo the samples after
    // the headers come in groups of 4 bytes a channel.
    if (tag == 17 && channels <= 2 && blockAlign < 4 * channels)
        return " gives IMA ADPCM blocks of " + counted(blockAlign, "byte", "bytes") + ", fewer than the " +
               std::to_string(4 * channels) + " of their headers";
    if (tag == 17 && channels == 2 && (blockAlign - 8) % 8 != 0)
        return " gives stereo IMA ADPCM blocks of " + std::to_string(blockAlign) +
               " bytes, not whole groups of 8 after the headers";
    return {};
}

/// IMA data in more channels than its decoders take (`channels`), as a refusal says it.
std::string imaChannelsText(const char* what, uint32_t channels) {
    return std::string("its ") + what + " data in " + std::to_string(channels) +
           " channels is not supported (1 or 2 are)";
}

/// What a cut or overlong "cue " chunk keeps: its whole points, up to the anchors a file gives.
void cueFindings(const Bytes& file, const uint8_t* h, uint64_t at, uint32_t size, bool whole, bool big, Findings& f) {
    const uint64_t body = at + 8, held = whole ? size : file.end - body;
    uint8_t n[4];
    if (held < 4 || !file.read(body, n, 4)) {
        if (!whole) f.drop(h, at, std::string(kPastEnd) + "; its cue points are left out");
        return;
    }
    const auto count = static_cast<int32_t>(big ? be32(n) : le32(n));
    const uint64_t listed = std::min<uint64_t>(count > 0 ? static_cast<uint64_t>(count) : 0, (size - 4u) / 24u);
    const uint64_t there = std::min<uint64_t>(listed, (held - 4) / 24);
    const uint64_t read = std::min<uint64_t>(there, kZelMostFileAnchors);
    std::string text;
    if (!whole)
        text = std::string(kPastEnd) + "; " + (there == 0 ? std::string("none") : std::to_string(there)) + " of its " +
               counted(static_cast<int64_t>(listed), "cue point", "cue points") + (there == 1 ? " is" : " are") +
               " there";
    if (read < there)
        text +=
            std::string(text.empty() ? " lists " + counted(static_cast<int64_t>(there), "cue point", "cue points") + ","
                                     : ",") +
            " more than the " + std::to_string(kZelMostFileAnchors) + " anchors the module reads from a file";
    if (!text.empty()) f.drop(h, at, text + (read < listed ? "; the rest are left out" : ""));
}

/// Where a walk of a WAVE's chunks is, and what it has seen.
struct WaveWalk {
    bool big = false;  ///< RIFX: its numbers are big-endian
    bool formatSeen = false;
    bool dataSeen = false;
    std::string formatText;  ///< what makes the first 'fmt ' chunk unreadable
    // The whole LIST chunk the walk is in (its body's end, and the end with its pad byte), and
    // a LIST cut by the end of the file.
    bool inList = false;
    uint64_t listAt = 0, listBodyEnd = 0, listEnd = 0;
    int64_t cutListAt = -1;
    size_t droppedBeforeCutList = 0;
    [[nodiscard]] uint32_t u32(const uint8_t* p) const { return big ? be32(p) : le32(p); }
};

/// The first 'fmt ' chunk: what makes its format unreadable, or a compression not supported.
void formatFinding(const Bytes& file, const uint8_t* h, uint64_t at, uint32_t size, WaveWalk& w, Findings& f) {
    w.formatSeen = true;
    uint8_t b[16];
    const bool big = w.big;
    if (size < 16)
        w.formatText =
            chunkAt(h, at) + " holds " + counted(size, "byte", "bytes") + ", fewer than its 16 bytes of fields";
    else if (!file.read(at + 8, b, 16))
        w.formatText = chunkAt(h, at) + kPastEnd;
    else if (const std::string problem = formatProblem(b, big); !problem.empty())
        w.formatText = chunkAt(h, at) + problem;
    else if (const uint32_t channels = big ? be16(b + 2) : le16(b + 2); (big ? be16(b) : le16(b)) == 17 && channels > 2)
        f.unsupported = imaChannelsText("IMA ADPCM", channels);
}

/// A LIST chunk: the walk goes into it (a LIST inside a LIST within the outer one), and one cut
/// by the end of the file is noted.
void listFinding(uint64_t at, uint32_t size, bool whole, WaveWalk& w, const Findings& f) {
    const uint64_t body = at + 8;
    if (!whole) {
        w.cutListAt = static_cast<int64_t>(at);
        w.droppedBeforeCutList = f.dropped.size();
    } else if (!w.inList && size >= 4) {
        w.inList = true;
        w.listAt = at;
        w.listBodyEnd = body + size;
        w.listEnd = body + size + (size & 1);
    }
}

/// A chunk the end of the file cuts: what of it is left out (`after` says where the walk goes on).
void cutChunkFinding(const Bytes& file, const uint8_t* h, uint64_t at, const std::string& after, const WaveWalk& w,
                     Findings& f) {
    const uint64_t body = at + 8;
    uint8_t b[36];
    if (named(h, "labl")) {
        f.drop(h, at, std::string(kPastEnd) + "; its label is left out" + after);
    } else if (named(h, "smpl")) {
        const uint64_t held = file.end - body;
        const bool loops = held >= 36 && file.read(body, b, 36) && static_cast<int32_t>(w.u32(b + 28)) > 0;
        f.drop(h, at, std::string(kPastEnd) + (loops && held < 60 ? "; its loop is left out" : "") + after);
    } else if (named(h, "fact")) {
        f.drop(h, at, std::string(kPastEnd) + (file.end - body < 4 ? "; its frame count is left out" : "") + after);
    } else if (!named(h, "ds64")) {
        f.drop(h, at, kPastEnd + after);
    }
}

/// What the walk makes of the file: a LIST cut with no sub-chunk cut in it was cut between
/// them, or inside a header; a file without its format or its data is not read.
void waveVerdict(const WaveWalk& w, Findings& f) {
    if (w.cutListAt >= 0 && f.dropped.size() == w.droppedBeforeCutList) {
        const uint8_t list[4] = {'L', 'I', 'S', 'T'};
        f.drop(list, static_cast<uint64_t>(w.cutListAt),
               std::string(kPastEnd) + "; its chunks are read as far as the file goes");
    }
    if (!w.formatText.empty())
        f.failure = w.formatText;
    else if (!f.stopped.empty() && (!w.formatSeen || !w.dataSeen))
        f.failure = f.stopped;
    else if (!w.formatSeen || !w.dataSeen)
        f.failure = std::string("it holds no ") + (!w.formatSeen ? "'fmt '" : "'data'") + " chunk";
}

/// A WAVE's chunks walked as the module's reader walks them, LIST sub-chunks included.
Findings waveFindings(const Bytes& file) {
    Findings f;
    uint8_t head[12];
    if (!file.read(0, head, sizeof(head))) return f;
    WaveWalk w;
    w.big = named(head, "RIFX");
    if (!named(head + 8, "WAVE")) {
        f.failure = "the form of its first chunk is " + chunkName(head + 8) + ", not 'WAVE'";
        return f;
    }
    uint64_t at = 12;
    uint8_t h[8];
    while (file.read(at, h, sizeof(h))) {
        const uint32_t size = w.u32(h + 4);
        const uint64_t body = at + 8;
        const bool whole = body + size <= file.end;
        uint64_t next = body + size + (size & 1);
        if (w.inList && at >= w.listEnd) w.inList = false;
        // The readers step over a sub-chunk that runs past the file to the end of its LIST.
        const bool resumes = !whole && w.inList;
        // They walk a LIST's body only as far as the LIST goes: a sub-chunk that runs past it,
        // or bytes too few for another header, end the LIST, and nothing is lost by it.
        const bool pastList = w.inList && body + size > w.listBodyEnd;
        const std::string after =
            resumes ? "; the walk goes on after the LIST chunk at byte " + std::to_string(w.listAt) : "";
        if (named(h, "fmt ")) {
            if (!w.formatSeen) formatFinding(file, h, at, size, w, f);
        } else if (named(h, "data")) {
            w.dataSeen = true;
            // An unfinished size: the data runs to the end of the file.
            if (size == 0 || size == 0xFFFFFFFFu) next = file.end;
        } else if (named(h, "LIST")) {
            // The list type is passed over, even when the size is too small for it.
            next = body + 4;
            listFinding(at, size, whole, w, f);
        } else if (named(h, "cue ")) {
            cueFindings(file, h, at, size, whole, w.big, f);
        } else if (!whole) {
            cutChunkFinding(file, h, at, after, w, f);
        }
        if (!whole && !named(h, "data") && !resumes)
            f.stop(h, at, !w.formatSeen ? "the 'fmt ' chunk" : "the 'data' chunk");
        if (resumes || (w.inList && (pastList || next + 8 > w.listBodyEnd))) next = w.listEnd;
        at = next;
    }
    waveVerdict(w, f);
    return f;
}

/// An 80-bit extended number, big-endian, as a double (0 for what is not a number).
double extendedValue(const uint8_t* b) {
    const int exponent = static_cast<int>(be16(b) & 0x7FFF);
    const uint64_t mantissa = uint64_t{be32(b + 2)} << 32 | be32(b + 6);
    if (exponent == 0x7FFF) return mantissa << 1 == 0 ? HUGE_VAL : 0.0;
    const double v = zel::scaledByPowerOfTwo(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (b[0] & 0x80) != 0 ? -v : v;
}

/// What an AIFF common chunk says that no sound can have; empty when nothing. `typed`: the
/// chunk holds a compression type after its 18 bytes of fields.
std::string commonProblem(const uint8_t* b, bool typed) {
    const auto channels = static_cast<int16_t>(be16(b)), bits = static_cast<int16_t>(be16(b + 6));
    const double rate = extendedValue(b + 8);
    const uint32_t type = typed ? be32(b + 18) : 0;
    const bool linear = type == 0 || type == fourcc("NONE") || type == fourcc("twos") || type == fourcc("sowt");
    if (channels <= 0) return " gives " + std::to_string(channels) + " channels";
    if (bits <= 0) return " gives " + std::to_string(bits) + " bits a sample";
    if (!(rate >= 1.0 && rate < 2147483648.0))
        return " gives a rate outside 1 to " + std::to_string(kRecordMost) + " Hz";
    if (linear && bits > 32) return " gives linear samples of " + std::to_string(bits) + " bits, more than 32";
    return {};
}

/// An AIFF's chunks walked as the module's reader walks them.
Findings aiffFindings(const Bytes& file) {
    Findings f;
    bool commSeen = false, ssndSeen = false;
    std::string commText, ssndText;
    uint64_t at = 12;
    uint8_t h[8];
    while (file.read(at, h, sizeof(h))) {
        const uint32_t size = be32(h + 4);
        const uint64_t body = at + 8;
        const bool whole = body + size <= file.end;
        const uint64_t held = whole ? size : file.end - body;
        uint8_t b[22] = {};
        if (named(h, "COMM")) {
            // The last common chunk is the one read.
            commSeen = true;
            commText.clear();
            if (size < 18)
                commText =
                    chunkAt(h, at) + " holds " + counted(size, "byte", "bytes") + ", fewer than its 18 bytes of fields";
            else if (!file.read(body, b, size >= 22 ? 22 : 18))
                commText = chunkAt(h, at) + kPastEnd;
            else if (const std::string problem = commonProblem(b, size >= 22); !problem.empty())
                commText = chunkAt(h, at) + problem;
            f.unsupported.clear();
            if (commText.empty() && size >= 22 && be32(b + 18) == fourcc("ima4") && be16(b) > 2)
                f.unsupported = imaChannelsText("'ima4' (IMA 4:1)", be16(b));
        } else if (named(h, "SSND")) {
            ssndSeen = true;
            ssndText.clear();
            uint8_t field[4] = {};
            if (size < 8)
                ssndText =
                    chunkAt(h, at) + " holds " + counted(size, "byte", "bytes") + ", fewer than its 8 bytes of fields";
            else if (file.read(body, field, 4) && be32(field) > size - 8)
                ssndText = chunkAt(h, at) + " puts its first frame " + std::to_string(be32(field)) +
                           " bytes in, past its data";
        } else if (named(h, "MARK") && !whole) {
            uint8_t n[2] = {};
            const uint32_t count = held >= 2 && file.read(body, n, 2) ? be16(n) : 0;
            // The whole markers, as the reader takes them: fields, a name, an even length.
            uint64_t pos = body + 2, kept = 0;
            for (uint8_t m[7]; kept < count && file.read(pos, m, 7) && pos + 7 + m[6] <= file.end; ++kept)
                pos += 7 + m[6] + (m[6] % 2 == 0 ? 1 : 0);
            f.drop(h, at,
                   std::string(kPastEnd) + "; " + std::to_string(kept) + " of its " +
                       counted(count, "marker", "markers") + " are there" +
                       (kept < count ? ", the rest are left out" : ""));
        } else if (named(h, "INST") && !whole) {
            f.drop(h, at, std::string(kPastEnd) + (size >= 14 && held < 14 ? "; its sustain loop is left out" : ""));
        } else if (!whole) {
            f.drop(h, at, kPastEnd);
        }
        if (!whole && !named(h, "SSND")) f.stop(h, at, !commSeen ? "the 'COMM' chunk" : "the 'SSND' chunk");
        at = body + size + (size & 1);
    }
    if (!commText.empty())
        f.failure = commText;
    else if (!ssndText.empty())
        f.failure = ssndText;
    else if (!f.stopped.empty() && (!commSeen || !ssndSeen))
        f.failure = f.stopped;
    else if (!commSeen || !ssndSeen)
        f.failure = std::string("it holds no ") + (!commSeen ? "'COMM'" : "'SSND'") + " chunk";
    return f;
}

/// What an extended or compressed sound header at `at` (whole in the file) says that no sound
/// can have: channels, or linear samples the readers do not take; or IMA 4:1 data in more
/// channels than its decoder takes.
void longHeaderFindings(const Bytes& file, uint64_t at, Findings& f) {
    uint8_t h[64];
    if (!file.read(at, h, sizeof(h))) return;
    const std::string header = "the sound header at byte " + std::to_string(at);
    const uint32_t channels = be32(h + 4);
    // The identifier names the codec unless it is 0xFFFF, when the format field does.
    const uint32_t key = be16(h + 56) == 0xFFFF ? be32(h + 40) : be16(h + 56);
    const bool linear = h[20] == 0xFF || key == fourcc("twos");
    const uint32_t bits = be16(h + (h[20] == 0xFF ? 48 : 62));
    if (channels < 1 || channels > 0xFFFF)
        f.failure = header + " gives " + std::to_string(channels) + " channels";
    else if (linear && (bits < 1 || bits > 32))
        f.failure = header + " gives linear samples of " + std::to_string(bits) + " bits, outside 1 to 32";
    else if (h[20] == 0xFE && key == fourcc("ima4") && channels > 2)
        f.unsupported = imaChannelsText("'ima4' (IMA 4:1)", channels);
}

/// A 'snd ' resource: its lists and its sound header, which nothing of it can do without.
Findings sndFindings(const Bytes& file) {
    Findings f;
    uint8_t b[2];
    if (!file.read(0, b, 2)) return f;
    const uint32_t format = be16(b);
    if (format != 1 && format != 2) {
        f.failure = "its format number is " + std::to_string(format) + ", not 1 or 2";
        return f;
    }
    uint64_t at = 2;
    for (const uint32_t bytes : {format == 1 ? 6u : 0u, 8u}) {
        const uint64_t list = at;
        if (!file.read(at, b, 2)) {
            f.failure = "the file ends at byte " + std::to_string(file.end) + ", inside the list at byte " +
                        std::to_string(list);
            return f;
        }
        at += 2 + uint64_t{bytes} * static_cast<uint64_t>(std::max<int16_t>(0, static_cast<int16_t>(be16(b))));
    }
    uint8_t h[22];
    if (!file.read(at, h, sizeof(h))) {
        f.failure = "the sound header at byte " + std::to_string(at) + kPastEnd;
        return f;
    }
    const uint8_t encoding = h[20];
    if (encoding != 0x00 && encoding != 0xFF && encoding != 0xFE)
        f.failure = "the sound header at byte " + std::to_string(at) + " is of kind " + std::to_string(encoding) +
                    ", not 0, 254 or 255";
    else if (encoding != 0x00 && at + 64 > file.end)
        f.failure = "the sound header at byte " + std::to_string(at) + kPastEnd;
    else if (be32(h + 8) >> 16 == 0)
        f.failure = "the sound header at byte " + std::to_string(at) + " gives a rate below 1 Hz";
    else if (encoding != 0x00)
        longHeaderFindings(file, at, f);
    return f;
}

/// The six words of a Sun/NeXT audio header, or false when the file is shorter.
bool sunHeader(const Bytes& file, uint32_t (&words)[6]) {
    uint8_t h[24];
    if (!file.read(0, h, sizeof(h))) return false;
    for (size_t i = 0; i < 6; ++i) words[i] = be32(h + 4 * i);
    return true;
}

/// The bytes of one sample of a Sun/NeXT audio encoding the module reads, else 0.
uint32_t sunSampleBytes(uint32_t encoding) {
    if (encoding == 1 || encoding == 27) return 1;  // mu-law, A-law
    if (encoding >= 2 && encoding <= 5) return encoding - 1;
    if (encoding == 6) return 4;
    return encoding == 7 ? 8 : 0;
}

Findings sunFindings(const Bytes& file) {
    Findings f;
    uint32_t w[6] = {};
    if (!sunHeader(file, w)) {
        f.failure = "the header at byte 0" + std::string(kPastEnd);
        return f;
    }
    const uint32_t offset = w[1], encoding = w[3], rate = w[4], channels = w[5];
    if (offset < 24)
        f.failure = "its data offset is " + std::to_string(offset) + ", inside the 24 bytes of the header";
    else if (offset > file.end)
        f.failure = "its data offset " + std::to_string(offset) + kPastEnd;
    else if (channels == 0 || channels > 65535)
        f.failure = "it gives " + std::to_string(channels) + " channels, not 1 to 65535";
    else if (rate == 0 || rate > 0x7FFFFFFF)
        f.failure = "it gives a rate of " + std::to_string(rate) + " Hz";
    else if (sunSampleBytes(encoding) == 0)
        f.unsupported = "its encoding " + std::to_string(encoding) +
                        " is not supported (zelsound reads 1, mu-law; 2 to 5, linear samples of 8 to 32 bits; "
                        "6 and 7, floats of 32 and 64 bits; 27, A-law)";
    return f;
}

StoredData sunData(const Bytes& file) {
    uint32_t w[6] = {};
    const uint32_t sampleBytes = sunHeader(file, w) ? sunSampleBytes(w[3]) : 0;
    if (sampleBytes == 0 || w[1] < 24 || w[1] > file.end || w[5] == 0) return {};
    StoredData d;
    d.found = true;
    const uint64_t held = file.end - w[1];
    // All ones: written where the length was not known, the data running to the end.
    d.promisedBytes = w[2] == 0xFFFFFFFF ? -1 : int64_t{w[2]};
    d.heldBytes = d.promisedBytes < 0 ? held : std::min<uint64_t>(held, w[2]);
    countFrames(d, uint64_t{sampleBytes} * w[5], 1, -1);
    return d;
}

/// The first format chunk of a WAVE (its first bytes, as many as `fmt` holds) and its size,
/// walked as the module's reader walks; false when there is none of 16 bytes or more.
bool firstFormat(const Bytes& file, bool big, uint8_t (&fmt)[40], uint32_t& size) {
    uint64_t at = 12;
    uint8_t h[8];
    while (file.read(at, h, sizeof(h))) {
        size = big ? be32(h + 4) : le32(h + 4);
        const uint64_t body = at + 8;
        if (named(h, "fmt ")) return size >= 16 && file.read(body, fmt, std::min<uint32_t>(size, sizeof(fmt)));
        // A LIST's sub-chunks are walked as chunks of the form.
        at = named(h, "LIST") ? body + 4 : body + size + (size & 1);
    }
    return false;
}

/// Sixteen bytes of a sub-format identifier as a message names them.
std::string identifierText(const uint8_t* id) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "{";
    for (int k = 0; k < 16; ++k) {
        text += digits[id[k] >> 4];
        text += digits[id[k] & 15];
    }
    return text + "}";
}

/// The data of a WAVE that the module and the codec pack do not read, as the format chunk
/// names it: "its format tag 0x0055 (MPEG Layer 3) is not supported".
std::string waveUnsupported(const Bytes& file) {
    uint8_t head[4];
    uint8_t fmt[40] = {};
    uint32_t size = 0;
    if (!file.read(0, head, sizeof(head))) return {};
    const bool big = named(head, "RIFX");
    if (!firstFormat(file, big, fmt, size)) return {};
    const auto u16 = [big](const uint8_t* p) { return big ? be16(p) : le16(p); };
    const uint32_t bits = u16(fmt + 14);
    uint32_t tag = u16(fmt);
    std::string what = "format tag ";
    if (tag == 0xFFFE) {
        // The sub-format identifier ends in the same fourteen bytes in either byte order.
        static constexpr uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (size < 40) return "its extensible format names no sub-format";
        if (std::memcmp(fmt + 26, kTail, sizeof(kTail)) != 0)
            return "its extensible sub-format " + identifierText(fmt + 24) + " is not supported";
        tag = u16(fmt + 24);
        what = "extensible sub-format ";
    }
    what += zelhost::formatTagText(tag);
    // Floats are read in 32 and 64 bits only.
    if (tag == 3 && bits != 32 && bits != 64) what += " of " + std::to_string(bits) + " bits";
    return "its " + what + " is not supported" + (big ? " in a big-endian (RIFX) file" : "");
}

/// The compression of an AIFF-C that no decoder reads, as its last common chunk names it.
std::string aiffUnsupported(const Bytes& file) {
    std::string text;
    uint64_t at = 12;
    uint8_t h[8], type[4];
    while (file.read(at, h, sizeof(h))) {
        const uint32_t size = be32(h + 4);
        if (named(h, "COMM") && size >= 22 && file.read(at + 8 + 18, type, sizeof(type)))
            text = "its compression " + zelhost::compressionText(be32(type)) + " is not supported";
        at += 8 + uint64_t{size} + (size & 1);
    }
    return text;
}

/// What `file`, which `agent` reads, holds that nothing reads.
std::string unsupportedOf(const Bytes& file, const ZelId& agent) {
    if (agent == zel::kClsWave) return waveUnsupported(file);
    if (agent == zel::kClsAiff) return aiffUnsupported(file);
    if (agent == zel::kClsSunAgent) return sunFindings(file).unsupported;
    // A resource names its compression in the sound header after its lists.
    std::vector<uint8_t> head(std::min<uint32_t>(file.end, 1u << 20));
    if (agent != zel::kClsSndAgent || !file.read(0, head.data(), static_cast<uint32_t>(head.size()))) return {};
    const std::string compression = zelhost::storedCompression(head.data(), head.size());
    return compression.empty() ? std::string() : "its compression " + compression + " is not supported";
}

/// The findings for the file `stream` holds, which `agent` reads.
Findings findingsOf(IZelStream* stream, const ZelId& agent) {
    Bytes file{stream, 0};
    if (stream->GetEnd(&file.end) < 0) return {};
    if (agent == zel::kClsWave) return waveFindings(file);
    if (agent == zel::kClsAiff) return aiffFindings(file);
    if (agent == zel::kClsSndAgent) return sndFindings(file);
    if (agent == zel::kClsSunAgent) return sunFindings(file);
    return {};
}

}  // namespace

std::vector<DroppedChunk> droppedChunks(zelhost::Host& host, const std::string& path, const ZelId& agent) {
    auto stream = host.newFileStream(path);
    if (stream->Open(zelhost::kModeRead, 0) < 0) return {};
    Findings f = findingsOf(stream.get(), agent);
    (void)stream->Close();  // opened for reading only
    return std::move(f.dropped);
}

namespace {

/// What `say` makes of the file at `path`, which `agent` reads; empty when it cannot be read.
/// Said after a failed import, where no session may be at hand: the file has a stream of its
/// own.
template <typename Say>
std::string sayOfFile(const std::string& path, const ZelId& agent, Say say) {
    zelhost::LiveCounts counts;
    auto stream = zelhost::makeHostObject<zelhost::FileStream>(counts, nullptr, path);
    if (stream->Open(zelhost::kModeRead, 0) < 0) return {};
    Bytes file{stream.get(), 0};
    std::string text;
    if (stream->GetEnd(&file.end) >= 0) text = say(file, agent);
    (void)stream->Close();  // opened for reading only
    return text;
}

}  // namespace

std::string damageText(const std::string& path) {
    ZelId agent{};
    if (zelhost::agentForFile(path, agent) < 0) return {};
    return sayOfFile(path, agent, [](const Bytes& file, const ZelId& a) { return findingsOf(file.stream, a).failure; });
}

std::string unknownContentText(uint64_t bytes) {
    return bytes == 0 ? "it is empty" : "its first bytes are not those of a WAVE, AIFF, 'snd ' or Sun audio file";
}

Refusal refusalOf(const std::string& path, ZelResult code) {
    if (code != kResultFormatNotSupported && code != kResultBadSoundFile && code != kResultEndOfStream) return {};
    ZelId agent{};
    if (ZelResult r = zelhost::agentForFile(path, agent); r < 0)
        return {r == kResultBadSoundFile ? unknownContentText(zelhost::fileFacts(path).size) : "", false};
    if (code == kResultFormatNotSupported) return {sayOfFile(path, agent, unsupportedOf), true};
    // A refusal as malformed of data whose header has nothing wrong is data read in another
    // layout only.
    Refusal refusal;
    (void)sayOfFile(path, agent, [&refusal](const Bytes& file, const ZelId& a) {
        const Findings f = findingsOf(file.stream, a);
        refusal = f.failure.empty() ? Refusal{f.unsupported, !f.unsupported.empty()} : Refusal{f.failure, false};
        return std::string();
    });
    return refusal;
}

namespace {

/// What the count of a WAVE's anchors needs of its walk.
struct AnchorWalk {
    Bytes file;
    bool big = false;
    bool cueSeen = false;
    size_t anchors = 0;
};

/// The anchors a whole "cue " chunk of `size` bytes at `body` gives: its points as far as the
/// chunk holds them and the file may give, two with one identifier making one.
bool cueAnchors(AnchorWalk& w, uint64_t body, uint32_t size) {
    uint8_t n[4];
    if (size < 4 || !w.file.read(body, n, 4)) return false;
    const auto count = static_cast<int32_t>(w.big ? be32(n) : le32(n));
    const uint32_t room = std::min<uint32_t>((size - 4) / 24, kZelMostFileAnchors);
    const uint32_t points = count <= 0 ? 0 : std::min(static_cast<uint32_t>(count), room);
    std::vector<uint8_t> bytes(size_t{points} * 24);
    if (points > 0 && !w.file.read(body + 4, bytes.data(), static_cast<uint32_t>(bytes.size()))) return false;
    std::vector<uint32_t> ids(points);
    for (uint32_t i = 0; i < points; ++i) ids[i] = w.big ? be32(&bytes[size_t{i} * 24]) : le32(&bytes[size_t{i} * 24]);
    std::sort(ids.begin(), ids.end());
    w.anchors = static_cast<size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
    w.cueSeen = true;
    return true;
}

/// Walks the chunks from `at` to `end`, each whole and the last ending at `end`, giving each to
/// `each` (its header and where its body starts); false where a chunk is cut, or `each` refuses one.
bool walkWhole(const AnchorWalk& w, uint64_t at, uint64_t end,
               const std::function<bool(const uint8_t*, uint64_t, uint32_t)>& each) {
    uint8_t h[8];
    while (at < end) {
        if (at + 8 > end || !w.file.read(at, h, sizeof(h))) return false;
        const uint32_t size = w.big ? be32(h + 4) : le32(h + 4);
        const uint64_t body = at + 8;
        if (body + size > end || !each(h, body, size)) return false;
        // A last chunk of odd size may lack its pad byte.
        at = std::min(body + size + (size & 1), end);
    }
    return at == end;
}

/// What the count cannot be sure of: a loop, a region, an unfinished data chunk.
bool countable(const uint8_t* h, uint32_t size) {
    return !named(h, "smpl") && !named(h, "ltxt") && !(named(h, "data") && (size == 0 || size == 0xFFFFFFFFu));
}

/// The WAVE's chunks from `at`, one "cue " among them at most, LIST bodies walked (a LIST or a
/// "cue " in one is not counted on).
bool walkForAnchors(AnchorWalk& w, uint64_t at) {
    const auto inList = [](const uint8_t* h, uint64_t, uint32_t size) {
        return countable(h, size) && !named(h, "cue ") && !named(h, "LIST");
    };
    return walkWhole(w, at, w.file.end, [&](const uint8_t* h, uint64_t body, uint32_t size) {
        if (named(h, "cue ")) return !w.cueSeen && cueAnchors(w, body, size);
        if (named(h, "LIST")) return size >= 4 && walkWhole(w, body + 4, body + size, inList);
        return countable(h, size);
    });
}

}  // namespace

bool anchorsFromHeader(zelhost::Host& host, const std::string& path, const ZelId& agent, size_t& anchors) {
    if (agent != zel::kClsWave) return false;
    auto stream = host.newFileStream(path);
    if (stream->Open(zelhost::kModeRead, 0) < 0) return false;
    AnchorWalk w{{stream.get(), 0}};
    uint8_t head[12];
    bool known = stream->GetEnd(&w.file.end) >= 0 && w.file.read(0, head, sizeof(head)) &&
                 (named(head, "RIFF") || named(head, "RIFX")) && named(head + 8, "WAVE");
    if (known) {
        w.big = named(head, "RIFX");
        // A form that does not end where the file does is walked as the reader walks it, which
        // only the import tells.
        known = uint64_t{w.big ? be32(head + 4) : le32(head + 4)} + 8 == w.file.end && walkForAnchors(w, 12);
    }
    (void)stream->Close();  // opened for reading only
    anchors = w.anchors;
    return known;
}

StoredData storedData(zelhost::Host& host, const std::string& path, const ZelId& agent) {
    auto stream = host.newFileStream(path);
    if (stream->Open(zelhost::kModeRead, 0) < 0) return {};
    Bytes file{stream.get(), 0};
    StoredData d;
    if (stream->GetEnd(&file.end) >= 0) {
        if (agent == zel::kClsSndAgent) d = sndData(file);
        if (agent == zel::kClsAiff) d = aiffData(file);
        if (agent == zel::kClsWave) d = waveData(file);
        if (agent == zel::kClsSunAgent) d = sunData(file);
    }
    (void)stream->Close();  // opened for reading only
    return d;
}

std::string sunAnnotation(zelhost::Host& host, const std::string& path, const ZelId& agent) {
    if (agent != zel::kClsSunAgent) return {};
    auto stream = host.newFileStream(path);
    if (stream->Open(zelhost::kModeRead, 0) < 0) return {};
    Bytes file{stream.get(), 0};
    uint32_t w[6] = {};
    std::string text;
    if (stream->GetEnd(&file.end) >= 0 && sunHeader(file, w) && w[1] > 24 && w[1] <= file.end) {
        // The text ends at its first NUL (the padding after it), and is shown at most this far.
        const uint32_t bytes = std::min<uint32_t>(w[1] - 24, kAnnotationShown);
        text.resize(bytes);
        if (!file.read(24, reinterpret_cast<uint8_t*>(text.data()), bytes)) text.clear();
        text.resize(std::strlen(text.c_str()));
    }
    (void)stream->Close();  // opened for reading only
    return text;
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

std::string promisedShortfall(zelhost::Host& host, const std::string& path, const ZelId& agent,
                              const SoundFormat& record) {
    std::string lines;
    const auto add = [&](const std::string& text) {
        lines += (lines.empty() ? "" : "\nzelsound: ") + path + ": " + text;
    };
    if (const StoredData data = storedData(host, path, agent); sameData(data, record)) {
        if (const std::string text = shortfallText(data); !text.empty()) add(text);
    }
    for (const DroppedChunk& d : droppedChunks(host, path, agent)) add(d.text);
    return lines;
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
