// The sample-stream classes: a window of a host stream in the host's sample conventions.
#pragma once

#include <cstddef>

#include "zelcore/object.h"

namespace zel {

struct SampleStreamVars {
    uint32_t windowStart;    ///< position in the underlying stream of this stream's position 0
    uint32_t windowSize;     ///< bytes in the window
    IZelStream* underlying;  ///< held with one reference
};

struct SampleStream16Vars {
    SampleStreamVars common;
    /// Bits 0-7: bytes per sample (2 to 4, the container the sample size needs); bit 8: each
    /// sample's bytes are reversed, for data stored big-endian.
    int32_t layout;
};

// One destroy hook serves the three classes: the common part comes first in each.
static_assert(offsetof(SampleStream16Vars, common) == 0);

}  // namespace zel
