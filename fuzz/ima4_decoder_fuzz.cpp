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
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/fuzz_streams.h"

namespace {

constexpr size_t kHeaderBytes = 12;
constexpr uint32_t kNever = std::numeric_limits<uint32_t>::max();
constexpr int32_t kIma4Code = 0x696D6134;

struct Choices {
    int32_t channels = 0;
    bool snd = false;
    bool chunkyInput = false, partialOutput = false, failingInput = false, failingOutput = false, beginAgain = false,
         stallingInput = false;
    int32_t budget = 0;
    uint32_t readChunk = 1;
    uint32_t accepts[2] = {1, 0};
    uint32_t failAfter = 0;
    uint32_t beginAgainAfter = 1;
};

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
    return v;
}

Choices choose(const uint8_t* header, size_t dataBytes) {
    Choices c;
    const uint8_t flags = header[0];
    c.channels = flags & 3;
    c.chunkyInput = flags & 4;
    c.partialOutput = flags & 8;
    c.failingInput = c.chunkyInput && (flags & 16);
    c.failingOutput = c.partialOutput && (flags & 32);
    c.beginAgain = flags & 64;
    c.stallingInput = c.chunkyInput && (flags & 128);
    c.snd = header[1] & 4;
    c.readChunk = 1 + le(header + 2, 2);
    c.accepts[0] = 1 + le(header + 4, 2);
    c.accepts[1] = 33u * header[6];
    c.failAfter = 131u * header[7];
    c.beginAgainAfter = 1 + (header[7] & 15);
    const uint32_t value = le(header + 8, 4);
    const int64_t size = int64_t(dataBytes);
    int64_t budget = size;
    switch (header[1] % 4) {
        case 1: budget = size - int64_t(value % (dataBytes + 1)); break;
        case 2: budget = std::min<int64_t>(size + value % 65536, std::numeric_limits<int32_t>::max()); break;
        case 3: budget = int32_t(value); break;
        default: break;
    }
    c.budget = int32_t(budget);
    return c;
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

struct Formats {
    ZelRef<IZelDictionary> in, out;
};

Formats formats(zelhost::Host& host, const Choices& c) {
    ZelRef<IZelSoundServices> services;
    if (host.create(zel::kClsSoundServices, zel::kIidSoundServices, services) < 0) zelfuzz::fail("no sound services");
    const SoundFormat f = ima4Format(c);
    Formats d;
    if (services->NewFormatDictionary(&f, d.in.put()) < 0 || services->NewFormatDictionary(&f, d.out.put()) < 0)
        zelfuzz::fail("no format dictionary");
    if (d.in->Put(kZelTypeInt32, &kIma4Code, 4, "SoundFormat_OutputFormatID") < 0) zelfuzz::fail("no codec key");
    return d;
}

ZelRef<IZelSoundDecompress> newDecoder(zelhost::Host& host) {
    ZelRef<IZelSoundDecompress> decoder;
    if (host.create(zel::kClsIma4, zel::kIidSoundDecompress, decoder) < 0) zelfuzz::fail("no decoder");
    return decoder;
}

/// The data decoded from a memory stream into another in one pass: what every other way of
/// reading and writing it must give.
std::vector<uint8_t> reference(zelhost::Host& host, const Choices& c, const uint8_t* data, size_t size) {
    const Formats d = formats(host, c);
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
    const Formats d = formats(host, c);
    ZelRef<IZelSoundDecompress> decoder = newDecoder(host);
    const bool valid = c.channels == 1 || c.channels == 2;
    const ZelResult accepted = decoder->AcceptFormat(d.in.get());
    if ((accepted == kResultOk) != valid) zelfuzz::fail("AcceptFormat disagrees with the channel count");

    ZelRef<IZelStream> input, output;
    ZelRef<zelfuzz::PartialOutput> partial;
    ZelRef<zelhost::MemoryStream> whole;
    if (c.chunkyInput) {
        input = ZelRef<IZelStream>::adopt(zelhost::makeHostObject<zelfuzz::ChunkyInput>(
                                              host.counts(), data, size, c.readChunk,
                                              c.failingInput ? c.failAfter : kNever, c.stallingInput)
                                              .detach());
    } else {
        ZelRef<zelhost::MemoryStream> s = host.newMemoryStream(std::vector<uint8_t>(data, data + size));
        if (s->Open(zelhost::kModeRead, 0) < 0) zelfuzz::fail("a memory stream did not open");
        input = ZelRef<IZelStream>::adopt(s.detach());
    }
    if (c.partialOutput) {
        partial = zelhost::makeHostObject<zelfuzz::PartialOutput>(host.counts(), c.accepts,
                                                                  c.failingOutput ? c.failAfter : kNever);
        output = ZelRef<IZelStream>::retain(partial.get());
    } else {
        whole = host.newMemoryStream();
        if (whole->Open(zelhost::kModeCreate, 0) < 0) zelfuzz::fail("a memory stream did not open");
        output = ZelRef<IZelStream>::retain(whole.get());
    }

    const ZelResult begun = decoder->Begin(d.in.get(), input.get(), d.out.get(), output.get());
    if ((begun == kResultOk) != (valid && c.budget >= 0)) zelfuzz::fail("Begin disagrees with the layout and budget");
    if (begun != kResultOk) {
        if (decoder->Process(input.get(), output.get()) >= 0) zelfuzz::fail("Process ran without a Begin");
        return;
    }

    // Every call either writes (the output takes at least one byte of every other Write), reads
    // (a stalling input gives at least one byte every other Read), or ends; a decoder needing
    // more calls than that is stuck. 34 bytes of packets decode to 128 bytes of samples.
    const uint64_t decoded = 4 * uint64_t(size) + 256;
    const uint64_t perCall = c.partialOutput ? c.accepts[0] : 2048;
    uint64_t maxCalls = 256 + 3 * uint64_t(size) + 4 * (decoded / perCall + 1);
    if (c.beginAgain) maxCalls *= 2;
    bool stopped = false;
    for (uint64_t calls = 0; calls < maxCalls && !stopped; ++calls) {
        if (c.beginAgain && calls == c.beginAgainAfter &&
            decoder->Begin(d.in.get(), input.get(), d.out.get(), output.get()) != kResultOk)
            zelfuzz::fail("a second Begin with the same formats failed");
        stopped = decoder->Process(input.get(), output.get()) != kResultOk;
    }
    if (!stopped && !c.failingInput && !c.failingOutput) zelfuzz::fail("the decoder did not come to an end");
    (void)decoder->End(input.get(), output.get());
    // A second pass from where the input stands decodes other packets than the reference.
    if (c.beginAgain) return;

    const std::vector<uint8_t>& got = partial ? partial->bytes : whole->bytes();
    const std::vector<uint8_t> expected = reference(host, c, data, size);
    const bool failed = c.failingInput || c.failingOutput;
    if (got.size() > expected.size() || (!failed && got.size() != expected.size()))
        zelfuzz::fail("the decoded size depends on how the streams behave");
    if (!std::equal(got.begin(), got.end(), expected.begin()))
        zelfuzz::fail("the decoded samples depend on how the streams behave");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zelhost::Host& host = zelfuzz::host();
    const zelhost::LiveCounts before = host.counts();
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, data, std::min(size, kHeaderBytes));
    const size_t skip = std::min(size, kHeaderBytes);
    decode(host, choose(header, size - skip), data + skip, size - skip);
    zelfuzz::expectBalanced(before);
    return 0;
}
