// The IMA 4:1 decoder object on arbitrary packets. The first bytes choose the layout and the
// streams, the rest is the compressed data:
//
//   0      bits 0-1 channels (0 to 3); bit 2 an input that hands out at most "read" bytes per
//          Read; bit 3 an output that takes only part of each Write; bit 4 the input, bit 5 the
//          output fails once "fail" bytes went through; bit 6 Begin again after a few calls;
//          bit 7 the input (bit 2) has nothing yet on every other Read
//   1      bits 0-1 budget: 0 the data size, 1 less, 2 more than there is, 3 the value as it
//          stands; bit 2 a 'snd ' format rather than an AIFF one
//   2-3    read: 1 + value
//   4-5    the output takes 1 + value bytes of one Write ...
//   6      ... and 33 x value of the next (0: none), in turn
//   7      fail: 131 x value; its low four bits also count the calls before Begin comes again
//   8-11   the budget's value
//
// Besides the sanitizers, the decoded bytes are checked: the same data decoded from a host
// memory stream into another is the reference. Whatever the reads and writes, the output is the
// reference, or a beginning of it when a stream failed.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/decoder_fuzz.h"

namespace {

constexpr size_t kHeaderBytes = 12;
constexpr int32_t kIma4Code = 0x696D6134;

struct Choices : zelfuzz::StreamChoices {
    int32_t channels = 0;
    bool snd = false;
};

Choices choose(const uint8_t* header, size_t dataBytes) {
    return {zelfuzz::chooseStreams(header[0], header[1], header + 2, dataBytes), header[0] & 3, (header[1] & 4) != 0};
}

SoundFormat ima4Format(const Choices& c) {
    SoundFormat f{};
    f.iSize = c.budget;
    f.iNumFrames = f.iPlaybackEndFrame = c.channels > 0 ? c.budget / (34 * c.channels) : 0;
    f.iFrameRate = 22050;
    f.iBytesPerFrame = 2 * c.channels;
    f.iByteRate = f.iFrameRate * f.iBytesPerFrame;
    f.iCompressionType = zel::kClsIma4;
    f.iBitsPerSample = 4;
    f.iBytesPerSample = 2;
    f.iNumChannels = c.channels;
    f.SampleType = c.snd ? zel::kClsSndAgent : zel::kClsAiff;
    return f;
}

ZelRef<IZelSoundDecompress> newDecoder(zelhost::Host& host) {
    ZelRef<IZelSoundDecompress> decoder;
    if (host.create(zel::kClsIma4, decoder) < 0) zelfuzz::fail("no decoder");
    return decoder;
}

/// The data decoded from a memory stream into another in one pass: what every other way of
/// reading and writing it must give.
std::vector<uint8_t> reference(zelhost::Host& host, const Choices& c, const uint8_t* data, size_t size) {
    const zelfuzz::Formats d = zelfuzz::formats(host, ima4Format(c), kIma4Code);
    ZelRef<zelhost::MemoryStream> input = host.newMemoryStream(std::vector<uint8_t>(data, data + size));
    ZelRef<zelhost::MemoryStream> output = host.newMemoryStream();
    if (input->Open(zelhost::kModeRead, 0) < 0 || output->Open(zelhost::kModeCreate, 0) < 0)
        zelfuzz::fail("a memory stream did not open");
    ZelRef<IZelSoundDecompress> decoder = newDecoder(host);
    if (decoder->Begin(d.in.get(), input.get(), d.out.get(), output.get()) != kResultOk)
        zelfuzz::fail("Begin failed on a decodable format");
    ZelResult r = kResultOk;
    // One call decodes at most 1024 samples; a memory stream never stalls.
    for (uint64_t calls = 0; calls < 64 + size / 8 && r == kResultOk; ++calls)
        r = decoder->Process(input.get(), output.get());
    if (r != kResultSourceExhausted) zelfuzz::fail("the reference decoding did not come to its end");
    (void)decoder->End(input.get(), output.get());
    // Whole packets for every channel, as far as both the budget and the data go.
    const uint64_t group = 34u * uint32_t(c.channels);
    const uint64_t groups = std::min<uint64_t>(uint32_t(c.budget) / group, size / group);
    if (output->bytes().size() != groups * 128u * uint32_t(c.channels)) zelfuzz::fail("decoded size is wrong");
    return output->bytes();
}

void decode(zelhost::Host& host, const Choices& c, const uint8_t* data, size_t size) {
    const zelfuzz::Formats d = zelfuzz::formats(host, ima4Format(c), kIma4Code);
    ZelRef<IZelSoundDecompress> decoder = newDecoder(host);
    const bool valid = c.channels == 1 || c.channels == 2;
    const ZelResult accepted = decoder->AcceptFormat(d.in.get());
    if ((accepted == kResultOk) != valid) zelfuzz::fail("AcceptFormat disagrees with the channel count");
    const zelfuzz::Streams s = zelfuzz::streams(host, c, data, size);
    if (!zelfuzz::begins(decoder.get(), d, s, c, valid)) return;
    // 34 bytes of packets decode to 128 bytes of samples, and a call writes at most the
    // decoder's 1024 samples.
    zelfuzz::driveToEnd(decoder.get(), d, s, c, size, 4 * uint64_t(size) + 256, 2048, false);
    // A second pass from where the input stands decodes other packets than the reference.
    if (c.beginAgain) return;

    const std::vector<uint8_t>& got = s.written();
    const std::vector<uint8_t> expected = reference(host, c, data, size);
    zelfuzz::expectSameDecode(c, got, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zelfuzz::decodeInput<kHeaderBytes>(
        data, size, [](zelhost::Host& host, const uint8_t* header, const uint8_t* rest, size_t restSize) {
            decode(host, choose(header, restSize), rest, restSize);
        });
}
