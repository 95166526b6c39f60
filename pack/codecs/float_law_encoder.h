// The encoder of the sample families that encode (floats of 32 and 64 bits, A-law and mu-law),
// offered by their classes beside the decoder (decoders/decoders.cpp).
#pragma once

#include "decoders/formats.h"
#include "zel/abi.h"

namespace zel::pack {

/// Makes the compressor object of family `F` (one of those `encodes` names); the class entry's
/// creation function for IZelSoundCompressor.
template <Family F>
ZelResult createFloatLawEncoder(void* instanceVars, void** objectOut);

}  // namespace zel::pack
