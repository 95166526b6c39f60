#include <cstring>

#include "frame/class_table.h"

namespace zel::hooks {

ZelResult ZEL_CALL none(void*) { return kResultOk; }

void ZEL_CALL noneDestroy(void*) {}

// The agents' instance variables are one SoundFormat record, which starts all zero.
ZelResult ZEL_CALL agentClear(void* instance) {
    std::memset(instanceVars<SoundFormat>(instance), 0, sizeof(SoundFormat));
    return kResultOk;
}

}  // namespace zel::hooks
