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

// Two namespaces, not zel::pack: the interface headers compile as C++11.
namespace zel {  // NOLINT(modernize-concat-nested-namespaces)
namespace pack {

/// The first three words of the pack's own class identifiers.
constexpr ZelId packClassId(uint32_t number) { return ZelId{{0x7A656C50, 0x00010000, 0x5A454C00, number}}; }

// The decompressors, whose identifiers are also the compression types of the data they decode.
ZEL_CONSTANT ZelId kClsFl32 = packClassId(1);        // `fl32`: 32-bit floats
ZEL_CONSTANT ZelId kClsFl64 = packClassId(2);        // `fl64`: 64-bit floats
ZEL_CONSTANT ZelId kClsAlaw = packClassId(3);        // `alaw`
ZEL_CONSTANT ZelId kClsUlaw = packClassId(4);        // `ulaw`
ZEL_CONSTANT ZelId kClsTwos = packClassId(5);        // `twos`: big-endian linear
ZEL_CONSTANT ZelId kClsSowt = packClassId(6);        // `sowt`: little-endian linear
ZEL_CONSTANT ZelId kClsExtensible = packClassId(7);  // `extensible`
ZEL_CONSTANT ZelId kClsWideLinear = packClassId(8);  // `wide`: WAVE linear samples of 33 to 64 bits
ZEL_CONSTANT ZelId kClsRaw = packClassId(9);         // `raw `: unsigned 8-bit
ZEL_CONSTANT ZelId kClsIn24 = packClassId(10);       // `in24`: big-endian 24-bit linear
ZEL_CONSTANT ZelId kClsIn32 = packClassId(11);       // `in32`: big-endian 32-bit linear
ZEL_CONSTANT ZelId kCls42ni = packClassId(12);       // `42ni`: little-endian 24-bit linear
ZEL_CONSTANT ZelId kCls23ni = packClassId(13);       // `23ni`: little-endian 32-bit linear
// Classes that decode and encode, whose identifier is the compression type of both.
ZEL_CONSTANT ZelId kClsMsAdpcm = packClassId(14);  // `msadpcm`: MS ADPCM in WAVE
ZEL_CONSTANT ZelId kClsGsm = packClassId(15);      // `gsm`: GSM 6.10 in WAVE, also encoded
ZEL_CONSTANT ZelId kClsMp3 = packClassId(16);      // `mp3`: MPEG Layer 3 in WAVE
ZEL_CONSTANT ZelId kClsMace3 = packClassId(17);    // `mace3`: MACE 3:1 in AIFF-C and 'snd '
ZEL_CONSTANT ZelId kClsMace6 = packClassId(18);    // `mace6`: MACE 6:1 in AIFF-C and 'snd '

}  // namespace pack
}  // namespace zel
