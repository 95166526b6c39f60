// Tiny WAVE files built in memory for the reader and writer tests, and an anchor receptor that
// records what it is sent.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"

namespace zeltest::wavefiles {

/// Little-endian bytes, appended piece by piece.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes& tag(const char (&id)[5]) {
        for (int k = 0; k < 4; ++k) u8(static_cast<uint8_t>(id[k]));
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& text(const std::string& s) {
        for (char c : s) u8(static_cast<uint8_t>(c));
        return *this;
    }
};

inline uint32_t loadLE32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
inline void storeLE32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

/// A chunk: identifier, body, and the stored size (the body's unless a test lies about it).
struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
    int64_t storedSize = -1;
};

inline std::vector<uint8_t> chunkBytes(const Chunk& c) {
    Bytes out;
    out.text(c.id.substr(0, 4))
        .u32(c.storedSize >= 0 ? static_cast<uint32_t>(c.storedSize) : static_cast<uint32_t>(c.body.size()));
    out.raw(c.body);
    if (c.body.size() % 2) out.u8(0);  // pad byte
    return out.b;
}

/// "RIFF" with form "WAVE" around the chunks; riffSize < 0 means the true size.
inline std::vector<uint8_t> riff(const std::vector<Chunk>& chunks, int64_t riffSize = -1, const char* form = "WAVE") {
    Bytes body;
    body.text(form);
    for (const Chunk& c : chunks) body.raw(chunkBytes(c));
    Bytes out;
    out.tag("RIFF").u32(riffSize >= 0 ? static_cast<uint32_t>(riffSize) : static_cast<uint32_t>(body.b.size()));
    out.raw(body.b);
    return out.b;
}

/// `file` with its first four bytes (the form's identifier) replaced, its RIFF size set and,
/// when `dataSize` is given, the first "data" chunk's stored size too: an unfinished recording,
/// or one of the 64-bit forms.
inline std::vector<uint8_t> relabel(std::vector<uint8_t> file, const char (&id)[5], uint32_t riffSize,
                                    int64_t dataSize = -1) {
    for (int k = 0; k < 4; ++k) file[static_cast<size_t>(k)] = static_cast<uint8_t>(id[k]);
    storeLE32(file.data() + 4, riffSize);
    if (dataSize >= 0) {
        for (size_t at = 12; at + 8 <= file.size(); at += 8 + ((loadLE32(file, at + 4) + 1) & ~1u)) {
            if (std::memcmp(file.data() + at, "data", 4) == 0) {
                storeLE32(file.data() + at + 4, static_cast<uint32_t>(dataSize));
                break;
            }
        }
    }
    return file;
}

/// The "ds64" chunk of the 64-bit forms: RIFF size, data size, sample count, no table.
inline Chunk ds64(uint64_t riffSize, uint64_t dataSize, uint64_t samples) {
    Bytes b;
    for (uint64_t v : {riffSize, dataSize, samples})
        b.u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
    b.u32(0);
    return {"ds64", b.b};
}

/// A big-endian RIFX file; `samples` are stored as given, and so is the format's `extension`
/// (its length before it in the file's order).
inline std::vector<uint8_t> rifx(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, uint32_t blockAlign,
                                 const std::vector<uint8_t>& samples, const std::vector<uint8_t>* extension = nullptr) {
    std::vector<uint8_t> out;
    auto be = [&](uint32_t v, int n) {
        for (int k = n - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    auto id = [&](const char* t) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(t[k]));
    };
    const uint32_t padded = static_cast<uint32_t>(samples.size() + samples.size() % 2);
    const uint32_t formatBytes = extension ? 18 + static_cast<uint32_t>(extension->size()) : 16;
    id("RIFX");
    be(4 + 8 + formatBytes + (formatBytes & 1) + 8 + padded, 4);
    id("WAVE");
    id("fmt ");
    be(formatBytes, 4);
    be(tag, 2);
    be(channels, 2);
    be(rate, 4);
    be(rate * blockAlign, 4);
    be(blockAlign, 2);
    be(bits, 2);
    if (extension) {
        be(static_cast<uint32_t>(extension->size()), 2);
        out.insert(out.end(), extension->begin(), extension->end());
        if (formatBytes & 1) out.push_back(0);
    }
    id("data");
    be(static_cast<uint32_t>(samples.size()), 4);
    for (uint8_t v : samples) out.push_back(v);
    if (samples.size() % 2) out.push_back(0);
    return out;
}

inline Chunk fmt(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, uint32_t blockAlign,
                 const std::vector<uint8_t>* extension = nullptr) {
    Bytes b;
    b.u16(tag).u16(channels).u32(rate).u32(rate * blockAlign).u16(blockAlign).u16(bits);
    if (extension) b.u16(static_cast<uint32_t>(extension->size())).raw(*extension);
    return {"fmt ", b.b};
}
inline Chunk pcm16Stereo() { return fmt(1, 2, 44100, 16, 4); }

inline std::vector<uint8_t> ramp(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}
inline Chunk data(size_t n) { return {"data", ramp(n)}; }

inline Chunk fact(uint32_t frames) { return {"fact", Bytes().u32(frames).b}; }

struct CuePoint {
    int32_t id;
    int32_t position;
};
inline Chunk cue(const std::vector<CuePoint>& points, int64_t storedCount = -1) {
    Bytes b;
    b.u32(storedCount >= 0 ? static_cast<uint32_t>(storedCount) : static_cast<uint32_t>(points.size()));
    for (const CuePoint& p : points)
        b.u32(static_cast<uint32_t>(p.id))
            .u32(static_cast<uint32_t>(p.position))
            .tag("data")
            .u32(0)
            .u32(0)
            .u32(static_cast<uint32_t>(p.position));
    return {"cue ", b.b};
}

inline Chunk labl(int32_t id, const std::string& label) {
    Bytes b;
    b.u32(static_cast<uint32_t>(id)).text(label).u8(0);
    return {"labl", b.b};
}

inline Chunk list(const char* type, const std::vector<Chunk>& chunks) {
    Bytes b;
    b.text(type);
    for (const Chunk& c : chunks) b.raw(chunkBytes(c));
    return {"LIST", b.b};
}

struct Loop {
    int32_t id;
    int32_t start;
    int32_t end;
};
inline Chunk smpl(const std::vector<Loop>& loops, int64_t storedCount = -1) {
    Bytes b;
    b.u32(0).u32(0).u32(22675).u32(60).u32(0).u32(0).u32(0);
    b.u32(storedCount >= 0 ? static_cast<uint32_t>(storedCount) : static_cast<uint32_t>(loops.size())).u32(0);
    for (const Loop& l : loops)
        b.u32(static_cast<uint32_t>(l.id))
            .u32(0)
            .u32(static_cast<uint32_t>(l.start))
            .u32(static_cast<uint32_t>(l.end))
            .u32(0)
            .u32(0);
    return {"smpl", b.b};
}

/// What an anchor receptor was sent, copied out of each anchor as it arrived.
struct SeenAnchor {
    int32_t id = -1;
    int32_t frameStart = -1;
    bool hasLabel = false;
    std::string label;
};

class RecordingAnchors final : public zelhost::HostObject<IZelReceptorAnchor> {
public:
    explicit RecordingAnchors(zelhost::LiveCounts& counts) : HostObject(counts, zel::kIidReceptorAnchor) {}
    ZelResult ZEL_CALL Attach(IZelUnknown*) override { return kResultOk; }
    ZelResult ZEL_CALL Detach(IZelUnknown*) override { return kResultOk; }
    ZelResult ZEL_CALL BeginAnchors(int32_t*, int32_t*) override {
        ++begins;
        return kResultOk;
    }
    ZelResult ZEL_CALL AddAnchor(IZelDictionary* anchor) override {
        SeenAnchor a;
        if (ZelResult r = anchor->Get(kZelTypeInt32, &a.id, 4, "Anchor_Id"); r < 0) return r;
        if (ZelResult r = anchor->Get(kZelTypeInt32, &a.frameStart, 4, "Anchor_FrameStart"); r < 0) return r;
        uint32_t size = 0;
        if (anchor->GetValueSize(0, &size, "Anchor_Label") >= 0) {
            std::string text(size + 1, '\0');
            if (ZelResult r = anchor->Get(kZelTypeString, text.data(), size + 1, "Anchor_Label"); r < 0) return r;
            a.hasLabel = true;
            a.label = text.c_str();
        }
        seen.push_back(a);
        return kResultOk;
    }
    ZelResult ZEL_CALL EndAnchors() override {
        ++ends;
        return kResultOk;
    }

    std::vector<SeenAnchor> seen;
    int begins = 0, ends = 0;
};

/// The header of a 16-bit stereo 44100 Hz WAVE whose data chunk says `n` bytes. Written alone
/// and the file sized after it, the samples are a hole: an hour costs no disk.
inline std::vector<uint8_t> sparseWaveHeaderOfBytes(uint32_t n) {
    return Bytes()
        .tag("RIFF")
        .u32(36 + n)
        .tag("WAVE")
        .tag("fmt ")
        .u32(16)
        .u16(1)
        .u16(2)
        .u32(44100)
        .u32(176400)
        .u16(4)
        .u16(16)
        .tag("data")
        .u32(n)
        .b;
}

/// The same for `seconds` of silence.
inline std::vector<uint8_t> sparseWaveHeader(uint32_t seconds) {
    return sparseWaveHeaderOfBytes(seconds * 44100u * 4u);
}

}  // namespace zeltest::wavefiles
