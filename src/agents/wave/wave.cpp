// The WAVE agent: the shared machinery with the WAVE format's operations.
#include "agents/agent.h"
#include "agents/wave/wave_format.h"
#include "zelcore/class_table.h"

namespace zel {
namespace {

constexpr AgentFormatOps kWaveOps{wave::parse, wave::readMarkers, wave::readLoops, wave::applyLoops, wave::writeFile};

// Host conventions are WAVE's: no 16-bit swapping, no 8-bit sign change.
constexpr AgentTraits kWave{&kClsWave, "kZelCfFormat_WAVE", 0,        0, true, "WAVE Sound", "????", "WAVE",
                            "WAVE",    kWaveFileExts,       &kWaveOps};

class WAVE_IZelRegister final : public agent::AgentRegister<WAVE_IZelRegister, kWave> {};
class WAVE_IZelAgent final : public ZelObject<WAVE_IZelAgent, IZelAgent> {};
class WAVE_IZelReader final : public agent::AgentFileReader<WAVE_IZelReader, kWave> {};
class WAVE_IZelStreamReader final : public agent::AgentStreamReader<WAVE_IZelStreamReader, kWave> {};
class WAVE_IZelWriter final : public agent::AgentWriter<WAVE_IZelWriter, kWave> {};
class WAVE_IZelReceptorSoundStream final : public agent::AgentReceptorSoundStream<WAVE_IZelReceptorSoundStream, kWave> {
};
class WAVE_IZelReceptorAnchor final : public agent::AgentReceptorAnchor<WAVE_IZelReceptorAnchor, kWave> {};

constexpr InterfaceEntry kWaveInterfaces[] = {
    {&kIidRegister, WAVE_IZelRegister::create},
    {&kIidAgent, WAVE_IZelAgent::create},
    {&kIidReader, WAVE_IZelReader::create},
    {&kIidStreamReader, WAVE_IZelStreamReader::create},
    {&kIidWriter, WAVE_IZelWriter::create},
    {&kIidReceptorSoundStream, WAVE_IZelReceptorSoundStream::create},
    {&kIidReceptorAnchor, WAVE_IZelReceptorAnchor::create},
};

}  // namespace

extern const ClassEntry kWaveClass;
// The instance variables are one SoundFormat record, which starts all zero.
constexpr ClassEntry kWaveClass = zeroedClass<SoundFormat>(kClsWave, kWaveInterfaces);

#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit Windows host allocates instances of these sizes; they are fixed.
static_assert(kWaveClass.instanceSize == 380);
#elif defined(_WIN64)
// A 64-bit Windows host allocates them at its own width: the header is six 8-byte words.
static_assert(kWaveClass.instanceSize == 404);
#endif

}  // namespace zel
