// The class identifiers of the pack's decompressors, which are also the compression types of
// the data they decode.
#pragma once

#include "pack_ids.h"

namespace zel::pack {

inline constexpr ZelId kClsFl32 = packClassId(1);        // `fl32`: 32-bit floats
inline constexpr ZelId kClsFl64 = packClassId(2);        // `fl64`: 64-bit floats
inline constexpr ZelId kClsAlaw = packClassId(3);        // `alaw`
inline constexpr ZelId kClsUlaw = packClassId(4);        // `ulaw`
inline constexpr ZelId kClsTwos = packClassId(5);        // `twos`: big-endian linear
inline constexpr ZelId kClsSowt = packClassId(6);        // `sowt`: little-endian linear
inline constexpr ZelId kClsExtensible = packClassId(7);  // `extensible`

}  // namespace zel::pack
