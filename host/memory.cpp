/*
 * Gives out zeroed blocks and handles and counts the live ones. A handle points to a small record
 * with the bytes, the size and a lock count, and LockHandle turns it into the address of the
 * bytes. Allocate and NewHandle first ask the fault counter whether they must fail.
 */
#include "host/memory.h"

#include <cstdlib>

namespace zelhost {

namespace {

struct HandleBlock {
    void* bytes;
    uint32_t size;
    int32_t locks;
};

}  // namespace

void* ZEL_CALL Allocator::Allocate(uint32_t size) {
    if (faults_.hit(FaultKind::Allocation)) return nullptr;
    // A size of 0 still asks for one byte, so null means failure and not an empty block.
    void* block = std::calloc(1, size ? size : 1);
    if (block) ++counts().allocations;
    return block;
}

void ZEL_CALL Allocator::Free(void* block) {
    if (!block) return;
    std::free(block);
    --counts().allocations;
}

ZelHandle ZEL_CALL HandleMemory::NewHandle(uint32_t size) {
    if (faults_.hit(FaultKind::Handle)) return nullptr;
    void* bytes = std::calloc(1, size ? size : 1);
    if (!bytes) return nullptr;
    auto* h = static_cast<HandleBlock*>(std::malloc(sizeof(HandleBlock)));
    // The bytes are already taken, so they are given back before failing.
    if (!h) {
        std::free(bytes);
        return nullptr;
    }
    *h = HandleBlock{bytes, size, 0};
    ++counts().handles;
    return reinterpret_cast<ZelHandle>(h);
}

void ZEL_CALL HandleMemory::DisposeHandle(ZelHandle handle) {
    if (!handle) return;
    auto* h = reinterpret_cast<HandleBlock*>(handle);
    std::free(h->bytes);
    std::free(h);
    --counts().handles;
}

void* ZEL_CALL HandleMemory::LockHandle(ZelHandle handle) {
    if (!handle) return nullptr;
    auto* h = reinterpret_cast<HandleBlock*>(handle);
    ++h->locks;
    return h->bytes;
}

void ZEL_CALL HandleMemory::UnlockHandle(ZelHandle handle) {
    if (!handle) return;
    auto* h = reinterpret_cast<HandleBlock*>(handle);
    // An unlock without a matching lock leaves the count at 0.
    if (h->locks > 0) --h->locks;
}

}  // namespace zelhost
