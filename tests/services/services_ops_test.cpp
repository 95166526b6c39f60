// The services' look-ups through the registry, the format views, the sample-stream choice and
// the anchor times.
#include "tests/support/fixture.h"
#include "tests/support/test_codecs.h"
#include "tests/support/test_streams.h"

namespace zeltest {
namespace {

using namespace zel;

// The ids differ only in their last number, and SetUp registers each of them. A test that needs an
// unknown class can therefore take another number of the same pattern, as 0x99 is used below.
const ZelId kDescribed{{0x7E570001, 0, 0, 1}};    // describes itself through IZelCompressionInfo
const ZelId kUndescribed{{0x7E570001, 0, 0, 2}};  // exists, but has no IZelCompressionInfo
const ZelId kSilent{{0x7E570001, 0, 0, 3}};       // its views answer kResultNotImplemented
const ZelId kAiffOnly{{0x7E570001, 0, 0, 4}};     // GetFileFormatInfo refuses
const ZelId kFirst{{0x7E570001, 0, 0, 5}};        // decompressors, in registration order
const ZelId kSecond{{0x7E570001, 0, 0, 6}};
const ZelId kThird{{0x7E570001, 0, 0, 7}};

// Registers codecs and decompressors with known answers before each test, so a result can be
// traced to one of them. The factories hold references to the host's counts, and those of the
// decompressors also hold `this`, so none of them may run after the fixture is gone.
class ServicesOpsTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the lines below would go on to use a host that may not be set up.
        if (HasFatalFailure()) return;
        auto& counts = host->counts();
        // Builds a class factory from two results. They are captured by value because the
        // parameters are gone by the time the host runs the factory; the counts outlive the call
        // and are taken by reference.
        auto info = [&counts](ZelResult views, ZelResult fileInfo) {
            return [&counts, views, fileInfo](const ZelId& iid, void** out) -> ZelResult {
                if (iid != kIidCompressionInfo) return kResultNoSuchInterface;
                *out = static_cast<IZelCompressionInfo*>(new TestCompressionInfo(counts, views, fileInfo));
                return kResultOk;
            };
        };
        host->registerClass(kDescribed, info(kResultOk, kResultOk));
        host->registerClass(kSilent, info(kResultNotImplemented, kResultNotImplemented));
        host->registerClass(kAiffOnly, info(kResultOk, kResultFormatNotSupported));
        // The class is known but refuses every interface, which is a different failure from an id
        // that was never registered: the services tolerate the first and answer kResultNoSuchClass
        // to the second.
        host->registerClass(kUndescribed, [](const ZelId&, void**) -> ZelResult { return kResultNoSuchInterface; });
        // The order of these three calls is the order in which the tests expect the decompressors
        // to be asked.
        addDecompressor(kFirst, 0x100, kResultFormatNotSupported);
        addDecompressor(kSecond, 0x200, kResultFormatNotSupported);
        addDecompressor(kThird, 0x200, zelCode(0x80047777));  // also 0x200; refuses with its own code
        // Taken last, so that whatever the registrations keep alive belongs to the baseline. A
        // test that adds a registry entry of its own has to take it again.
        baselineObjects = host->counts().objects;
    }

    void addDecompressor(const ZelId& cls, int32_t key, ZelResult refusal) {
        auto& counts = host->counts();
        // `cls` is copied into the factory, since the reference parameter ends with this call,
        // while the counters and the text are reached through `this` each time an object is made.
        host->registerClass(cls, [&counts, key, refusal, this, cls](const ZelId& iid, void** out) -> ZelResult {
            if (iid != kIidSoundDecompress) return kResultNoSuchInterface;
            // Any class other than kFirst and kSecond counts as the third, so a fourth
            // decompressor would need a counter of its own here.
            int* calls = cls == kFirst ? &firstCalls : cls == kSecond ? &secondCalls : &thirdCalls;
            *out = static_cast<IZelSoundDecompress*>(new TestDecompressor(counts, key, refusal, calls, &lastText));
            return kResultOk;
        });
        // Registering the class only makes it creatable. This entry, which holds no values, is
        // what lets a search through the registry come across it.
        host->registry().entry(cls, kIidSoundDecompress);
    }

    // An uncompressed mono record whose fields agree with each other: 22050 frames of 2 bytes give
    // 44100 bytes a second, and 1000 bytes are 500 frames. The compression type stays null, which
    // the tests rely on when they compare whole records.
    static SoundFormat record() {
        SoundFormat f{};
        f.iSize = 1000;
        f.iFrameRate = 22050;
        f.iByteRate = 44100;
        f.iBitsPerSample = 16;
        f.iBytesPerSample = 2;
        f.iNumChannels = 1;
        f.iBytesPerFrame = 2;
        f.SampleType = kClsWave;
        return f;
    }

    // Counts how often each decompressor was asked. Every test gets a new fixture object, so they
    // start from zero.
    int firstCalls = 0, secondCalls = 0, thirdCalls = 0;
    std::string lastText;
};

TEST_F(ServicesOpsTest, FormatViewsThroughTheCodecsDescription) {
    auto s = services();
    const SoundFormat in = record();
    SoundFormat out{};

    // The null type copies the record.
    ASSERT_EQ(s->GetCompressedFormat(&kNullId, &in, &out), kResultOk);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof(in)), 0);

    // A codec without a description: the copy, compression type set when encoding only.
    for (const ZelId* cls : {&kUndescribed, &kSilent}) {
        ASSERT_EQ(s->GetCompressedFormat(cls, &in, &out), kResultOk);
        // Encoding has to name the codec in the output. The field is then put back to null so that
        // the comparison of the whole record shows that nothing else changed.
        EXPECT_EQ(out.iCompressionType, *cls);
        out.iCompressionType = kNullId;
        EXPECT_EQ(std::memcmp(&in, &out, sizeof(in)), 0);
        ASSERT_EQ(s->GetDecompressedFormat(cls, &in, &out), kResultOk);
        EXPECT_EQ(std::memcmp(&in, &out, sizeof(in)), 0);
    }

    // A codec that describes itself decides the format, its compression type included.
    ASSERT_EQ(s->GetCompressedFormat(&kDescribed, &in, &out), kResultOk);
    // The codec's own arithmetic: encoding turns 1000 bytes of 16 bits into 500 of 4 bits, and
    // decoding below doubles 1000 to 2000.
    EXPECT_EQ(out.iSize, 500);
    EXPECT_EQ(out.iBitsPerSample, 4);
    EXPECT_TRUE(zelIsNull(out.iCompressionType));
    SoundFormat same = in;  // input and output may be one record
    // The size must be read before the output is overwritten: 2000 is twice the original 1000,
    // which a record cleared first could not give.
    ASSERT_EQ(s->GetDecompressedFormat(&kDescribed, &same, &same), kResultOk);
    EXPECT_EQ(same.iSize, 2000);
    EXPECT_EQ(same.iBitsPerSample, 16);

    const ZelId missing{{0x7E570001, 0, 0, 0x99}};
    EXPECT_EQ(s->GetCompressedFormat(&missing, &in, &out), kResultNoSuchClass);
    EXPECT_EQ(s->GetCompressedFormat(&kDescribed, nullptr, &out), kResultInvalidArgument);
}

TEST_F(ServicesOpsTest, CompressorLookUpsPreferTheRegistryEntry) {
    // kUndescribed cannot supply a description object, so the name and number expected below can
    // only come from this entry.
    zelhost::Dictionary* entry = host->registry().entry(kUndescribed, kIidCompressionInfo);
    baselineObjects = host->counts().objects;
    ASSERT_EQ(entry->putId("CompressorFormat", kClsWave), kResultOk);
    ASSERT_EQ(entry->putString("CompressorName", "Registered Name"), kResultOk);
    ASSERT_EQ(entry->putInt("CompressorID", 17), kResultOk);
    auto s = services();

    EXPECT_EQ(s->CheckCompressorFormat(&kUndescribed, &kClsWave), kResultOk);
    EXPECT_EQ(s->CheckCompressorFormat(&kUndescribed, &kClsAiff), kResultFormatNotSupported);
    char name[256] = "preset";
    int32_t id = -1;
    // The entry names kClsWave as its format, yet the look-up of name and number succeeds for
    // kClsAiff as well: only CheckCompressorFormat holds the sample type against the entry.
    for (const ZelId* sampleType : {&kClsWave, &kClsAiff}) {
        ASSERT_EQ(s->GetCompressorInfo(&kUndescribed, sampleType, sizeof(name), name, &id), kResultOk);
        EXPECT_STREQ(name, "Registered Name");
        EXPECT_EQ(id, 17);
    }
    // Both outputs are optional; a caller may ask for neither and still get success.
    EXPECT_EQ(s->GetCompressorInfo(&kUndescribed, &kClsWave, 0, nullptr, nullptr), kResultOk);
}

TEST_F(ServicesOpsTest, CompressorLookUpsFallBackToTheCodec) {
    auto s = services();
    // No registry keys: the codec's GetFileFormatInfo answers.
    EXPECT_EQ(s->CheckCompressorFormat(&kDescribed, &kClsWave), kResultOk);
    // A codec that cannot answer is taken as having no objection; only an explicit refusal, as
    // from kAiffOnly, makes the check fail. The null id means no compression and passes, while a
    // null pointer is an invalid argument.
    EXPECT_EQ(s->CheckCompressorFormat(&kSilent, &kClsWave), kResultOk);
    EXPECT_EQ(s->CheckCompressorFormat(&kUndescribed, &kClsWave), kResultOk);
    EXPECT_EQ(s->CheckCompressorFormat(&kAiffOnly, &kClsWave), kResultFormatNotSupported);
    EXPECT_EQ(s->CheckCompressorFormat(&kNullId, &kClsWave), kResultOk);
    EXPECT_EQ(s->CheckCompressorFormat(nullptr, &kClsWave), kResultInvalidArgument);

    char name[32] = "preset";
    int32_t id = -1;
    ASSERT_EQ(s->GetCompressorInfo(&kDescribed, &kClsWave, sizeof(name), name, &id), kResultOk);
    EXPECT_STREQ(name, "Test Codec");
    EXPECT_EQ(id, 99);
    // Success without anything written: callers preset the outputs.
    std::strcpy(name, "preset");
    id = -1;
    for (const ZelId* cls : {&kSilent, &kUndescribed, &kNullId}) {
        ASSERT_EQ(s->GetCompressorInfo(cls, &kClsWave, sizeof(name), name, &id), kResultOk);
        EXPECT_STREQ(name, "preset");
        EXPECT_EQ(id, -1);
    }
    EXPECT_EQ(s->GetCompressorInfo(&kAiffOnly, &kClsWave, sizeof(name), name, &id), kResultFormatNotSupported);
    EXPECT_EQ(s->GetCompressorInfo(nullptr, &kClsWave, sizeof(name), name, &id), kResultInvalidArgument);
}

TEST_F(ServicesOpsTest, FindDecompressorAsksInRegistryOrderAndTakesTheFirst) {
    auto s = services();
    SoundFormat f = record();
    // The id is written into the very record being searched with, so the result must hold both the
    // decompressor's changes and its id. For 0x200, kFirst refuses, kSecond accepts and the search
    // stops.
    ASSERT_EQ(s->FindDecompressor("text", 0x200, &f, &f.iCompressionType), kResultOk);
    EXPECT_EQ(f.iCompressionType, kSecond);
    EXPECT_EQ(f.iBitsPerSample, 4);  // the decompressor's change reached the record
    EXPECT_EQ(f.iSize, 1000);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(thirdCalls, 0);  // not asked once one accepted
    EXPECT_EQ(lastText, "text");

    // Nobody accepts: the last refusal, and nothing changed.
    SoundFormat g = record();
    // Preset to an id that is no decompressor, so that a write on failure would show.
    ZelId found = kDescribed;
    // No decompressor has the key 0x300, so all three refuse. The code returned is that of kThird,
    // the last one asked, not the kResultFormatNotSupported of the two before it.
    EXPECT_EQ(s->FindDecompressor(nullptr, 0x300, &g, &found), zelCode(0x80047777));
    EXPECT_EQ(found, kDescribed);
    SoundFormat untouched = record();
    EXPECT_EQ(std::memcmp(&g, &untouched, sizeof(g)), 0);
    EXPECT_EQ(lastText, "");

    EXPECT_EQ(s->FindDecompressor(nullptr, 0x100, nullptr, &found), kResultInvalidArgument);
    EXPECT_EQ(s->FindDecompressor(nullptr, 0x100, &g, nullptr), kResultInvalidArgument);
}

TEST_F(ServicesOpsTest, WithoutARegistryEnumeratorNothingIsFound) {
    auto s = services();  // made while the enumerator is there
    host->setRegistryEnumeratorAvailable(false);
    SoundFormat f = record();
    ZelId found = kNullId;
    // With nobody to ask there is no refusal to pass on, so the search answers with its own
    // kResultFormatNotSupported.
    EXPECT_EQ(s->FindDecompressor(nullptr, 0x100, &f, &found), kResultFormatNotSupported);
    EXPECT_EQ(firstCalls, 0);
    char name[8] = "x";
    // The description still comes from the codec itself, which needs no enumerator. The buffer of
    // 8 takes seven characters and the terminator, so "Test Codec" is cut to "Test Co".
    EXPECT_EQ(s->GetCompressorInfo(&kDescribed, &kClsWave, sizeof(name), name, nullptr), kResultOk);
    EXPECT_STREQ(name, "Test Co");
}

TEST_F(ServicesOpsTest, SampleStreamClassFollowsTheRecord) {
    struct Case {
        const char* name;
        bool compressed;
        int32_t bits, swap16, signed8;
        std::vector<uint8_t> expected;  // the bytes 0x12 0x80 (0x7F) read through the stream
    };
    // Compression outranks the other fields: the first case asks for swapped 16-bit samples and
    // still gets the bytes unchanged. A sign change flips the top bit, so 0x12 becomes 0x92 and
    // 0x80 becomes 0x00. A 24-bit sample is reversed over all three bytes, not in pairs.
    const Case cases[] = {
        {"compressed", true, 16, 1, 1, {0x12, 0x80}},
        {"8-bit unsigned", false, 8, 1, 0, {0x12, 0x80}},
        {"8-bit signed", false, 8, 0, 1, {0x92, 0x00}},
        {"16-bit big-endian", false, 16, 1, 1, {0x80, 0x12}},
        {"16-bit little-endian", false, 16, 0, 1, {0x12, 0x80}},
        {"24-bit reversed whole", false, 24, 1, 0, {0x7F, 0x80, 0x12}},
    };
    auto s = services();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundFormat f = record();
        f.iBitsPerSample = c.bits;
        // The window starts behind the leading 0xFF, and its size equals the expected bytes, so a
        // 0xFF in the result would mean that the window was missed on either side.
        f.iOffset = 1;
        f.iSize = static_cast<int32_t>(c.expected.size());
        if (c.compressed) f.iCompressionType = kDescribed;
        auto under = newRecordingStream(*host, {0xFF, 0x12, 0x80, 0x7F, 0xFF});
        ZelRef<IZelStream> stream;
        ASSERT_EQ(s->OpenSampleStream(&f, under.get(), c.swap16, c.signed8, stream.put()), kResultOk);
        ASSERT_EQ(stream->Open(0, 2), kResultOk);
        // Positions count from the start of the window, so 0 here is byte 1 of the underlying
        // stream.
        ASSERT_EQ(stream->SetPosition(0), kResultOk);
        std::vector<uint8_t> got(c.expected.size());
        uint32_t n = 0;
        ASSERT_EQ(stream->Read(got.data(), static_cast<uint32_t>(got.size()), &n), kResultOk);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(n, got.size());
    }
    ZelRef<IZelStream> none;
    SoundFormat f = record();
    EXPECT_EQ(s->OpenSampleStream(&f, nullptr, 0, 0, none.put()), kResultInvalidArgument);
}

TEST_F(ServicesOpsTest, TimeAnchorsInWholeSecondsAndBack) {
    auto s = services();
    SoundFormat f = record();
    auto stream = newRecordingStream(*host);
    // One byte short of three seconds: 132299 / 44100 is just under 3, and the anchor must hold
    // 2.0, rounded down rather than to the nearest second.
    stream->position = 3 * 44100 - 1;
    ZelRef<IZelDictionary> anchor;
    ASSERT_EQ(s->NewTimeAnchor(&f, stream.get(), anchor.put()), kResultOk);
    double t = 0;
    ASSERT_EQ(anchor->Get(kZelTypeDouble, &t, 8, "Anchor_TimeStart"), kResultOk);
    EXPECT_EQ(t, 2.0);

    f.iByteRate = 0;
    // A non-null pointer that is never followed; it is there to show that a failing call sets its
    // output to null. The zero byte rate fails because it would be the divisor.
    IZelDictionary* none = reinterpret_cast<IZelDictionary*>(&f);
    EXPECT_EQ(s->NewTimeAnchor(&f, stream.get(), &none), kResultInvalidArgument);
    EXPECT_EQ(none, nullptr);

    f = record();  // 22050 Hz, 2 bytes per frame
    struct Case {
        const char* name;
        bool time;
        double seconds;
        bool frame;
        int32_t frames;
        ZelResult result;
        uint32_t position;
    };
    // A time is turned into whole frames and then bytes: 1.5 s * 22050 = 33075 frames, times 2 is
    // 66150. Had the frame entry won, the position would be 14. A time of 1e300 exceeds any 32-bit
    // frame number and must be refused before it is converted.
    const Case cases[] = {
        {"time wins", true, 1.5, true, 7, kResultOk, 66150},
        {"frames", false, 0, true, 100, kResultOk, 200},
        {"neither", false, 0, false, 0, kResultInvalidArgument, 0},
        {"time beyond any frame", true, 1e300, false, 0, kResultInvalidArgument, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = host->newDictionary();
        if (c.time) a->putDouble("Anchor_TimeStart", c.seconds);
        if (c.frame) a->putInt("Anchor_FrameStart", c.frames);
        // Put back for each case, so that a refused anchor is also seen to leave the stream where
        // it was.
        stream->position = 0;
        EXPECT_EQ(s->SeekToAnchor(&f, stream.get(), a.get()), c.result);
        EXPECT_EQ(stream->position, c.position);
    }
    EXPECT_EQ(s->SeekToAnchor(&f, stream.get(), nullptr), kResultInvalidArgument);
}

TEST_F(ServicesOpsTest, EveryFailureReleasesWhatWasTaken) {
    auto s = services();
    zelhost::Dictionary* entry = host->registry().entry(kUndescribed, kIidCompressionInfo);
    baselineObjects = host->counts().objects;
    entry->putString("CompressorName", "Registered Name");
    auto stream = newRecordingStream(*host, std::vector<uint8_t>(16, 0));
    for (zelhost::FaultKind kind : {zelhost::FaultKind::Allocation, zelhost::FaultKind::Dictionary}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // The results inside are discarded because an injected fault may fail any of the calls.
        // The record is made anew in each run, since FindDecompressor can change it.
        int faults = forEachFault(kind, [&] {
            SoundFormat f = record();
            SoundFormat out{};
            (void)s->GetCompressedFormat(&kDescribed, &f, &out);
            (void)s->GetDecompressedFormat(&kUndescribed, &f, &out);
            (void)s->CheckCompressorFormat(&kDescribed, &kClsWave);
            char name[64];
            int32_t id;
            (void)s->GetCompressorInfo(&kUndescribed, &kClsWave, sizeof(name), name, &id);
            (void)s->FindDecompressor("x", 0x200, &f, &f.iCompressionType);
            ZelRef<IZelDictionary> anchor;
            (void)s->NewTimeAnchor(&f, stream.get(), anchor.put());
            anchor.reset();
            ZelRef<IZelStream> sample;
            f.iBitsPerSample = 16;
            (void)s->OpenSampleStream(&f, stream.get(), 1, 0, sample.put());
        });
        // Shows that faults really were injected; without it the test would also pass if none of
        // the calls reached a point that can fail.
        EXPECT_GT(faults, 1);
    }
}

}  // namespace
}  // namespace zeltest
