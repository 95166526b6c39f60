// The list of the pack's classes. A new class adds its `ClassEntry` declaration and one line
// below; see README.md.
#include "codecs/compressors.h"
#include "decoders/decoders.h"
#include "zelcore/class_table.h"

namespace zel {

using namespace pack;

const ClassEntry* const kClasses[] = {
    // Compressors.
    &kAdpcmCompressorClass,
    &kIma4CompressorClass,
    &kMsAdpcmClass,  // and its decompressor
    &kGsmCodecClass,
    // Decompressors.
    &kFl32DecoderClass,
    &kFl64DecoderClass,
    &kAlawDecoderClass,
    &kUlawDecoderClass,
    &kTwosDecoderClass,
    &kSowtDecoderClass,
    &kExtensibleDecoderClass,
    &kWideLinearDecoderClass,
    &kRawDecoderClass,
    &kIn24DecoderClass,
    &kIn32DecoderClass,
    &k42niDecoderClass,
    &k23niDecoderClass,
    &kMp3DecoderClass,
    &kMace3DecoderClass,
    &kMace6DecoderClass,
};

const uint32_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

}  // namespace zel
