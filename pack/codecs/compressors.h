// The pack's compressors: IMA ADPCM in the block layout of WAVE files (class `adpcm`) and IMA
// 4:1 in the packet layout of AIFF-C files and 'snd ' resources (class `ima4`); MS ADPCM in
// WAVE files (class `msadpcm`), which decodes too.
#pragma once

#include "zelcore/class_table.h"

namespace zel::pack {

extern const ClassEntry kAdpcmCompressorClass;
extern const ClassEntry kIma4CompressorClass;
extern const ClassEntry kMsAdpcmClass;

}  // namespace zel::pack
