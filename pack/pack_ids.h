// Identifiers of the codec pack's classes.
//
// A compressor is a class whose identifier is the compression type it writes, and that type is
// the identifier of the decompressor class that reads it back: the pack's IMA ADPCM and IMA 4:1
// compressors therefore carry the main module's `adpcm` and `ima4` identifiers (zel/ids.h), and
// the host merges what both modules offer for those classes. A class that is the pack's alone
// (a decompressor of a format the main module does not read) takes an identifier of the pack's
// own: first word 0x7A656C50 ("zelP"), last word the class number, counted from 1.
#pragma once

#include "zel/ids.h"

namespace zel::pack {

/// The first three words of the pack's own class identifiers.
inline constexpr ZelId packClassId(uint32_t number) { return ZelId{{0x7A656C50, 0x00010000, 0x5A454C00, number}}; }

// The decompressors, whose identifiers are also the compression types of the data they decode.
inline constexpr ZelId kClsFl32 = packClassId(1);        // `fl32`: 32-bit floats
inline constexpr ZelId kClsFl64 = packClassId(2);        // `fl64`: 64-bit floats
inline constexpr ZelId kClsAlaw = packClassId(3);        // `alaw`
inline constexpr ZelId kClsUlaw = packClassId(4);        // `ulaw`
inline constexpr ZelId kClsTwos = packClassId(5);        // `twos`: big-endian linear
inline constexpr ZelId kClsSowt = packClassId(6);        // `sowt`: little-endian linear
inline constexpr ZelId kClsExtensible = packClassId(7);  // `extensible`
inline constexpr ZelId kClsGsm = packClassId(8);         // `gsm`: GSM 6.10 in WAVE, also encoded
inline constexpr ZelId kClsMp3 = packClassId(9);         // `mp3`: MPEG Layer 3 in WAVE

}  // namespace zel::pack
