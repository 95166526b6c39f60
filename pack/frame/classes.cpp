// The list of the pack's classes. A new class adds its `PackClass` declaration and one line
// below; see README.md.
#include "codecs/compressors.h"
#include "frame/pack_table.h"

namespace zel::pack {

const PackClass* const kClasses[] = {
    // Compressors.
    &kAdpcmCompressorClass, &kIma4CompressorClass,
    // Decompressors.
};

const uint32_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

}  // namespace zel::pack
