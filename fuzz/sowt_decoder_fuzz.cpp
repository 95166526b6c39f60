// The pack's `sowt` decoder object on arbitrary samples: AIFF-C "sowt". The
// input's layout is that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kClsSowt, 0, 0x736F7774, 0};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
