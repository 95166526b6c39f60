// Tiny 'snd ' resources built in memory for the reader and writer tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/aiff_chunks.h"

namespace zeltest::sndfiles {

using aiffchunks::Bytes;

/// The 22 bytes every sound header begins with.
struct Common {
    uint32_t countOrChannels = 1;  ///< standard: sample bytes; otherwise channels
    uint32_t rate = 0x56220000;    ///< 22050 Hz as 16.16
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint8_t encoding = 0x00;
    /// The 80-bit rate field of the extended and compressed headers (zeros by default).
    std::vector<uint8_t> exactRate = std::vector<uint8_t>(10, 0);
};

inline Bytes& common(Bytes& b, const Common& c) {
    return b.u32(0).u32(c.countOrChannels).u32(c.rate).u32(c.loopStart).u32(c.loopEnd).u8(c.encoding).u8(60);
}

inline std::vector<uint8_t> standardHeader(const Common& c) {
    Bytes b;
    return common(b, c).b;
}

inline std::vector<uint8_t> extendedHeader(Common c, uint32_t frames, uint32_t bits) {
    c.encoding = 0xFF;
    Bytes b;
    common(b, c).u32(frames).raw(c.exactRate).u32(0).u32(0).u32(0).u16(bits).u16(0).u32(0).u32(0).u32(0);
    return b.b;
}

inline std::vector<uint8_t> compressedHeader(Common c, uint32_t frames, const char (&format)[5], uint32_t compression,
                                             uint32_t bits = 16) {
    c.encoding = 0xFE;
    Bytes b;
    common(b, c).u32(frames).raw(c.exactRate).u32(0).text(format).u32(0).u32(0).u32(0);
    b.u16(compression).u16(0).u16(0).u16(bits);
    return b.b;
}

struct Command {
    uint32_t code, param1, param2;
};

/// Format 2: a reference count, the commands, the sound header, the data.
inline std::vector<uint8_t> format2(const std::vector<uint8_t>& header, const std::vector<uint8_t>& data,
                                    const std::vector<Command>& commands = {{0x8051, 0, 14}}, uint32_t refCount = 0,
                                    int64_t storedCommands = -1) {
    Bytes b;
    b.u16(2).u16(refCount).u16(storedCommands >= 0 ? static_cast<uint32_t>(storedCommands)
                                                   : static_cast<uint32_t>(commands.size()));
    for (const Command& c : commands) b.u16(c.code).u16(c.param1).u32(c.param2);
    return b.raw(header).raw(data).b;
}

/// Format 1: data-type entries, the commands, the sound header, the data.
inline std::vector<uint8_t> format1(uint32_t dataTypes, const std::vector<Command>& commands,
                                    const std::vector<uint8_t>& header, const std::vector<uint8_t>& data) {
    Bytes b;
    b.u16(1).u16(dataTypes);
    for (uint32_t i = 0; i < dataTypes; ++i) b.u16(5).u32(0x80);
    b.u16(static_cast<uint32_t>(commands.size()));
    for (const Command& c : commands) b.u16(c.code).u16(c.param1).u32(c.param2);
    return b.raw(header).raw(data).b;
}

}  // namespace zeltest::sndfiles
