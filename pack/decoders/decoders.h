// The pack's decompressors: floating-point, A-law and mu-law WAVE data, WAVE_FORMAT_EXTENSIBLE
// with the PCM, float, A-law and mu-law sub-formats, and the AIFF-C types "NONE", "twos",
// "sowt", "fl32", "fl64", "ulaw" and "alaw". Each class is a compression type of its own; the
// readers find it through the decompressor search by the codec key they report.
#pragma once

#include "pack_ids.h"
#include "zelcore/class_table.h"

namespace zel::pack {

extern const ClassEntry kFl32DecoderClass;
extern const ClassEntry kFl64DecoderClass;
extern const ClassEntry kAlawDecoderClass;
extern const ClassEntry kUlawDecoderClass;
extern const ClassEntry kTwosDecoderClass;
extern const ClassEntry kSowtDecoderClass;
extern const ClassEntry kExtensibleDecoderClass;

}  // namespace zel::pack
