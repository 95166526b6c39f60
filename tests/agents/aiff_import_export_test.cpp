// AIFF import and export the way a host does them: the samples arrive in the host's
// conventions in each data form, markers and the sustain loop travel to WAVE and back, and
// every failure of a whole import or export gives back what it took.
#include "host/transfer.h"
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/import_support.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace aifffiles;
using zelhost::ImportMode;

/// 100 frames of 16-bit mono at 8000 Hz, three markers (two named) and a sustain loop from
/// the third marker to a fourth.
std::vector<uint8_t> markedFile() {
    return form({comm(1, 100, 16, extended(8000)),
                 mark({{1, 10, "one"}, {2, 20, "two"}, {3, 30, "loop start"}, {4, 60, "loop end"}}), inst(1, 3, 4),
                 ssnd(200)});
}

class AiffImportExportTest : public ModuleTest {
protected:
    ZelRef<zelhost::MemoryStream> openFile(std::vector<uint8_t> bytes) {
        auto s = host->newMemoryStream(std::move(bytes));
        EXPECT_EQ(s->Open(zelhost::kModeRead, 0), kResultOk);
        return s;
    }
};

TEST_F(AiffImportExportTest, SamplesArriveInTheHostsConventions) {
    const std::vector<uint8_t> stored = ramp(24);
    std::vector<uint8_t> unsigned8 = stored;
    for (uint8_t& b : unsigned8) b = static_cast<uint8_t>(b + 0x80);
    const struct {
        uint32_t bits;
        std::vector<uint8_t> expected;
    } cases[] = {{8, unsigned8}, {16, reversed(stored, 2)}, {24, reversed(stored, 3)}, {32, reversed(stored, 4)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::vector<uint8_t> bytes = form({comm(1, 24 * 8 / c.bits, c.bits), ssnd(stored)});
        for (ImportMode mode : {ImportMode::Plain, ImportMode::Decode}) {
            auto file = openFile(bytes);
            zelhost::ImportedSound sound;
            ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsAiff, mode, sound), kResultOk);
            EXPECT_EQ(sound.format.SampleType, kClsAiff);
            EXPECT_EQ(readAll(sound.stream.get()), c.expected);
        }
        // The buffer receptor gets the same bytes pumped, in small pieces.
        auto file = openFile(bytes);
        std::vector<uint8_t> got;
        SoundFormat format{};
        std::vector<ZelRef<IZelDictionary>> anchors;
        ASSERT_EQ(zelhost::importStreamInto(
                      *host, file.get(), kClsAiff, ImportMode::Plain, 5,
                      [&](const uint8_t* b, uint32_t n) -> ZelResult {
                          got.insert(got.end(), b, b + n);
                          return kResultOk;
                      },
                      format, anchors),
                  kResultOk);
        EXPECT_EQ(got, c.expected);
    }

    // The whole-file form is every byte as stored.
    const std::vector<uint8_t> bytes = markedFile();
    auto file = openFile(bytes);
    zelhost::ImportedSound whole;
    ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsAiff, ImportMode::WholeFile, whole), kResultOk);
    EXPECT_EQ(readAll(whole.stream.get()), bytes);
}

TEST_F(AiffImportExportTest, ATruncatedRecordingImportsWhatItHolds) {
    // 16-bit stereo: the data chunk claims 1000 frames, the file holds 51 and a half.
    Chunk data = ssnd(206);
    data.storedSize = 4008;
    auto file = openFile(form({comm(2, 1000, 16), data}));
    zelhost::ImportedSound sound;
    ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsAiff, ImportMode::Plain, sound), kResultOk);
    EXPECT_EQ(sound.format.iNumFrames, 51);
    const std::vector<uint8_t> got = readAll(sound.stream.get());
    // Every whole sample there is arrives converted, the last ones too.
    ASSERT_GE(got.size(), 204u);
    const std::vector<uint8_t> expected = reversed(ramp(206), 2);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 204, expected.begin()));
}

TEST_F(AiffImportExportTest, MarkersAndLoopTravelToWaveAndBack) {
    const std::string wave = tempPath("zel_aiff_to_wave.wav");
    const std::string aiff = tempPath("zel_aiff_from_wave.aiff");
    {
        auto file = openFile(markedFile());
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsAiff, ImportMode::Plain, sound), kResultOk);
        EXPECT_EQ(sound.format.iLoopStartFrame, 30);
        EXPECT_EQ(sound.format.iLoopEndFrame, 60);
        ASSERT_EQ(sound.anchors.size(), 2u);
        ASSERT_EQ(zelhost::exportFile(*host, kClsWave, sound.format, sound.stream.get(), sound.anchors, nullptr, wave),
                  kResultOk);
    }
    {
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, wave, kClsWave, ImportMode::Plain, sound), kResultOk);
        EXPECT_EQ(sound.format.iLoopStartFrame, 30);
        EXPECT_EQ(sound.format.iLoopEndFrame, 60);
        ASSERT_EQ(sound.anchors.size(), 2u);
        EXPECT_EQ(labelOf(sound.anchors[1].get()), "two");
        ASSERT_EQ(zelhost::exportFile(*host, kClsAiff, sound.format, sound.stream.get(), sound.anchors, nullptr, aiff),
                  kResultOk);
    }
    zelhost::ImportedSound back;
    ASSERT_EQ(zelhost::importFile(*host, aiff, kClsAiff, ImportMode::Plain, back), kResultOk);
    EXPECT_EQ(back.format.iFrameRate, 8000);
    EXPECT_EQ(back.format.iNumFrames, 100);
    EXPECT_EQ(back.format.iLoopStartFrame, 30);
    EXPECT_EQ(back.format.iLoopEndFrame, 60);
    EXPECT_EQ(readAll(back.stream.get()), reversed(ramp(200), 2));
    ASSERT_EQ(back.anchors.size(), 2u);
    EXPECT_EQ(intOf(back.anchors[0].get(), "Anchor_FrameStart"), 10);
    EXPECT_EQ(labelOf(back.anchors[0].get()), "one");
    EXPECT_EQ(intOf(back.anchors[1].get(), "Anchor_FrameStart"), 20);
    EXPECT_EQ(labelOf(back.anchors[1].get()), "two");
    back = zelhost::ImportedSound{};
    zelhost::removeFile(wave);
    zelhost::removeFile(aiff);
}

TEST_F(AiffImportExportTest, CopiesKeepWhatTheFileHolds) {
    const std::vector<uint8_t> samples = ramp(40);
    std::vector<uint8_t> padded(6, 0xAA);  // what an SSND offset of 6 steps over
    padded.insert(padded.end(), samples.begin(), samples.end());
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int32_t frames, bytesPerFrame, loopStart, loopEnd;
        std::vector<uint8_t> data;  ///< the sample data the copy holds, as stored
    } cases[] = {
        // 12-bit samples sit in 2-byte containers: 20 frames, and the copy's COMM says 20.
        {"12-bit mono", form({comm(1, 20, 12, extended(8000)), ssnd(samples)}), 20, 2, 0, 0, samples},
        {"20-bit stereo", form({comm(2, 6, 20, extended(8000)), ssnd(ramp(36))}), 6, 6, 0, 0, ramp(36)},
        // The data begins `offset` bytes into the sample data.
        {"SSND offset 6", form({comm(1, 20, 16, extended(8000)), ssnd(padded, 6)}), 20, 2, 0, 0, samples},
        // 4-bit mono ima4: the loop's first frame is at byte 0; the frames say there is a loop.
        {"mono ima4 looping over its first frame",
         form({commC(1, 1, 4, "ima4", "IMA 16 bit 4-to-1"), mark({{1, 0, "beg"}, {2, 1, "end"}}), inst(1, 1, 2),
               ssnd(ramp(34))},
              -1, "AIFC"),
         1, 0, 0, 1, ramp(34)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = openFile(c.file);
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsAiff, ImportMode::Plain, sound), kResultOk);
        EXPECT_EQ(sound.format.iNumFrames, c.frames);
        EXPECT_EQ(sound.format.iBytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(sound.format.iLoopStartFrame, c.loopStart);
        EXPECT_EQ(sound.format.iLoopEndFrame, c.loopEnd);
        auto out = host->newMemoryStream();
        ASSERT_EQ(out->Open(zelhost::kModeCreate, 0), kResultOk);
        ASSERT_EQ(
            zelhost::exportStream(*host, kClsAiff, sound.format, sound.stream.get(), sound.anchors, nullptr, out.get()),
            kResultOk);
        // The copy reads back with the same figures, its data as the original held it.
        const std::vector<uint8_t> written = out->bytes();
        auto again = openFile(written);
        zelhost::ImportedSound back;
        ASSERT_EQ(zelhost::importStream(*host, again.get(), kClsAiff, ImportMode::Plain, back), kResultOk);
        EXPECT_EQ(back.format.iNumFrames, c.frames);
        EXPECT_EQ(back.format.iLoopStartFrame, c.loopStart);
        EXPECT_EQ(back.format.iLoopEndFrame, c.loopEnd);
        ASSERT_GE(written.size(), c.data.size());
        EXPECT_EQ(std::vector<uint8_t>(written.end() - static_cast<std::ptrdiff_t>(c.data.size()), written.end()),
                  c.data);
    }
}

TEST_F(AiffImportExportTest, EveryFailureOfAWholeImportAndExportReleasesWhatItTook) {
    const std::string path = tempPath("zel_aiff_export_faults.aiff");
    const std::vector<uint8_t> bytes = markedFile();
    for (ImportMode mode : {ImportMode::Plain, ImportMode::WholeFile, ImportMode::Decode}) {
        for (zelhost::FaultKind kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary,
                                        zelhost::FaultKind::Stream, zelhost::FaultKind::Handle}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " " << static_cast<int>(kind));
            auto file = openFile(bytes);
            (void)forEachFault(kind, [&] {
                (void)file->SetPosition(0);
                zelhost::ImportedSound sound;
                if (zelhost::importStream(*host, file.get(), kClsAiff, mode, sound) < 0) return;
                (void)readAll(sound.stream.get());
                if (mode == ImportMode::WholeFile) return;
                (void)zelhost::exportFile(*host, kClsAiff, sound.format, sound.stream.get(), sound.anchors, nullptr,
                                          path);
            });
        }
    }
    zelhost::removeFile(path);
}

}  // namespace
}  // namespace zeltest
