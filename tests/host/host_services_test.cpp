// The reference host's own services, which every module test stands on.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::Host;

// Puts one value of each kind, then checks the listing, sizes, typed reads, access by index and
// removal against that one dictionary. The later checks depend on the order and number of the puts
// above them, so a new entry shifts the indices and counts below.
TEST(HostDictionary, StoresEveryValueTypeInInsertionOrder) {
    Host host;
    auto d = host.newDictionary();
    const int32_t i = -7;
    const ZelId id{{1, 2, 3, 4}};
    const uint8_t block[3] = {9, 8, 7};
    const double t = 1.5;
    ASSERT_EQ(d->Put(kZelTypeInt32, &i, 4, "i"), kResultOk);
    ASSERT_EQ(d->Put(kZelTypeId, &id, 16, "id"), kResultOk);
    ASSERT_EQ(d->Put(kZelTypeBlock, block, 3, "block"), kResultOk);
    // A string goes in with size 0 and its length is taken from its terminator. The stored size
    // counts that terminator, which is why four letters measure 5 further down.
    ASSERT_EQ(d->Put(kZelTypeString, "text", 0, "s"), kResultOk);
    ASSERT_EQ(d->Put(kZelTypeDouble, &t, 8, "t"), kResultOk);
    IZelDictionary* sub = nullptr;
    ASSERT_EQ(d->CreateSubDictionary(&sub, "sub"), kResultOk);
    // Putting an existing key again must neither add an entry nor move it to the end: "i" is still
    // first in the key list, and the count stays at six.
    ASSERT_EQ(d->Put(kZelTypeInt32, &i, 4, "i"), kResultOk);  // replaced in place

    EXPECT_EQ(d->keys(), (std::vector<std::string>{"i", "id", "block", "s", "t", "sub"}));
    uint32_t size = 0;
    EXPECT_EQ(d->GetValueSize(0, &size, "s"), kResultOk);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(d->GetValueSize(0, &size, "block"), kResultOk);
    EXPECT_EQ(size, 3u);

    char text[5];
    EXPECT_EQ(d->Get(kZelTypeString, text, 5, "s"), kResultOk);
    EXPECT_STREQ(text, "text");
    // Four bytes would hold the letters of "text" but not the terminator, so the read is refused
    // and not cut short.
    EXPECT_EQ(d->Get(kZelTypeString, text, 4, "s"), kResultBufferTooSmall);
    int32_t got = 0;
    // A read must name the type that was stored: the 32-bit integer under "i" is not handed out as
    // an identifier.
    EXPECT_EQ(d->Get(kZelTypeId, &got, 4, "i"), kResultTypeMismatch);
    EXPECT_EQ(d->Get(kZelTypeInt32, &got, 4, "missing"), kResultKeyNotFound);
    IZelDictionary* lent = nullptr;
    EXPECT_EQ(d->Get(kZelTypeDictionary, &lent, sizeof(lent), "sub"), kResultOk);
    EXPECT_EQ(lent, sub);

    int32_t type = 0;
    const char* key = nullptr;
    // Indices count from 0 in insertion order: "i" is 0, "id" 1 and "block" 2. The size pointer
    // may be null when the caller does not want the size.
    EXPECT_EQ(d->GetEntryAt(2, &type, nullptr, &key), kResultOk);
    EXPECT_STREQ(key, "block");
    EXPECT_EQ(type, kZelTypeBlock);
    // With six entries the last index is 5, so 6 is the first one out of range.
    EXPECT_EQ(d->GetEntryAt(6, &type, nullptr, &key), kResultInvalidArgument);
    EXPECT_EQ(d->Remove("id"), kResultOk);
    EXPECT_EQ(d->Remove("id"), kResultKeyNotFound);
    uint32_t n = 0;
    EXPECT_EQ(d->Count(&n), kResultOk);
    EXPECT_EQ(n, 5u);
}

// Large dictionaries are looked up through an index, small ones are searched in place; a
// dictionary that grows past the index's threshold and shrinks again must answer exactly as a
// plain list in insertion order would, whatever mix of puts, replacements and removals.
TEST(HostDictionary, LargeDictionariesKeepOrderReplacementAndRemoval) {
    Host host;
    auto d = host.newDictionary();
    std::vector<std::pair<std::string, int32_t>> model;
    // Gives the key's index in the model, or the model's size when the key is absent. Callers test
    // for presence with i < model.size().
    auto at = [&](const std::string& key) {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].first == key) return i;
        return model.size();
    };
    uint32_t state = 12345;
    // A linear congruential generator with a fixed seed, so every run makes the same draws and a
    // failing step number can be reproduced. The unsigned product wraps at 32 bits by design. The
    // lowest eight bits are dropped because they repeat with short periods. From 12345 the state
    // becomes 3554416254, and the first draw is 13884438 % 1000 = 438.
    auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 8) % 1000u; };
    for (int step = 0; step < 6000; ++step) {
        // Grow to a few hundred keys, then shrink back towards none.
        const bool shrinking = step >= 3000;
        // The key is drawn before the choice to remove, and swapping the two draws would change
        // the whole sequence. At step 0 the draw 438 gives 438 % 400, the key "38".
        const std::string key = std::to_string(next() % (shrinking ? 40u : 400u));
        const auto value = static_cast<int32_t>(step);
        // Draws run from 0 to 999, so about one step in five removes during the first 3000 steps
        // and about four in five after that.
        const bool remove = next() < (shrinking ? 800u : 200u);
        // Looked up before the dictionary is touched, because the position tells both what Remove
        // must answer and which model entry to change.
        const size_t i = at(key);
        if (remove) {
            ASSERT_EQ(d->Remove(key.c_str()), i < model.size() ? kResultOk : kResultKeyNotFound) << step;
            // Erasing closes the gap and keeps the later entries in order, which is what the
            // dictionary has to match.
            if (i < model.size()) model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ASSERT_EQ(d->putInt(key, value), kResultOk);
            if (i < model.size())
                model[i].second = value;  // replaced in place
            else
                model.emplace_back(key, value);
        }
        // The full comparison walks every entry, so it runs only on every 97th step. Step 5999 is
        // named as well because 5999 = 61 * 97 + 82, and the final state would otherwise go
        // unchecked.
        if (step % 97 != 0 && step != 5999) continue;
        uint32_t n = 0;
        ASSERT_EQ(d->Count(&n), kResultOk);
        ASSERT_EQ(n, model.size()) << step;
        for (uint32_t j = 0; j < n; ++j) {
            int32_t type = 0;
            const char* k = nullptr;
            ASSERT_EQ(d->GetEntryAt(j, &type, nullptr, &k), kResultOk);
            // The model's key is a std::string, so this compares the characters and not the
            // pointers.
            ASSERT_EQ(k, model[j].first) << step;
            int32_t got = 0;
            ASSERT_EQ(d->getInt(model[j].first, got), kResultOk);
            EXPECT_EQ(got, model[j].second) << step << " " << k;
        }
        // None of these can have been put: the generated keys are the decimal numbers "0" to
        // "399". A lookup for them must miss whatever the dictionary's size.
        for (const char* absent : {"-1", "400", ""}) EXPECT_FALSE(d->has(absent));
    }
}

// An anchor's few well-known keys sit inside the dictionary until a fifth entry or another key
// moves them out: across that move, and with values on either side of the size held inside
// (texts of 11 and 12 characters, identifiers), every entry keeps its key, type, value and place.
TEST(HostDictionary, SmallDictionariesKeepTheirEntriesAsTheyMoveOut) {
    const std::vector<std::string> keys = {"Anchor_Id",        "Anchor_FrameStart", "Anchor_Label", "Anchor_FrameCount",
                                           "Anchor_TimeStart", "Anchor_Idx",        "other"};
    // The lengths are 0, 11, 12 and 40 characters. None of the texts begins with "id ", the mark
    // the model uses for identifiers, and a new text must keep to that.
    const std::vector<std::string> texts = {"", "eleven char", "twelve chars", std::string(40, 'x')};
    Host host;
    // The state lives outside the rounds, so each new dictionary gets a different sequence while
    // the whole run stays repeatable.
    uint32_t state = 99;
    auto next = [&](uint32_t n) { return state = state * 1103515245u + 12345u, (state >> 8) % n; };
    for (int round = 0; round < 200; ++round) {
        auto d = host.newDictionary();
        std::vector<std::pair<std::string, std::string>> model;  // key, and the text or the id's first byte
        // Seven keys allow at most seven entries, enough to pass the fifth, and twelve steps leave
        // room for replacements and removals on both sides of that move.
        for (int step = 0; step < 12; ++step) {
            const std::string& key = keys[next(static_cast<uint32_t>(keys.size()))];
            auto it = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == key; });
            // Of the four outcomes 0 removes, 1 stores an identifier and 2 or 3 store a text. A
            // replacement can therefore change an entry's type as well as its value, and must
            // still leave it in its place.
            const uint32_t what = next(4);
            if (what == 0) {
                ASSERT_EQ(d->Remove(key.c_str()), it != model.end() ? kResultOk : kResultKeyNotFound);
                if (it != model.end()) model.erase(it);
                continue;
            }
            std::string value = texts[next(static_cast<uint32_t>(texts.size()))];
            if (what == 1) {
                // The step number goes into the first word of the identifier and the model notes
                // it as "id 7" for step 7, so the check at the end can tell which put was the
                // last.
                const ZelId id{{static_cast<uint32_t>(step), 2, 3, 4}};
                ASSERT_EQ(d->putId(key, id), kResultOk);
                value = "id " + std::to_string(step);
            } else {
                ASSERT_EQ(d->putString(key, value), kResultOk);
            }
            if (it != model.end())
                it->second = value;
            else
                model.emplace_back(key, value);
        }
        uint32_t n = 0;
        ASSERT_EQ(d->Count(&n), kResultOk);
        ASSERT_EQ(n, model.size()) << round;
        for (uint32_t j = 0; j < n; ++j) {
            int32_t type = 0;
            uint32_t size = 0;
            const char* k = nullptr;
            ASSERT_EQ(d->GetEntryAt(j, &type, &size, &k), kResultOk);
            ASSERT_EQ(k, model[j].first) << round;
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the prefix.
            const bool id = model[j].second.rfind("id ", 0) == 0;
            ASSERT_EQ(type, id ? kZelTypeId : kZelTypeString) << round << " " << k;
            if (id) {
                ZelId got{};
                ASSERT_EQ(d->Get(kZelTypeId, &got, 16, k), kResultOk);  // the key as the dictionary lent it
                EXPECT_EQ("id " + std::to_string(got.w[0]), model[j].second) << round;
            } else {
                // The reported size includes the terminator, so a buffer of exactly that size must
                // do: 13 bytes for the text of 12 characters.
                std::vector<char> text(size);
                ASSERT_EQ(d->Get(kZelTypeString, text.data(), size, k), kResultOk);
                EXPECT_EQ(std::string(text.data()), model[j].second) << round << " " << k;
            }
        }
    }
}

// Follows ownership through the host's count of live objects: storing a dictionary takes a
// reference, and getting it back lends the pointer without adding one.
TEST(HostDictionary, HoldsStoredSubDictionariesUntilReleased) {
    Host host;
    const int64_t before = host.counts().objects;
    {
        auto list = host.newDictionary();
        auto anchor = host.newDictionary();
        IZelDictionary* raw = anchor.get();
        // The value of a dictionary entry is the pointer itself, so Put is given the address of
        // the pointer and the size of a pointer.
        ASSERT_EQ(list->Put(kZelTypeDictionary, &raw, sizeof(raw), "1"), kResultOk);
        // Drops the test's own reference. From here only the list keeps the anchor alive, and raw
        // stays valid only as long as the list does.
        anchor.reset();
        IZelDictionary* lent = nullptr;
        ASSERT_EQ(list->Get(kZelTypeDictionary, &lent, sizeof(lent), "1"), kResultOk);
        EXPECT_EQ(lent, raw);
        EXPECT_EQ(host.counts().objects, before + 2);
    }
    // Releasing the list released the anchor too. The borrowed pointer was never released here, so
    // a Get that added a reference would leave the count one too high.
    EXPECT_EQ(host.counts().objects, before);
}

// Opened to be written, a file holds only what is written, whether it was missing, empty or
// longer before; a folder that does not exist fails the open.
TEST(HostStreams, CreateModeStartsFromNothing) {
    Host host;
    const std::string path = tempPath("created.bin");
    // Writes the text through a fresh stream and returns the end position measured before closing.
    // The checks inside are EXPECT because ASSERT returns without a value, which a lambda
    // returning a number cannot do.
    const auto writeAndMeasure = [&](const char* text, uint32_t size) {
        auto file = host.newFileStream(path);
        EXPECT_EQ(file->Open(zelhost::kModeCreate, 0), kResultOk);
        uint32_t n = 0, end = 0;
        EXPECT_EQ(file->Write(text, size, &n), kResultOk);
        EXPECT_EQ(file->GetEnd(&end), kResultOk);
        EXPECT_EQ(file->Close(), kResultOk);
        return end;
    };
    std::remove(path.c_str());
    EXPECT_EQ(writeAndMeasure("a longer text", 13), 13u);  // missing
    EXPECT_EQ(writeAndMeasure("short", 5), 5u);            // longer before
    EXPECT_EQ(writeAndMeasure("", 0), 0u);                 // emptied
    EXPECT_EQ(writeAndMeasure("again", 5), 5u);            // empty before
    // Reads the file back through the C library, independently of the host's streams. The buffer
    // is larger than the five bytes expected, so leftovers of an earlier, longer content would
    // show in the count.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char back[16] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof(back), f), 5u);
    (void)std::fclose(f);
    EXPECT_EQ(std::string(back), "again");
    std::remove(path.c_str());
    auto nowhere = host.newFileStream(tempPath("missing-folder") + "/x.bin");
    EXPECT_EQ(nowhere->Open(zelhost::kModeCreate, 0), kResultIoError);
}

// Runs the same steps over a memory stream and a file stream with the same six bytes, so both
// kinds must agree on results, counts and positions.
TEST(HostStreams, ShortReadFailsAndReportsWhatItRead) {
    Host host;
    const std::string path = tempPath("stream.bin");
    {
        auto file = host.newFileStream(path);
        ASSERT_EQ(file->Open(zelhost::kModeCreate, 0), kResultOk);
        uint32_t n = 0;
        ASSERT_EQ(file->Write("abcdef", 6, &n), kResultOk);
        ASSERT_EQ(file->Close(), kResultOk);
    }
    auto memory = host.newMemoryStream({'a', 'b', 'c', 'd', 'e', 'f'});
    auto file = host.newFileStream(path);
    for (IZelStream* s : {static_cast<IZelStream*>(memory.get()), static_cast<IZelStream*>(file.get())}) {
        ASSERT_EQ(s->Open(zelhost::kModeRead, 1), kResultOk);
        EXPECT_EQ(s->Open(zelhost::kModeRead, 1), kResultStreamAlreadyOpen);
        char buf[8] = {};
        uint32_t got = 0;
        EXPECT_EQ(s->Read(buf, 4, &got), kResultOk);
        EXPECT_EQ(got, 4u);
        // Four of the six bytes are read, so only "ef" is left. Looking ahead for eight reports 2
        // and still succeeds, whereas the Read for four that follows gets the same two bytes but
        // answers end of stream.
        EXPECT_EQ(s->ReadAhead(buf, 8, &got), kResultOk);  // looks without moving
        EXPECT_EQ(got, 2u);
        EXPECT_EQ(s->Read(buf, 4, &got), kResultEndOfStream);
        EXPECT_EQ(got, 2u);
        EXPECT_EQ(std::string(buf, 2), "ef");
        uint32_t end = 0, pos = 0;
        EXPECT_EQ(s->GetEnd(&end), kResultOk);
        EXPECT_EQ(end, 6u);
        EXPECT_EQ(s->GetPosition(&pos), kResultOk);
        EXPECT_EQ(pos, 6u);
        // Asking for nothing succeeds even at the end of the stream.
        EXPECT_EQ(s->Read(buf, 0, &got), kResultOk);
        int32_t mode = -1, flags = -1;
        EXPECT_EQ(s->GetModes(&mode, &flags), kResultOk);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(flags, 1);
        EXPECT_EQ(s->Close(), kResultOk);
        EXPECT_EQ(s->Read(buf, 1, &got), kResultStreamNotOpen);
    }
    std::remove(path.c_str());
}

TEST(HostStreams, FaultInjectionFailsTheNthOperation) {
    Host host;
    auto s = host.newMemoryStream({1, 2, 3});
    ASSERT_EQ(s->Open(zelhost::kModeRead, 0), kResultOk);
    // Set after the open, so the reads below are what gets counted. The fault strikes once: the
    // first read succeeds, the second fails and the third works again.
    host.faults().failAt(zelhost::FaultKind::Stream, 2);
    uint8_t b = 0;
    uint32_t got = 0;
    EXPECT_EQ(s->Read(&b, 1, &got), kResultOk);
    EXPECT_EQ(s->Read(&b, 1, &got), kResultFaultInjected);
    EXPECT_EQ(s->Read(&b, 1, &got), kResultOk);
    // The third read yields the second byte, so the failed one did not move the position.
    EXPECT_EQ(b, 2);
}

TEST(HostStreamServices, MakeStreamsOverSourcesAndCodesForNames) {
    Host host;
    ZelRef<IZelStreamMaker> maker;
    ZelRef<IZelFormatCodes> codes;
    ASSERT_EQ(host.create(zelhost::kClsStreamServices, maker), kResultOk);
    ASSERT_EQ(host.create(zelhost::kClsStreamServices, codes), kResultOk);
    // The upper half of the format code is filled beforehand to show that looking up a name
    // replaces only the lower 16 bits.
    ZelStreamRequest request{0x12340000, 0, 1, -1, 0x7FFFFFFF};
    ASSERT_EQ(codes->CodeForName("kZelCfFormat_WAVE", &request.formatCode), kResultOk);
    EXPECT_EQ(uint32_t(request.formatCode) & 0xFFFF0000u, 0x12340000u);
    int32_t again = 0;
    ASSERT_EQ(codes->CodeForName("kZelCfFormat_WAVE", &again), kResultOk);
    EXPECT_EQ(again, request.formatCode & 0xFFFF);
    EXPECT_EQ(host.formatCodes().nameOf(again), "kZelCfFormat_WAVE");

    auto memory = host.newMemoryStream({1, 2});
    ZelRef<IZelStream> same;
    ASSERT_EQ(maker->MakeStream(memory.get(), &request, same.put()), kResultOk);
    // A source that is already a stream comes back as the same object, not wrapped in another.
    EXPECT_EQ(static_cast<IZelStream*>(memory.get()), same.get());

    auto source = host.newFileSource("does-not-exist.wav");
    ZelRef<IZelStream> file;
    // Making a stream does not touch the disk, so a missing file is noticed only when the stream
    // is opened.
    ASSERT_EQ(maker->MakeStream(source.get(), &request, file.put()), kResultOk);
    EXPECT_EQ(file->Open(zelhost::kModeRead, 0), kResultIoError);
}

TEST(HostServices, HandleMemoryClockAndRegistryEnumeration) {
    Host host;
    ZelRef<IZelHandleMemory> handles;
    ASSERT_EQ(host.callback()->QueryInterface(&kIidHandleMemory, handles.putVoid()), kResultOk);
    ZelHandle h = handles->NewHandle(64);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(host.counts().handles, 1);
    auto* bytes = static_cast<uint8_t*>(handles->LockHandle(h));
    ASSERT_NE(bytes, nullptr);
    // Writes the last of the 64 bytes asked for, to show that the whole block is usable while
    // locked.
    bytes[63] = 1;
    handles->UnlockHandle(h);
    handles->DisposeHandle(h);
    EXPECT_EQ(host.counts().handles, 0);
    host.faults().failAt(zelhost::FaultKind::Handle, 1);
    EXPECT_EQ(handles->NewHandle(8), nullptr);

    ZelRef<IZelClock> clock;
    ASSERT_EQ(host.callback()->QueryInterface(&kIidClock, clock.putVoid()), kResultOk);
    uint32_t now = 1000;
    // The source captures now by reference, so assigning to the variable moves the clock without
    // any waiting.
    host.clock().setSource([&] { return now; });
    EXPECT_EQ(clock->Milliseconds(), 1000u);
    now = 1251;
    EXPECT_EQ(clock->Milliseconds(), 1251u);

    const ZelId a{{1, 0, 0, 0}}, b{{2, 0, 0, 0}};
    // The larger identifier is registered first and then once more, so the expected {2, 1} shows
    // both registration order and a repeated entry counted once.
    host.registry().entry(b, kIidSoundDecompress);
    host.registry().entry(a, kIidSoundDecompress);
    host.registry().entry(b, kIidSoundDecompress);  // the same entry again
    auto enumerator = ZelRef<IZelRegistryEnumerator>::adopt(host.callback()->GetRegistryEnumerator());
    ASSERT_TRUE(enumerator);
    std::vector<uint32_t> seen;
    auto collect = [](IZelDictionary*, const ZelId* cls, const ZelId*, void* ctx) -> ZelResult {
        static_cast<std::vector<uint32_t>*>(ctx)->push_back(cls->w[0]);
        return kResultOk;
    };
    // Enumerate takes a plain function with the host's calling convention, which these static
    // members provide. The lambda captures nothing, so call can build a fresh one from its type,
    // and the results travel through the context pointer.
    struct Thunk {
        static ZelResult ZEL_CALL call(IZelDictionary* d, const ZelId* c, const ZelId* i, void* x) {
            return decltype(collect){}(d, c, i, x);
        }
        static ZelResult ZEL_CALL stop(IZelDictionary*, const ZelId*, const ZelId*, void* x) {
            ++*static_cast<int*>(x);
            return kResultStopEnumeration;
        }
    };
    EXPECT_EQ(enumerator->Enumerate(Thunk::call, &seen), kResultOk);
    EXPECT_EQ(seen, (std::vector<uint32_t>{2, 1}));
    int calls = 0;
    // The callback's code ends the walk and is passed back to the caller. With two entries
    // registered, a single call proves that the walk stopped early.
    EXPECT_EQ(enumerator->Enumerate(Thunk::stop, &calls), kResultStopEnumeration);
    EXPECT_EQ(calls, 1);
    host.setRegistryEnumeratorAvailable(false);
    EXPECT_EQ(host.callback()->GetRegistryEnumerator(), nullptr);
}

}  // namespace
}  // namespace zeltest
