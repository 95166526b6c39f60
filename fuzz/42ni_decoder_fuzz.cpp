// The pack's `42ni` decoder object on arbitrary samples: AIFF-C "42ni", little-endian 24-bit. The input's layout is
// that of fuzz/pack_decoder_fuzz.h.
#include "fuzz/pack_decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {
constexpr zelfuzz::PackCodec kCodec{zel::pack::kCls42ni, 0, 0x34326E69, 3};
}  // namespace

ZEL_PACK_DECODER_TARGET(kCodec)
