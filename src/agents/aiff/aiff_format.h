// The AIFF and AIFF-C reader and writer behind the AIFF agent, and the pieces of the layout
// both sides share.
#pragma once

#include <cstdint>

#include "agents/agent_format.h"
#include "agents/chunks.h"
#include "agents/extended.h"
#include "zelcore/bytes.h"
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
inline constexpr uint32_t kIma4PacketBytes = ima4::kPacketBytes;
inline constexpr int64_t kIma4PacketFrames = ima4::kPacketSamples;
inline constexpr int32_t kIma4SampleBits = ima4::kSampleBits;

/// The AIFF-C version this writer follows, as the FVER chunk states it.
inline constexpr uint32_t kAifcVersion = 0xA2805140;

// Sizes in bytes. A chunk's size field counts its body, not its 8-byte header.
inline constexpr uint32_t kChunkHeaderBytes = chunks::kHeaderBytes;
inline constexpr uint32_t kFormTypeBytes = 4;               ///< "AIFF" or "AIFC", first in the FORM body
inline constexpr uint32_t kVersionBodyBytes = 4;            ///< FVER: the version's timestamp
inline constexpr uint32_t kCommBytes = 18;                  ///< COMM: channels, frames, sample size, rate
inline constexpr uint32_t kCommTypeBytes = kCommBytes + 4;  ///< and the compression type, before its name
inline constexpr uint32_t kSoundHeaderBytes = 8;            ///< SSND: offset and block size
inline constexpr uint32_t kMarkerCountBytes = 2;            ///< MARK: the number of markers
inline constexpr uint32_t kMarkerFieldBytes = 6;            ///< a marker's id and position, before its name
inline constexpr uint32_t kInstBodyBytes = 20;
inline constexpr uint32_t kSustainLoopOffset = 8;  ///< INST: the sustain loop, after notes, velocities and gain
inline constexpr uint32_t kLoopFieldBytes = 6;     ///< a loop's play mode and its two marker ids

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
