// The host allocator and handle memory.
#pragma once

#include "host/faults.h"
#include "host/host_object.h"

namespace zelhost {

/// IZelAllocator: counts its live blocks; fault injection makes an allocation return null.
class Allocator final : public HostObject<IZelAllocator> {
public:
    Allocator(LiveCounts& counts, Faults& faults) : HostObject(counts, zel::kIidAllocator), faults_(faults) {}
    void* ZEL_CALL Allocate(uint32_t size) override;
    void ZEL_CALL Free(void* block) override;

private:
    Faults& faults_;
};

/// IZelHandleMemory: movable memory for large transfer buffers.
class HandleMemory final : public HostObject<IZelHandleMemory> {
public:
    HandleMemory(LiveCounts& counts, Faults& faults) : HostObject(counts, zel::kIidHandleMemory), faults_(faults) {}
    ZelHandle ZEL_CALL NewHandle(uint32_t size) override;
    ZelResult ZEL_CALL Reserved4() override { return kResultNotImplemented; }
    void ZEL_CALL DisposeHandle(ZelHandle handle) override;
    ZelResult ZEL_CALL Reserved6() override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Reserved7() override { return kResultNotImplemented; }
    void* ZEL_CALL LockHandle(ZelHandle handle) override;
    void ZEL_CALL UnlockHandle(ZelHandle handle) override;

private:
    Faults& faults_;
};

}  // namespace zelhost
