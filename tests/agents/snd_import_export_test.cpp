// 'snd ' import and export the way a host does them: the samples arrive in the host's
// conventions in each data form, ima4 packets decode as they do from AIFF-C, the loop
// survives a round trip, and every failure of a whole import or export gives back what it took.
#include <cmath>

#include "host/transfer.h"
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/import_support.h"
#include "tests/agents/snd_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/ima4_encoder.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace sndfiles;
using wavefiles::ramp;
using zelhost::ImportMode;

// The channel number shifts the phase by one radian, so the two channels of a stereo sound differ
// and swapped channels would show. A peak of 9000 stays well inside 16 bits.
int tone(int channel, uint32_t frame) { return static_cast<int>(9000 * std::sin(0.07 * frame + channel)); }

// Gives the tests in-memory files and a single call that imports a 'snd ' resource and returns its
// bytes.
class SndImportExportTest : public ModuleTest {
protected:
    // Uses EXPECT because ASSERT cannot return from a function that yields a value, so a failed
    // open is recorded and the stream is still handed back.
    ZelRef<zelhost::MemoryStream> openFile(std::vector<uint8_t> bytes) {
        auto s = host->newMemoryStream(std::move(bytes));
        EXPECT_EQ(s->Open(zelhost::kModeRead, 0), kResultOk);
        return s;
    }
    // Each call opens a new stream, so the modes do not disturb one another's position. On failure
    // the result is empty and `format` is left as the caller set it.
    std::vector<uint8_t> import(const std::vector<uint8_t>& bytes, ImportMode mode, SoundFormat* format = nullptr) {
        auto file = openFile(bytes);
        zelhost::ImportedSound sound;
        ZelResult r = zelhost::importStream(*host, file.get(), kClsSndAgent, mode, sound);
        EXPECT_EQ(r, kResultOk) << zelhost::resultText(r);
        if (r < 0) return {};
        if (format) *format = sound.format;
        return readAll(sound.stream.get());
    }
};

TEST_F(SndImportExportTest, SamplesArriveInTheHostsConventions) {
    Common mono;
    // The standard header counts sample bytes in this field. `one` keeps the default 1, which the
    // other headers read as a single channel.
    mono.countOrChannels = 24;
    Common one;
    // Every case holds the same 24 data bytes, so the frame count follows the sample width: 12
    // frames of 2 bytes, 8 of 3 or 24 of 1. Wider samples are stored big-endian and expected with
    // the bytes of each sample reversed.
    const struct {
        const char* name;
        std::vector<uint8_t> resource;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"standard 8-bit, unsigned as stored", format2(standardHeader(mono), ramp(24)), ramp(24)},
        {"extended 16-bit", format2(extendedHeader(one, 12, 16), ramp(24)), reversed(ramp(24), 2)},
        {"extended 24-bit", format2(extendedHeader(one, 8, 24), ramp(24)), reversed(ramp(24), 3)},
        {"twos 16-bit", format2(compressedHeader(one, 12, "twos", 0xFFFF, 16), ramp(24)), reversed(ramp(24), 2)},
        {"twos 8-bit, signed as stored", format2(compressedHeader(one, 24, "twos", 0xFFFF, 8), ramp(24)),
         [] {
             std::vector<uint8_t> v = ramp(24);
             // Adding 0x80 modulo 256 turns signed into unsigned: 0x80 becomes 0x00, 0x00 becomes
             // 0x80 and 0x7F becomes 0xFF.
             for (uint8_t& b : v) b = static_cast<uint8_t>(b + 0x80);
             return v;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Linear samples need no decoder, so both modes must give the same bytes.
        for (ImportMode mode : {ImportMode::Plain, ImportMode::Decode}) EXPECT_EQ(import(c.resource, mode), c.expected);
        // This mode returns the resource itself, headers included and bytes unswapped.
        EXPECT_EQ(import(c.resource, ImportMode::WholeFile), c.resource);
    }
}

TEST_F(SndImportExportTest, Ima4PacketsDecodeAsTheyDoFromAiffC) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::vector<uint8_t> packets = zeltest::ima4::encodePackets(channels, 20, tone).bytes;
        Common c;
        c.countOrChannels = static_cast<uint32_t>(channels);
        const std::vector<uint8_t> resource = format2(compressedHeader(c, 20, "ima4", 0xFFFF), packets);
        SoundFormat plain{};
        // Without decoding, the packets must come through untouched, with the codec still named in
        // the format.
        EXPECT_EQ(import(resource, ImportMode::Plain, &plain), packets);
        EXPECT_EQ(plain.iCompressionType, kClsIma4);
        SoundFormat decoded{};
        const std::vector<uint8_t> samples = import(resource, ImportMode::Decode, &decoded);
        EXPECT_EQ(decoded.iBitsPerSample, 16);
        // Each packet decodes to 64 samples of 2 bytes, so 20 packets a channel give 2560 bytes in
        // mono and 5120 in stereo.
        EXPECT_EQ(samples.size(), 20u * 64u * 2u * static_cast<size_t>(channels));

        using namespace aifffiles;
        const std::vector<uint8_t> aifc =
            form({commC(static_cast<uint32_t>(channels), 20, 16, "ima4", ""), ssnd(packets)}, -1, "AIFC");
        // import() is tied to the 'snd ' agent, so the AIFF-C file goes through importStream
        // directly.
        auto file = openFile(aifc);
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsAiff, ImportMode::Decode, sound), kResultOk);
        // The same packets must decode to the same samples whichever container carried them.
        EXPECT_EQ(readAll(sound.stream.get()), samples);
    }
}

TEST_F(SndImportExportTest, Ima4StaysCompressedAndTheLoopStaysPut) {
    const std::string path = tempPath("zel_snd_copy.snd_");
    const std::vector<uint8_t> packets = zeltest::ima4::encodePackets(2, 10, tone).bytes;
    Common c;
    c.countOrChannels = 2;
    // Both loop points lie within the 640 frames that 10 packets a channel hold.
    c.loopStart = 64;
    c.loopEnd = 512;
    const std::vector<uint8_t> resource = format2(compressedHeader(c, 10, "ima4", 0xFFFF), packets);
    // The first round imports from memory and exports to `path`; the second imports that file and
    // must find the same loop and packets.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second round reads from `path`, so its stream is only an empty placeholder.
        auto file = openFile(round == 0 ? resource : std::vector<uint8_t>{});
        zelhost::ImportedSound sound;
        if (round == 0) {
            ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsSndAgent, ImportMode::Plain, sound), kResultOk);
        } else {
            ASSERT_EQ(zelhost::importFile(*host, path, kClsSndAgent, ImportMode::Plain, sound), kResultOk);
        }
        EXPECT_EQ(sound.format.iCompressionType, kClsIma4);
        // The loop is counted in sample frames even while the data stays compressed: 512 remains
        // 512 and does not become 8 packets.
        EXPECT_EQ(sound.format.iLoopStartFrame, 64);
        EXPECT_EQ(sound.format.iLoopEndFrame, 512);
        if (round == 1) {
            EXPECT_EQ(readAll(sound.stream.get()), packets);
            break;
        }
        // The format goes to the writer just as the import gave it, so the codec and loop in the
        // new file come from that record alone.
        ASSERT_EQ(zelhost::exportFile(*host, kClsSndAgent, sound.format, sound.stream.get(), {}, nullptr, path),
                  kResultOk);
    }
    zelhost::removeFile(path);
}

TEST_F(SndImportExportTest, EveryFailureOfAWholeImportAndExportReleasesWhatItTook) {
    const std::string path = tempPath("zel_snd_export_faults.snd_");
    Common c;
    c.countOrChannels = 1;
    // The loop ends within both sounds: 100 linear frames, or 3 packets of 64 samples, which make
    // 192.
    c.loopEnd = 100;
    const std::vector<std::vector<uint8_t>> resources = {
        format2(extendedHeader(c, 100, 16), ramp(200)),
        format2(compressedHeader(c, 3, "ima4", 0xFFFF), zeltest::ima4::encodePackets(1, 3, tone).bytes),
    };
    for (const auto& bytes : resources) {
        for (ImportMode mode : {ImportMode::Plain, ImportMode::WholeFile, ImportMode::Decode}) {
            for (zelhost::FaultKind kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary,
                                            zelhost::FaultKind::Stream, zelhost::FaultKind::Handle}) {
                SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " " << static_cast<int>(kind));
                // One stream serves a whole sweep, opened before faults begin, so each run has to
                // rewind it first.
                auto file = openFile(bytes);
                (void)forEachFault(kind, [&] {
                    (void)file->SetPosition(0);
                    // Declared inside the run, so the sound's stream reference is dropped before
                    // the next run starts.
                    zelhost::ImportedSound sound;
                    // An injected fault may fail the import, which is an accepted outcome that
                    // ends the run.
                    if (zelhost::importStream(*host, file.get(), kClsSndAgent, mode, sound) < 0) return;
                    (void)readAll(sound.stream.get());
                    // A whole-file import yields the resource rather than samples, so there is
                    // nothing to hand to the writer.
                    if (mode == ImportMode::WholeFile) return;
                    (void)zelhost::exportFile(*host, kClsSndAgent, sound.format, sound.stream.get(), sound.anchors,
                                              nullptr, path);
                });
            }
        }
    }
    zelhost::removeFile(path);
}

}  // namespace
}  // namespace zeltest
