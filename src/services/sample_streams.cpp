#include "services/sample_streams.h"

#include "frame/class_table.h"
#include "frame/stubs.h"

namespace zel {
namespace {

template <class Self>
class NotImplementedSampleStream8 : public NotImplementedStream<Self, IZelSampleStream8> {
public:
    ZelResult ZEL_CALL SetWindow(const SoundFormat*, IZelStream*) override { return kResultNotImplemented; }
};

class CSoundStream8Bit_IZelStream final : public NotImplementedSampleStream8<CSoundStream8Bit_IZelStream> {};
class CSoundStream8BitUnsigned_IZelStream final
    : public NotImplementedSampleStream8<CSoundStream8BitUnsigned_IZelStream> {};
class CSoundStream16Bit_IZelStream final
    : public NotImplementedStream<CSoundStream16Bit_IZelStream, IZelSampleStream16> {
public:
    ZelResult ZEL_CALL SetWindow(const SoundFormat*, IZelStream*, int32_t) override { return kResultNotImplemented; }
};

}  // namespace

namespace create {
ZelResult CSoundStream8Bit_IZelStream(void* i, void** o) { return zel::CSoundStream8Bit_IZelStream::create(i, o); }
ZelResult CSoundStream8BitUnsigned_IZelStream(void* i, void** o) {
    return zel::CSoundStream8BitUnsigned_IZelStream::create(i, o);
}
ZelResult CSoundStream16Bit_IZelStream(void* i, void** o) {
    return zel::CSoundStream16Bit_IZelStream::create(i, o);
}
}  // namespace create

}  // namespace zel
