// The pack's GSM 6.10 decoder object (WAVE format tag 49, through libgsm) on arbitrary blocks.
// The first bytes choose the layout and the streams, the rest is the compressed data:
//
//   0      bits 0-1 channels (0 to 3); bits 2 to 7 the streams, as in the IMA ADPCM target
//   1      budget: 0 the data size, 1 less, 2 more than there is, 3 the value as it stands
//   2-11   read size, output takes, fail and the budget's value, as in the IMA ADPCM target
//   12     the block size: 65 when even, else the value itself
//
// Only one channel of 65-byte blocks is decodable; every 65 bytes give 640.
#include <cstdint>

#include "fuzz/decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {

constexpr size_t kHeaderBytes = 13;

struct Choices : zelfuzz::StreamChoices {
    int32_t blockBytes = 65;
    int32_t channels = 0;
};

Choices choose(const uint8_t* header, size_t dataBytes) {
    return {zelfuzz::chooseStreams(header[0], header[1], header + 2, dataBytes),
            (header[12] & 1) != 0 ? int32_t{header[12]} : 65, header[0] & 3};
}

SoundFormat gsmFormat(int32_t channels, int32_t blockBytes, int32_t size) {
    SoundFormat f{};
    f.iSize = f.iPlaybackEnd = size;
    f.iFrameRate = 8000;
    f.iByteRate = 1625;
    f.iCompressionType = zel::pack::kClsGsm;
    f.iNumChannels = channels;
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(int64_t{size} / 65 * 320 & 0x7FFFFFFF);
    f.SampleType = zel::kClsWave;
    f.iBytesPerBlock = blockBytes;
    return f;
}

void decode(zelhost::Host& host, const Choices& c, const uint8_t* data, size_t size) {
    const zelfuzz::Formats d = zelfuzz::formats(host, gsmFormat(c.channels, c.blockBytes, c.budget), 49);
    const zelfuzz::Streams s = zelfuzz::streams(host, c, data, size);
    ZelRef<IZelSoundDecompress> decoder;
    if (host.create(zel::pack::kClsGsm, decoder) < 0) zelfuzz::fail("no decoder");
    const bool valid = c.channels == 1 && c.blockBytes == 65;
    const ZelResult accepted = decoder->AcceptFormat(d.in.get());
    if ((accepted == kResultOk) != valid) zelfuzz::fail("AcceptFormat disagrees with the block layout");
    if (!zelfuzz::begins(decoder.get(), d, s, c, valid)) return;
    zelfuzz::driveToEnd(decoder.get(), d, s, c, size, 10 * uint64_t(size) + 64, 8192, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::decodeInput<kHeaderBytes>(
        data, size, [](zelhost::Host& host, const uint8_t* header, const uint8_t* rest, size_t restSize) {
            decode(host, choose(header, restSize), rest, restSize);
        });
}
