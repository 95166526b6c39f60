// The SoundFormat record and its dictionary form, the services' registration and the
// dictionaries the services make.
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;

// These tests send a SoundFormat through the services object into a dictionary and back, then
// check the registry entries and dictionaries the same services make. patterned() supplies the
// input: byte i holds (i * 7 + 3) mod 256, so byte 0 is 3, byte 36 is 255 and byte 37 wraps to 6,
// and a value that is dropped or swapped with its neighbour shows up in a comparison. Failures are
// provoked by telling the host to fail the nth dictionary operation. That count starts at the
// failAt call, so other dictionary work placed after it would shift the failing step.
SoundFormat patterned() {
    SoundFormat f;
    auto* bytes = reinterpret_cast<unsigned char*>(&f);
    for (size_t i = 0; i < sizeof(f); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return f;
}

using SoundFormatTest = ModuleTest;

TEST_F(SoundFormatTest, RoundTripKeepsAll356Bytes) {
    auto s = services();
    const SoundFormat in = patterned();
    ZelRef<IZelDictionary> dict;
    ASSERT_EQ(s->NewFormatDictionary(&in, dict.put()), kResultOk);
    SoundFormat out;
    // Cleared so that leftover stack contents cannot pass for values that were read. The
    // comparison covers the raw record, so a padding byte the dictionary did not carry would fail
    // it too.
    std::memset(&out, 0, sizeof(out));
    ASSERT_EQ(s->GetSoundFormat(dict.get(), &out), kResultOk);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof(in)), 0);
}

TEST_F(SoundFormatTest, NewDictionaryHoldsExactlyThe21KeysInOrder) {
    auto s = services();
    const SoundFormat in = patterned();
    ZelRef<IZelDictionary> dict;  // null: PutSoundFormat makes the dictionary
    ASSERT_EQ(s->PutSoundFormat(&in, dict.put()), kResultOk);
    ASSERT_TRUE(dict);
    uint32_t n = 0;
    ASSERT_EQ(dict->Count(&n), kResultOk);
    // This has to end the test on a mismatch, because n also bounds the index into
    // kSoundFormatKeys below.
    ASSERT_EQ(n, 21u);
    for (uint32_t i = 0; i < n; ++i) {
        int32_t type = 0;
        uint32_t size = 0;
        const char* key = nullptr;
        ASSERT_EQ(dict->GetEntryAt(i, &type, &size, &key), kResultOk);
        EXPECT_STREQ(key, kSoundFormatKeys[i].key);
        EXPECT_EQ(type, kSoundFormatKeys[i].type) << key;
        EXPECT_EQ(size, kSoundFormatKeys[i].size) << key;
    }
    // The sample type's key has no "i"; the block size comes before the identifiers.
    EXPECT_STREQ(kSoundFormatKeys[17].key, "SoundFormat_iBytesPerBlock");
    EXPECT_STREQ(kSoundFormatKeys[19].key, "SoundFormat_SampleType");
    int32_t frames = 0;
    ASSERT_EQ(dict->Get(kZelTypeInt32, &frames, 4, "SoundFormat_iNumFrames"), kResultOk);
    EXPECT_EQ(frames, in.iNumFrames);
}

// GetSoundFormat reads in key order and stops at the first key it cannot find. The block size is
// entry 17 counting from 0, so entries 0 to 16 are already in the record by then and the later
// ones are not; a failed read does not restore the record.
TEST_F(SoundFormatTest, MissingBlockSizeStopsTheReadAfterSeventeenValues) {
    auto s = services();
    const SoundFormat in = patterned();
    ZelRef<IZelDictionary> dict;
    ASSERT_EQ(s->NewFormatDictionary(&in, dict.put()), kResultOk);
    ASSERT_EQ(dict->Remove("SoundFormat_iBytesPerBlock"), kResultOk);
    SoundFormat out;
    // The fill marks what the read did not write. Neighbouring bytes of the pattern differ by 7,
    // so no multi-byte field of the input can look like 0xEE repeated.
    std::memset(&out, 0xEE, sizeof(out));
    EXPECT_EQ(s->GetSoundFormat(dict.get(), &out), kResultKeyNotFound);
    // Record order is not key order: the block size lies behind the compression type in memory but
    // is read before it. Up to the compression type, the record holds only values that were read
    // before the failure.
    EXPECT_EQ(std::memcmp(&out, &in, offsetof(SoundFormat, iCompressionType)), 0);
    EXPECT_EQ(out.iBitsPerSample, in.iBitsPerSample);
    EXPECT_EQ(out.iBytesPerFrame, in.iBytesPerFrame);
    const SoundFormat untouched = [] {
        SoundFormat f;
        std::memset(&f, 0xEE, sizeof(f));
        return f;
    }();
    EXPECT_EQ(out.iCompressionType, untouched.iCompressionType);
    EXPECT_EQ(out.SampleType, untouched.SampleType);
    EXPECT_EQ(std::memcmp(out.uPlatformData, untouched.uPlatformData, sizeof(out.uPlatformData)), 0);
    EXPECT_EQ(out.iBytesPerBlock, untouched.iBytesPerBlock);
}

TEST_F(SoundFormatTest, NullArgumentsAreRefused) {
    auto s = services();
    SoundFormat f{};
    ZelRef<IZelDictionary> dict;
    EXPECT_EQ(s->PutSoundFormat(nullptr, dict.put()), kResultInvalidArgument);
    EXPECT_EQ(s->PutSoundFormat(&f, nullptr), kResultInvalidArgument);
    EXPECT_EQ(s->GetSoundFormat(nullptr, &f), kResultInvalidArgument);
    EXPECT_EQ(s->NewFormatDictionary(&f, nullptr), kResultInvalidArgument);
    EXPECT_EQ(s->NewDictionary(nullptr), kResultInvalidArgument);
    ASSERT_EQ(s->NewDictionary(dict.put()), kResultOk);
    // dict is a real dictionary by now, so the null record is the only thing wrong with this call.
    EXPECT_EQ(s->GetSoundFormat(dict.get(), nullptr), kResultInvalidArgument);
}

TEST_F(SoundFormatTest, FailedPutReleasesTheDictionaryItMadeButNotTheCallers) {
    auto s = services();
    const SoundFormat in = patterned();
    // Made here: the sub-dictionary creation is one dictionary operation, the Puts follow.
    host->faults().failAt(zelhost::FaultKind::Dictionary, 5);
    // Operation 1 creates the dictionary and operations 2 to 4 store three values, so the fault
    // hits the fourth Put, when a partly filled dictionary exists that must not be handed out.
    ZelRef<IZelDictionary> made;
    EXPECT_EQ(s->PutSoundFormat(&in, made.put()), kResultFaultInjected);
    EXPECT_FALSE(made);

    auto mine = host->newDictionary();
    // Nothing is created this time, so operation 4 is again the fourth Put and three keys remain.
    host->faults().failAt(zelhost::FaultKind::Dictionary, 4);
    // A plain copy of the pointer shows whether the call replaced it, while mine keeps its own
    // reference throughout.
    IZelDictionary* raw = mine.get();
    EXPECT_EQ(s->PutSoundFormat(&in, &raw), kResultFaultInjected);
    EXPECT_EQ(raw, mine.get());
    EXPECT_EQ(mine->keys(),
              (std::vector<std::string>{"SoundFormat_iOffset", "SoundFormat_iSize", "SoundFormat_iPlaybackStart"}));
}

TEST_F(SoundFormatTest, FourBitMonoHasNoWholeBytes) {
    // A 4-bit mono sound: bytes per sample and per frame truncate to 0, and survive the trip.
    auto s = services();
    SoundFormat in{};
    in.iBitsPerSample = 4;
    in.iNumChannels = 1;
    in.iBytesPerSample = in.iBitsPerSample / 8;
    // The product is formed before the division: 1 * 4 / 8 is 0, whereas two channels would give 2
    // * 4 / 8 = 1.
    in.iBytesPerFrame = in.iNumChannels * in.iBitsPerSample / 8;
    ZelRef<IZelDictionary> dict;
    ASSERT_EQ(s->NewFormatDictionary(&in, dict.put()), kResultOk);
    SoundFormat out;
    ASSERT_EQ(s->GetSoundFormat(dict.get(), &out), kResultOk);
    EXPECT_EQ(out.iBytesPerSample, 0);
    EXPECT_EQ(out.iBytesPerFrame, 0);
}

TEST_F(SoundFormatTest, ServicesRegisterTheirLoadControlEntry) {
    const auto& entries = host->registry().entries();
    std::vector<std::pair<ZelId, ZelId>> services;
    for (const auto& e : entries)
        if (e.classId == kClsSoundServices) services.emplace_back(e.classId, e.iid);
    // Entries keep the order in which they were made, so the indexes below also require the load
    // control entry to come first.
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0].second, kIidVindoLoadControl);
    EXPECT_EQ(services[1].second, kIidSoundServices);

    zelhost::Dictionary* control = host->registry().find(kClsSoundServices, kIidVindoLoadControl);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->keys(), std::vector<std::string>{"VindoLoadControlOptions"});
    int32_t value = 0;
    EXPECT_EQ(control->getInt("VindoLoadControlOptions", value), kResultOk);
    EXPECT_EQ(value, 2);
    zelhost::Dictionary* plain = host->registry().find(kClsSoundServices, kIidSoundServices);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->keys().empty());
}

TEST_F(SoundFormatTest, RegistrationReportsTheFirstRegistryFailure) {
    auto reg = make<IZelRegister>(kClsSoundServices, kIidRegister);
    // A registry of its own starts without entries, so the size below counts just what this call
    // made; it shares the host's fault plan so that failAt reaches it.
    auto registry = zelhost::makeHostObject<zelhost::Registry>(host->counts(), &host->faults());
    host->faults().failAt(zelhost::FaultKind::Dictionary, 2);  // the Put of the option
    EXPECT_EQ(reg->Register(registry.get(), nullptr), kResultFaultInjected);
    // Registration stops at the failure: the entry made before it stays, and the second one is not
    // added.
    EXPECT_EQ(registry->entries().size(), 1u);
    EXPECT_EQ(reg->Register(nullptr, nullptr), kResultInvalidArgument);
}

TEST_F(SoundFormatTest, NewDictionariesAreDistinctEmptyAndLeaveNoTrace) {
    auto s = services();
    ZelRef<IZelDictionary> a, b;
    ASSERT_EQ(s->NewDictionary(a.put()), kResultOk);
    ASSERT_EQ(s->NewDictionary(b.put()), kResultOk);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    // Starts at 1 so that the 0 expected below must have been written by Count.
    uint32_t n = 1;
    EXPECT_EQ(a->Count(&n), kResultOk);
    EXPECT_EQ(n, 0u);
    int32_t one = 1;
    ASSERT_EQ(a->Put(kZelTypeInt32, &one, 4, "x"), kResultOk);
    EXPECT_EQ(b->Count(&n), kResultOk);
    EXPECT_EQ(n, 0u);
    zelhost::Dictionary* control = host->registry().find(kClsSoundServices, kIidVindoLoadControl);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->has("_zorlop_wuz_here_"));
}

// Runs the services in a host whose registry was not filled, the state in which NewDictionary has
// no entry to work from.
class UnregisteredServicesTest : public ModuleTest {
protected:
    bool buildsRegistry() const override { return false; }
};

TEST_F(UnregisteredServicesTest, NewDictionaryFailsWithoutARegistryEntry) {
    auto s = services();
    IZelDictionary* dict = reinterpret_cast<IZelDictionary*>(&dict);
    EXPECT_EQ(s->NewDictionary(&dict), kResultInvalidArgument);
    SoundFormat f{};
    ZelRef<IZelDictionary> made;
    // The failure to make a dictionary comes back unchanged from the call that builds on it, and
    // the holder stays empty.
    EXPECT_EQ(s->NewFormatDictionary(&f, made.put()), kResultInvalidArgument);
    EXPECT_FALSE(made);
}

}  // namespace
}  // namespace zeltest
