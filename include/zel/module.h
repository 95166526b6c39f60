// What a host needs to load the module: the entry points, the listing record and the class
// instance header.
#pragma once

#include "zel/agents.h"

/// The first six pointer-sized words of every class instance, laid out by the host.
/// The module reads words 0, 2 and 3 and never writes the header.
struct ZelClassHeader {
    const void* operations;    ///< word 0: the instance's own QueryInterface, AddRef, Release
    void* host1;               ///< word 1: the host's
    IZelCallback* callback;    ///< word 2
    IZelAllocator* allocator;  ///< word 3
    void* host4;               ///< word 4: the host's
    void* host5;               ///< word 5: the host's
};
static_assert(sizeof(ZelClassHeader) == 6 * sizeof(void*), "a class instance header is six words");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ZelClassHeader) == 24, "a 32-bit Windows host lays out 24 bytes of header");
#elif defined(_WIN64)
static_assert(sizeof(ZelClassHeader) == 48, "a 64-bit Windows host lays out 48 bytes of header");
#endif

/// One record of DllGetClassInfo's list. The list is allocated through the allocator the host
/// passes, and is the host's to free through it.
struct ZelListingRecord {
    ZelId classId;
    uint32_t version;  ///< 0x020100C0
    ZelId iid;         ///< class records: the class-factory identifier
    int32_t kind;      ///< 1 class record, 2 interface record
};
static_assert(sizeof(ZelListingRecord) == 40, "ZelListingRecord is 40 bytes");

ZEL_CONSTANT int32_t kZelRecordClass = 1;
ZEL_CONSTANT int32_t kZelRecordInterface = 2;

using ZelCreateHook = ZelResult(ZEL_CALL*)(void* instance);
using ZelDestroyHook = void(ZEL_CALL*)(void* instance);

// The five entry points, as a host resolves them.
using PfnDllGetClassForm = ZelResult(ZEL_CALL*)(const ZelId* classId, uint32_t* instanceSizeOut,
                                                ZelCreateHook* createHookOut, ZelDestroyHook* destroyHookOut);
using PfnDllGetInterface = ZelResult(ZEL_CALL*)(void* classInstance, const ZelId* classId, const ZelId* iid,
                                                void** interfaceOut);
using PfnDllGetClassInfo = ZelResult(ZEL_CALL*)(IZelAllocator* allocator, ZelListingRecord** listOut);
using PfnDllCanUnloadNow = ZelResult(ZEL_CALL*)();
using PfnDllGetClassObject = ZelResult(ZEL_CALL*)(const void* a, const void* b, void** c);
