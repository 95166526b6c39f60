// The pack's `in24` decoder object on arbitrary samples: AIFF-C "in24", big-endian 24-bit. The input's layout is that
// of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsIn24, 0, 0x696E3234, 3};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
