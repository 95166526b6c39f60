// Byte-level pieces shared by the WAVE reader and writer: chunk identifiers and the limits of
// the record's format extension and of label texts.
#pragma once

#include <cstdint>
#include <cstring>

#include "agents/bytes.h"
#include "agents/export_io.h"
#include "zel/zel.h"

namespace zel::wave {

using bytes::loadLE16;
using bytes::loadLE32;
using bytes::storeLE16;
using bytes::storeLE32;

constexpr uint32_t fourcc(const char (&s)[5]) { return bytes::fourccLE(s); }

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
inline constexpr uint32_t kLabelCapacity = exportio::kLabelCapacity;

inline int32_t loadI32(const uint8_t* p) { return static_cast<int32_t>(loadLE32(p)); }

}  // namespace zel::wave
