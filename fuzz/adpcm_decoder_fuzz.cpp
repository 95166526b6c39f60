// The IMA ADPCM decoder object on arbitrary blocks. The first bytes choose the layout and the
// streams, the rest is the compressed data:
//
//   0-1    block size, 1 + value % 16384 (little-endian)
//   2      bits 0-1 channels (0 to 3); bit 2 an input that hands out at most "read" bytes per
//          Read; bit 3 an output that takes only part of each Write; bit 4 the input, bit 5 the
//          output fails once "fail" bytes went through; bit 6 Begin again after a few calls;
//          bit 7 the input (bit 2) has nothing yet on every other Read
//   3      budget: 0 the data size, 1 less, 2 more than there is, 3 the value as it stands
//   4-5    read: 1 + value
//   6-7    the output takes 1 + value bytes of one Write ...
//   8      ... and 33 x value of the next (0: none), in turn
//   9      fail: 131 x value; its low four bits also count the calls before Begin comes again
//   10-13  the budget's value
#include <cstdint>

#include "fuzz/decoder_fuzz.h"

namespace {

constexpr size_t kHeaderBytes = 14;

struct Choices : zelfuzz::StreamChoices {
    int32_t blockBytes = 1;
    int32_t channels = 0;
};

Choices choose(const uint8_t* header, size_t dataBytes) {
    return {zelfuzz::chooseStreams(header[2], header[3], header + 4, dataBytes),
            int32_t(1 + zelfuzz::le(header, 2) % 16384), header[2] & 3};
}

SoundFormat imaFormat(int32_t channels, int32_t blockBytes, int32_t size) {
    SoundFormat f{};
    f.iSize = f.iPlaybackEnd = size;
    f.iFrameRate = 22050;
    f.iByteRate = 11100 * channels;
    f.iCompressionType = zel::kClsAdpcm;
    f.iBitsPerSample = 4;
    f.iNumChannels = channels;
    f.iBytesPerFrame = channels / 2;
    f.SampleType = zel::kClsWave;
    f.iBytesPerBlock = blockBytes;
    return f;
}

bool walkable(int32_t blockBytes, int32_t channels) {
    if (channels == 1) return blockBytes >= 4;
    if (channels == 2) return blockBytes >= 8 && blockBytes % 8 == 0;
    return false;
}

void decode(zelhost::Host& host, const Choices& c, const uint8_t* data, size_t size) {
    const zelfuzz::Formats d = zelfuzz::formats(host, imaFormat(c.channels, c.blockBytes, c.budget), 17);
    const zelfuzz::Streams s = zelfuzz::streams(host, c, data, size);
    ZelRef<IZelSoundDecompress> decoder;
    if (host.create(zel::kClsAdpcm, decoder) < 0) zelfuzz::fail("no decoder");
    const bool valid = walkable(c.blockBytes, c.channels);
    const ZelResult accepted = decoder->AcceptFormat(d.in.get());
    if ((accepted == kResultOk) != valid) zelfuzz::fail("AcceptFormat disagrees with the block layout");
    if (!zelfuzz::begins(decoder.get(), d, s, c, valid)) return;
    // Four bytes of samples come from one byte of codes at most, and a call writes at most the
    // decoder's 4096 samples. A refused block header fails its call; decoding goes on with the
    // next block.
    zelfuzz::driveToEnd(decoder.get(), d, s, c, size, 4 * uint64_t(size) + 64, 8192, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::decodeInput<kHeaderBytes>(
        data, size, [](zelhost::Host& host, const uint8_t* header, const uint8_t* rest, size_t restSize) {
            decode(host, choose(header, restSize), rest, restSize);
        });
}
