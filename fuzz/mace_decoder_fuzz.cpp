// The pack's MACE decoders (AIFF-C "MAC3" and "MAC6", through libavcodec) on arbitrary packets.
// The first bytes choose the codec, the layout and the streams, the rest is the compressed data:
//
//   0      bits 0-1 channels (0 to 3); bits 2 to 7 the streams, as in the IMA ADPCM target
//   1      budget: 0 the data size, 1 less, 2 more than there is, 3 the value as it stands
//   2-11   read size, output takes, fail and the budget's value, as in the IMA ADPCM target
//   12     bit 0: MACE 6:1, else 3:1; bit 1: a 'snd ' record, else AIFF-C
//
// One or two channels are decodable; every packet gives 6 frames of 16-bit samples.
#include <cstdint>

#include "fuzz/decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {

constexpr size_t kHeaderBytes = 13;

struct Choices : zelfuzz::StreamChoices {
    int32_t channels = 0;
    bool six = false;
    bool snd = false;
};

Choices choose(const uint8_t* header, size_t dataBytes) {
    return {zelfuzz::chooseStreams(header[0], header[1], header + 2, dataBytes), header[0] & 3, (header[12] & 1) != 0,
            (header[12] & 2) != 0};
}

SoundFormat maceFormat(const Choices& c) {
    const int32_t packet = c.six ? 1 : 2;
    const int32_t group = packet * (c.channels > 0 ? c.channels : 1);
    SoundFormat f{};
    f.iSize = f.iPlaybackEnd = c.budget;
    f.iFrameRate = 22050;
    f.iCompressionType = c.six ? zel::pack::kClsMace6 : zel::pack::kClsMace3;
    f.iNumChannels = c.channels;
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(int64_t{c.budget} / group & 0x7FFFFFFF);
    f.iBitsPerSample = 8;
    f.SampleType = c.snd ? zel::kClsSndAgent : zel::kClsAiff;
    return f;
}

void decode(zelhost::Host& host, const Choices& c, const uint8_t* data, size_t size) {
    const int32_t code = c.six ? 0x4D414336 : 0x4D414333;
    const zelfuzz::Formats d = zelfuzz::formats(host, maceFormat(c), code);
    const zelfuzz::Streams s = zelfuzz::streams(host, c, data, size);
    ZelRef<IZelSoundDecompress> decoder;
    if (host.create(c.six ? zel::pack::kClsMace6 : zel::pack::kClsMace3, decoder) < 0) zelfuzz::fail("no decoder");
    const bool valid = c.channels == 1 || c.channels == 2;
    const ZelResult accepted = decoder->AcceptFormat(d.in.get());
    if ((accepted == kResultOk) != valid) zelfuzz::fail("AcceptFormat disagrees with the channel count");
    if (!zelfuzz::begins(decoder.get(), d, s, c, valid)) return;
    zelfuzz::driveToEnd(decoder.get(), d, s, c, size, 12 * uint64_t(size) + 64, 16384, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::decodeInput<kHeaderBytes>(
        data, size, [](zelhost::Host& host, const uint8_t* header, const uint8_t* rest, size_t restSize) {
            decode(host, choose(header, restSize), rest, restSize);
        });
}
