// The stream-building operations of the sound services: each wraps a source in a pull stream
// driving one filter, and the export chain strings them together.
#pragma once

#include "zelcore/object.h"

namespace zel::chains {

/// `services` is the calling IZelSoundServices object; its own QueryInterface makes the pull
/// streams. Records may be the same record on input and output.
[[nodiscard]] ZelResult openDecodedStream(IZelSoundServices* services, IZelCallback* callback,
                                          const ZelId* compressionType, const SoundFormat* recordIn, IZelStream* source,
                                          int32_t frameRate, SoundFormat* recordOut, IZelStream** streamOut);
[[nodiscard]] ZelResult openResampledStream(IZelSoundServices* services, IZelCallback* callback,
                                            const SoundFormat* recordIn, IZelStream* source, int32_t frameRate,
                                            SoundFormat* recordOut, IZelStream** streamOut);
[[nodiscard]] ZelResult openEncodedStream(IZelSoundServices* services, IZelCallback* callback,
                                          const ZelId* compressionType, const SoundFormat* recordIn, IZelStream* source,
                                          SoundFormat* recordOut, IZelStream** streamOut);
[[nodiscard]] ZelResult openFilteredStream(IZelSoundServices* services, IZelCallback* callback,
                                           const SoundFormat* recordIn, IZelStream* source, IZelSoundFilter* filter,
                                           SoundFormat* recordOut, IZelStream** streamOut);
[[nodiscard]] ZelResult buildExportChain(IZelSoundServices* services, IZelCallback* callback, const SoundFormat* record,
                                         IZelStream* source, const ZelId* sampleType, IZelDictionary* options,
                                         SoundFormat* recordOut, IZelStream** streamOut);

}  // namespace zel::chains
