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
// fail, however the input ends or arrives.
#include <cstdint>

#include "fuzz/decoder_fuzz.h"

namespace {

constexpr size_t kHeaderBytes = 15;

void compress(zelhost::Host& host, const uint8_t* header, const uint8_t* data, size_t size) {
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

    ZelRef<IZelSoundServices> services;
    if (host.create(zel::kClsSoundServices, zel::kIidSoundServices, services) < 0) zelfuzz::fail("no sound services");
    SoundFormat out{};
    const ZelResult viewed = services->GetCompressedFormat(&codec, &in, &out);
    if ((viewed == kResultOk) != (c.budget >= 0)) zelfuzz::fail("the compressed view disagrees with the data size");
    if (viewed != kResultOk) return;
    zelfuzz::Formats d;
    if (services->NewFormatDictionary(&in, d.in.put()) < 0 || services->NewFormatDictionary(&out, d.out.put()) < 0)
        zelfuzz::fail("no format dictionary");
    const zelfuzz::Streams s = zelfuzz::streams(host, c, data, size);
    ZelRef<IZelSoundCompressor> compressor;
    if (host.create(codec, zel::kIidSoundCompressor, compressor) < 0) zelfuzz::fail("no compressor");
    if (compressor->Begin(d.in.get(), s.input.get(), d.out.get(), s.output.get()) != kResultOk)
        zelfuzz::fail("Begin refused a format the view gave");

    // Each call writes (the output takes at least one byte of every other Write), reads (a
    // stalling input gives bytes every other Read) or ends; the output size and the input bound
    // the calls.
    const uint64_t perCall = c.partialOutput ? c.accepts[0] : 4096;
    uint64_t maxCalls = 256 + 3 * uint64_t(size) + 4 * (uint64_t(out.iSize) / perCall + 1);
    if (c.beginAgain) maxCalls *= 2;
    bool stopped = false;
    ZelResult last = kResultOk;
    for (uint64_t calls = 0; calls < maxCalls && !stopped; ++calls) {
        if (c.beginAgain && calls == c.beginAgainAfter &&
            compressor->Begin(d.in.get(), s.input.get(), d.out.get(), s.output.get()) != kResultOk)
            zelfuzz::fail("a second Begin with the same formats failed");
        last = compressor->Process(s.input.get(), s.output.get());
        stopped = last != kResultOk;
    }
    (void)compressor->End(s.input.get(), s.output.get());
    if (c.failingInput || c.failingOutput) return;
    if (!stopped) zelfuzz::fail("the compressor did not come to an end");
    if (last != kResultSourceExhausted) zelfuzz::fail("the compressor failed on streams that do not");
    // A second Begin starts the output over, so only a single pass has a length to check.
    if (!c.beginAgain && s.written().size() != size_t(out.iSize))
        zelfuzz::fail("the output is not as long as the compressed format says");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::decodeInput<kHeaderBytes>(data, size, compress);
}
