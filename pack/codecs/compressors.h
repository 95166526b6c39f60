// The pack's compressors: IMA ADPCM in the block layout of WAVE files (class `adpcm`) and IMA
// 4:1 in the packet layout of AIFF-C files and 'snd ' resources (class `ima4`); MS ADPCM in
// WAVE files (class `msadpcm`), which decodes too; GSM 6.10 in WAVE (class `gsm`, also its
// decoder) and the MPEG Layer 3 decoder for WAVE (class `mp3`), both through a library loaded
// on first use; the MACE 3:1 and 6:1 decoders for AIFF-C and 'snd ' (classes `mace3` and
// `mace6`), through libavcodec, loaded the same way.
#pragma once

#include "zelcore/class_table.h"

namespace zel::pack {

extern const ClassEntry kAdpcmCompressorClass;
extern const ClassEntry kIma4CompressorClass;
extern const ClassEntry kMsAdpcmClass;
extern const ClassEntry kGsmCodecClass;
extern const ClassEntry kMp3DecoderClass;
extern const ClassEntry kMace3DecoderClass;
extern const ClassEntry kMace6DecoderClass;

}  // namespace zel::pack
