// WAVE's text tags (LIST "INFO"), broadcast data ("bext") and ID3 chunks: their readers, which
// the chunk walk calls, and what the writer plans and writes of them.
#pragma once

#include <cstdint>

#include "agents/tags.h"
#include "agents/wave/wave_bytes.h"
#include "agents/wave/wave_parse.h"

namespace zel::wave {

inline constexpr uint32_t kIdInfo = fourcc("INFO");

/// The texts of LIST "INFO" `list`, which lies wholly in the file.
[[nodiscard]] ZelResult readInfoList(WaveParse& p, const Chunk& list);
[[nodiscard]] ZelResult readBroadcast(WaveParse& p, Chunk& c);
[[nodiscard]] ZelResult readId3(WaveParse& p, Chunk& c);
/// The tags of the ID3 chunk kept, where the INFO list gave none; called after the walk.
[[nodiscard]] ZelResult tagsFromId3(WaveParse& p);

/// What the writer writes of the tags in the format dictionary, planned before the first byte.
struct WaveTags {
    static constexpr uint32_t kInfoTags = 12;
    tags::Held info[kInfoTags];
    uint32_t infoBytes = 0;  ///< the LIST chunk, header included; 0 when none is written
    static constexpr uint32_t kBroadcastTexts = 6;
    tags::Held broadcast[kBroadcastTexts];
    tags::Held umid;
    int32_t version = 0;
    double timeReference = 0;
    int32_t loudness[5] = {};
    uint32_t broadcastBytes = 0;  ///< "bext", header included; 0 when none is written
    tags::Held id3;
    uint32_t id3Bytes = 0;  ///< the ID3 chunk, header and pad included; 0 when none is written
    uint32_t bytes() const { return infoBytes + broadcastBytes + id3Bytes; }
};

[[nodiscard]] ZelResult planTags(IZelDictionary* formatDict, exportio::HandleMemory& memory, WaveTags& tags);
/// "bext", written after the format chunk.
[[nodiscard]] ZelResult writeBroadcast(IZelStream* out, const WaveTags& tags);
/// LIST "INFO" and the ID3 chunk, written before the data.
[[nodiscard]] ZelResult writeTextTags(IZelStream* out, const WaveTags& tags);

}  // namespace zel::wave
