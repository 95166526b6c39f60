// The Sun/NeXT audio reader on arbitrary bytes, with the codec pack that decodes its mu-law,
// A-law and floats loaded beside it.
#include "fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::fuzzReader(zel::kClsSunAgent, data, size);
}
