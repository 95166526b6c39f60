// The bytes a linear sample occupies in a file. A sample of 12 or 20 bits is stored in a whole
// number of bytes (its container), with its bits at the top and the rest zero, so every byte
// size of a linear sound (frame, block, byte rate, data window in frames) follows the container
// and not bits / 8.
#pragma once

#include <cstdint>

namespace zel::container {

/// The largest linear sample the readers take: a 32-bit container.
inline constexpr uint32_t kMaxLinearBits = 32;

/// Bytes per sample for `bits` bits: bits rounded up to whole bytes (0 for 0 bits).
constexpr uint32_t sampleBytes(uint32_t bits) { return (bits + 7u) / 8u; }

/// Bytes per frame of `channels` samples of `bits` bits, in 64 bits so no header can wrap it.
constexpr uint64_t frameBytes(uint32_t channels, uint32_t bits) {
    return static_cast<uint64_t>(channels) * sampleBytes(bits);
}

/// Samples of 1 to 7 bits sit in an 8-bit container and take its conventions (unsigned in
/// WAVE, signed in AIFF), as 8-bit samples do.
constexpr bool inByteContainer(uint32_t bits) { return bits >= 1 && bits <= 8; }

}  // namespace zel::container
