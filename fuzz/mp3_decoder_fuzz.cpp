// The pack's MPEG Layer 3 decoder object (WAVE format tag 85, through libmpg123) on arbitrary
// data. The first bytes choose the layout and the streams, the rest is the MPEG stream:
//
//   0      bits 0-1 channels (0 to 3); bits 2 to 7 the streams, as in the IMA ADPCM target
//   1      budget: 0 the data size, 1 less, 2 more than there is, 3 the value as it stands
//   2-11   read size, output takes, fail and the budget's value, as in the IMA ADPCM target
//   12     the rate, one of the nine MPEG rates
//   13-14  the frames the record promises (little-endian), times 4
//
// One or two channels are decodable; the decoder gives at most the frames it accepted.
#include <cstdint>

#include "fuzz/decoder_fuzz.h"
#include "zel/pack_ids.h"

namespace {

constexpr size_t kHeaderBytes = 15;

struct Choices : zelfuzz::StreamChoices {
    int32_t channels = 0;
    int32_t rate = 44100;
    int32_t frames = 0;
};

Choices choose(const uint8_t* header, size_t dataBytes) {
    constexpr int32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return {zelfuzz::chooseStreams(header[0], header[1], header + 2, dataBytes), header[0] & 3, kRates[header[12] % 9],
            int32_t(4 * zelfuzz::le(header + 13, 2))};
}

SoundFormat mp3Format(const Choices& c) {
    SoundFormat f{};
    f.iSize = f.iPlaybackEnd = c.budget;
    f.iFrameRate = c.rate;
    f.iByteRate = 16000;
    f.iCompressionType = zel::pack::kClsMp3;
    f.iNumChannels = c.channels;
    f.iNumFrames = f.iPlaybackEndFrame = c.frames;
    f.SampleType = zel::kClsWave;
    f.iBytesPerBlock = 1;
    return f;
}

void decode(zelhost::Host& host, const Choices& c, const uint8_t* data, size_t size) {
    const zelfuzz::Formats d = zelfuzz::formats(host, mp3Format(c), 85);
    const zelfuzz::Streams s = zelfuzz::streams(host, c, data, size);
    ZelRef<IZelSoundDecompress> decoder;
    if (host.create(zel::pack::kClsMp3, decoder) < 0) zelfuzz::fail("no decoder");
    const bool valid = c.channels == 1 || c.channels == 2;
    const ZelResult accepted = decoder->AcceptFormat(d.in.get());
    if ((accepted == kResultOk) != valid) zelfuzz::fail("AcceptFormat disagrees with the channels");
    // Accepting sets the frames the decoder gives: the record's, or those its bytes last.
    int32_t frames = 0;
    if (valid && d.in->Get(kZelTypeInt32, &frames, 4, "SoundFormat_iNumFrames") < 0) zelfuzz::fail("no frames");
    if (!zelfuzz::begins(decoder.get(), d, s, c, valid)) return;
    zelfuzz::driveToEnd(decoder.get(), d, s, c, size, 4 * uint64_t(frames > 0 ? frames : 0) + 64, 8192, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::decodeInput<kHeaderBytes>(
        data, size, [](zelhost::Host& host, const uint8_t* header, const uint8_t* rest, size_t restSize) {
            decode(host, choose(header, restSize), rest, restSize);
        });
}
