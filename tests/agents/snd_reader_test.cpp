// Parsing 'snd ' resources through the module's stream reader: resource headers, the three
// sound headers and 'twos' data, the cut to the data present, item selectors, malformed and
// damaged resources.
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/snd_test_files.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace sndfiles;
using aifffiles::extended;
using wavefiles::ramp;
using wavefiles::RecordingAnchors;

// What one parse gave. The record starts zeroed and stays so when the parse is never reached.
struct Parsed {
    ZelResult result = kResultOk;
    SoundFormat record{};
    // How many times the reader began a list of anchors.
    int anchorLists = 0;
};

class SndReaderTest : public ModuleTest {
protected:
    // Runs one resource through a new reader and a new stream, so no state passes from one call to
    // the next. Errors are returned rather than asserted, which lets the malformed, damaged and
    // fault tests use it where failure is expected.
    Parsed parse(const std::vector<uint8_t>& resource) {
        Parsed out;
        ZelRef<IZelStreamReader> reader;
        out.result = host->create(kClsSndAgent, kIidStreamReader, reader);
        if (out.result < 0) return out;
        auto stream = host->newMemoryStream(resource);
        out.result = stream->Open(zelhost::kModeRead, 0);
        if (out.result < 0) return out;
        auto anchors = zelhost::makeHostObject<RecordingAnchors>(host->counts());
        out.result = reader->Parse(stream.get(), anchors.get(), &out.record);
        out.anchorLists = anchors->begins;
        return out;
    }

    // The data is a plain ramp, not encoded sound, which is enough because parsing looks at sizes
    // and does not decode. The frame count and data length are independent, so a header can
    // announce more than is there.
    static std::vector<uint8_t> ima4Resource(uint32_t channels, uint32_t frames, size_t dataBytes) {
        Common c;
        c.countOrChannels = channels;
        return format2(compressedHeader(c, frames, "ima4", 0xFFFF), ramp(dataBytes));
    }
};

TEST_F(SndReaderTest, StandardHeader) {
    Common c;
    // For a standard header this is the number of sample bytes, and at one byte per frame also the
    // number of frames.
    c.countOrChannels = 1000;
    c.rate = 0x56EE8BA3;  // 22254.5454 Hz
    c.loopStart = 100;
    c.loopEnd = 900;
    Parsed p = parse(format2(standardHeader(c), ramp(1000)));
    ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
    const SoundFormat& f = p.record;
    // The resource header takes 14 bytes, 6 for format, reference count and command count plus 8
    // for one command; the standard sound header adds 22.
    EXPECT_EQ(f.iOffset, 14 + 22);
    EXPECT_EQ(f.iSize, 1000);
    EXPECT_EQ(f.iNumFrames, 1000);
    EXPECT_EQ(f.iPlaybackEnd, 1000);
    EXPECT_EQ(f.iPlaybackEndFrame, 1000);
    // The fraction is cut off, not rounded: 22254.5454 would round to 22255.
    EXPECT_EQ(f.iFrameRate, 22254);
    EXPECT_EQ(f.iByteRate, 22254);
    // Byte and frame positions coincide only because a frame is one byte here; the extended header
    // test tells them apart.
    EXPECT_EQ(f.iLoopStart, 100);
    EXPECT_EQ(f.iLoopStartFrame, 100);
    EXPECT_EQ(f.iLoopEnd, 900);
    EXPECT_EQ(f.iLoopEndFrame, 900);
    EXPECT_EQ(f.iBitsPerSample, 8);
    EXPECT_EQ(f.iBytesPerSample, 1);
    EXPECT_EQ(f.iNumChannels, 1);
    EXPECT_EQ(f.iBytesPerFrame, 1);
    EXPECT_TRUE(zelIsNull(f.iCompressionType));
    EXPECT_EQ(f.SampleType, kClsSndAgent);
    EXPECT_EQ(p.anchorLists, 0);  // a resource has no anchors
}

TEST_F(SndReaderTest, ResourceHeadersAndCommandsAreSteppedOver) {
    Common c;
    c.countOrChannels = 10;
    const std::vector<uint8_t> header = standardHeader(c);
    // The offset shows how much was stepped over: 6 bytes before the commands in format 2, 8 for
    // each command, then the 22 of the sound header. Format 1 has 4 bytes, 6 for each data type
    // and a 2-byte command count: 4 + 12 + 2 + 8 + 22 = 48. A command count of 0xFFFF is read as
    // -1 and steps over nothing.
    const struct {
        const char* name;
        std::vector<uint8_t> resource;
        int32_t offset;
    } cases[] = {
        {"format 2", format2(header, ramp(10)), 14 + 22},
        {"reference count 5", format2(header, ramp(10), {{0x8051, 0, 14}}, 5), 14 + 22},
        {"no commands", format2(header, ramp(10), {}), 6 + 22},
        {"a negative command count", format2(header, ramp(10), {}, 0, 0xFFFF), 6 + 22},
        {"the buffer offset is not followed", format2(header, ramp(10), {{0x8051, 0, 9999}, {0x0051, 1, 2}}),
         6 + 16 + 22},
        {"format 1, two data types", format1(2, {{0x8051, 0, 9999}}, header, ramp(10)), 4 + 12 + 2 + 8 + 22},
        {"format 1, no data types", format1(0, {}, header, ramp(10)), 6 + 22},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Parsed p = parse(k.resource);
        ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
        EXPECT_EQ(p.record.iOffset, k.offset);
        // The size shows that the sound header was found in the right place, since its count field
        // is 10.
        EXPECT_EQ(p.record.iSize, 10);
    }
    // The stored data-type count is what is read: 0xFFFF is -1, so no entries follow.
    std::vector<uint8_t> negative = format1(0, {}, header, ramp(10));
    // Bytes 2 and 3 hold the data-type count, high byte first.
    negative[3] = 0xFF;
    negative[2] = 0xFF;
    EXPECT_EQ(parse(negative).record.iOffset, 6 + 22);
}

TEST_F(SndReaderTest, ExtendedHeader) {
    Common c;
    c.countOrChannels = 2;
    c.rate = 0xAC440000;
    c.loopStart = 10;
    c.loopEnd = 900;
    // 1000 stereo frames of 16 bits fill the 4000 bytes exactly, so nothing is cut.
    Parsed p = parse(format2(extendedHeader(c, 1000, 16), ramp(4000)));
    ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
    const SoundFormat& f = p.record;
    // The extended header is 64 bytes: the common 22, then 42 of its own.
    EXPECT_EQ(f.iOffset, 14 + 64);
    EXPECT_EQ(f.iSize, 4000);
    EXPECT_EQ(f.iNumFrames, 1000);
    EXPECT_EQ(f.iFrameRate, 44100);
    EXPECT_EQ(f.iBytesPerFrame, 4);
    EXPECT_EQ(f.iByteRate, 4 * 44100);
    EXPECT_EQ(f.iLoopStartFrame, 10);
    // The header stores loop points in frames; the byte positions follow from the 4-byte frame, 10
    // x 4 = 40 and 900 x 4 = 3600.
    EXPECT_EQ(f.iLoopStart, 40);
    EXPECT_EQ(f.iLoopEnd, 3600);

    // Sample size 12 takes 2 bytes per sample.
    Common mono;
    // Bits are rounded up to whole bytes, so 10 mono frames need 20 bytes.
    Parsed twelve = parse(format2(extendedHeader(mono, 10, 12), ramp(20)));
    ASSERT_EQ(twelve.result, kResultOk);
    EXPECT_EQ(twelve.record.iBytesPerSample, 2);
    EXPECT_EQ(twelve.record.iBytesPerFrame, 2);
    EXPECT_EQ(twelve.record.iSize, 20);
}

TEST_F(SndReaderTest, RatesFromTheTwoRateFields) {
    // The 80-bit field gives the rate when the 16.16 field is its truncation modulo 65536.
    const struct {
        const char* name;
        // The integer part has only 16 bits, so 96000 is stored as 96000 - 65536 = 30464 and
        // 192000 as 192000 - 131072 = 60928. At 65536 it is 0, a rate that would be refused
        // without the 80-bit field.
        uint32_t rate1616;
        std::vector<uint8_t> exact;
        // When the two fields do not match, the 16.16 rate wins, even if the 80-bit one is a
        // plausible rate such as 22050.
        int32_t expected;
    } cases[] = {
        {"96000 Hz, both fields agree", 30464u << 16, extended(96000), 96000},
        {"192000 Hz", (192000u & 0xFFFF) << 16, extended(192000), 192000},
        {"65536 Hz: 16.16 field 0", 0, extended(65536), 65536},
        {"80-bit field zero", 0xAC440000, std::vector<uint8_t>(10, 0), 44100},
        {"80-bit field disagrees", 0xAC440000, extended(96000), 44100},
        {"80-bit field below 65536", 0xAC440000, extended(22050), 44100},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Common c;
        c.rate = k.rate1616;
        c.exactRate = k.exact;
        // Both header kinds carry the 80-bit field and must settle the rate in the same way; each
        // resource here is mono with 2 bytes per frame.
        for (const auto& resource : {format2(extendedHeader(c, 10, 16), ramp(20)),
                                     format2(compressedHeader(c, 10, "twos", 0xFFFF), ramp(20))}) {
            Parsed p = parse(resource);
            ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
            EXPECT_EQ(p.record.iFrameRate, k.expected);
            EXPECT_EQ(p.record.iByteRate, 2 * k.expected);
        }
    }
}

TEST_F(SndReaderTest, CompressedHeaders) {
    // Stereo ima4 announcing 100 frames of 68 bytes over 5000 bytes: cut to 73 whole frames.
    Parsed cut = parse(ima4Resource(2, 100, 5000));
    ASSERT_EQ(cut.result, kResultOk) << zelhost::resultText(cut.result);
    EXPECT_EQ(cut.record.iNumFrames, 73);
    EXPECT_EQ(cut.record.iSize, 4964);
    EXPECT_EQ(cut.record.iCompressionType, kClsIma4);
    EXPECT_EQ(cut.record.iBitsPerSample, 4);
    // This is not the size of a packet frame, which is 68 bytes, so iSize cannot be had by
    // multiplying it with iNumFrames: 73 x 4 is only 292.
    EXPECT_EQ(cut.record.iBytesPerFrame, 4);

    // 'twos' that no decompressor takes: big-endian linear samples.
    Common c;
    c.loopStart = 20;
    c.loopEnd = 400;
    Parsed twos = parse(format2(compressedHeader(c, 500, "twos", 0xFFFF, 16), ramp(1000)));
    ASSERT_EQ(twos.result, kResultOk) << zelhost::resultText(twos.result);
    // A null compression type marks the data as linear, so SampleType alone has to tell how the
    // samples are stored.
    EXPECT_TRUE(zelIsNull(twos.record.iCompressionType));
    EXPECT_EQ(twos.record.SampleType, kClsAiff);  // signed big-endian, as AIFF keeps samples
    EXPECT_EQ(twos.record.iSize, 1000);
    EXPECT_EQ(twos.record.iNumFrames, 500);
    EXPECT_EQ(twos.record.iBitsPerSample, 16);
    EXPECT_EQ(twos.record.iBytesPerFrame, 2);
    EXPECT_EQ(twos.record.iByteRate, 2 * 22050);
    // Loop points are frames in every header kind, as the writer stores them.
    EXPECT_EQ(twos.record.iLoopStartFrame, 20);
    // Frame 20 at 2 bytes per frame.
    EXPECT_EQ(twos.record.iLoopStart, 40);
    EXPECT_EQ(twos.record.iLoopEndFrame, 400);

    // 12-bit 'twos' takes 2 bytes per sample, as the extended header does.
    Parsed twelve = parse(format2(compressedHeader(c, 10, "twos", 0xFFFF, 12), ramp(20)));
    ASSERT_EQ(twelve.result, kResultOk) << zelhost::resultText(twelve.result);
    EXPECT_EQ(twelve.record.iBytesPerSample, 2);
    EXPECT_EQ(twelve.record.iBytesPerFrame, 2);
    EXPECT_EQ(twelve.record.iNumFrames, 10);

    // A 16-bit compression identifier no decompressor takes.
    EXPECT_EQ(parse(format2(compressedHeader(c, 10, "ima4", 3), ramp(340))).result, kResultFormatNotSupported);
    // The identifier wins over the format field unless it is 0xFFFF.
    EXPECT_EQ(parse(format2(compressedHeader(c, 10, "twos", 7), ramp(340))).result, kResultFormatNotSupported);
}

// Missing sound data is not an error: size and frame count shrink to the whole frames present.
// Only headers that end early fail, as the malformed cases show.
TEST_F(SndReaderTest, TruncatedResourcesImportWhatTheyHold) {
    Common standard;
    standard.countOrChannels = 1000;
    Common stereo;
    stereo.countOrChannels = 2;
    const struct {
        const char* name;
        std::vector<uint8_t> resource;
        // The data length is divided by the frame size and the rest dropped: 402 / 4 gives 100
        // frames, 61 / 6 gives 10, 9 / 2 gives 4 and 67 / 68 gives none. With 0xFFFFFFFF frames of
        // 6 bytes the announced size does not fit 32 bits, so it must not wrap round before it is
        // compared with the data.
        int32_t size, frames;
    } cases[] = {
        {"standard", format2(standardHeader(standard), ramp(300)), 300, 300},
        {"extended 16-bit stereo, half a frame over", format2(extendedHeader(stereo, 1000, 16), ramp(402)), 400, 100},
        {"extended with an enormous frame count", format2(extendedHeader(stereo, 0xFFFFFFFF, 24), ramp(61)), 60, 10},
        {"twos", format2(compressedHeader(stereo, 1000, "twos", 0xFFFF, 8), ramp(9)), 8, 4},
        {"ima4 with less than a frame", format2(compressedHeader(stereo, 1000, "ima4", 0xFFFF), ramp(67)), 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Parsed p = parse(k.resource);
        // Success is required even where no whole frame is left.
        ASSERT_EQ(p.result, kResultOk) << zelhost::resultText(p.result);
        EXPECT_EQ(p.record.iSize, k.size);
        EXPECT_EQ(p.record.iNumFrames, k.frames);
    }
}

TEST_F(SndReaderTest, MalformedResources) {
    Common c;
    Common none;
    none.countOrChannels = 0;
    // 98 bytes: 14 of resource header, 64 of sound header and 20 of data. The cuts at 10 and 50
    // bytes therefore end halfway through the command and 36 bytes into the sound header.
    const std::vector<uint8_t> valid = format2(extendedHeader(c, 10, 16), ramp(20));
    const struct {
        const char* name;
        std::vector<uint8_t> resource;
        // Two kinds of failure are kept apart: kResultEndOfStream when the bytes run out before
        // the headers are complete, kResultBadSoundFile when a field was read but its value is
        // refused.
        ZelResult expected;
    } cases[] = {
        {"empty", {}, kResultEndOfStream},
        {"format 3",
         [&] {
             std::vector<uint8_t> v = valid;
             // The low byte of the format number, which is stored high byte first.
             v[1] = 3;
             return v;
         }(),
         kResultBadSoundFile},
        {"encoding 0x01",
         [&] {
             Common odd;
             // Only the standard builder writes this field as given; the extended and compressed
             // builders replace it with 0xFF and 0xFE.
             odd.encoding = 0x01;
             return format2(standardHeader(odd), ramp(4));
         }(),
         kResultBadSoundFile},
        {"extended, no channels", format2(extendedHeader(none, 10, 16), ramp(20)), kResultBadSoundFile},
        {"compressed, no channels", format2(compressedHeader(none, 10, "ima4", 0xFFFF), ramp(340)),
         kResultBadSoundFile},
        {"extended, sample size 0", format2(extendedHeader(c, 10, 0), ramp(20)), kResultBadSoundFile},
        {"twos, sample size 0", format2(compressedHeader(c, 10, "twos", 0xFFFF, 0), ramp(20)), kResultBadSoundFile},
        // Linear samples wider than 32 bits have no stream that carries them.
        {"extended, 36 bits", format2(extendedHeader(c, 10, 36), ramp(50)), kResultBadSoundFile},
        {"extended, 64 bits", format2(extendedHeader(c, 10, 64), ramp(80)), kResultBadSoundFile},
        {"twos, 40 bits", format2(compressedHeader(c, 10, "twos", 0xFFFF, 40), ramp(50)), kResultBadSoundFile},
        {"rate 0",
         [] {
             Common still;
             still.rate = 0;
             return format2(standardHeader(still), ramp(4));
         }(),
         kResultBadSoundFile},
        {"rate below 1 Hz",
         [] {
             Common slow;
             // 0x8000 is 0.5 in 16.16, so the integer part of the rate is 0 although the field is
             // not.
             slow.rate = 0x8000;
             return format2(extendedHeader(slow, 10, 16), ramp(20));
         }(),
         kResultBadSoundFile},
        {"extended, 70000 channels",
         [] {
             Common many;
             // More than the 65535 that 16 bits can hold.
             many.countOrChannels = 70000;
             return format2(extendedHeader(many, 10, 16), ramp(20));
         }(),
         kResultBadSoundFile},
        {"cut inside the commands", std::vector<uint8_t>(valid.begin(), valid.begin() + 10), kResultEndOfStream},
        {"cut inside the extended header", std::vector<uint8_t>(valid.begin(), valid.begin() + 50), kResultEndOfStream},
        {"more commands than there are", format2(standardHeader(c), {}, {}, 0, 30000), kResultEndOfStream},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The second parse runs only when the check fails, to put the result into words.
        EXPECT_EQ(parse(k.resource).result, k.expected) << zelhost::resultText(parse(k.resource).result);
    }
}

TEST_F(SndReaderTest, ItemSelectors) {
    // The same class as in the other tests, asked for a different interface. No stream is given to
    // it, so the calls below work without a resource.
    ZelRef<IZelResourceReader> reader = make<IZelResourceReader>(kClsSndAgent, kIidReader);
    ASSERT_TRUE(reader);
    // Starts at -1 so that the expected 0 has to be written by the call.
    int32_t count = -1;
    EXPECT_EQ(reader->GetItemCount(&count), kResultOk);
    EXPECT_EQ(count, 0);
    // A caller that does not want the count may pass null.
    EXPECT_EQ(reader->GetItemCount(nullptr), kResultOk);

    char name[8] = "keep";
    ZelRef<IZelDictionary> selector;
    // The index is not checked against the item count of 0: 7 is accepted and goes into the
    // selector as the ID. The name buffer is left untouched.
    ASSERT_EQ(reader->GetItemSelector(7, name, selector.put()), kResultOk);
    EXPECT_STREQ(name, "keep");
    int32_t id = 0;
    ASSERT_EQ(selector->Get(kZelTypeInt32, &id, 4, "kSndSelector_ID"), kResultOk);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(reader->SelectItem(selector.get()), kResultOk);
    auto empty = host->newDictionary();
    // Selecting needs the ID entry, so a dictionary without it is refused with the lookup's own
    // error.
    EXPECT_EQ(reader->SelectItem(empty.get()), kResultKeyNotFound);
    EXPECT_EQ(reader->Ignore(3), kResultOk);
}

// Results are ignored for the damaged copies, because either outcome is acceptable; what matters
// is that each call comes back.
TEST_F(SndReaderTest, DamagedResourcesAlwaysReturn) {
    Common c;
    c.countOrChannels = 2;
    c.loopEnd = 5;
    // One resource for each path through the headers: format 1 with an extended header, ima4
    // packets and 24-bit 'twos'. Their data lengths match the announced frames, for example 30
    // stereo frames of 6 bytes = 180.
    const std::vector<std::vector<uint8_t>> resources = {
        format1(1, {{0x8051, 0, 20}}, extendedHeader(c, 30, 16), ramp(120)),
        ima4Resource(2, 2, 136),
        format2(compressedHeader(c, 30, "twos", 0xFFFF, 24), ramp(180)),
    };
    for (const auto& resource : resources) {
        // The undamaged resource has to parse first, or the loops below might exercise nothing
        // beyond an early refusal.
        ASSERT_EQ(parse(resource).result, kResultOk);
        // Tries each shorter length, from the empty resource to one byte missing.
        for (size_t n = 0; n < resource.size(); ++n)
            (void)parse(std::vector<uint8_t>(resource.begin(), resource.begin() + static_cast<std::ptrdiff_t>(n)));
        // 80 bytes cover the 78 header bytes of the format 2 resources and all but the last four
        // of the 84 in format 1. Later bytes are mostly sound data, which parsing does not
        // interpret.
        for (size_t i = 0; i < 80 && i < resource.size(); ++i) {
            // The edges of a byte as signed and as unsigned. 0xFE and 0xFF are also the encodings
            // of the compressed and extended headers, so one changed byte can send the parse down
            // another header's path.
            for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
                // A new copy for each value, so exactly one position is altered at a time.
                std::vector<uint8_t> damaged = resource;
                damaged[i] = static_cast<uint8_t>(v);
                (void)parse(damaged);
            }
        }
    }
}

TEST_F(SndReaderTest, EveryFailureReleasesWhatWasTaken) {
    for (auto kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary, zelhost::FaultKind::Stream}) {
        // Three mono packets of 34 bytes, so a run without a fault parses completely and the
        // faults can reach each stage of it.
        int faults = forEachFault(kind, [&] { (void)parse(ima4Resource(1, 3, 102)); });
        // Without a single injected fault the loop would pass while testing nothing, so each kind
        // must have struck at least once.
        EXPECT_GT(faults, 0);
    }
}

}  // namespace
}  // namespace zeltest
