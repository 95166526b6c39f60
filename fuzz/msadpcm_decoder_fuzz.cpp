// The pack's MS ADPCM decoder object on arbitrary blocks and format extensions. The first bytes
// choose the layout and the streams, the rest is the extension (unless the standard one is
// chosen) and then the compressed data:
//
//   0-1    block alignment as the format chunk states it (little-endian)
//   2      bits 0-1 channels (0 to 3); bits 2 to 7 the streams, as in the IMA targets: a chunky
//          input, a partial output, failing input, failing output, Begin again, a stalling input
//   3      budget: 0 the data size, 1 less, 2 more than there is, 3 the value as it stands
//   4-13   read size, output takes, fail and the budget's value, as in the IMA targets
//   14     bit 0 the standard extension (seven pairs, the samples a block holds); otherwise the
//          next byte-15 bytes of the input (at most 248) are the extension as the record keeps it
//   15     see byte 14
//   16     bit 7: bits per sample of the low seven bits rather than 4
//
// Besides the sanitizers, AcceptFormat and Begin must agree with the layout the header
// describes, and the decoded bytes are checked: the same data decoded from a host memory stream
// into another is the reference, of exactly the frames the blocks give when no block header is
// refused. Whatever the reads and writes, the output is the reference, or a beginning of it
// when a stream failed.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz/decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {

constexpr size_t kHeaderBytes = 17;
constexpr int16_t kPairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

struct Choices : zelfuzz::StreamChoices {
    int32_t blockBytes = 0;
    int32_t channels = 0;
    int32_t bits = 4;
    bool standard = true;
    uint32_t extensionBytes = 0;
};

Choices choose(const uint8_t* header, size_t dataBytes) {
    Choices c;
    static_cast<zelfuzz::StreamChoices&>(c) = zelfuzz::chooseStreams(header[2], header[3], header + 4, dataBytes);
    c.blockBytes = int32_t(zelfuzz::le(header, 2));
    c.channels = header[2] & 3;
    c.standard = header[14] & 1;
    c.extensionBytes = c.standard ? 0 : std::min<uint32_t>(header[15], 248);
    c.bits = (header[16] & 0x80) ? header[16] & 0x7F : 4;
    return c;
}

uint32_t load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

/// Frames a block holds: its two header samples and one per code.
uint32_t blockCapacity(const Choices& c) {
    return 2 + (uint32_t(c.blockBytes) - 7 * uint32_t(c.channels)) * 2 / uint32_t(c.channels);
}

/// The record's extension: its length as a 32-bit word, then its bytes.
void putExtension(const Choices& c, const uint8_t* own, uint8_t* platformData) {
    if (!c.standard) {
        platformData[0] = uint8_t(c.extensionBytes);
        std::memcpy(platformData + 4, own, c.extensionBytes);
        return;
    }
    const uint32_t frames = c.channels >= 1 && c.channels <= 2 && c.blockBytes >= 7 * c.channels ? blockCapacity(c) : 2;
    const uint8_t head[4] = {32, 0, 0, 0};
    std::memcpy(platformData, head, 4);
    uint8_t* e = platformData + 4;
    e[0] = uint8_t(frames & 0xFF);
    e[1] = uint8_t(frames >> 8 & 0xFF);
    e[2] = 7;
    for (int k = 0; k < 7; ++k)
        for (int j = 0; j < 2; ++j) {
            e[4 + 4 * k + 2 * j] = uint8_t(uint16_t(kPairs[k][j]) & 0xFF);
            e[5 + 4 * k + 2 * j] = uint8_t(uint16_t(kPairs[k][j]) >> 8);
        }
}

SoundFormat msFormat(const Choices& c, const uint8_t* own) {
    SoundFormat f{};
    f.iSize = f.iPlaybackEnd = c.budget;
    f.iFrameRate = 22050;
    f.iByteRate = 11100 * c.channels;
    f.iCompressionType = zel::pack::kClsMsAdpcm;
    f.iBitsPerSample = c.bits;
    f.iNumChannels = c.channels;
    f.iBytesPerFrame = c.channels / 2;
    f.SampleType = zel::kClsWave;
    f.iBytesPerBlock = c.blockBytes;
    putExtension(c, own, f.uPlatformData);
    return f;
}

/// The samples per block and the pairs, when the layout is one to decode: 4-bit codes, one or
/// two channels, a block that holds its headers and states at most 65535 frames, 2 to that many
/// samples per block, and 1 to 61 pairs, all in the extension.
bool walkable(const Choices& c, const SoundFormat& f, uint32_t& samplesPerBlock) {
    if (c.bits != 4 || c.channels < 1 || c.channels > 2 || c.blockBytes < 7 * c.channels) return false;
    if (blockCapacity(c) > 0xFFFF) return false;
    const uint32_t kept = f.uPlatformData[0];
    if (kept < 4) return false;
    samplesPerBlock = load16(f.uPlatformData + 4);
    const uint32_t pairs = load16(f.uPlatformData + 6);
    return samplesPerBlock >= 2 && samplesPerBlock <= blockCapacity(c) && pairs >= 1 && pairs <= 61 &&
           4 + 4 * pairs <= kept;
}

/// Frames `bytes` of blocks give: the whole blocks' and those of a last block cut short.
uint64_t framesOf(const Choices& c, uint32_t samplesPerBlock, uint64_t bytes) {
    const uint64_t block = uint32_t(c.blockBytes), headers = 7 * uint64_t(c.channels);
    const uint64_t tail = bytes % block;
    uint64_t inTail = tail < headers ? 0 : 2 + (tail - headers) * 2 / uint32_t(c.channels);
    return bytes / block * samplesPerBlock + std::min<uint64_t>(inTail, samplesPerBlock);
}

void decode(zelhost::Host& host, const Choices& c, const uint8_t* rest, size_t restSize) {
    const size_t own = std::min<size_t>(c.extensionBytes, restSize);
    Choices chosen = c;
    chosen.extensionBytes = uint32_t(own);
    const uint8_t* data = rest + own;
    const size_t size = restSize - own;
    const SoundFormat f = msFormat(chosen, rest);
    uint32_t samplesPerBlock = 0;
    const bool valid = walkable(chosen, f, samplesPerBlock);

    const zelfuzz::Formats d = zelfuzz::formats(host, f, 2);
    ZelRef<IZelSoundDecompress> decoder;
    if (host.create(zel::pack::kClsMsAdpcm, decoder) < 0) zelfuzz::fail("no decoder");
    const ZelResult accepted = decoder->AcceptFormat(d.in.get());
    if ((accepted == kResultOk) != valid) zelfuzz::fail("AcceptFormat disagrees with the layout");
    const zelfuzz::Streams s = zelfuzz::streams(host, chosen, data, size);
    if (!zelfuzz::begins(decoder.get(), d, s, chosen, valid)) return;
    // Four bytes of samples come from one byte of codes at most, and a call writes at most the
    // decoder's 8192 bytes. A refused block header ends the decoding.
    zelfuzz::driveToEnd(decoder.get(), d, s, chosen, size, 4 * uint64_t(size) + 64, 8192, false);
    if (chosen.beginAgain) return;  // the second pass reads on from where the first stopped

    ZelRef<zelhost::MemoryStream> input = host.newMemoryStream(std::vector<uint8_t>(data, data + size));
    ZelRef<zelhost::MemoryStream> output = host.newMemoryStream();
    if (input->Open(zelhost::kModeRead, 0) < 0 || output->Open(zelhost::kModeCreate, 0) < 0)
        zelfuzz::fail("a memory stream did not open");
    ZelRef<IZelSoundDecompress> again;
    if (host.create(zel::pack::kClsMsAdpcm, again) < 0) zelfuzz::fail("no decoder");
    if (again->Begin(d.in.get(), input.get(), d.out.get(), output.get()) != kResultOk)
        zelfuzz::fail("a decodable format did not begin");
    ZelResult r = kResultOk;
    for (uint64_t calls = 0; calls < 64 + size / 1024 && r == kResultOk; ++calls)
        r = again->Process(input.get(), output.get());
    if (r == kResultOk) zelfuzz::fail("the reference decoding did not come to its end");
    (void)again->End(input.get(), output.get());
    const uint64_t read = std::min<uint64_t>(uint32_t(chosen.budget), size);
    const uint64_t whole = framesOf(chosen, samplesPerBlock, read) * 2 * uint32_t(chosen.channels);
    const std::vector<uint8_t>& expected = output->bytes();
    if (r == kResultSourceExhausted ? expected.size() != whole : expected.size() > whole)
        zelfuzz::fail("decoded size is wrong");

    const std::vector<uint8_t>& got = s.written();
    zelfuzz::expectSameDecode(chosen, got, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::decodeInput<kHeaderBytes>(
        data, size, [](zelhost::Host& host, const uint8_t* header, const uint8_t* rest, size_t restSize) {
            decode(host, choose(header, restSize), rest, restSize);
        });
}
