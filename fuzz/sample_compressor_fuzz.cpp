// The codec pack's float, A-law and mu-law compressors on arbitrary input. The first bytes
// choose the codec, the layout and the streams, the rest is the samples:
//
//   0      bit 0 two channels; bit 1 AIFF-C rather than WAVE; bits 2-7 the streams as the
//          decoder targets read them (chunky, partial, failing, Begin again, stalling)
//   1      the record's data size: 0 the data size, 1 less, 2 more than there is, 3 the value
//   2-11   read, accepts, fail and the value, as the decoder targets read them
//   12     bits 0-1 the codec (fl32, fl64, alaw, ulaw); bits 2-3 the input's bytes per sample
//          less one; bit 4 the input is the codec's own data stored in the other file type
//
// The output must be exactly as long as the compressed format says whenever its streams do not
// fail, however the input ends or arrives.
#include <cstdint>

#include "fuzz/compressor_run.h"
#include "zel/pack_ids.h"

namespace {

constexpr size_t kHeaderBytes = 13;

void run(zelhost::Host& host, const uint8_t* header, const uint8_t* data, size_t size) {
    zelfuzz::StreamChoices c = zelfuzz::chooseStreams(header[0], header[1], header + 2, size);
    // Silence past the data is encoded too; a record far longer than its data would only make
    // the run slow.
    if (c.budget > int64_t(size) + 65536) c.budget = int32_t(size + 65536);
    static const ZelId* const kCodecs[4] = {&zel::pack::kClsFl32, &zel::pack::kClsFl64, &zel::pack::kClsAlaw,
                                            &zel::pack::kClsUlaw};
    constexpr int32_t kStoredBytes[4] = {4, 8, 1, 1};
    const uint32_t which = header[12] & 3;
    const bool aiff = header[0] & 2;
    const bool restoring = header[12] & 16;
    SoundFormat in{};
    in.iNumChannels = header[0] & 1 ? 2 : 1;
    in.iBytesPerSample = restoring ? kStoredBytes[which] : 1 + ((header[12] >> 2) & 3);
    in.iBitsPerSample = 8 * in.iBytesPerSample;
    in.iBytesPerFrame = in.iBytesPerBlock = in.iNumChannels * in.iBytesPerSample;
    in.iFrameRate = 22050;
    in.iByteRate = in.iFrameRate * in.iBytesPerFrame;
    in.iSize = in.iPlaybackEnd = c.budget;
    in.iNumFrames = c.budget / in.iBytesPerFrame;
    // Restored data comes from the other file type than the one it goes into.
    in.SampleType = aiff != restoring ? zel::kClsAiff : zel::kClsWave;
    if (restoring) in.iCompressionType = *kCodecs[which];
    zelfuzz::compress(host, *kCodecs[which], in, aiff ? zel::kClsAiff : zel::kClsWave, c, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::decodeInput<kHeaderBytes>(data, size, run);
}
