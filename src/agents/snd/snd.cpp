// The 'snd ' agent: the shared machinery; its resource reading and writing and its item
// selection are not built yet and answer kResultNotImplemented.
#include "agents/agent.h"
#include "frame/class_table.h"

namespace zel {
namespace {

ZelResult parse(IZelStreamReader*, IZelCallback*, IZelStream*, IZelReceptorAnchor*, SoundFormat*) {
    return kResultNotImplemented;
}
ZelResult writeFile(IZelWriter*, IZelCallback*, IZelStream*, IZelDictionary*, IZelDictionary*, IZelStream*) {
    return kResultNotImplemented;
}

// A resource has no markers or loops: those slots do nothing.
constexpr AgentFormatOps kSndOps{parse, noMarkers, noLoops, noApplyLoops, writeFile};

// 'snd ' stores big-endian words and unsigned bytes; it sends no anchors.
constexpr AgentTraits kSnd{&kClsSndAgent, "kZelCfFormat_snd", 1, 0, false, "snd Resource Sound", "????", "sfil",
                           "snd ", "*.snd_", &kSndOps};

class sndAgent_IZelReader final : public agent::AgentReaderBase<sndAgent_IZelReader, IZelResourceReader, kSnd> {
public:
    ZelResult ZEL_CALL GetItemCount(int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetItemSelector(int32_t, char*, IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SelectItem(IZelDictionary*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL Ignore(int32_t) override { return kResultOk; }
    ZelResult ZEL_CALL OpenSourceStream(IZelUnknown* source, IZelStream** streamOut) override {
        if (streamOut) *streamOut = nullptr;
        ZelResult r = agent::openSourceStream(callback(), kSnd.clipboardName, source, streamOut);
        if (r < 0 && streamOut && *streamOut) {
            (*streamOut)->Release();
            *streamOut = nullptr;
        }
        return r;
    }
};

class sndAgent_IZelRegister final : public agent::AgentRegister<sndAgent_IZelRegister, kSnd> {};
class sndAgent_IZelAgent final : public ZelObject<sndAgent_IZelAgent, IZelAgent> {};
class sndAgent_IZelStreamReader final : public agent::AgentStreamReader<sndAgent_IZelStreamReader, kSnd> {};
class sndAgent_IZelWriter final : public agent::AgentWriter<sndAgent_IZelWriter, kSnd> {};
class sndAgent_IZelReceptorSoundStream final
    : public agent::AgentReceptorSoundStream<sndAgent_IZelReceptorSoundStream, kSnd> {};

}  // namespace

namespace create {
ZelResult sndAgent_IZelRegister(void* i, void** o) { return zel::sndAgent_IZelRegister::create(i, o); }
ZelResult sndAgent_IZelAgent(void* i, void** o) { return zel::sndAgent_IZelAgent::create(i, o); }
ZelResult sndAgent_IZelReader(void* i, void** o) { return zel::sndAgent_IZelReader::create(i, o); }
ZelResult sndAgent_IZelStreamReader(void* i, void** o) { return zel::sndAgent_IZelStreamReader::create(i, o); }
ZelResult sndAgent_IZelWriter(void* i, void** o) { return zel::sndAgent_IZelWriter::create(i, o); }
ZelResult sndAgent_IZelReceptorSoundStream(void* i, void** o) {
    return zel::sndAgent_IZelReceptorSoundStream::create(i, o);
}
}  // namespace create

}  // namespace zel
