// The sample streams: a window of a host stream from position 0, in the host's sample
// conventions.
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

}  // namespace
}  // namespace zeltest
