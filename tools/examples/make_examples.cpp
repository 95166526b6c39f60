// Writes the bundled example sounds: a two-second tone with three labelled cue points and a
// sustain loop, as 16-bit linear PCM and as IMA ADPCM. The files are made here, byte by byte,
// independently of the module that is to read them.
//
// usage: zelsound-make-examples FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/adpcm_encoder.h"

namespace {

constexpr int kRate = 22050;
constexpr int kFrames = 2 * kRate;
constexpr double kPi = 3.14159265358979323846;

struct Marker {
    uint32_t id;
    uint32_t frame;
    const char* label;
};
constexpr uint32_t kLoopStart = 22050;
constexpr uint32_t kLoopEnd = 33075;
// The last cue point is the loop's own: readers take it as the loop, not as a marker.
constexpr uint32_t kLoopCue = 4;
const Marker kMarkers[] = {
    {1, 0, "start"}, {2, 11025, "half a second"}, {3, 33075, "one and a half seconds"}, {kLoopCue, kLoopStart, "loop"}};

// Every piece is appended through one place that makes room first and then copies into it:
// growing the vector a byte at a time from empty, inlined at -O3, leads GCC 12 to believe
// the bytes land in a region of size zero.
struct Bytes {
    std::vector<uint8_t> b;
    void append(const void* data, std::size_t n) {
        if (n == 0) return;
        const std::size_t at = b.size();
        b.resize(at + n);
        std::memcpy(b.data() + at, data, n);
    }
    void u8(uint32_t v) {
        const uint8_t one = static_cast<uint8_t>(v);
        append(&one, 1);
    }
    void u16(uint32_t v) {
        const uint8_t two[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        append(two, 2);
    }
    void u32(uint32_t v) {
        const uint8_t four[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                 static_cast<uint8_t>(v >> 24)};
        append(four, 4);
    }
    void tag(const char* t) { append(t, 4); }
    void text(const std::string& t) { append(t.data(), t.size()); }
    void raw(const std::vector<uint8_t>& more) { append(more.data(), more.size()); }
    void chunk(const char* id, const Bytes& body) {
        tag(id);
        u32(static_cast<uint32_t>(body.b.size()));
        raw(body.b);
        if (body.b.size() % 2) u8(0);
    }
};

/// A tone that rises in pitch, with a slow swell: easy to recognise by ear and by eye.
std::vector<int16_t> tone() {
    std::vector<int16_t> s(kFrames);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double freq = 330.0 + 110.0 * t;
        phase += 2 * kPi * freq / kRate;
        double level = 0.25 + 0.5 * std::sin(kPi * t / 2.0);
        s[i] = static_cast<int16_t>(std::lround(12000.0 * level * std::sin(phase)));
    }
    return s;
}

/// Mono IMA ADPCM in WAVE blocks of `block` bytes, enough blocks for every sample; the last
/// block is filled out with silence.
std::vector<uint8_t> encodeAdpcm(const std::vector<int16_t>& s, uint32_t block) {
    const uint32_t perBlock = zeltest::adpcm::framesPerBlock(1, block);
    const uint32_t blocks = static_cast<uint32_t>((s.size() + perBlock - 1) / perBlock);
    auto sample = [&s](int, uint32_t frame) { return frame < s.size() ? static_cast<int>(s[frame]) : 0; };
    return zeltest::adpcm::encodeBlocks(1, block, blocks, sample, 0).bytes;
}

std::vector<uint8_t> markerChunks() {
    Bytes all;
    Bytes cue;
    cue.u32(static_cast<uint32_t>(std::size(kMarkers)));
    for (const Marker& m : kMarkers) {
        cue.u32(m.id);
        cue.u32(m.frame);
        cue.tag("data");
        cue.u32(0);
        cue.u32(0);
        cue.u32(m.frame);
    }
    all.chunk("cue ", cue);
    Bytes list;
    list.tag("adtl");
    for (const Marker& m : kMarkers) {
        Bytes labl;
        labl.u32(m.id);
        labl.text(m.label);
        labl.u8(0);
        list.chunk("labl", labl);
    }
    all.chunk("LIST", list);
    Bytes smpl;
    for (uint32_t v : {0u, 0u, 1000000000u / kRate, 60u, 0u, 0u, 0u, 1u, 0u}) smpl.u32(v);
    for (uint32_t v : {kLoopCue, 0u, kLoopStart, kLoopEnd, 0u, 0u}) smpl.u32(v);
    all.chunk("smpl", smpl);
    return all.b;
}

bool writeFile(const std::string& path, uint32_t tag, uint32_t bits, uint32_t blockAlign, uint32_t byteRate,
               const std::vector<uint8_t>& extension, uint32_t frames, const std::vector<uint8_t>& data) {
    Bytes form;
    form.tag("WAVE");
    Bytes fmt;
    fmt.u16(tag);
    fmt.u16(1);
    fmt.u32(kRate);
    fmt.u32(byteRate);
    fmt.u16(blockAlign);
    fmt.u16(bits);
    if (!extension.empty()) {
        fmt.u16(static_cast<uint32_t>(extension.size()));
        fmt.raw(extension);
    }
    form.chunk("fmt ", fmt);
    if (tag != 1) {
        Bytes fact;
        fact.u32(frames);
        form.chunk("fact", fact);
    }
    Bytes body;
    body.raw(data);
    form.chunk("data", body);
    form.raw(markerChunks());
    Bytes file;
    file.chunk("RIFF", form);

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(file.b.data(), 1, file.b.size(), f) == file.b.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: zelsound-make-examples FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<int16_t> samples = tone();

    std::vector<uint8_t> pcm;
    for (int16_t s : samples) {
        pcm.push_back(static_cast<uint8_t>(s));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    const std::string pcmPath = folder + "/tone.wav";
    if (!writeFile(pcmPath, 1, 16, 2, 2 * kRate, {}, kFrames, pcm)) {
        (void)std::fprintf(stderr, "zelsound-make-examples: cannot write %s\n", pcmPath.c_str());
        return 1;
    }

    const uint32_t block = 512;
    // The "fact" chunk counts the tone's frames, not the padded last block.
    const std::vector<uint8_t> adpcm = encodeAdpcm(samples, block);
    const uint32_t perBlock = zeltest::adpcm::framesPerBlock(1, block);
    const std::vector<uint8_t> extension = {static_cast<uint8_t>(perBlock), static_cast<uint8_t>(perBlock >> 8)};
    const std::string adpcmPath = folder + "/tone-adpcm.wav";
    if (!writeFile(adpcmPath, 17, 4, block, kRate * block / perBlock, extension, static_cast<uint32_t>(kFrames),
                   adpcm)) {
        (void)std::fprintf(stderr, "zelsound-make-examples: cannot write %s\n", adpcmPath.c_str());
        return 1;
    }
    std::printf("%s\n%s\n", pcmPath.c_str(), adpcmPath.c_str());
    return 0;
}
