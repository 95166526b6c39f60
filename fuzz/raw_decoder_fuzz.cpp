// The pack's `raw ` decoder object on arbitrary samples: AIFF-C "raw ", unsigned 8-bit whatever size the common chunk
// states. The input's layout is that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsRaw, 0, 0x72617720, 1};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
