// The AIFF agent: the shared machinery with the AIFF and AIFF-C format's operations.
#include "agents/agent.h"
#include "agents/aiff/aiff_format.h"
#include "frame/class_table.h"

namespace zel {
namespace {

// The sustain loop comes with the markers in Parse: ReadLoops and ApplyLoops do nothing.
constexpr AgentFormatOps kAiffOps{aiff::parse, aiff::readMarkers, noLoops, noApplyLoops, aiff::writeFile};

// AIFF stores big-endian words and signed bytes.
constexpr AgentTraits kAiff{&kClsAiff,  "kZelCfFormat_AIFF",   1,        1, true, "AIFF Sound", "????", "AIFFAIFC",
                            "AIFFAIFC", "*.aif;*.aiff;*.aifc", &kAiffOps};

class AIFF_IZelRegister final : public agent::AgentRegister<AIFF_IZelRegister, kAiff> {};
class AIFF_IZelAgent final : public ZelObject<AIFF_IZelAgent, IZelAgent> {};
class AIFF_IZelReader final : public agent::AgentFileReader<AIFF_IZelReader, kAiff> {};
class AIFF_IZelStreamReader final : public agent::AgentStreamReader<AIFF_IZelStreamReader, kAiff> {};
class AIFF_IZelWriter final : public agent::AgentWriter<AIFF_IZelWriter, kAiff> {};
class AIFF_IZelReceptorSoundStream final : public agent::AgentReceptorSoundStream<AIFF_IZelReceptorSoundStream, kAiff> {
};
class AIFF_IZelReceptorAnchor final : public agent::AgentReceptorAnchor<AIFF_IZelReceptorAnchor, kAiff> {};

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
