// The pack's `twos` decoder object on arbitrary samples: AIFF-C "twos" (and "NONE", read alike). The
// input's layout is that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsTwos, 0, 0x74776F73, 0};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
