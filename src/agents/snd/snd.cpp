// The sndAgent agent's interfaces, not importing or exporting yet.
#include "agents/agent_stubs.h"
#include "frame/class_table.h"

namespace zel {
namespace {

class sndAgent_IZelRegister final : public NotImplementedRegister<sndAgent_IZelRegister> {};
class sndAgent_IZelAgent final : public ZelObject<sndAgent_IZelAgent, IZelAgent> {};
class sndAgent_IZelReader final : public NotImplementedResourceReader<sndAgent_IZelReader> {};
class sndAgent_IZelStreamReader final : public NotImplementedStreamReader<sndAgent_IZelStreamReader> {};
class sndAgent_IZelWriter final : public NotImplementedWriter<sndAgent_IZelWriter> {};
class sndAgent_IZelReceptorSoundStream final : public NotImplementedReceptorSoundStream<sndAgent_IZelReceptorSoundStream> {};

}  // namespace

namespace create {
ZelResult sndAgent_IZelRegister(void* i, void** o) { return zel::sndAgent_IZelRegister::create(i, o); }
ZelResult sndAgent_IZelAgent(void* i, void** o) { return zel::sndAgent_IZelAgent::create(i, o); }
ZelResult sndAgent_IZelReader(void* i, void** o) { return zel::sndAgent_IZelReader::create(i, o); }
ZelResult sndAgent_IZelStreamReader(void* i, void** o) { return zel::sndAgent_IZelStreamReader::create(i, o); }
ZelResult sndAgent_IZelWriter(void* i, void** o) { return zel::sndAgent_IZelWriter::create(i, o); }
ZelResult sndAgent_IZelReceptorSoundStream(void* i, void** o) { return zel::sndAgent_IZelReceptorSoundStream::create(i, o); }
}  // namespace create

}  // namespace zel
