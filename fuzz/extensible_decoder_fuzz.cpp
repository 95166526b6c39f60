// The pack's `extensible` decoder object on arbitrary samples: WAVE format tag 0xFFFE with its sub-formats. The
// input's layout is that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsExtensible, 0xFFFE, 0, 0};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
