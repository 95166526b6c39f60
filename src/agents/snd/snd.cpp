// The 'snd ' agent: the shared machinery with the resource format's operations, and the item
// selection of a source that could hold several sounds.
#include "agents/agent.h"
#include "agents/snd/snd_format.h"
#include "zelcore/class_table.h"

namespace zel {
namespace {

// A resource has no markers or loops: those slots do nothing.
constexpr AgentFormatOps kSndOps{snd::parse, noMarkers, noLoops, noApplyLoops, snd::writeFile};

// 'snd ' stores big-endian words and unsigned bytes; it sends no anchors.
constexpr AgentTraits kSnd{&kClsSndAgent, "kZelCfFormat_snd", 1,       0, false, "snd Resource Sound", "????", "sfil",
                           "snd ",        kSndFileExts,       &kSndOps};

class sndAgent_IZelReader final : public agent::AgentReaderBase<sndAgent_IZelReader, IZelResourceReader, kSnd> {
public:
    // A resource is one sound: no items are listed, and selectors are made and taken but steer
    // nothing here; what they mean beyond that is the host's.
    ZelResult ZEL_CALL GetItemCount(int32_t* countOut) override {
        if (countOut) *countOut = 0;
        return kResultOk;
    }
    ZelResult ZEL_CALL GetItemSelector(int32_t id, char*, IZelDictionary** selectorOut) override {
        if (!selectorOut) return kResultInvalidArgument;
        *selectorOut = nullptr;
        ZelRef<IZelSoundServices> services;
        if (ZelResult r = getSoundServices(callback(), services); r < 0) return r;
        if (ZelResult r = services->NewDictionary(selectorOut); r < 0) return r;
        // On a failed Put the dictionary stays with the caller, who releases it.
        return (*selectorOut)->Put(kZelTypeInt32, &id, 4, "kSndSelector_ID");
    }
    ZelResult ZEL_CALL SelectItem(IZelDictionary* selector) override {
        if (!selector) return kResultInvalidArgument;
        int32_t id = 0;
        if (ZelResult r = selector->Get(kZelTypeInt32, &id, 4, "kSndSelector_ID"); r < 0) return r;
        item_ = id;
        return kResultOk;
    }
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

private:
    int32_t item_ = 1;
};

class sndAgent_IZelRegister final : public agent::AgentRegister<sndAgent_IZelRegister, kSnd> {};
class sndAgent_IZelAgent final : public ZelObject<sndAgent_IZelAgent, IZelAgent> {};
class sndAgent_IZelStreamReader final : public agent::AgentStreamReader<sndAgent_IZelStreamReader, kSnd> {};
class sndAgent_IZelWriter final : public agent::AgentWriter<sndAgent_IZelWriter, kSnd> {};
class sndAgent_IZelReceptorSoundStream final
    : public agent::AgentReceptorSoundStream<sndAgent_IZelReceptorSoundStream, kSnd> {};

constexpr InterfaceEntry kSndAgentInterfaces[] = {
    {&kIidRegister, sndAgent_IZelRegister::create},
    {&kIidAgent, sndAgent_IZelAgent::create},
    {&kIidReader, sndAgent_IZelReader::create},
    {&kIidStreamReader, sndAgent_IZelStreamReader::create},
    {&kIidWriter, sndAgent_IZelWriter::create},
    {&kIidReceptorSoundStream, sndAgent_IZelReceptorSoundStream::create},
};

}  // namespace

extern const ClassEntry kSndAgentClass;
// The instance variables are one SoundFormat record, which starts all zero.
constexpr ClassEntry kSndAgentClass = zeroedClass<SoundFormat>(kClsSndAgent, kSndAgentInterfaces);

#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit Windows host allocates instances of these sizes; they are fixed.
static_assert(kSndAgentClass.instanceSize == 380);
#elif defined(_WIN64)
// A 64-bit Windows host allocates them at its own width: the header is six 8-byte words.
static_assert(kSndAgentClass.instanceSize == 404);
#endif

}  // namespace zel
