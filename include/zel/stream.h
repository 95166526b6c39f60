// IZelStream: the byte stream of the host and of the module's own streams.
#pragma once

#include "zel/unknown.h"

struct IZelStream : IZelUnknown {
    /// Slot 3. kResultStreamAlreadyOpen when already open. The meaning of mode and flags is
    /// the implementer's; the reference host reads 0 as read, 2 as create-for-writing.
    virtual ZelResult ZEL_CALL Open(int32_t mode, int32_t flags) = 0;
    /// Slot 4.
    virtual ZelResult ZEL_CALL Close() = 0;
    /// Slot 5. Reads up to `count` bytes at the position. Host streams fail (and report the
    /// bytes they did read in actualOut) when fewer than `count` bytes remain; parsers rely on it.
    virtual ZelResult ZEL_CALL Read(void* buffer, uint32_t count, uint32_t* actualOut) = 0;
    /// Slot 6. As Read, for streams that can look ahead.
    virtual ZelResult ZEL_CALL ReadAhead(void* buffer, uint32_t count, uint32_t* actualOut) = 0;
    /// Slot 7. acceptedOut: bytes taken.
    virtual ZelResult ZEL_CALL Write(const void* buffer, uint32_t count, uint32_t* acceptedOut) = 0;
    /// Slot 8. Positions are unsigned 32-bit byte offsets.
    virtual ZelResult ZEL_CALL GetPosition(uint32_t* positionOut) = 0;
    /// Slot 9.
    virtual ZelResult ZEL_CALL SetPosition(uint32_t position) = 0;
    /// Slot 10. endOut: the size of the stream in bytes.
    virtual ZelResult ZEL_CALL GetEnd(uint32_t* endOut) = 0;
    /// Slot 11.
    virtual ZelResult ZEL_CALL Flush() = 0;
    /// Slot 12. The mode and flags the stream was opened with.
    virtual ZelResult ZEL_CALL GetModes(int32_t* modeOut, int32_t* flagsOut) = 0;
};
ZEL_IID_OF(IZelStream, zel::kIidStream);
