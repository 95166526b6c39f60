#include "zelcore/object.h"

#if defined(__ELF__)
// The module may carry its own copy of the C++ runtime, whose new-handler no host could set.
// A weak reference is left for the loader instead: it binds to the shared runtime of the
// process, so the handler a host installs there is the one called; a process without one
// (a host that carries its runtime inside itself, as the tool does) has none to offer.
// NOLINTBEGIN(cert-dcl58-cpp,readability-redundant-declaration): the same declaration, made weak
namespace std {
[[gnu::weak]] new_handler get_new_handler() noexcept;
}  // namespace std
// NOLINTEND(cert-dcl58-cpp,readability-redundant-declaration)
#endif

namespace zel {

namespace {

std::new_handler processNewHandler() {
#if defined(__ELF__)
    if (!&std::get_new_handler) return nullptr;
#endif
    return std::get_new_handler();
}

}  // namespace

int32_t gLiveObjects = 0;

void* allocateRetrying(IZelAllocator* allocator, uint32_t size) {
    for (;;) {
        if (void* block = allocator->Allocate(size)) return block;
        std::new_handler handler = processNewHandler();
        if (!handler) return nullptr;
        handler();
    }
}

}  // namespace zel
