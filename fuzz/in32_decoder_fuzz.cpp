// The pack's `in32` decoder object on arbitrary samples: AIFF-C "in32", big-endian 32-bit. The input's layout is that
// of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsIn32, 0, 0x696E3332, 4};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
