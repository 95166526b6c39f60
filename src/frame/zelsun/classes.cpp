// The list of the classes of zelsun, the module of the Sun/NeXT audio agent. It is built of
// the core, the agent machinery and the agent, and loaded beside the main module, whose class
// list stays as hosts have always seen it.
#include "zelcore/class_table.h"

namespace zel {

extern const ClassEntry kSunAgentClass;

const ClassEntry* const kClasses[] = {
    &kSunAgentClass,
};

const uint32_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

}  // namespace zel
