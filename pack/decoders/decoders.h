// The pack's decompressors: floating-point, A-law and mu-law WAVE data, linear WAVE samples of
// 33 to 64 bits, WAVE_FORMAT_EXTENSIBLE with the PCM, float, A-law and mu-law sub-formats, and
// the AIFF-C types "NONE", "twos", "sowt", "fl32", "fl64", "ulaw", "alaw", "raw ", "in24",
// "in32", "42ni" and "23ni". Each class is a compression type of its own; the
// readers find it through the decompressor search by the codec key they report.
#pragma once

#include "zel/pack_ids.h"
#include "zelcore/class_table.h"

namespace zel::pack {

extern const ClassEntry kFl32DecoderClass;
extern const ClassEntry kFl64DecoderClass;
extern const ClassEntry kAlawDecoderClass;
extern const ClassEntry kUlawDecoderClass;
extern const ClassEntry kTwosDecoderClass;
extern const ClassEntry kSowtDecoderClass;
extern const ClassEntry kExtensibleDecoderClass;
extern const ClassEntry kWideLinearDecoderClass;
extern const ClassEntry kRawDecoderClass;
extern const ClassEntry kIn24DecoderClass;
extern const ClassEntry kIn32DecoderClass;
extern const ClassEntry k42niDecoderClass;
extern const ClassEntry k23niDecoderClass;

}  // namespace zel::pack
