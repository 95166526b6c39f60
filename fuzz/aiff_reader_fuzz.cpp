// The AIFF and AIFF-C reader on arbitrary bytes.
#include "fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::fuzzReader(zel::kClsAiff, data, size);
}
