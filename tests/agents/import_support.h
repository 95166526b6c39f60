// What the import and export tests of every format share: reading a delivered stream to its
// end, an anchor's figures, and samples with their bytes reversed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace zeltest {

inline std::vector<uint8_t> readAll(IZelStream* s) {
    std::vector<uint8_t> out;
    uint8_t buf[77];  // an odd size, to cross every boundary
    for (;;) {
        uint32_t n = 0;
        ZelResult r = s->Read(buf, sizeof(buf), &n);
        out.insert(out.end(), buf, buf + n);
        if (r < 0 || n == 0) break;
    }
    return out;
}

inline std::string labelOf(IZelDictionary* anchor) {
    char text[256] = "";
    return anchor->Get(kZelTypeString, text, sizeof(text), "Anchor_Label") >= 0 ? text : "(none)";
}

inline int32_t intOf(IZelDictionary* anchor, const char* key) {
    int32_t v = -1;
    return anchor->Get(kZelTypeInt32, &v, 4, key) >= 0 ? v : -1;
}

/// Each sample's bytes reversed: one byte order to the other.
inline std::vector<uint8_t> reversed(std::vector<uint8_t> samples, size_t unit) {
    for (size_t i = 0; i + unit <= samples.size(); i += unit)
        std::reverse(samples.begin() + static_cast<std::ptrdiff_t>(i),
                     samples.begin() + static_cast<std::ptrdiff_t>(i + unit));
    return samples;
}

}  // namespace zeltest
