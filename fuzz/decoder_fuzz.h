// What the decoder targets share: the stream behaviour an input's first bytes choose, the
// format dictionaries and streams a decoder runs on, the calls that drive it to its end, and
// the split of an input into its choices and its data. Each target keeps its own layout
// choices, format record and checks of what came out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/fuzz_streams.h"

namespace zelfuzz {

inline constexpr uint32_t kNever = std::numeric_limits<uint32_t>::max();

inline uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
    return v;
}

/// How the decoder's streams behave and how much it is told to read.
struct StreamChoices {
    bool chunkyInput = false, partialOutput = false, failingInput = false, failingOutput = false, beginAgain = false,
         stallingInput = false;
    int32_t budget = 0;
    uint32_t readChunk = 1;
    uint32_t accepts[2] = {1, 0};
    uint32_t failAfter = 0;
    uint32_t beginAgainAfter = 1;
};

/// The stream choices as both targets' headers lay them out: bits 2 to 7 of `flags`,
/// `budgetMode` % 4, and then `rest`, the ten bytes from "read" to "the budget's value".
/// `dataBytes` is what follows the header.
inline StreamChoices chooseStreams(uint8_t flags, uint8_t budgetMode, const uint8_t* rest, size_t dataBytes) {
    StreamChoices c;
    c.chunkyInput = flags & 4;
    c.partialOutput = flags & 8;
    c.failingInput = c.chunkyInput && (flags & 16);
    c.failingOutput = c.partialOutput && (flags & 32);
    c.beginAgain = flags & 64;
    c.stallingInput = c.chunkyInput && (flags & 128);
    c.readChunk = 1 + le(rest, 2);
    c.accepts[0] = 1 + le(rest + 2, 2);
    c.accepts[1] = 33u * rest[4];
    c.failAfter = 131u * rest[5];
    c.beginAgainAfter = 1 + (rest[5] & 15);
    const uint32_t value = le(rest + 6, 4);
    const int64_t size = int64_t(dataBytes);
    int64_t budget = size;
    switch (budgetMode % 4) {
        case 1:
            budget = size - int64_t(value % (dataBytes + 1));
            break;
        case 2:
            budget = std::min<int64_t>(size + value % 65536, std::numeric_limits<int32_t>::max());
            break;
        case 3:
            budget = int32_t(value);
            break;
        default:
            break;
    }
    c.budget = int32_t(budget);
    return c;
}

struct Formats {
    ZelRef<IZelDictionary> in, out;
};

/// The input and output format of `f`, the input with the codec key `code` the reader adds.
inline Formats formats(zelhost::Host& host, const SoundFormat& f, int32_t code) {
    ZelRef<IZelSoundServices> services;
    if (host.create(zel::kClsSoundServices, services) < 0) fail("no sound services");
    Formats d;
    if (services->NewFormatDictionary(&f, d.in.put()) < 0 || services->NewFormatDictionary(&f, d.out.put()) < 0)
        fail("no format dictionary");
    if (d.in->Put(kZelTypeInt32, &code, 4, "SoundFormat_OutputFormatID") < 0) fail("no codec key");
    return d;
}

/// The streams `c` chooses over `data`. The output keeps what it took, whichever kind it is.
struct Streams {
    ZelRef<IZelStream> input, output;
    ZelRef<PartialOutput> partial;
    ZelRef<zelhost::MemoryStream> whole;

    const std::vector<uint8_t>& written() const { return partial ? partial->bytes : whole->bytes(); }
};

inline Streams streams(zelhost::Host& host, const StreamChoices& c, const uint8_t* data, size_t size) {
    Streams s;
    if (c.chunkyInput) {
        s.input = ZelRef<IZelStream>::adopt(zelhost::makeHostObject<ChunkyInput>(host.counts(), data, size, c.readChunk,
                                                                                 c.failingInput ? c.failAfter : kNever,
                                                                                 c.stallingInput)
                                                .detach());
    } else {
        ZelRef<zelhost::MemoryStream> m = host.newMemoryStream(std::vector<uint8_t>(data, data + size));
        if (m->Open(zelhost::kModeRead, 0) < 0) fail("a memory stream did not open");
        s.input = ZelRef<IZelStream>::adopt(m.detach());
    }
    if (c.partialOutput) {
        s.partial =
            zelhost::makeHostObject<PartialOutput>(host.counts(), c.accepts, c.failingOutput ? c.failAfter : kNever);
        s.output = ZelRef<IZelStream>::retain(s.partial.get());
    } else {
        s.whole = host.newMemoryStream();
        if (s.whole->Open(zelhost::kModeCreate, 0) < 0) fail("a memory stream did not open");
        s.output = ZelRef<IZelStream>::retain(s.whole.get());
    }
    return s;
}

/// Begins `decoder`, which must succeed exactly for a `decodable` layout and a budget of 0 or
/// more; a decoder that did not begin must refuse to run. Whether it began.
inline bool begins(IZelSoundDecompress* decoder, const Formats& d, const Streams& s, const StreamChoices& c,
                   bool decodable) {
    const ZelResult begun = decoder->Begin(d.in.get(), s.input.get(), d.out.get(), s.output.get());
    if ((begun == kResultOk) != (decodable && c.budget >= 0)) fail("Begin disagrees with the layout and budget");
    if (begun != kResultOk && decoder->Process(s.input.get(), s.output.get()) >= 0) fail("Process ran without a Begin");
    return begun == kResultOk;
}

/// Calls Process until it stops, beginning again once where `c` asks for it, then ends the
/// decoder. A call that fails with kResultInvalidArgument goes on when `refusalsGoOn` (a
/// refused block header fails only its call). Every call either writes (the output takes at
/// least one byte of every other Write), reads (a stalling input gives at least one byte every
/// other Read), drops what it refused, or ends; `dataBytes` of input giving at most
/// `decodedBytes`, written at most `bufferBytes` per call, bound the calls a decoder that is not
/// stuck needs.
inline void driveToEnd(IZelSoundDecompress* decoder, const Formats& d, const Streams& s, const StreamChoices& c,
                       uint64_t dataBytes, uint64_t decodedBytes, uint64_t bufferBytes, bool refusalsGoOn) {
    const uint64_t perCall = c.partialOutput ? c.accepts[0] : bufferBytes;
    uint64_t maxCalls = 256 + 3 * dataBytes + 4 * (decodedBytes / perCall + 1);
    if (c.beginAgain) maxCalls *= 2;
    bool stopped = false;
    for (uint64_t calls = 0; calls < maxCalls && !stopped; ++calls) {
        if (c.beginAgain && calls == c.beginAgainAfter &&
            decoder->Begin(d.in.get(), s.input.get(), d.out.get(), s.output.get()) != kResultOk)
            fail("a second Begin with the same formats failed");
        const ZelResult r = decoder->Process(s.input.get(), s.output.get());
        stopped = r != kResultOk && !(refusalsGoOn && r == kResultInvalidArgument);
    }
    if (!stopped && !c.failingInput && !c.failingOutput) fail("the decoder did not come to an end");
    (void)decoder->End(s.input.get(), s.output.get());
}

/// What the decoder wrote through the streams `c` chose, against `expected`, the same bytes
/// decoded through plain streams: the same bytes, or a prefix of them where a stream failed.
inline void expectSameDecode(const StreamChoices& c, const std::vector<uint8_t>& got,
                             const std::vector<uint8_t>& expected) {
    const bool failed = c.failingInput || c.failingOutput;
    if (got.size() > expected.size() || (!failed && got.size() != expected.size()))
        fail("the decoded size depends on how the streams behave");
    if (!std::equal(got.begin(), got.end(), expected.begin()))
        fail("the decoded samples depend on how the streams behave");
}

/// The body of a target: the first `HeaderBytes` of the input (zero-filled when it is shorter)
/// choose, `decode` runs on them and the rest, and afterwards the module and the host must be
/// back where they were.
template <size_t HeaderBytes, class Decode>
int decodeInput(const uint8_t* data, size_t size, Decode decode) {
    zelhost::Host& h = host();
    const zelhost::LiveCounts before = h.counts();
    uint8_t header[HeaderBytes] = {};
    const size_t skip = std::min(size, HeaderBytes);
    std::memcpy(header, data, skip);
    decode(h, header, data + skip, size - skip);
    expectBalanced(before);
    return 0;
}

}  // namespace zelfuzz
