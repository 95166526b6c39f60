// The pack's compressors: IMA ADPCM in the block layout of WAVE files (class `adpcm`) and IMA
// 4:1 in the packet layout of AIFF-C files and 'snd ' resources (class `ima4`).
#pragma once

#include "frame/pack_table.h"

namespace zel::pack {

extern const PackClass kAdpcmCompressorClass;
extern const PackClass kIma4CompressorClass;

}  // namespace zel::pack
