// The sample streams: a window of a host stream from position 0, in the host's sample
// conventions.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/transfer.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/aiff_chunks.h"
#include "tests/support/fixture.h"
#include "tests/support/test_streams.h"

namespace zeltest {
namespace {

using namespace zel;

class SampleStreamTest : public ModuleTest {
protected:
    /// A sample stream of `cls` over `under`, with the window [start, start + size).
    ZelRef<IZelStream> window(const ZelId& cls, IZelStream* under, int32_t start, int32_t size, int32_t swap = 1) {
        auto stream = make<IZelStream>(cls, kIidStream);
        SoundFormat f{};
        f.iOffset = start;
        f.iSize = size;
        ZelResult r = cls == kClsSoundStream16Bit
                          ? static_cast<IZelSampleStream16*>(stream.get())->SetWindow(&f, under, swap)
                          : static_cast<IZelSampleStream8*>(stream.get())->SetWindow(&f, under);
        EXPECT_EQ(r, kResultOk);
        return stream;
    }
};

TEST_F(SampleStreamTest, ReadsNeverPassTheWindow) {
    auto under = newRecordingStream(*host, std::vector<uint8_t>(2000, 0x11));
    auto s = window(kClsSoundStream8Bit, under.get(), 1000, 10);
    ASSERT_EQ(s->Open(0, 2), kResultOk);
    under->position = 1004;
    uint32_t p = 0;
    EXPECT_EQ(s->GetPosition(&p), kResultOk);
    EXPECT_EQ(p, 4u);
    uint8_t buf[100];
    uint32_t got = 0;
    EXPECT_EQ(s->Read(buf, 100, &got), kResultOk);
    EXPECT_EQ(under->reads, std::vector<uint32_t>{6});
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(s->Read(buf, 1, &got), kResultEndOfStream);  // at 1010
    EXPECT_EQ(under->reads.size(), 1u);
    EXPECT_EQ(s->ReadAhead(buf, 1, &got), kResultEndOfStream);
    EXPECT_EQ(s->SetPosition(3), kResultOk);
    EXPECT_EQ(under->position, 1003u);
    EXPECT_EQ(s->ReadAhead(buf, 100, &got), kResultOk);
    EXPECT_EQ(under->readAheads, std::vector<uint32_t>{7});
    EXPECT_EQ(s->Close(), kResultOk);
}

TEST_F(SampleStreamTest, OpenStateAndTheUnderlyingStream) {
    auto under = newRecordingStream(*host, {1, 2, 3});
    auto s = window(kClsSoundStream8Bit, under.get(), 0, 3);
    uint32_t end = 0, p = 0;
    EXPECT_EQ(s->GetEnd(&end), kResultOk);  // no open needed
    EXPECT_EQ(end, 3u);
    uint8_t b;
    EXPECT_EQ(s->Read(&b, 1, &p), kResultStreamNotOpen);
    EXPECT_EQ(s->GetPosition(&p), kResultStreamNotOpen);
    EXPECT_EQ(s->Close(), kResultStreamNotOpen);

    // Closed underneath: our Open opens it and our Close closes it again.
    ASSERT_EQ(s->Open(0, 2), kResultOk);
    EXPECT_EQ(s->Open(0, 2), kResultStreamAlreadyOpen);
    EXPECT_TRUE(under->open);
    ASSERT_EQ(s->Close(), kResultOk);
    EXPECT_FALSE(under->open);

    // Open underneath already: it stays open after our Close.
    under->Open(0, 1);
    ASSERT_EQ(s->Open(0, 2), kResultOk);
    ASSERT_EQ(s->Close(), kResultOk);
    EXPECT_TRUE(under->open);
    EXPECT_EQ(under->closes, 1);

    auto bare = make<IZelStream>(kClsSoundStream16Bit, kIidStream);
    EXPECT_EQ(bare->Open(0, 0), kResultNoStream);
    EXPECT_EQ(bare->GetEnd(&end), kResultNoStream);
    EXPECT_EQ(bare->Read(&b, 1, &p), kResultNoStream);
}

TEST_F(SampleStreamTest, ConversionsOnReadAndWrite) {
    struct Case {
        const char* name;
        ZelId cls;
        int32_t swap;
        std::vector<uint8_t> file;
        std::vector<uint8_t> host;
    };
    const Case cases[] = {
        {"8-bit plain", kClsSoundStream8Bit, 0, {0x00, 0x7F, 0x80, 0xFF}, {0x00, 0x7F, 0x80, 0xFF}},
        {"8-bit signed", kClsSoundStream8BitUnsigned, 0, {0x00, 0x7F, 0x80, 0xFF}, {0x80, 0xFF, 0x00, 0x7F}},
        {"16-bit swap 1", kClsSoundStream16Bit, 1, {0x12, 0x34, 0x56, 0x78}, {0x34, 0x12, 0x78, 0x56}},
        {"16-bit swap 2", kClsSoundStream16Bit, 2, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
        {"16-bit swap 0", kClsSoundStream16Bit, 0, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto under = newRecordingStream(*host, c.file);
        auto s = window(c.cls, under.get(), 0, 4, c.swap);
        ASSERT_EQ(s->Open(0, 2), kResultOk);
        std::vector<uint8_t> got(4);
        uint32_t n = 0;
        ASSERT_EQ(s->Read(got.data(), 4, &n), kResultOk);
        EXPECT_EQ(got, c.host);

        auto out = newRecordingStream(*host);
        auto w = window(c.cls, out.get(), 0, 0, c.swap);
        ASSERT_EQ(w->Open(0, 2), kResultOk);
        ASSERT_EQ(w->Write(c.host.data(), 4, &n), kResultOk);
        EXPECT_EQ(n, 4u);
        EXPECT_EQ(out->bytes, c.file);  // writes are not limited by the window
    }
}

TEST_F(SampleStreamTest, SixteenBitReadsWholeWords) {
    auto under = newRecordingStream(*host, std::vector<uint8_t>(10, 0));
    auto s = window(kClsSoundStream16Bit, under.get(), 0, 10);
    ASSERT_EQ(s->Open(0, 2), kResultOk);
    uint8_t buf[5];
    uint32_t n = 0;
    EXPECT_EQ(s->Read(buf, 5, &n), kResultOk);
    EXPECT_EQ(under->reads, std::vector<uint32_t>{4});
}

TEST_F(SampleStreamTest, WritesGoInPiecesThroughTheLocalBuffer) {
    auto out = newRecordingStream(*host);
    auto s = window(kClsSoundStream16Bit, out.get(), 0, 0, 1);
    ASSERT_EQ(s->Open(0, 2), kResultOk);
    std::vector<uint8_t> words(4097 * 2 + 1, 0);  // an odd last byte is dropped
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        words[i] = static_cast<uint8_t>(i >> 1);
        words[i + 1] = 0xA0;
    }
    uint32_t n = 0;
    ASSERT_EQ(s->Write(words.data(), static_cast<uint32_t>(words.size()), &n), kResultOk);
    EXPECT_EQ(out->writes, (std::vector<uint32_t>{2048, 2048, 2048, 2048, 2}));
    EXPECT_EQ(n, 8194u);
    EXPECT_EQ(out->bytes[8192], 0xA0);
    EXPECT_EQ(out->bytes[8193], static_cast<uint8_t>(4096));

    // A failing piece ends the write; the bytes written before it are reported.
    auto failing = newRecordingStream(*host);
    failing->failWriteAt = 3;
    auto f = window(kClsSoundStream16Bit, failing.get(), 0, 0, 1);
    ASSERT_EQ(f->Open(0, 2), kResultOk);
    EXPECT_EQ(f->Write(words.data(), 8194, &n), kResultFaultInjected);
    EXPECT_EQ(n, 4096u);

    auto bytes = newRecordingStream(*host);
    auto u = window(kClsSoundStream8BitUnsigned, bytes.get(), 0, 0);
    ASSERT_EQ(u->Open(0, 2), kResultOk);
    ASSERT_EQ(u->Write(words.data(), 2500, &n), kResultOk);
    EXPECT_EQ(bytes->writes, (std::vector<uint32_t>{1024, 1024, 452}));
    EXPECT_EQ(n, 2500u);
    ASSERT_EQ(u->Write(words.data(), 0, &n), kResultOk);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(bytes->writes.size(), 3u);
}

TEST_F(SampleStreamTest, SetWindowReplacesTheStreamAndClosesTheObject) {
    auto first = newRecordingStream(*host, {1, 2, 3, 4});
    auto second = newRecordingStream(*host, {9, 9});
    auto s = window(kClsSoundStream8Bit, first.get(), 0, 4);
    ASSERT_EQ(s->Open(0, 2), kResultOk);
    SoundFormat f{};
    f.iOffset = 1;
    f.iSize = 1;
    ASSERT_EQ(static_cast<IZelSampleStream8*>(s.get())->SetWindow(&f, second.get()), kResultOk);
    uint32_t end = 0, n = 0;
    EXPECT_EQ(s->GetEnd(&end), kResultOk);
    EXPECT_EQ(end, 1u);
    uint8_t b;
    EXPECT_EQ(s->Read(&b, 1, &n), kResultStreamNotOpen);
    EXPECT_TRUE(first->open);  // not closed by SetWindow
}

TEST_F(SampleStreamTest, TheLastObjectLetsGoOfTheUnderlyingStream) {
    const int64_t before = host->counts().objects;
    {
        auto under = newRecordingStream(*host, {1});
        auto s = window(kClsSoundStream8BitUnsigned, under.get(), 0, 1);
        // A second object of the same instance: releasing both must not release the
        // underlying stream twice.
        ZelRef<IZelStream> again;
        ASSERT_EQ(s->QueryInterface(&kIidStream, again.putVoid()), kResultOk);
        again.reset();
        s.reset();
        EXPECT_EQ(host->counts().objects, before + 1);  // only our own reference is left
    }
    EXPECT_EQ(host->counts().objects, before);
}

struct DeliveredCase {
    const char* name;
    ZelId cls;
    int32_t swap;
    std::vector<uint8_t> file;
    int32_t windowSize;
    ZelResult readFailure;  // kResultOk: the host's rule, a short read is kResultEndOfStream
    bool ahead;             // ReadAhead instead of Read
    std::vector<uint8_t> delivered;
    ZelResult result;
};

// The bytes a read reports are the caller's whatever its result, so they arrive converted: a
// window that runs past the data ends in a short read answering kResultEndOfStream.
TEST_F(SampleStreamTest, WhatAReadDeliversIsConvertedWhateverItsResult) {
    const DeliveredCase cases[] = {
        {"8-bit signed, window past the data",
         kClsSoundStream8BitUnsigned,
         0,
         {0x00, 0x7F, 0x80},
         8,
         kResultOk,
         false,
         {0x80, 0xFF, 0x00},
         kResultEndOfStream},
        {"8-bit signed, failing read",
         kClsSoundStream8BitUnsigned,
         0,
         {0x00, 0x7F},
         2,
         kResultIoError,
         false,
         {0x80, 0xFF},
         kResultIoError},
        {"16-bit, window past the data",
         kClsSoundStream16Bit,
         1,
         {0x12, 0x34, 0x56, 0x78},
         8,
         kResultOk,
         false,
         {0x34, 0x12, 0x78, 0x56},
         kResultEndOfStream},
        {"16-bit, failing read",
         kClsSoundStream16Bit,
         1,
         {0x12, 0x34},
         2,
         kResultIoError,
         false,
         {0x34, 0x12},
         kResultIoError},
        // Half a word is not a sample: whole words arrive, and the odd byte is given back.
        {"16-bit, half a word past the data",
         kClsSoundStream16Bit,
         1,
         {0x12, 0x34, 0x56},
         8,
         kResultOk,
         false,
         {0x34, 0x12},
         kResultEndOfStream},
        {"16-bit unswapped, half a word past the data",
         kClsSoundStream16Bit,
         0,
         {0x12, 0x34, 0x56},
         8,
         kResultOk,
         false,
         {0x12, 0x34},
         kResultEndOfStream},
        {"16-bit read ahead, half a word past the data",
         kClsSoundStream16Bit,
         1,
         {0x12, 0x34, 0x56},
         8,
         kResultOk,
         true,
         {0x34, 0x12},
         kResultOk},
    };
    for (const DeliveredCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto under = newRecordingStream(*host, c.file);
        under->readFailure = c.readFailure;
        auto s = window(c.cls, under.get(), 0, c.windowSize, c.swap);
        ASSERT_EQ(s->Open(0, 2), kResultOk);
        std::vector<uint8_t> got(8, 0xEE);
        uint32_t n = 0;
        EXPECT_EQ(c.ahead ? s->ReadAhead(got.data(), 8, &n) : s->Read(got.data(), 8, &n), c.result);
        ASSERT_LE(n, got.size());
        got.resize(n);
        EXPECT_EQ(got, c.delivered);
        EXPECT_EQ(under->position, c.ahead ? 0u : n);  // right after what was delivered
    }
}

TEST_F(SampleStreamTest, SixteenBitWindowsEndBeforeHalfAWord) {
    struct Case {
        const char* name;
        size_t fileBytes;
        int32_t windowSize;
        ZelResult firstResult;
    };
    const Case cases[] = {
        {"odd window over all its data", 5, 5, kResultOk},
        {"window past data that ends in half a word", 5, 8, kResultEndOfStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto under = newRecordingStream(*host, std::vector<uint8_t>(c.fileBytes, 0x11));
        auto s = window(kClsSoundStream16Bit, under.get(), 0, c.windowSize);
        ASSERT_EQ(s->Open(0, 2), kResultOk);
        uint8_t buf[8];
        uint32_t n = 0;
        EXPECT_EQ(s->Read(buf, sizeof buf, &n), c.firstResult);
        EXPECT_EQ(n, 4u);
        // Only the half word is left: the end, not an endless run of empty reads.
        n = 0;
        EXPECT_EQ(s->Read(buf, sizeof buf, &n), kResultEndOfStream);
        EXPECT_EQ(n, 0u);
    }
}

// A sound file cut short: its window runs past the data. The filters keep the bytes of the
// last short read, so those must arrive in the host's byte order like all the others.
// Samples of fewer than 8 bits fill a byte as 8-bit ones do, and change sign like them.
TEST_F(SampleStreamTest, SamplesNarrowerThanAByteFlipTheirSignAsBytes) {
    auto s = services();
    for (int32_t bits : {5, 8}) {
        SoundFormat f{};
        f.iSize = 4;
        f.iBitsPerSample = bits;
        f.iBytesPerSample = 1;
        f.iNumChannels = 1;
        f.iBytesPerFrame = 1;
        auto under = host->newMemoryStream({0x00, 0x78, 0x80, 0xF8});
        ASSERT_EQ(under->Open(zelhost::kModeRead, 0), kResultOk);
        ZelRef<IZelStream> samples;
        ASSERT_EQ(s->OpenSampleStream(&f, under.get(), 1, 1, samples.put()), kResultOk);
        ASSERT_EQ(samples->Open(0, 2), kResultOk);
        uint8_t got[4] = {};
        uint32_t n = 0;
        (void)samples->Read(got, 4, &n);
        EXPECT_EQ(n, 4u) << bits;
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{0x80, 0xF8, 0x00, 0x78})) << bits;
        EXPECT_EQ(samples->Close(), kResultOk);
    }
}

// Through the modules: a 5-bit WAVE file (unsigned bytes) becomes an AIFF file of signed bytes,
// and that comes back as the WAVE file's bytes.
TEST_F(SampleStreamTest, FiveBitWaveGoesToAiffSignedAndBack) {
    const std::vector<uint8_t> stored = {0x00, 0x80, 0xF8, 0x08};
    const std::string base = ::testing::TempDir() + "zel_five_" + std::to_string(getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string wav = base + ".wav", aiff = base + ".aiff", back = base + "-back.wav";
    ASSERT_TRUE(aiffchunks::writeFile(wav, wavefiles::riff({wavefiles::fmt(1, 1, 8000, 5, 1), {"data", stored}})));
    auto copy = [&](const std::string& from, const ZelId& fromAgent, const std::string& to, const ZelId& toAgent) {
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, from, fromAgent, zelhost::ImportMode::Plain, sound), kResultOk);
        EXPECT_EQ(sound.format.iBitsPerSample, 5);
        ASSERT_EQ(zelhost::exportFile(*host, toAgent, sound.format, sound.stream.get(), sound.anchors, nullptr, to),
                  kResultOk);
    };
    copy(wav, kClsWave, aiff, kClsAiff);
    const std::vector<uint8_t> file = aiffchunks::readFile(aiff);
    ASSERT_GE(file.size(), stored.size());
    EXPECT_EQ(std::vector<uint8_t>(file.end() - long(stored.size()), file.end()),
              (std::vector<uint8_t>{0x80, 0x00, 0x78, 0x88}));
    copy(aiff, kClsAiff, back, kClsWave);
    const std::vector<uint8_t> again = aiffchunks::readFile(back);
    ASSERT_GE(again.size(), stored.size());
    EXPECT_EQ(std::vector<uint8_t>(again.end() - long(stored.size()), again.end()), stored);
    for (const std::string& p : {wav, aiff, back}) std::remove(p.c_str());
}

TEST_F(SampleStreamTest, ATruncatedWindowArrivesConvertedThroughAFilter) {
    const int32_t words = 20000;  // more than one of the filter's reads
    std::vector<uint8_t> file, expected;
    for (int32_t i = 0; i < words; ++i) {
        const auto hi = static_cast<uint8_t>(i >> 8), lo = static_cast<uint8_t>(i * 7);
        file.insert(file.end(), {hi, lo});
        expected.insert(expected.end(), {lo, hi, lo, hi});  // split to two channels
    }
    file.push_back(0x55);  // and half a word
    SoundFormat f{};
    f.iSize = 2 * words + 1000;
    f.iFrameRate = 22050;
    f.iBitsPerSample = 16;
    f.iBytesPerSample = 2;
    f.iNumChannels = 1;
    f.iBytesPerFrame = 2;
    f.iNumFrames = f.iSize / 2;
    f.iByteRate = 44100;

    auto s = services();
    auto under = host->newMemoryStream(file);
    ASSERT_EQ(under->Open(zelhost::kModeRead, 0), kResultOk);
    ZelRef<IZelStream> samples, split;
    ASSERT_EQ(s->OpenSampleStream(&f, under.get(), 1, 1, samples.put()), kResultOk);
    ASSERT_EQ(samples->Open(0, 2), kResultOk);
    auto splitter = make<IZelSoundFilter>(kClsSoundServices, kIidSoundSplit);
    SoundFormat out{};
    ASSERT_EQ(s->OpenFilteredStream(&f, samples.get(), splitter.get(), &out, split.put()), kResultOk);
    ASSERT_EQ(split->Open(0, 0), kResultOk);
    std::vector<uint8_t> got;
    ZelResult r = kResultOk;
    for (int i = 0; i < 1000 && r == kResultOk; ++i) {
        uint8_t buf[4096];
        uint32_t n = 0;
        r = split->Read(buf, sizeof buf, &n);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(r, kResultEndOfStream);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(split->Close(), kResultOk);
    EXPECT_EQ(samples->Close(), kResultOk);
}

// The underlying stream belongs to the instance: an object made by QueryInterface can come and
// go while another goes on reading, in either order.
TEST_F(SampleStreamTest, EveryObjectOfTheInstanceReadsUntilTheLastHasGone) {
    for (bool copyFirst : {true, false}) {
        SCOPED_TRACE(copyFirst ? "the copy goes first" : "the first object goes first");
        const int64_t before = host->counts().objects;
        auto under = newRecordingStream(*host, {0x00, 0x7F, 0x80, 0xFF});
        ZelRef<IZelStream> first = window(kClsSoundStream8BitUnsigned, under.get(), 0, 4);
        ZelRef<IZelStream> copy;
        ASSERT_EQ(first->QueryInterface(&kIidStream, copy.putVoid()), kResultOk);
        under.reset();  // the instance's reference is the only one left
        (copyFirst ? copy : first).reset();
        ZelRef<IZelStream>& stays = copyFirst ? first : copy;
        ASSERT_EQ(stays->Open(0, 2), kResultOk);
        uint8_t buf[4];
        uint32_t n = 0;
        EXPECT_EQ(stays->Read(buf, 4, &n), kResultOk);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x7F}));
        EXPECT_EQ(host->counts().objects, before + 1);
        stays.reset();
        EXPECT_EQ(host->counts().objects, before);  // let go of once, with the last object
    }
}

}  // namespace
}  // namespace zeltest
