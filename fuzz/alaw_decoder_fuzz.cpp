// The pack's `alaw` decoder object on arbitrary samples: WAVE format tag 6 and AIFF-C "alaw". The
// input's layout is that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsAlaw, 6, 0x616C6177, 1};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
