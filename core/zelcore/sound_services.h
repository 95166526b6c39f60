// The one way to the sound services, for both modules.
#pragma once

#include "zelcore/object.h"

namespace zel {

/// Creates CSoundServices through the host and gives its IZelSoundServices. The class is the
/// main module's; a second module reaches it the same way, through the host.
[[nodiscard]] inline ZelResult getSoundServices(IZelCallback* callback, ZelRef<IZelSoundServices>& out) {
    if (!callback) return kResultInvalidArgument;
    return callback->CreateInstance(&kClsSoundServices, &kIidSoundServices, out.putVoid());
}

}  // namespace zel
