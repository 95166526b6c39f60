// The pack's `fl32` decoder object on arbitrary samples: WAVE format tag 3 with 32 bits and AIFF-C "fl32". The
// input's layout is that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsFl32, 3, 0x666C3332, 4};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
