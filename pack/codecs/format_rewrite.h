// Reading a format dictionary into a record, rewriting it and writing it back, through the sound
// services of the main module (the record's dictionary form is theirs).
#pragma once

#include <cstdint>
#include <cstring>

#include "zelcore/object.h"

namespace zel::pack {

[[nodiscard]] inline bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

using FormatView = ZelResult (*)(SoundFormat& f);

/// Applies `view` to the record in `dict`. A refused view (kResultFormatNotSupported) leaves the
/// dictionary alone.
[[nodiscard]] inline ZelResult rewriteFormat(IZelCallback* callback, IZelDictionary* dict, FormatView view) {
    if (!callback || !dict) return kResultInvalidArgument;
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = callback->CreateInstance(&kClsSoundServices, &kIidSoundServices, services.putVoid()); r < 0)
        return r;
    SoundFormat f;
    std::memset(&f, 0, sizeof(f));
    if (ZelResult r = services->GetSoundFormat(dict, &f); r < 0) return r;
    if (ZelResult r = view(f); r < 0) return r;
    IZelDictionary* target = dict;  // not null, so PutSoundFormat writes into it
    return services->PutSoundFormat(&f, &target);
}

/// Linear input an IMA encoder takes: 8- or 16-bit samples (the host's conventions), one or two
/// channels.
[[nodiscard]] constexpr bool encodableInput(int32_t bits, int32_t channels) {
    return (bits == 8 || bits == 16) && (channels == 1 || channels == 2);
}

}  // namespace zel::pack
