// The Sun/NeXT audio reader and writer behind the sunAgent agent, and the layout both sides
// share: a big-endian header of six words, an annotation up to the data offset, then the data.
#pragma once

#include <cstdint>

#include "agents/agent_format.h"
#include "zelcore/bytes.h"

namespace zel::sun {

inline constexpr uint32_t kMagic = bytes::fourccBE(".snd");
/// The six words: magic, data offset, data size, encoding, rate, channels.
inline constexpr uint32_t kHeaderBytes = 24;
/// The data size of a file written where its length was not known (to a pipe): the data runs
/// to the end of the file.
inline constexpr uint32_t kSizeUnknown = 0xFFFFFFFF;
/// The annotation the writer leaves: four NUL bytes, the least the format's writers put there.
inline constexpr uint32_t kWrittenAnnotationBytes = 4;

// The encodings read and written.
inline constexpr uint32_t kMuLaw = 1;
inline constexpr uint32_t kLinear8 = 2;
inline constexpr uint32_t kLinear16 = 3;
inline constexpr uint32_t kLinear24 = 4;
inline constexpr uint32_t kLinear32 = 5;
inline constexpr uint32_t kFloat32 = 6;
inline constexpr uint32_t kFloat64 = 7;
inline constexpr uint32_t kALaw = 27;

ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record);
ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary* anchorList, IZelStream* output);

}  // namespace zel::sun
