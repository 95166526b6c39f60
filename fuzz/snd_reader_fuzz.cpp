// The 'snd ' resource reader on arbitrary bytes.
#include "fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::fuzzReader(zel::kClsSndAgent, data, size);
}
