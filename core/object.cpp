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

#if defined(_WIN32)
// The C runtime's new-handler, which a Windows host installs with _set_new_handler: a handler
// that receives the size and returns non-zero when it made room. The DLL's own C++ runtime is a
// copy no host can reach, so this is the handler a host's retry goes through there.
extern "C" int __cdecl _callnewh(size_t size);  // NOLINT(bugprone-reserved-identifier): the runtime's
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
#if defined(_WIN32)
        // A handler there that made no room (or none at all) leaves the C++ one to try.
        if (_callnewh(size) != 0) continue;
#endif
        std::new_handler handler = processNewHandler();
        if (!handler) return nullptr;
        handler();
    }
}

}  // namespace zel
