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
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/fuzz_streams.h"

namespace {

constexpr size_t kHeaderBytes = 14;
constexpr uint32_t kNever = std::numeric_limits<uint32_t>::max();

struct Choices {
    int32_t blockBytes = 1;
    int32_t channels = 0;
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
    const uint8_t flags = header[2];
    c.blockBytes = int32_t(1 + le(header, 2) % 16384);
    c.channels = flags & 3;
    c.chunkyInput = flags & 4;
    c.partialOutput = flags & 8;
    c.failingInput = c.chunkyInput && (flags & 16);
    c.failingOutput = c.partialOutput && (flags & 32);
    c.beginAgain = flags & 64;
    c.stallingInput = c.chunkyInput && (flags & 128);
    c.readChunk = 1 + le(header + 4, 2);
    c.accepts[0] = 1 + le(header + 6, 2);
    c.accepts[1] = 33u * header[8];
    c.failAfter = 131u * header[9];
    c.beginAgainAfter = 1 + (header[9] & 15);
    const uint32_t value = le(header + 10, 4);
    const int64_t size = int64_t(dataBytes);
    int64_t budget = size;
    switch (header[3] % 4) {
        case 1: budget = size - int64_t(value % (dataBytes + 1)); break;
        case 2: budget = std::min<int64_t>(size + value % 65536, std::numeric_limits<int32_t>::max()); break;
        case 3: budget = int32_t(value); break;
        default: break;
    }
    c.budget = int32_t(budget);
    return c;
}

using zelfuzz::ChunkyInput;
using zelfuzz::PartialOutput;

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
    ZelRef<IZelSoundServices> services;
    if (host.create(zel::kClsSoundServices, zel::kIidSoundServices, services) < 0) zelfuzz::fail("no sound services");
    const SoundFormat f = imaFormat(c.channels, c.blockBytes, c.budget);
    ZelRef<IZelDictionary> in, out;
    if (services->NewFormatDictionary(&f, in.put()) < 0 || services->NewFormatDictionary(&f, out.put()) < 0)
        zelfuzz::fail("no format dictionary");
    const int32_t tag = 17;
    if (in->Put(kZelTypeInt32, &tag, 4, "SoundFormat_OutputFormatID") < 0) zelfuzz::fail("no format tag");

    ZelRef<IZelStream> input, output;
    if (c.chunkyInput) {
        input = ZelRef<IZelStream>::adopt(zelhost::makeHostObject<ChunkyInput>(
                                              host.counts(), data, size, c.readChunk,
                                              c.failingInput ? c.failAfter : kNever, c.stallingInput)
                                              .detach());
    } else {
        ZelRef<zelhost::MemoryStream> s = host.newMemoryStream(std::vector<uint8_t>(data, data + size));
        if (s->Open(zelhost::kModeRead, 0) < 0) zelfuzz::fail("a memory stream did not open");
        input = ZelRef<IZelStream>::adopt(s.detach());
    }
    if (c.partialOutput) {
        output = ZelRef<IZelStream>::adopt(
            zelhost::makeHostObject<PartialOutput>(host.counts(), c.accepts, c.failingOutput ? c.failAfter : kNever)
                .detach());
    } else {
        ZelRef<zelhost::MemoryStream> s = host.newMemoryStream();
        if (s->Open(zelhost::kModeCreate, 0) < 0) zelfuzz::fail("a memory stream did not open");
        output = ZelRef<IZelStream>::adopt(s.detach());
    }

    ZelRef<IZelSoundDecompress> decoder;
    if (host.create(zel::kClsAdpcm, zel::kIidSoundDecompress, decoder) < 0) zelfuzz::fail("no decoder");
    const bool valid = walkable(c.blockBytes, c.channels);
    const ZelResult accepted = decoder->AcceptFormat(in.get());
    if ((accepted == kResultOk) != valid) zelfuzz::fail("AcceptFormat disagrees with the block layout");
    const ZelResult begun = decoder->Begin(in.get(), input.get(), out.get(), output.get());
    if ((begun == kResultOk) != (valid && c.budget >= 0)) zelfuzz::fail("Begin disagrees with the layout and budget");
    if (begun != kResultOk) {
        if (decoder->Process(input.get(), output.get()) >= 0) zelfuzz::fail("Process ran without a Begin");
        return;
    }

    // Every call either writes (the output takes at least one byte of every other Write), reads
    // (a stalling input gives at least one byte every other Read), drops a block whose header it
    // refused, or ends; a decoder needing more calls than that is stuck. Four bytes of samples
    // come from one byte of codes at most.
    const uint64_t decoded = 4 * uint64_t(size) + 64;
    const uint64_t perCall = c.partialOutput ? c.accepts[0] : 8192;
    uint64_t maxCalls = 256 + 3 * uint64_t(size) + 4 * (decoded / perCall + 1);
    if (c.beginAgain) maxCalls *= 2;
    bool stopped = false;
    for (uint64_t calls = 0; calls < maxCalls && !stopped; ++calls) {
        if (c.beginAgain && calls == c.beginAgainAfter &&
            decoder->Begin(in.get(), input.get(), out.get(), output.get()) != kResultOk)
            zelfuzz::fail("a second Begin with the same formats failed");
        const ZelResult r = decoder->Process(input.get(), output.get());
        // A refused block header fails its call; decoding goes on with the next block.
        stopped = r != kResultOk && r != kResultInvalidArgument;
    }
    if (!stopped && !c.failingInput && !c.failingOutput) zelfuzz::fail("the decoder did not come to an end");
    (void)decoder->End(input.get(), output.get());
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
