// What the codecs' format objects share in both modules: the check that a format dictionary names a codec's data at
// all, and the rewrite of a format dictionary through its record, with the compression information object built on it.
// The views themselves are each codec's.
#pragma once

#include <cstdint>
#include <cstring>

#include "zelcore/object.h"
#include "zelcore/sound_services.h"

namespace zel {

[[nodiscard]] inline bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

/// kResultOk when `formatDict` holds a sample type `served` takes and the codec key `code`;
/// kResultFormatNotSupported when it holds others (data that is someone else's to judge), the
/// dictionary's failure when it cannot be read. The sample type is judged before the key is
/// read.
[[nodiscard]] inline ZelResult acceptCodecKey(IZelDictionary* formatDict, bool (*served)(const ZelId&), int32_t code) {
    ZelId sampleType{};
    if (ZelResult r = formatDict->Get(kZelTypeId, &sampleType, sizeof(sampleType), "SoundFormat_SampleType"); r < 0)
        return r;
    if (!served(sampleType)) return kResultFormatNotSupported;
    int32_t key = 0;
    if (ZelResult r = formatDict->Get(kZelTypeInt32, &key, 4, "SoundFormat_OutputFormatID"); r < 0) return r;
    return key == code ? kResultOk : kResultFormatNotSupported;
}

/// A rewrite of a format record: kResultFormatNotSupported for a view that cannot be
/// expressed, and then the record may be half rewritten but is not written back.
using FormatView = ZelResult (*)(SoundFormat& f);

/// Applies `view` to the record in `dict`, read and written back through the sound services
/// (the record's dictionary form is theirs). A refused view leaves the dictionary alone.
[[nodiscard]] inline ZelResult rewriteFormat(IZelCallback* callback, IZelDictionary* dict, FormatView view) {
    if (!dict) return kResultInvalidArgument;
    ZelRef<IZelSoundServices> services;
    SoundFormat f;
    if (ZelResult r = readSoundFormat(callback, dict, services, f); r < 0) return r;
    if (ZelResult r = view(f); r < 0) return r;
    IZelDictionary* target = dict;  // not null, so PutSoundFormat writes into it
    return services->PutSoundFormat(&f, &target);
}

/// The compression information object of a codec with the views `Compressed` (decoded data as
/// the codec stores it) and `Decompressed` (the reverse). `Self` adds GetFileFormatInfo.
template <class Self, FormatView Compressed, FormatView Decompressed>
class FormatViews : public ZelObject<Self, IZelCompressionInfo> {
public:
    ZelResult ZEL_CALL GetCompressedFormat(IZelDictionary* formatDict) override {
        return rewriteFormat(this->callback(), formatDict, Compressed);
    }

    ZelResult ZEL_CALL GetDecompressedFormat(IZelDictionary* formatDict) override {
        return rewriteFormat(this->callback(), formatDict, Decompressed);
    }

protected:
    FormatViews() = default;
    ~FormatViews() = default;
};

}  // namespace zel
