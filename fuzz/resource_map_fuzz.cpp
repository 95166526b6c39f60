// The host's resource file reader on arbitrary bytes: every wrapping it recognises (a raw fork,
// AppleDouble and AppleSingle, MacBinary, BinHex) and the resource map inside. Whatever it
// accepts must lie inside the fork: each resource's data is read whole, so that a bound the
// reader missed is a read out of bounds the sanitizer reports.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/resource_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace rsrc = zelhost::rsrc;
    const std::vector<uint8_t> file(data, data + size);
    (void)rsrc::looksLikeResourceFile(data, size, size);
    rsrc::ResourceFile f;
    if (!rsrc::openResourceFile(file, f).empty()) return 0;
    uint32_t sum = 0;
    for (const rsrc::Resource& r : f.resources) {
        if (uint64_t{r.offset} + r.length > f.fork.size()) std::abort();
        for (uint8_t b : rsrc::resourceData(f, r)) sum += b;
        for (char c : r.name) sum += uint8_t(c);
    }
    // The writer takes back what the reader gave, and its fork reads back to as many resources.
    std::vector<rsrc::NewResource> again;
    for (const rsrc::Resource& r : f.resources)
        again.push_back({r.type, r.id, r.named ? r.name : std::string(), r.attributes, rsrc::resourceData(f, r)});
    if (again.size() <= 64) {
        std::vector<rsrc::Resource> back;
        const std::vector<uint8_t> fork = rsrc::writeFork(again);
        if (!rsrc::readResourceMap(fork.data(), fork.size(), back).empty() || back.size() != again.size()) std::abort();
    }
    return sum == 0xFFFFFFFF ? 1 : 0;
}
