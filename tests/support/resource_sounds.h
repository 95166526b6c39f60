// The three sounds of the resource file tests, as the 'snd ' resources a classic Mac keeps:
// MACE 3:1 (any bytes are MACE packets), IMA 4:1 and 8-bit samples with a loop; and the fork
// that holds them beside a resource of another type.
#pragma once

#include <cstdint>
#include <vector>

#include "host/resource_files.h"
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/snd_test_files.h"

namespace zeltest::resourcesounds {

/// 100 packets of MACE 3:1 (600 frames), identifier 3.
inline std::vector<uint8_t> mace3() {
    sndfiles::Common c;
    c.exactRate = aiffchunks::extended(22050);
    return sndfiles::format2(sndfiles::compressedHeader(c, 100, "MAC3", 3), aifffiles::ramp(200));
}

/// 4 packets of IMA 4:1 (256 frames).
inline std::vector<uint8_t> ima4() {
    sndfiles::Common c;
    c.exactRate = aiffchunks::extended(22050);
    return sndfiles::format2(sndfiles::compressedHeader(c, 4, "ima4", 0xFFFF), aifffiles::ramp(4 * 34));
}

/// 2000 frames of 8-bit samples, looped from 500 to 1500.
inline std::vector<uint8_t> looped8() {
    sndfiles::Common c;
    c.countOrChannels = 2000;
    c.loopStart = 500;
    c.loopEnd = 1500;
    return sndfiles::format2(sndfiles::standardHeader(c), aifffiles::ramp(2000));
}

/// The three as 'snd ' 128 "Gong", 129 "Door/slam" and 130 "Loop", and a 'STR ' 1.
inline std::vector<zelhost::rsrc::NewResource> threeSounds() {
    using zelhost::rsrc::fourCC;
    return {{zelhost::rsrc::kSndType, 128, "Gong", 0, mace3()},
            {zelhost::rsrc::kSndType, 129, "Door/slam", 0, ima4()},
            {fourCC("STR "), 1, "", 0, {2, 'h', 'i'}},
            {zelhost::rsrc::kSndType, 130, "Loop", 0, looped8()}};
}

}  // namespace zeltest::resourcesounds
