// The pack's `wide` decoder object on arbitrary samples: WAVE linear samples of 33 to 64 bits
// (format tag 1), and their big-endian RIFX form, which reaches the decoder as AIFF-C data under
// the same tag. The input's layout is that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsWideLinear, 1, 1, 0};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
