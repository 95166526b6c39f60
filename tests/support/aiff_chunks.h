// AIFF files taken apart and put together again by chunk: to add the chunks other programs
// write to a file a peer made, to build small files in code, and to look at what the module
// wrote without trusting its own reader.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace zeltest::aiffchunks {

/// Big-endian bytes, appended piece by piece.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    Bytes& text(const std::string& s) {
        for (char c : s) u8(static_cast<uint8_t>(c));
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    /// Count byte, text, and a pad byte when the count is even.
    Bytes& pstring(const std::string& s) {
        u8(static_cast<uint32_t>(s.size())).text(s);
        if (s.size() % 2 == 0) u8(0);
        return *this;
    }
};

inline uint32_t be16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b.at(at)) << 8 | b.at(at + 1);
}
inline uint32_t be32(const std::vector<uint8_t>& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
};

/// A FORM file as read: its type, its stored size and its chunks in file order.
struct Form {
    std::string type;
    uint32_t storedSize = 0;
    std::vector<Chunk> chunks;

    const Chunk* find(const std::string& id) const {
        for (const Chunk& c : chunks)
            if (c.id == id) return &c;
        return nullptr;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const Chunk& c : chunks) out.push_back(c.id);
        return out;
    }
};

/// The chunks of a FORM file, walked by their sizes and pad bytes up to the end of the bytes
/// (not of the stored size, so that a wrong form size shows as a difference rather than as
/// missing chunks). False when the bytes do not hold a FORM or a chunk runs past the end.
inline bool split(const std::vector<uint8_t>& file, Form& out) {
    out = Form{};
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "FORM") return false;
    out.storedSize = be32(file, 4);
    out.type.assign(file.begin() + 8, file.begin() + 12);
    // Through a pointer, whose offsets are unsigned as the sizes are.
    const uint8_t* bytes = file.data();
    size_t p = 12;
    while (p + 8 <= file.size()) {
        const uint32_t size = be32(file, p + 4);
        if (size > file.size() - p - 8) return false;
        Chunk c{std::string(bytes + p, bytes + p + 4), std::vector<uint8_t>(bytes + p + 8, bytes + p + 8 + size)};
        out.chunks.push_back(std::move(c));
        p += 8 + size + (size % 2);
    }
    return true;
}

inline std::vector<uint8_t> chunkBytes(const Chunk& c) {
    Bytes out;
    out.text(c.id.substr(0, 4)).u32(static_cast<uint32_t>(c.body.size())).raw(c.body);
    if (c.body.size() % 2) out.u8(0);
    return out.b;
}

/// "FORM" of `type` around the chunks, with the true form size.
inline std::vector<uint8_t> join(const std::string& type, const std::vector<Chunk>& chunks) {
    Bytes body;
    body.text(type);
    for (const Chunk& c : chunks) body.raw(chunkBytes(c));
    Bytes out;
    out.text("FORM").u32(static_cast<uint32_t>(body.b.size())).raw(body.b);
    return out.b;
}

/// An integer rate as an 80-bit extended number.
inline std::vector<uint8_t> extended(uint32_t rate) {
    std::vector<uint8_t> out(10, 0);
    if (rate == 0) return out;
    int top = 31;
    while (!(rate >> top & 1u)) --top;
    const uint32_t exponent = 16383u + static_cast<uint32_t>(top);
    const uint64_t significand = static_cast<uint64_t>(rate) << (63 - top);
    out[0] = static_cast<uint8_t>(exponent >> 8);
    out[1] = static_cast<uint8_t>(exponent);
    for (size_t k = 0; k < 8; ++k) out[2 + k] = static_cast<uint8_t>(significand >> (56 - 8 * k));
    return out;
}

/// COMM of a plain AIFF file, or of an AIFF-C file with `compression` and `name`.
inline Chunk comm(uint32_t channels, uint32_t frames, uint32_t bits, uint32_t rate, const std::string& compression = "",
                  const std::string& name = "") {
    Bytes b;
    b.u16(channels).u32(frames).u16(bits).raw(extended(rate));
    if (!compression.empty()) b.text(compression).pstring(name);
    return {"COMM", b.b};
}

inline Chunk ssnd(const std::vector<uint8_t>& samples) { return {"SSND", Bytes().u32(0).u32(0).raw(samples).b}; }

struct Marker {
    int16_t id;
    uint32_t position;
    std::string name;
    bool operator==(const Marker&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Marker& m) {
        return os << "{" << m.id << ", " << m.position << ", \"" << m.name << "\"}";
    }
};
inline Chunk mark(const std::vector<Marker>& markers) {
    Bytes b;
    b.u16(static_cast<uint32_t>(markers.size()));
    for (const Marker& m : markers) b.u16(static_cast<uint16_t>(m.id)).u32(m.position).pstring(m.name);
    return {"MARK", b.b};
}

/// INST with a forward sustain loop between two markers and no release loop.
inline Chunk inst(int16_t beginMarker, int16_t endMarker) {
    Bytes b;
    b.u8(60).u8(0).u8(0).u8(127).u8(0).u8(127).u16(0);
    b.u16(1).u16(static_cast<uint16_t>(beginMarker)).u16(static_cast<uint16_t>(endMarker));
    b.u16(0).u16(0).u16(0);
    return {"INST", b.b};
}

/// What a marker chunk holds, read independently of the module.
inline std::vector<Marker> markersIn(const Chunk& mark) {
    std::vector<Marker> out;
    const std::vector<uint8_t>& b = mark.body;
    size_t p = 2;
    for (uint32_t n = be16(b, 0); n > 0; --n) {
        Marker m{static_cast<int16_t>(be16(b, p)), be32(b, p + 2), {}};
        const uint32_t length = b.at(p + 6);
        m.name.assign(b.begin() + static_cast<std::ptrdiff_t>(p + 7),
                      b.begin() + static_cast<std::ptrdiff_t>(p + 7 + length));
        p += 7 + length + (length % 2 == 0 ? 1 : 0);
        out.push_back(std::move(m));
    }
    return out;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

}  // namespace zeltest::aiffchunks
