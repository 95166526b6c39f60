// The one way to the sound services, for both modules.
#pragma once

#include <cstring>

#include "zelcore/object.h"

namespace zel {

/// Creates CSoundServices through the host and gives its IZelSoundServices. The class is the
/// main module's; a second module reaches it the same way, through the host.
[[nodiscard]] inline ZelResult getSoundServices(IZelCallback* callback, ZelRef<IZelSoundServices>& out) {
    if (!callback) return kResultInvalidArgument;
    return callback->CreateInstance(&kClsSoundServices, &kIidSoundServices, out.putVoid());
}

/// `dict` read into `f` (zeroed first) through the sound services, which `services` keeps for a
/// write back.
[[nodiscard]] inline ZelResult readSoundFormat(IZelCallback* callback, IZelDictionary* dict,
                                               ZelRef<IZelSoundServices>& services, SoundFormat& f) {
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    std::memset(&f, 0, sizeof(f));
    return services->GetSoundFormat(dict, &f);
}

}  // namespace zel
