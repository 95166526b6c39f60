// Fixed-width fields as the file formats store them: little-endian for RIFF, big-endian for
// AIFF and 'snd '.
#pragma once

#include <cstdint>
#include <cstring>

namespace zel::bytes {

inline uint16_t loadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t loadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t loadBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t loadBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

inline void storeLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeLE32(uint8_t* p, uint32_t v) {
    storeLE16(p, v);
    storeLE16(p + 2, v >> 16);
}
inline void storeBE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void storeBE32(uint8_t* p, uint32_t v) {
    storeBE16(p, v >> 16);
    storeBE16(p + 2, v);
}

/// A chunk identifier as a number, in the byte order its format reads words in, so that a
/// word loaded from the file compares equal to it.
constexpr uint32_t fourccLE(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}
constexpr uint32_t fourccBE(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

enum class Order { Little, Big };

/// Exchanges the two bytes of each of the `count` / 2 16-bit words at `from` into `to` (which
/// may be the same place). Eight bytes at a time as one word, which compilers turn into vector
/// code; a byte at a time the exchange costs more than reading and writing the data.
inline void swapPairs(const uint8_t* from, uint8_t* to, uint32_t count) {
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t w;
        std::memcpy(&w, from + i, 8);
        w = (w & kLow) << 8 | (w >> 8 & kLow);
        std::memcpy(to + i, &w, 8);
    }
    for (; i + 2 <= count; i += 2) {
        const uint8_t first = from[i];
        to[i] = from[i + 1];
        to[i + 1] = first;
    }
}

/// Adds 0x80 modulo 256 to each of `count` bytes from `from` into `to` (which may be the same
/// place): 8-bit samples between unsigned and signed. Adding 0x80 only ever changes the top
/// bit, so it is an exclusive or, eight bytes at a time.
inline void flipSigns(const uint8_t* from, uint8_t* to, uint32_t count) {
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t w;
        std::memcpy(&w, from + i, 8);
        w ^= 0x8080808080808080ull;
        std::memcpy(to + i, &w, 8);
    }
    for (; i < count; ++i) to[i] = static_cast<uint8_t>(from[i] ^ 0x80u);
}

}  // namespace zel::bytes
