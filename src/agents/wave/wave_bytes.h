// Byte-level pieces shared by the WAVE reader and writer: chunk identifiers, little-endian
// fields and the limits of the record's format extension and of label texts.
#pragma once

#include <cstdint>
#include <cstring>

#include "zel/zel.h"

namespace zel::wave {

/// A chunk identifier as the file stores it, read as one little-endian 32-bit word.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

inline constexpr uint32_t kIdRiff = fourcc("RIFF");
inline constexpr uint32_t kIdWave = fourcc("WAVE");
inline constexpr uint32_t kIdFmt = fourcc("fmt ");
inline constexpr uint32_t kIdData = fourcc("data");
inline constexpr uint32_t kIdFact = fourcc("fact");
inline constexpr uint32_t kIdCue = fourcc("cue ");
inline constexpr uint32_t kIdList = fourcc("LIST");
inline constexpr uint32_t kIdAdtl = fourcc("adtl");
inline constexpr uint32_t kIdLabl = fourcc("labl");
inline constexpr uint32_t kIdLtxt = fourcc("ltxt");
inline constexpr uint32_t kIdRgn = fourcc("rgn ");
inline constexpr uint32_t kIdSmpl = fourcc("smpl");

/// uPlatformData holds the extension length as one 32-bit word and then the extension bytes.
inline constexpr uint32_t kExtensionCapacity = sizeof(SoundFormat::uPlatformData) - 4;
static_assert(kExtensionCapacity == 248);

/// Label texts travel through a buffer of this size, terminator included.
inline constexpr uint32_t kLabelCapacity = 256;

/// Room for "%d" of any 32-bit value and its terminator.
inline constexpr uint32_t kKeyCapacity = 16;

inline uint16_t loadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t loadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t loadI32(const uint8_t* p) { return static_cast<int32_t>(loadU32(p)); }

inline void storeU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace zel::wave
