// CSoundServices: the module's toolbox class.
#pragma once

#include "frame/object.h"

namespace zel {

struct SoundServicesVars {
    /// The registry entry of (CSoundServices, IZelVindoLoadControl), or null. NewDictionary
    /// makes dictionaries as sub-dictionaries of it.
    IZelDictionary* heldEntry;
};

/// Creates CSoundServices through the host and gives its IZelSoundServices.
[[nodiscard]] ZelResult getSoundServices(IZelCallback* callback, ZelRef<IZelSoundServices>& out);

}  // namespace zel
