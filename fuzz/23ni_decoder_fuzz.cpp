// The pack's `23ni` decoder object on arbitrary samples: AIFF-C "23ni", little-endian 32-bit. The input's layout is
// that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kCls23ni, 0, 0x32336E69, 4};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
