// Byte-level pieces shared by the WAVE reader and writer: chunk identifiers, the sizes of the
// chunks and fields both sides go by, and the limits of the record's format extension and of
// label texts.
#pragma once

#include <cstdint>
#include <cstring>

#include "agents/chunks.h"
#include "agents/export_io.h"
#include "zel/zel.h"
#include "zelcore/bytes.h"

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
inline constexpr uint32_t kIdInst = fourcc("inst");

// Sizes in bytes. A chunk's size field counts its body, not its 8-byte header.
inline constexpr uint32_t kChunkHeaderBytes = chunks::kHeaderBytes;
inline constexpr uint32_t kFormTypeBytes = 4;         ///< "WAVE", first in the RIFF body
inline constexpr uint32_t kFactBodyBytes = 4;         ///< the frame count
inline constexpr uint32_t kFormatFixedBytes = 16;     ///< "fmt " from the tag to the bits per sample
inline constexpr uint32_t kExtensionLengthBytes = 2;  ///< the extension's length, after the fixed part
/// The format body this writer always gives, the extension length included.
inline constexpr uint32_t kFormatBodyBytes = kFormatFixedBytes + kExtensionLengthBytes;
inline constexpr uint32_t kCueCountBytes = 4;
inline constexpr uint32_t kCuePointBytes = 24;       ///< id, position, chunk id, chunk start, block start, offset
inline constexpr uint32_t kListTypeBytes = 4;        ///< "adtl"
inline constexpr uint32_t kRegionBodyBytes = 20;     ///< "ltxt" up to its text: id, length, purpose, country, language
inline constexpr uint32_t kLabelIdBytes = 4;         ///< "labl" before its text
inline constexpr uint32_t kSamplerHeaderBytes = 36;  ///< "smpl" up to its first loop
inline constexpr uint32_t kSamplerLoopBytes = 24;
inline constexpr uint32_t kWideSizesBytes = 24;  ///< "ds64": the RIFF size, the data size, the frame count

/// uPlatformData holds the extension length as one 32-bit word and then the extension bytes.
inline constexpr uint32_t kExtensionCapacity = sizeof(SoundFormat::uPlatformData) - 4;
static_assert(kExtensionCapacity == 248);

/// Label texts travel through a buffer of this size, terminator included.
inline constexpr uint32_t kLabelCapacity = exportio::kLabelCapacity;

}  // namespace zel::wave
