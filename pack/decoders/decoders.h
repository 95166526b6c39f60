// The pack's decompressors: floating-point, A-law and mu-law WAVE data, WAVE_FORMAT_EXTENSIBLE
// with the PCM, float, A-law and mu-law sub-formats, and the AIFF-C types "NONE", "twos",
// "sowt", "fl32", "fl64", "ulaw" and "alaw". Each class is a compression type of its own; the
// readers find it through the decompressor search by the codec key they report.
#pragma once

#include "frame/pack_table.h"
#include "pack_ids.h"

namespace zel::pack {

inline constexpr ZelId kClsFl32 = packClassId(1);        // `fl32`: 32-bit floats
inline constexpr ZelId kClsFl64 = packClassId(2);        // `fl64`: 64-bit floats
inline constexpr ZelId kClsAlaw = packClassId(3);        // `alaw`
inline constexpr ZelId kClsUlaw = packClassId(4);        // `ulaw`
inline constexpr ZelId kClsTwos = packClassId(5);        // `twos`: big-endian linear
inline constexpr ZelId kClsSowt = packClassId(6);        // `sowt`: little-endian linear
inline constexpr ZelId kClsExtensible = packClassId(7);  // `extensible`

extern const PackClass kFl32DecoderClass;
extern const PackClass kFl64DecoderClass;
extern const PackClass kAlawDecoderClass;
extern const PackClass kUlawDecoderClass;
extern const PackClass kTwosDecoderClass;
extern const PackClass kSowtDecoderClass;
extern const PackClass kExtensibleDecoderClass;

}  // namespace zel::pack
