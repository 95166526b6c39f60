/* The floor of the hq rows (W7h, W9h): a plain C program calling libsoxr with the recipe of
 * `zelsound convert --resample hq` (very high quality, doubles in a plane per channel) on
 * 16- or 24-bit linear WAVE over the mapped file, rounding (halves upward) and clipping to 16
 * bits, and writing the samples after a 44-byte header a block at a time. No checks beyond
 * what it needs: it is a yardstick, not a converter.
 *
 * usage: soxr_floor IN.wav OUT.wav RATE */
#include <fcntl.h>
#include <math.h>
#include <soxr.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCK 4096
#define MOST_CHANNELS 8

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = (uint8_t)(v >> (8 * k));
}
static double sample(const uint8_t* p, unsigned bytes) {
    uint32_t u = bytes == 3 ? (uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24
                            : (uint32_t)p[0] << 16 | (uint32_t)p[1] << 24;
    return (double)(int32_t)u / 2147483648.0;
}
static int16_t round16(double x) {
    double r = floor(x * 32768.0 + 0.5);
    return (int16_t)(r < -32768.0 ? -32768.0 : r > 32767.0 ? 32767.0 : r);
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return 1;
    size_t size = (size_t)st.st_size;
    const uint8_t* file = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (file == MAP_FAILED) return 1;
    unsigned channels = 0, bytes = 0;
    uint32_t from = 0, dataAt = 0, dataBytes = 0;
    for (size_t at = 12; at + 8 <= size;) {
        uint32_t length = le32(file + at + 4);
        if (memcmp(file + at, "fmt ", 4) == 0) {
            channels = file[at + 10] | file[at + 11] << 8;
            from = le32(file + at + 12);
            bytes = (file[at + 22] + 7u) / 8u;
        } else if (memcmp(file + at, "data", 4) == 0) {
            dataAt = (uint32_t)(at + 8);
            dataBytes = length;
            break;
        }
        at += 8 + length + (length & 1);
    }
    unsigned long to = strtoul(argv[3], NULL, 10);
    if (channels == 0 || channels > MOST_CHANNELS || (bytes != 2 && bytes != 3) || !from || !dataAt || !to) return 1;
    const uint8_t* in = file + dataAt;
    size_t frames = dataBytes / (bytes * channels);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_S, SOXR_FLOAT64_S);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t e = NULL;
    soxr_t r = soxr_create(from, (double)to, channels, &e, &io, &quality, NULL);
    if (e) return 1;
    size_t outFrames = (2 * (uint64_t)frames * to + from) / (2 * from), written = 0;
    static double inPlanes[MOST_CHANNELS][BLOCK], outPlanes[MOST_CHANNELS][2 * BLOCK];
    static int16_t block[MOST_CHANNELS * 2 * BLOCK];
    const void* inP[MOST_CHANNELS];
    void* outP[MOST_CHANNELS];
    for (unsigned c = 0; c < channels; ++c) inP[c] = inPlanes[c], outP[c] = outPlanes[c];
    uint8_t header[44] = "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0";
    uint32_t dataOut = (uint32_t)(outFrames * channels * 2);
    put32(header + 4, 36 + dataOut);
    header[22] = (uint8_t)channels;
    put32(header + 24, (uint32_t)to);
    put32(header + 28, (uint32_t)(to * channels * 2));
    header[32] = (uint8_t)(channels * 2);
    header[34] = 16;
    memcpy(header + 36, "data", 4);
    put32(header + 40, dataOut);
    FILE* f = fopen(argv[2], "wb");
    if (!f || fwrite(header, 1, 44, f) != 44) return 1;
    for (size_t at = 0; written < outFrames;) {
        size_t n = frames - at < BLOCK ? frames - at : BLOCK, done = 0, made = 0;
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels; ++c)
                inPlanes[c][i] = sample(in + ((at + i) * channels + c) * bytes, bytes);
        /* Past the end, a null input flushes what the resampler still holds. */
        e = soxr_process(r, n ? inP : NULL, n, &done, outP, 2 * BLOCK, &made);
        if (e) return 1;
        at += done;
        if (made > outFrames - written) made = outFrames - written;
        for (size_t i = 0; i < made; ++i)
            for (unsigned c = 0; c < channels; ++c) block[i * channels + c] = round16(outPlanes[c][i]);
        if (fwrite(block, 2 * channels, made, f) != made) return 1;
        written += made;
        if (!n && !made) break;
    }
    soxr_delete(r);
    return fclose(f) == 0 ? 0 : 1;
}
