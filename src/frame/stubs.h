// Implementations that answer kResultNotImplemented for every operation of an interface.
// The class table is complete from the start; these stand for operations not built yet, so
// that nothing pretends to work.
#pragma once

#include "zelcore/object.h"

namespace zel {

template <class Self, class Iface>
class NotImplementedFilter : public ZelObject<Self, Iface> {
public:
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Begin(IZelDictionary*, IZelStream*, IZelDictionary*, IZelStream*) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL Seek(uint32_t, IZelStream*, IZelStream*, int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Process(IZelStream*, IZelStream*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL End(IZelStream*, IZelStream*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Stop() override { return kResultNotImplemented; }
};

template <class Self>
class NotImplementedCompressionInfo : public ZelObject<Self, IZelCompressionInfo> {
public:
    ZelResult ZEL_CALL GetCompressedFormat(IZelDictionary*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetDecompressedFormat(IZelDictionary*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId*, uint32_t, char*, int32_t*) override {
        return kResultNotImplemented;
    }
};

template <class Self>
class NotImplementedRegister : public ZelObject<Self, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry*, void*) override { return kResultNotImplemented; }
};

}  // namespace zel
