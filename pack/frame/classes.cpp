// The list of the pack's classes. A new class adds its `PackClass` declaration and one line
// below; see README.md.
#include "codecs/compressors.h"
#include "decoders/decoders.h"
#include "frame/pack_table.h"

namespace zel::pack {

const PackClass* const kClasses[] = {
    // Compressors.
    &kAdpcmCompressorClass,
    &kIma4CompressorClass,
    // Decompressors.
    &kFl32DecoderClass,
    &kFl64DecoderClass,
    &kAlawDecoderClass,
    &kUlawDecoderClass,
    &kTwosDecoderClass,
    &kSowtDecoderClass,
    &kExtensibleDecoderClass,
};

const uint32_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

}  // namespace zel::pack
