// Interfaces the host implements and the module calls.
#pragma once

#include "zel/stream.h"

struct IZelDictionary;
struct IZelRegistryEnumerator;

/// Class instance header word 3; argument of DllGetClassInfo.
struct IZelAllocator : IZelUnknown {
    /// Slot 3. A block of `size` bytes, or null; the caller gives it back through Free.
    virtual void* ZEL_CALL Allocate(uint32_t size) = 0;
    /// Slot 4. Frees a block from Allocate; null is ignored.
    virtual void ZEL_CALL Free(void* block) = 0;
};
ZEL_IID_OF(IZelAllocator, zel::kIidAllocator);

/// Class instance header word 2. QueryInterface (slot 0) gives host services such as
/// IZelHandleMemory and IZelClock.
struct IZelCallback : IZelUnknown {
    /// Slot 3. Creates an instance of `classId` (the module's or the host's own) and gives its
    /// interface `iid` in `out` as a new reference.
    virtual ZelResult ZEL_CALL CreateInstance(const ZelId* classId, const ZelId* iid, void** out) = 0;
    /// Slot 4. A new reference to the registry enumerator, or null.
    virtual IZelRegistryEnumerator* ZEL_CALL GetRegistryEnumerator() = 0;
};
ZEL_IID_OF(IZelCallback, zel::kIidCallback);

/// Called once per registered (class, interface) pair; a non-zero return ends the enumeration
/// and becomes Enumerate's result. `entry` is borrowed.
using ZelEnumerateCallback = ZelResult(ZEL_CALL*)(IZelDictionary* entry, const ZelId* classId, const ZelId* iid,
                                                  void* context);

struct IZelRegistryEnumerator : IZelUnknown {
    virtual ZelResult ZEL_CALL Reserved3() = 0;
    virtual ZelResult ZEL_CALL Reserved4() = 0;
    /// Slot 5. Calls `callback` per entry in registration order. Returns 0, or the first
    /// non-zero value a callback returned.
    virtual ZelResult ZEL_CALL Enumerate(ZelEnumerateCallback callback, void* context) = 0;
};
ZEL_IID_OF(IZelRegistryEnumerator, zel::kIidRegistryEnumerator);

/// Argument of IZelRegister::Register.
struct IZelRegistry : IZelUnknown {
    virtual ZelResult ZEL_CALL Reserved3() = 0;
    virtual ZelResult ZEL_CALL Reserved4() = 0;
    virtual ZelResult ZEL_CALL Reserved5() = 0;
    virtual ZelResult ZEL_CALL Reserved6() = 0;
    /// Slot 7. The entry dictionary of the pair, made if it does not exist yet; borrowed.
    virtual ZelResult ZEL_CALL GetEntryDictionary(void* registration, const ZelId* classId, const ZelId* iid,
                                                  IZelDictionary** dictOut) = 0;
};
ZEL_IID_OF(IZelRegistry, zel::kIidRegistry);

/// The host's typed key/value store. Keys are zero-terminated texts.
struct IZelDictionary : IZelUnknown {
    virtual ZelResult ZEL_CALL Reserved3() = 0;
    /// Slot 4. Makes an empty sub-dictionary under `key` (replacing a value there); borrowed.
    virtual ZelResult ZEL_CALL CreateSubDictionary(IZelDictionary** subOut, const char* key) = 0;
    /// Slot 5. Copies the value under `key` into `buffer` of `size` bytes (for strings the
    /// capacity). kResultKeyNotFound, kResultTypeMismatch, kResultBufferTooSmall. A
    /// sub-dictionary read this way is borrowed.
    virtual ZelResult ZEL_CALL Get(int32_t type, void* buffer, uint32_t size, const char* key) = 0;
    /// Slot 6. Stores a value, replacing one under the same key in place. Strings pass size 0;
    /// a sub-dictionary is stored with a reference of the dictionary's own.
    virtual ZelResult ZEL_CALL Put(int32_t type, const void* buffer, uint32_t size, const char* key) = 0;
    /// Slot 7.
    virtual ZelResult ZEL_CALL Remove(const char* key) = 0;
    /// Slot 8.
    virtual ZelResult ZEL_CALL Count(uint32_t* countOut) = 0;
    /// Slot 9. Entries in insertion order. keyOut stays valid while the entry exists; sizeOut
    /// may be null.
    virtual ZelResult ZEL_CALL GetEntryAt(uint32_t index, int32_t* typeOut, uint32_t* sizeOut, const char** keyOut) = 0;
    /// Slot 10. The byte size of the value (for strings including the terminator).
    virtual ZelResult ZEL_CALL GetValueSize(int32_t reserved, uint32_t* sizeOut, const char* key) = 0;
};
ZEL_IID_OF(IZelDictionary, zel::kIidDictionary);

/// Request record of IZelStreamMaker::MakeStream.
struct ZelStreamRequest {
    int32_t formatCode;  ///< low 16 bits: the clipboard format code
    int32_t reserved0;   ///< 0
    int32_t one;         ///< 1
    int32_t minusOne;    ///< -1
    int32_t maxSize;     ///< 0x7FFFFFFF
};
static_assert(sizeof(ZelStreamRequest) == 20, "ZelStreamRequest is 20 bytes");

/// The host's stream-services class, interface one.
struct IZelStreamMaker : IZelUnknown {
    virtual ZelResult ZEL_CALL Reserved3() = 0;
    virtual ZelResult ZEL_CALL Reserved4() = 0;
    virtual ZelResult ZEL_CALL Reserved5() = 0;
    virtual ZelResult ZEL_CALL Reserved6() = 0;
    virtual ZelResult ZEL_CALL Reserved7() = 0;
    virtual ZelResult ZEL_CALL Reserved8() = 0;
    /// Slot 9. A new stream (a new reference) over the data of `source` (a source object of the
    /// host's).
    virtual ZelResult ZEL_CALL MakeStream(IZelUnknown* source, ZelStreamRequest* request, IZelStream** streamOut) = 0;
    /// Slot 10. A new, not yet opened stream (a new reference) over the file `fileSpec` (a UTF-8
    /// path).
    virtual ZelResult ZEL_CALL MakeFileStream(const char* fileSpec, IZelStream** streamOut) = 0;
};
ZEL_IID_OF(IZelStreamMaker, zel::kIidStreamMaker);

/// The host's stream-services class, interface two.
struct IZelFormatCodes : IZelUnknown {
    /// Slot 3. The code of a clipboard format name, into the caller's `codeOut`.
    virtual ZelResult ZEL_CALL CodeForName(const char* name, int32_t* codeOut) = 0;
};
ZEL_IID_OF(IZelFormatCodes, zel::kIidFormatCodes);

using ZelHandle = struct ZelHandleTag*;

/// Movable host memory for large transfer buffers; reached through IZelCallback::QueryInterface.
struct IZelHandleMemory : IZelUnknown {
    /// Slot 3. A new handle of `size` bytes, or null; the caller disposes of it.
    virtual ZelHandle ZEL_CALL NewHandle(uint32_t size) = 0;
    virtual ZelResult ZEL_CALL Reserved4() = 0;
    /// Slot 5. The handle is gone afterwards (unlock it first).
    virtual void ZEL_CALL DisposeHandle(ZelHandle handle) = 0;
    virtual ZelResult ZEL_CALL Reserved6() = 0;
    virtual ZelResult ZEL_CALL Reserved7() = 0;
    /// Slot 8. The address of the handle's bytes until UnlockHandle, or null.
    virtual void* ZEL_CALL LockHandle(ZelHandle handle) = 0;
    /// Slot 9.
    virtual void ZEL_CALL UnlockHandle(ZelHandle handle) = 0;
};
ZEL_IID_OF(IZelHandleMemory, zel::kIidHandleMemory);

/// The host's millisecond clock; reached through IZelCallback::QueryInterface. Only
/// differences of readings mean anything.
struct IZelClock : IZelUnknown {
    /// Slot 3.
    virtual uint32_t ZEL_CALL Milliseconds() = 0;
};
ZEL_IID_OF(IZelClock, zel::kIidClock);
