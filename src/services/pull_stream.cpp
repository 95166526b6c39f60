// The pull stream: the IZelStream of CSoundServices.
#include "frame/class_table.h"
#include "frame/stubs.h"

namespace zel {
namespace {

class CSoundServices_IZelStream final : public NotImplementedStream<CSoundServices_IZelStream, IZelPullStream> {
public:
    ZelResult ZEL_CALL Configure(IZelDictionary*, IZelStream*, IZelSoundFilter*, double, int32_t, int32_t,
                                 IZelDictionary*) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL ConvertBlock(const void*, void*, uint32_t, uint32_t, uint32_t*, uint32_t*, int32_t) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL Interpolate16(const int16_t*, int16_t*, uint32_t*, uint32_t*, int32_t) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL Interpolate8(const uint8_t*, uint8_t*, uint32_t*, uint32_t*, int32_t) override {
        return kResultNotImplemented;
    }
};

}  // namespace

namespace create {
ZelResult CSoundServices_IZelStream(void* i, void** o) { return zel::CSoundServices_IZelStream::create(i, o); }
}  // namespace create

}  // namespace zel
