// The list of the module's classes, in the order DllGetClassInfo lists them. Each entry is
// defined beside its class; a new class adds one declaration and one line here (see README.md).
#include "zelcore/class_table.h"

namespace zel {

extern const ClassEntry kSoundServicesClass;
extern const ClassEntry kSoundStream8BitClass;
extern const ClassEntry kSoundStream8BitUnsignedClass;
extern const ClassEntry kSoundStream16BitClass;
extern const ClassEntry kIma4Class;
extern const ClassEntry kAiffClass;
extern const ClassEntry kSndAgentClass;
extern const ClassEntry kWaveClass;
extern const ClassEntry kAdpcmClass;

const ClassEntry* const kClasses[] = {
    // Services.
    &kSoundServicesClass,
    &kSoundStream8BitClass,
    &kSoundStream8BitUnsignedClass,
    &kSoundStream16BitClass,
    // Decompressors and agents, in the order the host has always seen them.
    &kIma4Class,
    &kAiffClass,
    &kSndAgentClass,
    &kWaveClass,
    &kAdpcmClass,
};

const uint32_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

}  // namespace zel
