// The AIFF agent's interfaces, not importing or exporting yet.
#include "agents/agent_stubs.h"
#include "frame/class_table.h"

namespace zel {
namespace {

class AIFF_IZelRegister final : public NotImplementedRegister<AIFF_IZelRegister> {};
class AIFF_IZelAgent final : public ZelObject<AIFF_IZelAgent, IZelAgent> {};
class AIFF_IZelReader final : public NotImplementedFileReader<AIFF_IZelReader> {};
class AIFF_IZelStreamReader final : public NotImplementedStreamReader<AIFF_IZelStreamReader> {};
class AIFF_IZelWriter final : public NotImplementedWriter<AIFF_IZelWriter> {};
class AIFF_IZelReceptorSoundStream final : public NotImplementedReceptorSoundStream<AIFF_IZelReceptorSoundStream> {};
class AIFF_IZelReceptorAnchor final : public NotImplementedReceptorAnchor<AIFF_IZelReceptorAnchor> {};

}  // namespace

namespace create {
ZelResult AIFF_IZelRegister(void* i, void** o) { return zel::AIFF_IZelRegister::create(i, o); }
ZelResult AIFF_IZelAgent(void* i, void** o) { return zel::AIFF_IZelAgent::create(i, o); }
ZelResult AIFF_IZelReader(void* i, void** o) { return zel::AIFF_IZelReader::create(i, o); }
ZelResult AIFF_IZelStreamReader(void* i, void** o) { return zel::AIFF_IZelStreamReader::create(i, o); }
ZelResult AIFF_IZelWriter(void* i, void** o) { return zel::AIFF_IZelWriter::create(i, o); }
ZelResult AIFF_IZelReceptorSoundStream(void* i, void** o) { return zel::AIFF_IZelReceptorSoundStream::create(i, o); }
ZelResult AIFF_IZelReceptorAnchor(void* i, void** o) { return zel::AIFF_IZelReceptorAnchor::create(i, o); }
}  // namespace create

}  // namespace zel
