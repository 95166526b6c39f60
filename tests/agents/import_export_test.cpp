// Import and export the way a host does them: a reader delivering into the host's receptors in
// each data form, and a writer taking a sound from the host's source reader.
#include <cstdio>

#include "host/transfer.h"
#include "tests/agents/import_support.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;
using namespace zeltest::wavefiles;
using zelhost::ImportMode;

/// 100 frames of 16-bit mono at 8000 Hz, three cue points (two labelled) and a loop on the
/// third, from frame 30 to frame 60.
std::vector<uint8_t> markedFile() {
    // The 200 data bytes are 100 frames of 2 bytes. Cue point 3 sits at the loop's start and has
    // no label, which lets the tests tell a cue point that belongs to the loop from the two that
    // must arrive as anchors.
    return riff({fmt(1, 1, 8000, 16, 2), data(200), cue({{1, 10}, {2, 20}, {3, 30}}),
                 list("adtl", {labl(1, "one"), labl(2, "two")}), smpl({{3, 30, 60}})});
}

class ImportExportTest : public ModuleTest {
protected:
    // The open is checked with EXPECT because a fatal ASSERT can only be used in a function that
    // returns void. A failed open is therefore reported while the test goes on with the stream.
    ZelRef<zelhost::MemoryStream> openFile(std::vector<uint8_t> bytes) {
        auto s = host->newMemoryStream(std::move(bytes));
        EXPECT_EQ(s->Open(zelhost::kModeRead, 0), kResultOk);
        return s;
    }
};

TEST_F(ImportExportTest, PlainFormGivesTheDataWindowAndTheAnchors) {
    const std::vector<uint8_t> bytes = markedFile();
    auto file = openFile(bytes);
    zelhost::ImportedSound sound;
    ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsWave, ImportMode::Plain, sound), kResultOk);
    const SoundFormat& f = sound.format;
    EXPECT_EQ(f.iOffset, 0);  // where the stream started, not where the data is
    EXPECT_EQ(f.iSize, 200);
    EXPECT_EQ(f.iNumFrames, 100);
    EXPECT_EQ(f.iLoopStartFrame, 30);
    EXPECT_EQ(f.iLoopEndFrame, 60);
    // Byte positions are frames times the 2-byte frame size and count from the start of the data:
    // 30 * 2 = 60, and 60 * 2 = 120 below.
    EXPECT_EQ(f.iLoopStart, 60);
    EXPECT_EQ(f.iLoopEnd, 120);
    EXPECT_EQ(f.SampleType, kClsWave);
    EXPECT_EQ(readAll(sound.stream.get()), ramp(200));

    // The loop's cue point is not an anchor; the others arrive with their labels.
    ASSERT_EQ(sound.anchors.size(), 2u);
    // intOf gives -1 and labelOf gives "(none)" when a key cannot be read, so these comparisons
    // also prove that the keys are present.
    EXPECT_EQ(intOf(sound.anchors[0].get(), "Anchor_Id"), 1);
    EXPECT_EQ(intOf(sound.anchors[0].get(), "Anchor_FrameStart"), 10);
    EXPECT_EQ(labelOf(sound.anchors[0].get()), "one");
    EXPECT_EQ(intOf(sound.anchors[1].get(), "Anchor_Id"), 2);
    EXPECT_EQ(labelOf(sound.anchors[1].get()), "two");
}

TEST_F(ImportExportTest, WholeFileFormGivesEveryByteFromTheStart) {
    const std::vector<uint8_t> bytes = markedFile();
    auto file = openFile(bytes);
    zelhost::ImportedSound sound;
    ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsWave, ImportMode::WholeFile, sound), kResultOk);
    EXPECT_EQ(sound.format.iOffset, 0);
    // The size is that of the whole RIFF file, headers and marker chunks included, not the 200
    // bytes of samples that the plain form reports.
    EXPECT_EQ(sound.format.iSize, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(readAll(sound.stream.get()), bytes);
}

TEST_F(ImportExportTest, DecodeFormOfLinearDataIsThePlainForm) {
    auto file = openFile(markedFile());
    zelhost::ImportedSound sound;
    // 16-bit PCM needs no codec, so asking for decoding must neither fail nor change the size or
    // the bytes.
    ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsWave, ImportMode::Decode, sound), kResultOk);
    EXPECT_EQ(sound.format.iSize, 200);
    EXPECT_EQ(readAll(sound.stream.get()), ramp(200));
}

TEST_F(ImportExportTest, BufferReceptorGetsTheDataPumped) {
    auto file = openFile(markedFile());
    std::vector<uint8_t> got;
    SoundFormat format{};
    std::vector<ZelRef<IZelDictionary>> anchors;
    ASSERT_EQ(zelhost::importStreamInto(
                  *host, file.get(), kClsWave, ImportMode::Plain, 64,
                  [&](const uint8_t* b, uint32_t n) -> ZelResult {
                      // Appending keeps the check independent of how the data is split between
                      // calls: only the order and the total of 200 bytes count.
                      got.insert(got.end(), b, b + n);
                      return kResultOk;
                  },
                  format, anchors),
              kResultOk);
    EXPECT_EQ(got, ramp(200));
    EXPECT_EQ(format.iSize, 200);
    EXPECT_EQ(anchors.size(), 2u);
}

TEST_F(ImportExportTest, DeliverWithoutASoundReceptorOnlyParsesAndSendsAnchors) {
    auto file = openFile(markedFile());
    auto reader = make<IZelStreamReader>(kClsWave, kIidStreamReader);
    auto anchors = zelhost::makeHostObject<zelhost::AnchorReceptor>(host->counts());
    // The anchor receptor is the only one connected, and it has to be connected before Deliver,
    // which sends the anchors. Deliver must still succeed with nowhere to put the samples.
    ASSERT_EQ(reader->ConnectReceptor(anchors.get(), &kIidReceptorAnchor), kResultOk);
    ASSERT_EQ(reader->Deliver(file.get()), kResultOk);
    EXPECT_EQ(anchors->anchors().size(), 2u);
}

TEST_F(ImportExportTest, ABadFileFailsTheImportAndLeavesNothing) {
    // The first tag is RIFX where the reader expects RIFF. The size of 4 covers just the WAVE tag,
    // so there is no format or data chunk either.
    auto file = openFile({'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    zelhost::ImportedSound sound;
    EXPECT_EQ(zelhost::importStream(*host, file.get(), kClsWave, ImportMode::Plain, sound), kResultBadSoundFile);
    EXPECT_FALSE(sound.stream);
}

TEST_F(ImportExportTest, ExportKeepsSamplesAnchorsAndLoop) {
    const std::string path = tempPath("zel_export_round_trip.wav");
    {
        // The inner block releases the source stream and the first import before the exported file
        // is opened, so what is checked afterwards comes from the file alone.
        auto file = openFile(markedFile());
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsWave, ImportMode::Plain, sound), kResultOk);
        ASSERT_EQ(zelhost::exportFile(*host, kClsWave, sound.format, sound.stream.get(), sound.anchors, nullptr, path),
                  kResultOk);
    }
    zelhost::ImportedSound back;
    ASSERT_EQ(zelhost::importFile(*host, path, kClsWave, ImportMode::Plain, back), kResultOk);
    EXPECT_EQ(back.format.iSize, 200);
    EXPECT_EQ(back.format.iFrameRate, 8000);
    EXPECT_EQ(back.format.iLoopStartFrame, 30);
    EXPECT_EQ(back.format.iLoopEndFrame, 60);
    EXPECT_EQ(readAll(back.stream.get()), ramp(200));
    // Still two: the loop has to be written in such a way that reading it back does not turn its
    // start into a third anchor.
    ASSERT_EQ(back.anchors.size(), 2u);
    EXPECT_EQ(intOf(back.anchors[0].get(), "Anchor_FrameStart"), 10);
    EXPECT_EQ(labelOf(back.anchors[0].get()), "one");
    EXPECT_EQ(intOf(back.anchors[1].get(), "Anchor_FrameStart"), 20);
    EXPECT_EQ(labelOf(back.anchors[1].get()), "two");
    // Assigning an empty sound drops the stream and the anchors first, because Windows refuses to
    // delete a file that is still open.
    back = zelhost::ImportedSound{};
    zelhost::removeFile(path);
}

TEST_F(ImportExportTest, AWriteObserverThatSaysStopEndsTheExportWithAnError) {
    const std::string path = tempPath("zel_export_stopped.wav");
    auto file = openFile(markedFile());
    zelhost::ImportedSound sound;
    ASSERT_EQ(zelhost::importStream(*host, file.get(), kClsWave, ImportMode::Plain, sound), kResultOk);
    uint64_t written = 0;
    // The count is raised before the comparison, so it includes the write that is refused. If 36
    // bytes have passed and 4 more come, the total is 40 and the observer returns false.
    host->setWriteObserver([&written](uint32_t bytes) {
        written += bytes;
        return written < 40;  // stops inside the header
    });
    EXPECT_EQ(zelhost::exportFile(*host, kClsWave, sound.format, sound.stream.get(), sound.anchors, nullptr, path),
              kResultIoError);
    // The observer holds a reference to the local variable written, and the host belongs to the
    // fixture, so it is removed before that variable goes out of scope.
    host->setWriteObserver({});
    // Shows that the limit was really reached, so the error above did not come from some earlier
    // failure.
    EXPECT_GE(written, 40u);
    sound = zelhost::ImportedSound{};
    zelhost::removeFile(path);
}

TEST_F(ImportExportTest, EveryFailureOfAWholeImportAndExportReleasesWhatItTook) {
    const std::string path = tempPath("zel_export_faults.wav");
    const std::vector<uint8_t> bytes = markedFile();
    for (zelhost::FaultKind kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary,
                                    zelhost::FaultKind::Stream, zelhost::FaultKind::Handle}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto file = openFile(bytes);
        // The body checks no results, since any call in it may fail under an injected fault. One
        // source stream serves all the runs, so each run first rewinds it from wherever the last
        // one stopped.
        int runs = forEachFault(kind, [&] {
            (void)file->SetPosition(0);
            zelhost::ImportedSound sound;
            // A failed import leaves no stream to read or export, so the run ends here; runs whose
            // import succeeds go on to cover the export.
            if (zelhost::importStream(*host, file.get(), kClsWave, ImportMode::Plain, sound) < 0) return;
            (void)readAll(sound.stream.get());
            (void)zelhost::exportFile(*host, kClsWave, sound.format, sound.stream.get(), sound.anchors, nullptr, path);
        });
        // Without at least one fault for each kind, the loop would pass without having tested any
        // failure path.
        EXPECT_GT(runs, 0);
    }
    // All runs write to the same path, so one removal at the end is enough, whatever the last
    // export left there.
    zelhost::removeFile(path);
}

}  // namespace
}  // namespace zeltest
