// The codec pack's compressors on arbitrary linear sound. The first bytes choose the codec, the
// layout and the streams, the rest is the samples:
//
//   0      bit 0 the codec (IMA ADPCM, IMA 4:1); bit 1 two channels; bits 2-7 the streams as the
//          decoder targets read them (chunky, partial, failing, Begin again, stalling)
//   1      the record's data size: 0 the data size, 1 less, 2 more than there is, 3 the value
//   2-11   read, accepts, fail and the value, as the decoder targets read them
//   12-13  the record's block size (little-endian), which IMA ADPCM takes when it can
//   14     bit 0 8-bit samples; bits 1-2 the rate (8000, 11025, 22050, 44100 Hz)
//
// The output must be exactly as long as the compressed format says whenever its streams do not
// fail, however the input ends or arrives (fuzz/compressor_run.h).
#include <cstdint>

#include "fuzz/compressor_run.h"

namespace {

constexpr size_t kHeaderBytes = 15;

void run(zelhost::Host& host, const uint8_t* header, const uint8_t* data, size_t size) {
    zelfuzz::StreamChoices c = zelfuzz::chooseStreams(header[0], header[1], header + 2, size);
    // Silence past the data is encoded too; a record far longer than its data would only make
    // the run slow.
    if (c.budget > int64_t(size) + 65536) c.budget = int32_t(size + 65536);
    const ZelId& codec = header[0] & 1 ? zel::kClsIma4 : zel::kClsAdpcm;
    constexpr int32_t kRates[4] = {8000, 11025, 22050, 44100};
    SoundFormat in{};
    in.iNumChannels = header[0] & 2 ? 2 : 1;
    in.iBitsPerSample = header[14] & 1 ? 8 : 16;
    in.iBytesPerSample = in.iBitsPerSample / 8;
    in.iBytesPerFrame = in.iNumChannels * in.iBytesPerSample;
    in.iFrameRate = kRates[(header[14] >> 1) & 3];
    in.iByteRate = in.iFrameRate * in.iBytesPerFrame;
    in.iSize = in.iPlaybackEnd = c.budget;
    in.iNumFrames = c.budget / in.iBytesPerFrame;
    in.iBytesPerBlock = int32_t(zelfuzz::le(header + 12, 2));
    in.SampleType = header[0] & 1 ? zel::kClsAiff : zel::kClsWave;

    zelfuzz::compress(host, codec, in, in.SampleType, c, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::decodeInput<kHeaderBytes>(data, size, run);
}
