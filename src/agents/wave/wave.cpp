// The WAVE agent: the shared machinery with the WAVE format's operations.
#include "agents/agent.h"
#include "agents/wave/wave_format.h"
#include "frame/class_table.h"

namespace zel {
namespace {

constexpr AgentFormatOps kWaveOps{wave::parse, wave::readMarkers, wave::readLoops, wave::applyLoops, wave::writeFile};

// Host conventions are WAVE's: no 16-bit swapping, no 8-bit sign change.
constexpr AgentTraits kWave{&kClsWave, "kZelCfFormat_WAVE", 0,        0, true, "WAVE Sound", "????", "WAVE",
                            "WAVE",    "*.wav;*.wave",      &kWaveOps};

class WAVE_IZelRegister final : public agent::AgentRegister<WAVE_IZelRegister, kWave> {};
class WAVE_IZelAgent final : public ZelObject<WAVE_IZelAgent, IZelAgent> {};
class WAVE_IZelReader final : public agent::AgentFileReader<WAVE_IZelReader, kWave> {};
class WAVE_IZelStreamReader final : public agent::AgentStreamReader<WAVE_IZelStreamReader, kWave> {};
class WAVE_IZelWriter final : public agent::AgentWriter<WAVE_IZelWriter, kWave> {};
class WAVE_IZelReceptorSoundStream final : public agent::AgentReceptorSoundStream<WAVE_IZelReceptorSoundStream, kWave> {
};
class WAVE_IZelReceptorAnchor final : public agent::AgentReceptorAnchor<WAVE_IZelReceptorAnchor, kWave> {};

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
