// The run both compressor targets share: the compressed view of the record for files of
// `target` (as an export chain asks for it), then the compressor through the chosen streams.
// The output must be exactly as long as the compressed format says whenever its streams do not
// fail, however the input ends or arrives.
#pragma once

#include "fuzz/decoder_fuzz.h"

namespace zelfuzz {

inline void compress(zelhost::Host& host, const ZelId& codec, const SoundFormat& in, const ZelId& target,
                     const StreamChoices& c, const uint8_t* data, size_t size) {
    ZelRef<IZelSoundServices> services;
    if (host.create(zel::kClsSoundServices, services) < 0) fail("no sound services");
    SoundFormat view = in;
    view.SampleType = target;
    SoundFormat out{};
    const ZelResult viewed = services->GetCompressedFormat(&codec, &view, &out);
    if ((viewed == kResultOk) != (c.budget >= 0)) fail("the compressed view disagrees with the data size");
    if (viewed != kResultOk) return;
    Formats d;
    if (services->NewFormatDictionary(&in, d.in.put()) < 0 || services->NewFormatDictionary(&out, d.out.put()) < 0)
        fail("no format dictionary");
    const Streams s = streams(host, c, data, size);
    ZelRef<IZelSoundCompressor> compressor;
    if (host.create(codec, compressor) < 0) fail("no compressor");
    if (compressor->Begin(d.in.get(), s.input.get(), d.out.get(), s.output.get()) != kResultOk)
        fail("Begin refused a format the view gave");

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
            fail("a second Begin with the same formats failed");
        last = compressor->Process(s.input.get(), s.output.get());
        stopped = last != kResultOk;
    }
    (void)compressor->End(s.input.get(), s.output.get());
    if (c.failingInput || c.failingOutput) return;
    if (!stopped) fail("the compressor did not come to an end");
    if (last != kResultSourceExhausted) fail("the compressor failed on streams that do not");
    // A second Begin starts the output over, so only a single pass has a length to check.
    if (!c.beginAgain && s.written().size() != size_t(out.iSize))
        fail("the output is not as long as the compressed format says");
}

}  // namespace zelfuzz
