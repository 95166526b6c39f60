// The pack's `ulaw` decoder object on arbitrary samples: WAVE format tag 7 and AIFF-C "ulaw". The
// input's layout is that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsUlaw, 7, 0x756C6177, 1};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
