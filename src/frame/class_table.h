// The creation functions and hooks that the class table refers to, one per (class, interface)
// pair; each is defined beside the implementation it creates.
#pragma once

#include "frame/object.h"

namespace zel {

namespace create {
// Creators take the class instance and the place for the new interface, in the order
// DllGetInterface passes them. They carry no ZEL_CALL, as that call stays inside the module.
ZelResult CSoundServices_IZelVindoLoadControl(void*, void**);
ZelResult CSoundServices_IZelRegister(void*, void**);
ZelResult CSoundServices_IZelSoundServices(void*, void**);
ZelResult CSoundServices_IZelSoundResample(void*, void**);
ZelResult CSoundServices_IZelSoundMix(void*, void**);
ZelResult CSoundServices_IZelSoundSplit(void*, void**);
ZelResult CSoundServices_IZelSoundDepth(void*, void**);
// chains.cpp casts the services' stream to IZelPullStream and relies on a new object for each
// request.
ZelResult CSoundServices_IZelStream(void*, void**);
ZelResult CSoundStream8Bit_IZelStream(void*, void**);
ZelResult CSoundStream8BitUnsigned_IZelStream(void*, void**);
ZelResult CSoundStream16Bit_IZelStream(void*, void**);
ZelResult ima4_IZelRegister(void*, void**);
ZelResult ima4_IZelCompressionInfo(void*, void**);
ZelResult ima4_IZelSoundDecompress(void*, void**);
ZelResult adpcm_IZelRegister(void*, void**);
ZelResult adpcm_IZelCompressionInfo(void*, void**);
ZelResult adpcm_IZelSoundDecompress(void*, void**);

// Declares an agent's seven creators by pasting its name in front. sndAgent is written out by hand
// below because it has no IZelReceptorAnchor.
#define ZEL_AGENT_CREATORS(A)                             \
    ZelResult A##_IZelRegister(void*, void**);            \
    ZelResult A##_IZelAgent(void*, void**);               \
    ZelResult A##_IZelReader(void*, void**);              \
    ZelResult A##_IZelStreamReader(void*, void**);        \
    ZelResult A##_IZelWriter(void*, void**);              \
    ZelResult A##_IZelReceptorSoundStream(void*, void**); \
    ZelResult A##_IZelReceptorAnchor(void*, void**);
ZEL_AGENT_CREATORS(AIFF)
ZEL_AGENT_CREATORS(WAVE)
ZelResult sndAgent_IZelRegister(void*, void**);
ZelResult sndAgent_IZelAgent(void*, void**);
ZelResult sndAgent_IZelReader(void*, void**);
ZelResult sndAgent_IZelStreamReader(void*, void**);
ZelResult sndAgent_IZelWriter(void*, void**);
ZelResult sndAgent_IZelReceptorSoundStream(void*, void**);
#undef ZEL_AGENT_CREATORS
}  // namespace create

namespace hooks {
// For classes with no instance variables: reports success and leaves the instance alone.
ZelResult ZEL_CALL none(void* instance);
// Also paired with agentClear, whose zeroed record needs no teardown.
void ZEL_CALL noneDestroy(void* instance);
ZelResult ZEL_CALL agentClear(void* instance);
ZelResult ZEL_CALL soundServicesCreate(void* instance);
void ZEL_CALL soundServicesDestroy(void* instance);
// Shared by the signed and unsigned 8-bit streams; in the table only their ids and creators
// differ.
ZelResult ZEL_CALL sampleStreamCreate(void* instance);
ZelResult ZEL_CALL sampleStream16Create(void* instance);
// Serves all three sample stream classes, whichever create hook ran.
void ZEL_CALL sampleStreamDestroy(void* instance);
}  // namespace hooks

}  // namespace zel
