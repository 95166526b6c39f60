// The layout of IMA 4:1 data as AIFF-C files and 'snd ' resources hold it: packets of 64 frames of
// one channel, 4-bit samples after a 2-byte header.
#pragma once

#include <cstdint>

namespace zel::ima4layout {

inline constexpr uint32_t kPacketBytes = 34;
inline constexpr int64_t kPacketFrames = 64;
/// The compressed samples' size, whatever size a file states for the decoded ones.
inline constexpr int32_t kSampleBits = 4;

}  // namespace zel::ima4layout
