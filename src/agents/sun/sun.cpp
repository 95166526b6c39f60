// The Sun/NeXT audio agent: the shared machinery with the format's operations. It is the
// class of the module zelsun, which the host loads beside the main module.
#include "agents/agent.h"
#include "agents/sun/sun_format.h"
#include "zelcore/class_table.h"

namespace zel {
namespace {

// The format has no markers or loops: those slots do nothing.
constexpr AgentFormatOps kSunOps{sun::parse, noMarkers, noLoops, noApplyLoops, sun::writeFile};

// Big-endian words and signed bytes, as AIFF keeps them; it sends no anchors.
constexpr AgentTraits kSun{&kClsSunAgent, "kZelCfFormat_AU", 1,       1, false, "Sun/NeXT Audio", "????", "ULAW",
                           "ULAW",        kSunFileExts,      &kSunOps};

class sunAgent_IZelRegister final : public agent::AgentRegister<sunAgent_IZelRegister, kSun> {};
class sunAgent_IZelAgent final : public ZelObject<sunAgent_IZelAgent, IZelAgent> {};
class sunAgent_IZelReader final : public agent::AgentFileReader<sunAgent_IZelReader, kSun> {};
class sunAgent_IZelStreamReader final : public agent::AgentStreamReader<sunAgent_IZelStreamReader, kSun> {};
class sunAgent_IZelWriter final : public agent::AgentWriter<sunAgent_IZelWriter, kSun> {};
class sunAgent_IZelReceptorSoundStream final
    : public agent::AgentReceptorSoundStream<sunAgent_IZelReceptorSoundStream, kSun> {};

constexpr InterfaceEntry kSunAgentInterfaces[] = {
    {&kIidRegister, sunAgent_IZelRegister::create},
    {&kIidAgent, sunAgent_IZelAgent::create},
    {&kIidReader, sunAgent_IZelReader::create},
    {&kIidStreamReader, sunAgent_IZelStreamReader::create},
    {&kIidWriter, sunAgent_IZelWriter::create},
    {&kIidReceptorSoundStream, sunAgent_IZelReceptorSoundStream::create},
};

}  // namespace

extern const ClassEntry kSunAgentClass;
// The instance variables are one SoundFormat record, which starts all zero.
constexpr ClassEntry kSunAgentClass = zeroedClass<SoundFormat>(kClsSunAgent, kSunAgentInterfaces);

#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit Windows host allocates instances of this size; it is fixed.
static_assert(kSunAgentClass.instanceSize == 380);
#elif defined(_WIN64)
// A 64-bit Windows host allocates it at its own width: the header is six 8-byte words.
static_assert(kSunAgentClass.instanceSize == 404);
#endif

}  // namespace zel
