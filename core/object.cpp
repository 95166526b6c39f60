#include "zelcore/object.h"

namespace zel {

int32_t gLiveObjects = 0;

void* allocateRetrying(IZelAllocator* allocator, uint32_t size) {
    for (;;) {
        if (void* block = allocator->Allocate(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) return nullptr;
        handler();
    }
}

}  // namespace zel
