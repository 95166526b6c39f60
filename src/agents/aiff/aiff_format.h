// The AIFF and AIFF-C reader and writer behind the AIFF agent, and the pieces of the layout
// both sides share.
#pragma once

#include <cstdint>

#include "agents/agent_format.h"
#include "agents/bytes.h"
#include "agents/extended.h"
#include "zelcore/ima_formats.h"

namespace zel::aiff {

constexpr uint32_t fourcc(const char (&s)[5]) { return bytes::fourccBE(s); }

inline constexpr uint32_t kIdForm = fourcc("FORM");
inline constexpr uint32_t kIdAiff = fourcc("AIFF");
inline constexpr uint32_t kIdAifc = fourcc("AIFC");
inline constexpr uint32_t kIdFver = fourcc("FVER");
inline constexpr uint32_t kIdComm = fourcc("COMM");
inline constexpr uint32_t kIdSsnd = fourcc("SSND");
inline constexpr uint32_t kIdMark = fourcc("MARK");
inline constexpr uint32_t kIdInst = fourcc("INST");

/// The compression type of IMA 4:1 data.
inline constexpr uint32_t kIma4 = uint32_t(ima4::kIma4Code);

/// The AIFF-C version this writer follows, as the FVER chunk states it.
inline constexpr uint32_t kAifcVersion = 0xA2805140;

using extended::extendedToDouble;
using extended::int32ToExtended;
using extended::kExtendedBytes;

ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record);
ZelResult readMarkers(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream,
                      IZelDictionary** markerDictOut);
ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary* anchorList, IZelStream* output);

}  // namespace zel::aiff
