// The floor of the wide path's W9 row: a plain C++ loop doing the same work as
// `zelsound convert --rate R --bits 16` on 24-bit linear WAVE, over the mapped file: each output
// frame the linear interpolation of the two input frames around its exact position, rounded
// (halves upward) and clipped to 16 bits, written after a 44-byte header a block at a time.
// No checks beyond what the loop needs: it is a yardstick, not a converter.
//
// usage: wide_floor IN.wav OUT.wav RATE
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
double sample24(const uint8_t* p) {
    const uint32_t u =
        static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 24;
    return static_cast<double>(static_cast<int32_t>(u)) / 2147483648.0;
}
int16_t round16(double x) {
    const double r = std::floor(x * 32768.0 + 0.5);
    return static_cast<int16_t>(r < -32768.0 ? -32768.0 : r > 32767.0 ? 32767.0 : r);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int fd = open(argv[1], O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return 1;
    const auto size = static_cast<size_t>(st.st_size);
    const auto* file = static_cast<const uint8_t*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    if (file == MAP_FAILED) return 1;
    uint32_t channels = 0, from = 0, dataAt = 0, dataBytes = 0;
    for (size_t at = 12; at + 8 <= size;) {
        const uint32_t length = le32(file + at + 4);
        if (std::memcmp(file + at, "fmt ", 4) == 0) {
            channels = file[at + 10] | file[at + 11] << 8;
            from = le32(file + at + 12);
        } else if (std::memcmp(file + at, "data", 4) == 0) {
            dataAt = static_cast<uint32_t>(at + 8);
            dataBytes = length;
            break;
        }
        at += 8 + length + (length & 1);
    }
    const uint64_t to = std::strtoull(argv[3], nullptr, 10);
    if (channels == 0 || from == 0 || dataAt == 0 || to == 0) return 1;
    const uint8_t* in = file + dataAt;
    const uint64_t frames = dataBytes / (3 * channels);
    const uint64_t outFrames = (2 * frames * to + from) / (2 * from);
    const uint32_t bytes = static_cast<uint32_t>(outFrames * channels * 2);
    uint8_t header[44];
    std::memcpy(header, "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22);
    put32(header + 4, 36 + bytes);
    header[22] = static_cast<uint8_t>(channels);
    header[23] = 0;
    put32(header + 24, static_cast<uint32_t>(to));
    put32(header + 28, static_cast<uint32_t>(to * channels * 2));
    header[32] = static_cast<uint8_t>(channels * 2);
    header[33] = 0;
    header[34] = 16;
    header[35] = 0;
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, bytes);
    FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(header, 1, 44, f) != 44) return 1;
    // The samples go out a block at a time, as the tool writes them, from a buffer that stays
    // in the cache.
    std::vector<int16_t> block(size_t{1} << 15);
    size_t filled = 0;
    uint64_t at = 0, part = 0;
    for (uint64_t n = 0; n < outFrames; ++n) {
        const uint8_t* a = in + at * 3 * channels;
        const uint8_t* b = at + 1 < frames ? a + 3 * channels : a;
        const double frac = static_cast<double>(part) / static_cast<double>(to);
        if (filled + channels > block.size()) {
            if (std::fwrite(block.data(), 2, filled, f) != filled) return 1;
            filled = 0;
        }
        for (uint32_t c = 0; c < channels; ++c) {
            const double x = sample24(a + 3 * c), y = sample24(b + 3 * c);
            block[filled++] = round16(part == 0 ? x : x + frac * (y - x));
        }
        at += from / to;
        part += from % to;
        if (part >= to) part -= to, ++at;
    }
    if (std::fwrite(block.data(), 2, filled, f) != filled || std::fclose(f) != 0) return 1;
    return 0;
}
