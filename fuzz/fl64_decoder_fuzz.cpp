// The pack's `fl64` decoder object on arbitrary samples: WAVE format tag 3 with 64 bits and AIFF-C "fl64". The
// input's layout is that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsFl64, 3, 0x666C3634, 8};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
