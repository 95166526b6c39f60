// Every reader on arbitrary bytes: the first byte chooses the reader, the rest is the file, so
// one corpus grows for all of them and a file of one format is tried on the others too.
#include "fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    constexpr size_t kReaders = sizeof(zelfuzz::kAgents) / sizeof(zelfuzz::kAgents[0]);
    const ZelId& agent = *zelfuzz::kAgents[data[0] % kReaders];
    return zelfuzz::fuzzReader(agent, data + 1, size - 1);
}
