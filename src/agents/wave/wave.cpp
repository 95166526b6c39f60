// The WAVE agent's interfaces, not importing or exporting yet.
#include "agents/agent_stubs.h"
#include "frame/class_table.h"

namespace zel {
namespace {

class WAVE_IZelRegister final : public NotImplementedRegister<WAVE_IZelRegister> {};
class WAVE_IZelAgent final : public ZelObject<WAVE_IZelAgent, IZelAgent> {};
class WAVE_IZelReader final : public NotImplementedFileReader<WAVE_IZelReader> {};
class WAVE_IZelStreamReader final : public NotImplementedStreamReader<WAVE_IZelStreamReader> {};
class WAVE_IZelWriter final : public NotImplementedWriter<WAVE_IZelWriter> {};
class WAVE_IZelReceptorSoundStream final : public NotImplementedReceptorSoundStream<WAVE_IZelReceptorSoundStream> {};
class WAVE_IZelReceptorAnchor final : public NotImplementedReceptorAnchor<WAVE_IZelReceptorAnchor> {};

}  // namespace

namespace create {
ZelResult WAVE_IZelRegister(void* i, void** o) { return zel::WAVE_IZelRegister::create(i, o); }
ZelResult WAVE_IZelAgent(void* i, void** o) { return zel::WAVE_IZelAgent::create(i, o); }
ZelResult WAVE_IZelReader(void* i, void** o) { return zel::WAVE_IZelReader::create(i, o); }
ZelResult WAVE_IZelStreamReader(void* i, void** o) { return zel::WAVE_IZelStreamReader::create(i, o); }
ZelResult WAVE_IZelWriter(void* i, void** o) { return zel::WAVE_IZelWriter::create(i, o); }
ZelResult WAVE_IZelReceptorSoundStream(void* i, void** o) { return zel::WAVE_IZelReceptorSoundStream::create(i, o); }
ZelResult WAVE_IZelReceptorAnchor(void* i, void** o) { return zel::WAVE_IZelReceptorAnchor::create(i, o); }
}  // namespace create

}  // namespace zel
