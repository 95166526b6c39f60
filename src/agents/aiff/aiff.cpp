// The AIFF agent: the shared machinery with the AIFF and AIFF-C format's operations.
#include "agents/agent.h"
#include "agents/aiff/aiff_format.h"
#include "zelcore/class_table.h"

namespace zel {
namespace {

// The sustain loop comes with the markers in Parse: ReadLoops and ApplyLoops do nothing.
constexpr AgentFormatOps kAiffOps{aiff::parse, aiff::readMarkers, noLoops, noApplyLoops, aiff::writeFile};

// AIFF stores big-endian words and signed bytes.
constexpr AgentTraits kAiff{&kClsAiff,  "kZelCfFormat_AIFF", 1,        1, true, "AIFF Sound", "????", "AIFFAIFC",
                            "AIFFAIFC", kAiffFileExts,       &kAiffOps};

class AIFF_IZelRegister final : public agent::AgentRegister<AIFF_IZelRegister, kAiff> {};
class AIFF_IZelAgent final : public ZelObject<AIFF_IZelAgent, IZelAgent> {};
class AIFF_IZelReader final : public agent::AgentFileReader<AIFF_IZelReader, kAiff> {};
class AIFF_IZelStreamReader final : public agent::AgentStreamReader<AIFF_IZelStreamReader, kAiff> {};
class AIFF_IZelWriter final : public agent::AgentWriter<AIFF_IZelWriter, kAiff> {};
class AIFF_IZelReceptorSoundStream final : public agent::AgentReceptorSoundStream<AIFF_IZelReceptorSoundStream, kAiff> {
};
class AIFF_IZelReceptorAnchor final : public agent::AgentReceptorAnchor<AIFF_IZelReceptorAnchor, kAiff> {};

constexpr InterfaceEntry kAiffInterfaces[] = {
    {&kIidRegister, AIFF_IZelRegister::create},
    {&kIidAgent, AIFF_IZelAgent::create},
    {&kIidReader, AIFF_IZelReader::create},
    {&kIidStreamReader, AIFF_IZelStreamReader::create},
    {&kIidWriter, AIFF_IZelWriter::create},
    {&kIidReceptorSoundStream, AIFF_IZelReceptorSoundStream::create},
    {&kIidReceptorAnchor, AIFF_IZelReceptorAnchor::create},
};

}  // namespace

extern const ClassEntry kAiffClass;
// The instance variables are one SoundFormat record, which starts all zero.
constexpr ClassEntry kAiffClass = zeroedClass<SoundFormat>(kClsAiff, kAiffInterfaces);

#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit Windows host allocates instances of these sizes; they are fixed.
static_assert(kAiffClass.instanceSize == 380);
#elif defined(_WIN64)
// A 64-bit Windows host allocates them at its own width: the header is six 8-byte words.
static_assert(kAiffClass.instanceSize == 404);
#endif

}  // namespace zel
