// What the three agents share: receptor bookkeeping, the writer's source reader, the agents'
// own receptors, the anchor hand-over, the sample pump and the registration.
#include "host/transfer.h"
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/snd_test_files.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/test_streams.h"

namespace zeltest {
namespace {

using namespace zel;

// A test that loops over this array states behaviour common to all three agents. The ids are kept
// by address, so a loop dereferences each entry before it makes an object from it.
// ItemOperationsOfWaveAndAiffRefuse uses a shorter list of its own.
const ZelId* const kAgents[] = {&kClsWave, &kClsAiff, &kClsSndAgent};

using AgentMachineryTest = ModuleTest;

// A reader has one place for a sound receptor and one for an anchor receptor. Five connections are
// tried and two succeed, so the count at the end also shows that a refused connection leaves no
// trace.
TEST_F(AgentMachineryTest, ReceptorConnectionsAndCounts) {
    for (const ZelId* agent : kAgents) {
        SCOPED_TRACE(zelhost::className(*agent));
        auto reader = make<IZelStreamReader>(*agent, kIidStreamReader);
        auto sound = zelhost::makeHostObject<zelhost::StreamReceptor>(host->counts(), zelhost::ImportMode::Plain);
        auto other = zelhost::makeHostObject<zelhost::StreamReceptor>(host->counts(), zelhost::ImportMode::Plain);
        auto anchors = zelhost::makeHostObject<zelhost::AnchorReceptor>(host->counts());
        // The cast picks the sound stream interface first, so the IZelUnknown handed over is the
        // one belonging to that interface.
        IZelUnknown* s = static_cast<IZelReceptorSoundStream*>(sound.get());
        IZelUnknown* o = static_cast<IZelReceptorSoundStream*>(other.get());
        EXPECT_EQ(reader->ConnectReceptor(s, &kIidReceptorSoundStream), kResultOk);
        // The first receptor came in under the stream kind and this one under the buffer kind, yet
        // it is refused: both sound kinds compete for the same place.
        EXPECT_EQ(reader->ConnectReceptor(o, &kIidReceptorSoundBuffer), kResultReceptorAlreadyConnected);
        // An unknown kind gets its own result although the sound place is already taken, so a
        // caller can tell a wrong kind from an occupied place.
        EXPECT_EQ(reader->ConnectReceptor(o, &kIidStream), kResultReceptorNotUnderstood);
        EXPECT_EQ(reader->ConnectReceptor(anchors.get(), &kIidReceptorAnchor), kResultOk);
        EXPECT_EQ(reader->ConnectReceptor(anchors.get(), &kIidReceptorAnchor), kResultReceptorAlreadyConnected);
        int32_t n = 0;
        EXPECT_EQ(reader->CountReceptors(&n), kResultOk);
        EXPECT_EQ(n, 2);
        IZelUnknown* out = nullptr;
        // Index 1 lies below the count of 2 and reaches the unimplemented part, while index 2 is
        // rejected as out of range. Neither call may write a pointer, which the null check after
        // them confirms.
        EXPECT_EQ(reader->GetReceptor(1, &out), kResultNotImplemented);
        EXPECT_EQ(reader->GetReceptor(2, &out), kResultNoSuchReceptor);
        EXPECT_EQ(out, nullptr);
    }
}

// The order of the kinds is part of what is checked: the stream kind is at index 0 for readers and
// writers alike, and the buffer kind follows at index 1 for readers alone. An index equal to the
// count is an invalid argument.
TEST_F(AgentMachineryTest, ReaderAndWriterDescribeTheirReceptorKinds) {
    for (const ZelId* agent : kAgents) {
        SCOPED_TRACE(zelhost::className(*agent));
        auto reader = make<IZelReader>(*agent, kIidReader);
        int32_t n = 0;
        ZelId kind{};
        EXPECT_EQ(reader->CountReceptorTypes(&n), kResultOk);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(reader->GetReceptorType(0, &kind), kResultOk);
        EXPECT_EQ(kind, kIidReceptorSoundStream);
        EXPECT_EQ(reader->GetReceptorType(1, &kind), kResultOk);
        EXPECT_EQ(kind, kIidReceptorSoundBuffer);
        EXPECT_EQ(reader->GetReceptorType(2, &kind), kResultInvalidArgument);
        // Starts at 5 so that the zero checked below can only come from the call: the reader
        // clears the result even though it refuses the option.
        int32_t value = 5;
        EXPECT_EQ(reader->QueryOption("x", &value), kResultInvalidArgument);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(reader->CheckOption(0, 0), kStatusNotHandled);
        ZelRef<IZelDictionary> settings;
        ASSERT_EQ(reader->GetSettings(settings.put()), kResultOk);
        EXPECT_TRUE(settings);

        auto writer = make<IZelWriter>(*agent, kIidWriter);
        EXPECT_EQ(writer->CountReceptorTypes(&n), kResultOk);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(writer->GetReceptorType(0, &kind), kResultOk);
        EXPECT_EQ(kind, kIidReceptorSoundStream);
        EXPECT_EQ(writer->GetReceptorType(1, &kind), kResultInvalidArgument);
        EXPECT_EQ(writer->GetSizeHint(&value), kResultInvalidArgument);  // no source reader yet
        // Set to 5 again for the same reason. The writer differs from the reader here: it accepts
        // the name and answers zero.
        value = 5;
        EXPECT_EQ(writer->QueryOption("x", &value), kResultOk);
        EXPECT_EQ(value, 0);
        // The writer starts with its own empty settings.
        ZelRef<IZelDictionary> own;
        ASSERT_EQ(writer->GetSettings(own.put()), kResultOk);
        ASSERT_TRUE(own);
        // Starts at 1, so an untouched count would not pass for an empty dictionary.
        uint32_t count = 1;
        EXPECT_EQ(own->Count(&count), kResultOk);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(writer->WriteToStream(nullptr), kResultInvalidArgument);
    }
}

// A refused item call must still leave its outputs in a defined state: the count at zero, the name
// an empty string and the dictionary pointer null. Each output starts with something else so that
// the clearing shows.
TEST_F(AgentMachineryTest, ItemOperationsOfWaveAndAiffRefuse) {
    for (const ZelId* agent : {&kClsWave, &kClsAiff}) {
        auto reader = make<IZelReader>(*agent, kIidReader);
        int32_t n = 9;
        EXPECT_EQ(reader->GetItemCount(&n), kResultInvalidArgument);
        EXPECT_EQ(n, 0);
        char name[4] = "abc";
        // This is merely a non-null marker made from the address of the name buffer. It points to
        // no dictionary, so it must not be used as one; the test just compares it with null
        // afterwards.
        IZelDictionary* dict = reinterpret_cast<IZelDictionary*>(name);
        EXPECT_EQ(reader->GetItemSelector(1, name, &dict), kResultInvalidArgument);
        EXPECT_EQ(dict, nullptr);
        EXPECT_EQ(name[0], '\0');
        EXPECT_EQ(reader->SelectItem(nullptr), kResultInvalidArgument);
    }
}

/// A source reader of the host's that offers only the given receptor kinds.
class KindsReader final : public zelhost::HostObject<IZelReader> {
public:
    // The order of the kinds is kept, since GetReceptorType answers by position in this list.
    KindsReader(zelhost::LiveCounts& counts, std::vector<ZelId> kinds)
        : HostObject(counts, kIidReader), kinds_(std::move(kinds)) {}
    ZelResult ZEL_CALL CountReceptorTypes(int32_t* n) override {
        *n = static_cast<int32_t>(kinds_.size());
        return kResultOk;
    }
    // The caller has to stay below the reported count. The checked access throws std::out_of_range
    // otherwise, also for a negative index, which becomes a huge size_t in the cast.
    ZelResult ZEL_CALL GetReceptorType(int32_t i, ZelId* kind) override {
        *kind = kinds_.at(static_cast<size_t>(i));
        return kResultOk;
    }
    ZelResult ZEL_CALL SetSource(IZelUnknown*) override { return kResultOk; }
    ZelResult ZEL_CALL SetSettings(IZelDictionary*) override { return kResultOk; }
    ZelResult ZEL_CALL GetSettings(IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL NewSettings(IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL QueryOption(const char*, int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL CheckOption(int32_t, int32_t) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetItemCount(int32_t*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetItemSelector(int32_t, char*, IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SelectItem(IZelDictionary*) override { return kResultNotImplemented; }
    // SourceReaderMustOfferTheStreamKind relies on this exact result: it expects the same value
    // back from WriteToStream.
    ZelResult ZEL_CALL ReadInto(IZelUnknown*, const ZelId*) override { return kResultNotImplemented; }

private:
    std::vector<ZelId> kinds_;
};

// The writer asks a source reader for its receptor kinds when it is set and refuses one without
// the stream kind. The two refusals come first, so the later success also shows that they do not
// spoil the writer for a suitable reader.
TEST_F(AgentMachineryTest, SourceReaderMustOfferTheStreamKind) {
    auto writer = make<IZelWriter>(kClsWave, kIidWriter);
    auto bufferOnly = zelhost::makeHostObject<KindsReader>(host->counts(), std::vector<ZelId>{kIidReceptorSoundBuffer});
    EXPECT_EQ(writer->SetSourceReader(bufferOnly.get()), kResultNoUsableReceptor);
    EXPECT_EQ(writer->SetSourceReader(nullptr), kResultInvalidArgument);
    // The stream kind is deliberately second here, so a writer that looked at the first kind alone
    // would refuse this reader.
    auto both = zelhost::makeHostObject<KindsReader>(
        host->counts(), std::vector<ZelId>{kIidReceptorSoundBuffer, kIidReceptorSoundStream});
    EXPECT_EQ(writer->SetSourceReader(both.get()), kResultOk);
    int32_t hint = 0;
    EXPECT_EQ(writer->GetSizeHint(&hint), kResultOk);
    // With a source reader set the call succeeds and answers -1, where a writer without one
    // returns an invalid argument result. The hint starts at 0, so the -1 was written by the call.
    EXPECT_EQ(hint, -1);
    // The source reader's ReadInto failure ends the write.
    auto out = host->newMemoryStream();
    ASSERT_EQ(out->Open(zelhost::kModeCreate, 0), kResultOk);
    EXPECT_EQ(writer->WriteToStream(out.get()), kResultNotImplemented);
}

// The order of calls matters: Attach names the sound receptor that is to get the list,
// BeginAnchors starts the list, and AddAnchor works from then on.
TEST_F(AgentMachineryTest, AnchorReceptorKeysArrivalsFromOne) {
    auto anchors = make<IZelReceptorAnchor>(kClsWave, kIidReceptorAnchor);
    auto one = host->newDictionary();
    EXPECT_EQ(anchors->AddAnchor(one.get()), kResultNoAnchorList);
    // Null is reported as an invalid argument although no list has been begun either, so the
    // pointer check takes precedence over the missing list.
    EXPECT_EQ(anchors->AddAnchor(nullptr), kResultInvalidArgument);

    // Attached to the agent's own sound receptor, the list reaches it.
    auto sound = make<IZelReceptorSoundStream>(kClsWave, kIidReceptorSoundStream);
    ASSERT_EQ(anchors->Attach(sound.get()), kResultOk);
    ASSERT_EQ(anchors->BeginAnchors(nullptr, nullptr), kResultOk);
    for (int i = 0; i < 3; ++i) {
        // The test's own handle ends with each pass, so what is read back after the loop is what
        // the list itself holds.
        auto a = host->newDictionary();
        a->putInt("Anchor_FrameStart", i * 10);
        ASSERT_EQ(anchors->AddAnchor(a.get()), kResultOk);
    }
    EXPECT_EQ(anchors->EndAnchors(), kResultOk);
    ZelRef<IZelDictionary> list;
    // Null is accepted for the outputs a caller does not want, here the stream and the format.
    ASSERT_EQ(sound->GetReceived(nullptr, nullptr, list.put()), kResultOk);
    ASSERT_TRUE(list);
    std::vector<zelhost::DictionaryValue> values;
    ASSERT_EQ(zelhost::readDictionary(list.get(), values), kResultOk);
    ASSERT_EQ(values.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The keys count from one while the index counts from zero: the anchors with frame starts
        // 0, 10 and 20 are found under "1", "2" and "3".
        EXPECT_EQ(values[i].key, std::to_string(i + 1));
        EXPECT_EQ(values[i].type, kZelTypeDictionary);
        ASSERT_EQ(values[i].sub.size(), 1u);
        EXPECT_EQ(values[i].sub[0].i, int32_t(i * 10));
    }
}

TEST_F(AgentMachineryTest, WritersReceptorTakesTheDataAsHeld) {
    auto sound = make<IZelReceptorSoundStream>(kClsAiff, kIidReceptorSoundStream);
    // The offered types contain a null id, and after Negotiate it stands in first place instead of
    // the AIFF id. The compressions contain none, and their first entry stays.
    ZelId types[2] = {kClsAiff, kNullId};
    ZelId compressions[2] = {kClsAdpcm, kClsIma4};  // no null entry: left as it is
    EXPECT_EQ(sound->Negotiate(0, nullptr, 0, 0, nullptr, 2, types, 2, compressions), kResultOk);
    EXPECT_EQ(types[0], kNullId);
    EXPECT_EQ(compressions[0], kClsAdpcm);

    SoundFormat f{};
    f.iFrameRate = 8000;
    ASSERT_EQ(sound->SetFormat(&f), kResultOk);
    auto stream = host->newMemoryStream();
    ASSERT_EQ(sound->SetStream(stream.get()), kResultOk);
    ZelRef<IZelStream> s;
    ZelRef<IZelDictionary> format, anchors;
    ASSERT_EQ(sound->GetReceived(s.put(), format.put(), anchors.put()), kResultOk);
    // The very stream that was set comes back, not a copy of it or a wrapper around it.
    EXPECT_EQ(s.get(), static_cast<IZelStream*>(stream.get()));
    // No anchor receptor was attached to this sound receptor, so there is no list to hand out.
    EXPECT_FALSE(anchors);
    int32_t rate = 0;
    ASSERT_TRUE(format);
    // SetFormat took a struct, but GetReceived gives a dictionary, in which the frame rate is
    // found under its field name with the prefix SoundFormat_. The 4 is the size of the int32_t
    // that receives it.
    EXPECT_EQ(format->Get(kZelTypeInt32, &rate, 4, "SoundFormat_iFrameRate"), kResultOk);
    EXPECT_EQ(rate, 8000);
}

// Even an empty dictionary makes the reader begin and end a list, so the receptor can tell that
// there are no anchors from not having been told yet.
TEST_F(AgentMachineryTest, SendAnchorsBracketsTheList) {
    auto reader = make<IZelStreamReader>(kClsWave, kIidStreamReader);
    auto receptor = zelhost::makeHostObject<zelhost::AnchorReceptor>(host->counts());
    auto markers = host->newDictionary();
    ASSERT_EQ(reader->SendAnchors(receptor.get(), markers.get()), kResultOk);
    EXPECT_EQ(receptor->lists(), 1);
    EXPECT_TRUE(receptor->ended());
    EXPECT_TRUE(receptor->anchors().empty());

    // Both calls below write to this pointer, so it ends up at the entry "3". Finding that entry
    // at index 1 shows that anchors go out in the order of creation; sorted by key, "3" would come
    // before "7".
    IZelDictionary* a = nullptr;
    ASSERT_EQ(markers->CreateSubDictionary(&a, "7"), kResultOk);
    ASSERT_EQ(markers->CreateSubDictionary(&a, "3"), kResultOk);
    ASSERT_EQ(reader->SendAnchors(receptor.get(), markers.get()), kResultOk);
    EXPECT_EQ(receptor->anchors().size(), 2u);
    EXPECT_EQ(receptor->anchors()[1].get(), a);  // in the dictionary's order

    // 'snd ' sends nothing.
    auto snd = make<IZelStreamReader>(kClsSndAgent, kIidStreamReader);
    ASSERT_EQ(snd->SendAnchors(receptor.get(), markers.get()), kResultOk);
    // The count stays at the two lists sent by the WAVE reader, so 'snd ' does not even begin a
    // list, though its call succeeds.
    EXPECT_EQ(receptor->lists(), 2);
}

/// A sample stream whose reads succeed with nothing after `bytes` bytes.
class DryStream final : public StreamDouble {
public:
    DryStream(zelhost::LiveCounts& counts, uint32_t bytes) : StreamDouble(counts), left_(bytes) {}
    // Reports success in every case, so a caller can notice the end only by the byte count. With
    // 1000 bytes left and requests of 300 it gives 300, 300, 300, 100 and then 0 each time.
    ZelResult ZEL_CALL Read(void* b, uint32_t count, uint32_t* actual) override {
        ++reads;
        // The counter is raised before this comparison, so hiccupAt counts from one and 0 matches
        // no read. The empty read leaves left_ alone, and the data goes on with the next call.
        if (reads == hiccupAt) {
            *actual = 0;  // empty once, as a stream whose time limit struck
            return kResultOk;
        }
        uint32_t n = count < left_ ? count : left_;
        std::memset(b, 0x5A, n);
        left_ -= n;
        *actual = n;
        return kResultOk;
    }
    ZelResult ZEL_CALL ReadAhead(void*, uint32_t, uint32_t* a) override {
        *a = 0;
        return kResultOk;
    }
    ZelResult ZEL_CALL GetPosition(uint32_t* p) override {
        *p = 0;
        return kResultOk;
    }
    ZelResult ZEL_CALL SetPosition(uint32_t) override { return kResultOk; }
    // Position and end are both reported as 0, so a pump that worked out the remaining bytes from
    // them would find nothing to do. The amount can be learned only through Read.
    ZelResult ZEL_CALL GetEnd(uint32_t* e) override {
        *e = 0;
        return kResultOk;
    }
    ZelResult ZEL_CALL GetModes(int32_t*, int32_t*) override { return kResultOk; }
    int reads = 0;
    int hiccupAt = 0;  ///< the read that comes back empty although data is left; 0 for none

private:
    uint32_t left_;
};

// The pump must end in both directions: it stops at the number of bytes owed when the source has
// more, and gives up after a run of empty reads when the source has less.
TEST_F(AgentMachineryTest, PumpSamplesStopsWhenTheSourceRunsDry) {
    auto reader = make<IZelStreamReader>(kClsWave, kIidStreamReader);
    // The receptor's callback adds to this by reference, and one receptor serves all the runs, so
    // it is set back to zero before a run whose total is checked by itself.
    uint64_t sunk = 0;
    auto receptor = zelhost::makeHostObject<zelhost::BufferReceptor>(host->counts(), zelhost::ImportMode::Plain, 300u,
                                                                     [&](const uint8_t*, uint32_t n) -> ZelResult {
                                                                         sunk += n;
                                                                         return kResultOk;
                                                                     });
    auto dry = zelhost::makeHostObject<DryStream>(host->counts(), 1000u);
    // 5000 bytes owed, 1000 there: the pump ends instead of asking forever.
    ASSERT_EQ(reader->PumpSamples(dry.get(), receptor.get(), 5000), kResultOk);
    EXPECT_EQ(sunk, 1000u);
    EXPECT_EQ(dry->reads, 4 + 16);  // 300, 300, 300, 100, then a run of empty reads

    auto plenty = zelhost::makeHostObject<DryStream>(host->counts(), 100000u);
    sunk = 0;
    ASSERT_EQ(reader->PumpSamples(plenty.get(), receptor.get(), 1234), kResultOk);
    // The source holds far more than was owed. With the 300-byte buffer the pump takes four full
    // pieces, 1200 bytes, and must cut the last one to 34.
    EXPECT_EQ(sunk, 1234u);
    ASSERT_EQ(reader->PumpSamples(plenty.get(), receptor.get(), 0), kResultOk);
    // The total was not set back, so the unchanged 1234 shows that owing zero bytes succeeds
    // without delivering anything.
    EXPECT_EQ(sunk, 1234u);

    // A source that ends its last read with the end of the data and the bytes it had: those
    // bytes are pumped, and the data has ended.
    auto shortFile = host->newMemoryStream(std::vector<uint8_t>(700, 7));
    ASSERT_EQ(shortFile->Open(zelhost::kModeRead, 0), kResultOk);
    sunk = 0;
    ASSERT_EQ(reader->PumpSamples(shortFile.get(), receptor.get(), 5000), kResultOk);
    EXPECT_EQ(sunk, 700u);

    // One empty read in the middle is not the end.
    auto hiccup = zelhost::makeHostObject<DryStream>(host->counts(), 100000u);
    hiccup->hiccupAt = 2;
    sunk = 0;
    ASSERT_EQ(reader->PumpSamples(hiccup.get(), receptor.get(), 1000), kResultOk);
    // The reads give 300, then nothing, then 300, 300 and 100. The empty one must neither end the
    // pump nor be counted against the bytes owed.
    EXPECT_EQ(sunk, 1000u);
}

// The order of the texts matters: the registration test compares them by index with the
// dictionary's entries, key and text.
struct AgentTexts {
    const ZelId* agent;
    std::vector<std::pair<std::string, std::string>> texts;
};

TEST_F(AgentMachineryTest, ALoopOutsideTheSoundIsDroppedByEveryReader) {
    namespace wf = wavefiles;
    namespace af = aifffiles;
    namespace sf = sndfiles;
    // WAVE: 100 frames of 16-bit stereo with a cue point that stays an anchor.
    auto wave = [](int32_t start, int32_t end) {
        // The 400 bytes are 100 frames of 4 bytes. Cue point 2 has the same id as the sampler loop
        // and marks its start; cue point 1 belongs to no loop.
        return wf::riff(
            {wf::pcm16Stereo(), wf::data(400), wf::cue({{1, 10}, {2, start}}), wf::smpl({{2, start, end}})});
    };
    // AIFF: 100 frames of 16-bit mono, a marker besides the loop's two.
    auto aiff = [](int32_t start, int32_t end) {
        return af::form({af::comm(1, 100, 16), af::mark({{1, 10, "cue"}, {2, start, "a"}, {3, end, "b"}}),
                         af::inst(1, 2, 3), af::ssnd(200)});
    };
    // 'snd ': 100 frames of 16-bit mono; ima4: 2 packets, 128 frames once decoded.
    auto snd = [](uint32_t start, uint32_t end) {
        sf::Common c;
        c.loopStart = start;
        c.loopEnd = end;
        return sf::format2(sf::extendedHeader(c, 100, 16), wf::ramp(200));
    };
    auto ima4 = [](uint32_t start, uint32_t end) {
        // Each ima4 packet takes 34 bytes and decodes to 64 frames, hence 68 bytes of data for 128
        // frames.
        sf::Common c;
        c.loopStart = start;
        c.loopEnd = end;
        return sf::format2(sf::compressedHeader(c, 2, "ima4", 0xFFFF), wf::ramp(68));
    };
    // A loop may end at the frame count but not past it: of 100 frames, 20 to 100 is kept, and an
    // end of 101 is not. An empty loop such as 50 to 50 is dropped as well. For ima4 the limit is
    // the decoded length, so 120 passes and 129 fails, although there are just 2 packets. The
    // positions from 2^31 turn negative as int32_t: 0x80000000 is INT32_MIN and 0xFFFFFFFF is -1.
    const struct {
        const char* name;
        const ZelId* agent;
        std::vector<uint8_t> file;
        bool kept;
    } cases[] = {
        {"WAVE, inside", &kClsWave, wave(20, 60), true},
        {"WAVE, end before start", &kClsWave, wave(60, 20), false},
        {"WAVE, end past the sound", &kClsWave, wave(20, 101), false},
        {"WAVE, positions from 2^31", &kClsWave, wave(INT32_MIN, -1), false},
        {"AIFF, inside", &kClsAiff, aiff(20, 100), true},
        {"AIFF, end before start", &kClsAiff, aiff(60, 20), false},
        {"snd, inside", &kClsSndAgent, snd(0, 100), true},
        {"snd, start equals end", &kClsSndAgent, snd(50, 50), false},
        {"snd, end past the sound", &kClsSndAgent, snd(10, 101), false},
        {"snd, positions from 2^31", &kClsSndAgent, snd(0x80000000u, 0xFFFFFFFFu), false},
        {"snd ima4, inside the decoded frames", &kClsSndAgent, ima4(10, 120), true},
        {"snd ima4, past the decoded frames", &kClsSndAgent, ima4(10, 129), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = host->newMemoryStream(c.file);
        ASSERT_EQ(file->Open(zelhost::kModeRead, 0), kResultOk);
        zelhost::ImportedSound sound;
        // The import has to succeed in the dropped cases too: a bad loop costs the sound its loop
        // and not the whole file.
        ASSERT_EQ(zelhost::importStream(*host, file.get(), *c.agent, zelhost::ImportMode::Plain, sound), kResultOk);
        const SoundFormat& f = sound.format;
        if (c.kept) {
            // Only the ends are checked, because a kept loop may start at frame 0, as the case
            // "snd, inside" does.
            EXPECT_NE(f.iLoopEndFrame, 0);
            EXPECT_NE(f.iLoopEnd, 0);
        } else {
            // All four fields must go back to zero together; a leftover in one pair would still
            // describe a loop to code that reads just that pair.
            EXPECT_EQ(f.iLoopStartFrame, 0);
            EXPECT_EQ(f.iLoopEndFrame, 0);
            EXPECT_EQ(f.iLoopStart, 0);
            EXPECT_EQ(f.iLoopEnd, 0);
        }
        // The anchors stay whatever becomes of the loop.
        if (*c.agent != kClsSndAgent) {
            // The 'snd ' reader sends no anchors at all, so it is left out. The WAVE and AIFF
            // files each carry a point at frame 10 outside the loop.
            EXPECT_FALSE(sound.anchors.empty());
        }
    }
}

TEST_F(AgentMachineryTest, RegistrationWritesFourEntriesPerAgent) {
    const AgentTexts expected[] = {
        {&kClsWave,
         {{"Name", "WAVE Sound"},
          {"Format", "kZelCfFormat_WAVE"},
          {"FileCreator", "????"},
          {"FileTypes", "WAVE"},
          {"MacScrapTypes", "WAVE"},
          {"FileExts", "*.wav;*.wave"}}},
        {&kClsAiff,
         {{"Name", "AIFF Sound"},
          {"Format", "kZelCfFormat_AIFF"},
          {"FileCreator", "????"},
          {"FileTypes", "AIFFAIFC"},
          {"MacScrapTypes", "AIFFAIFC"},
          {"FileExts", "*.aif;*.aiff;*.aifc"}}},
        {&kClsSndAgent,
         {{"Name", "snd Resource Sound"},
          {"Format", "kZelCfFormat_snd"},
          {"FileCreator", "????"},
          {"FileTypes", "sfil"},
          {"MacScrapTypes", "snd "},
          {"FileExts", "*.snd_"}}},
    };
    for (const AgentTexts& e : expected) {
        SCOPED_TRACE(zelhost::className(*e.agent));
        // Each agent gets a fresh registry, so the four entries counted below are its own.
        auto registry = zelhost::makeHostObject<zelhost::Registry>(host->counts(), nullptr);
        auto reg = make<IZelRegister>(*e.agent, kIidRegister);
        ASSERT_EQ(reg->Register(registry.get(), nullptr), kResultOk);
        ASSERT_EQ(registry->entries().size(), 4u);
        // The order of the entries is fixed. The test of a registry failure depends on it too, as
        // it expects the agent's entry to be complete before the reader's begins.
        const ZelId iids[] = {kIidAgent, kIidReader, kIidStreamReader, kIidWriter};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(registry->entries()[i].classId, *e.agent);
            EXPECT_EQ(registry->entries()[i].iid, iids[i]);
        }
        std::vector<zelhost::DictionaryValue> values;
        ASSERT_EQ(zelhost::readDictionary(registry->entries()[0].dict, values), kResultOk);
        ASSERT_EQ(values.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(values[i].key, e.texts[i].first);
            EXPECT_EQ(values[i].text, e.texts[i].second);
        }
        // One block for each entry after the agent's: the reader, the stream reader and the
        // writer. The stream reader alone also lists the anchor receptor.
        const std::pair<const char*, std::vector<ZelId>> blocks[] = {
            {"UnderstoodReceptors", {kIidReceptorSoundStream, kIidReceptorSoundBuffer}},
            {"UnderstoodReceptors", {kIidReceptorSoundStream, kIidReceptorSoundBuffer, kIidReceptorAnchor}},
            {"ProvidedReceptors", {kIidReceptorSoundStream}},
        };
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(zelhost::readDictionary(registry->entries()[i + 1].dict, values), kResultOk);
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0].key, blocks[i].first);
            // The ids are packed one after the other at 16 bytes each, so the blocks are 32, 48
            // and 16 bytes long. This has to be an assertion that stops the test, because the
            // comparison below takes its length from the registry's bytes and would otherwise run
            // past the expected ids.
            ASSERT_EQ(values[0].bytes.size(), 16 * blocks[i].second.size());
            EXPECT_EQ(std::memcmp(values[0].bytes.data(), blocks[i].second.data(), values[0].bytes.size()), 0);
        }
    }
}

// Register hands the registry's error back as it is and writes nothing further. It does not take
// back the finished agent entry, which is why one entry is still expected afterwards.
TEST_F(AgentMachineryTest, RegistrationStopsAtTheFirstRegistryFailure) {
    // This registry is given the host's fault source, where the test above passes null, so that
    // its operations are counted and can be made to fail.
    auto registry = zelhost::makeHostObject<zelhost::Registry>(host->counts(), &host->faults());
    auto reg = make<IZelRegister>(kClsWave, kIidRegister);
    // The agent entry and its six texts are operations 1 to 7; the reader's entry is the 8th.
    host->faults().failAt(zelhost::FaultKind::Dictionary, 8);
    EXPECT_EQ(reg->Register(registry.get(), nullptr), kResultFaultInjected);
    ASSERT_EQ(registry->entries().size(), 1u);
    EXPECT_EQ(registry->entries()[0].iid, kIidAgent);
}

}  // namespace
}  // namespace zeltest
