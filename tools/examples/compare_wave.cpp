// Says whether two WAVE files hold the same sound: the same sample format, the same sample
// bytes and the same sampler loop. Cue points, labels and the order of chunks are not compared,
// so a file that went through a format without anchors compares equal when its sound came back
// whole. The files are read here, chunk by chunk, apart from the module that wrote them.
//
// usage: zelsound-compare-wave A.wav B.wav   (exit status 0: the same, 1: different, 2: unreadable)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Sound {
    uint32_t channels = 0, rate = 0, bits = 0;
    std::vector<uint8_t> samples;
    bool looped = false;
    uint32_t loopStart = 0, loopEnd = 0;
};

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | b[at + static_cast<size_t>(k)];
    return v;
}

/// The format, the data and the first sampler loop of a RIFF WAVE file; false when the bytes
/// are not one or a chunk runs past the end.
bool read(const std::string& path, Sound& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open it";
        return false;
    }
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
        error = "not a WAVE file";
        return false;
    }
    bool haveFormat = false, haveData = false;
    for (size_t p = 12; p + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(p),
                             b.begin() + static_cast<std::ptrdiff_t>(p + 4));
        const uint32_t size = le(b, p + 4, 4);
        if (size > b.size() - p - 8) {
            error = "the chunk '" + id + "' runs past the end";
            return false;
        }
        const size_t body = p + 8;
        if (id == "fmt " && size >= 16) {
            out.channels = le(b, body + 2, 2);
            out.rate = le(b, body + 4, 4);
            out.bits = le(b, body + 14, 2);
            haveFormat = true;
        } else if (id == "data" && !haveData) {
            out.samples.assign(b.begin() + static_cast<std::ptrdiff_t>(body),
                               b.begin() + static_cast<std::ptrdiff_t>(body + size));
            haveData = true;
        } else if (id == "smpl" && size >= 36 + 24 && le(b, body + 28, 4) > 0 && !out.looped) {
            out.looped = true;
            out.loopStart = le(b, body + 36 + 8, 4);
            out.loopEnd = le(b, body + 36 + 12, 4);
        }
        p = body + size + (size % 2);
    }
    if (!haveFormat || !haveData) {
        error = haveFormat ? "no data chunk" : "no format chunk";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: zelsound-compare-wave A.wav B.wav\n");
        return 2;
    }
    Sound a, b;
    std::string error;
    for (int i = 1; i <= 2; ++i) {
        if (!read(argv[i], i == 1 ? a : b, error)) {
            (void)std::fprintf(stderr, "zelsound-compare-wave: %s: %s\n", argv[i], error.c_str());
            return 2;
        }
    }
    std::vector<std::string> differences;
    if (a.channels != b.channels || a.rate != b.rate || a.bits != b.bits) differences.emplace_back("sample format");
    if (a.samples != b.samples) differences.emplace_back("samples");
    if (a.looped != b.looped || a.loopStart != b.loopStart || a.loopEnd != b.loopEnd) differences.emplace_back("loop");
    if (!differences.empty()) {
        std::string list;
        for (const std::string& d : differences) list += (list.empty() ? "" : ", ") + d;
        std::printf("%s and %s differ: %s\n", argv[1], argv[2], list.c_str());
        return 1;
    }
    const uint32_t frameBytes = a.channels * ((a.bits + 7) / 8);
    const unsigned long frames = frameBytes ? static_cast<unsigned long>(a.samples.size() / frameBytes) : 0;
    std::printf("%s and %s: the same %lu frames (%u Hz, %u bits, %u %s)", argv[1], argv[2], frames, a.rate, a.bits,
                a.channels, a.channels == 1 ? "channel" : "channels");
    if (a.looped)
        std::printf(" and the same loop, frames %u to %u\n", a.loopStart, a.loopEnd);
    else
        std::printf(", neither looped\n");
    return 0;
}
