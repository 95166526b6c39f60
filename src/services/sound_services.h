// CSoundServices: the module's toolbox class.
#pragma once

#include "zelcore/object.h"
#include "zelcore/sound_services.h"

namespace zel {

struct SoundServicesVars {
    /// The registry entry of (CSoundServices, IZelVindoLoadControl), or null. NewDictionary
    /// makes dictionaries as sub-dictionaries of it.
    IZelDictionary* heldEntry;
};

// The class's interfaces that live in filters.cpp and pull_stream.cpp, for its entry.
namespace create {
ZelResult CSoundServices_IZelSoundResample(void*, void**);
ZelResult CSoundServices_IZelSoundMix(void*, void**);
ZelResult CSoundServices_IZelSoundSplit(void*, void**);
ZelResult CSoundServices_IZelSoundDepth(void*, void**);
ZelResult CSoundServices_IZelStream(void*, void**);
}  // namespace create

}  // namespace zel
