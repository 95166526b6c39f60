// The host's receiver of a sound's further data: it is found through the anchor receptor, keeps
// the keys of every call, and copies each kind of value a reader hands it.
#include <string>

#include "host/transfer.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;

TEST(SoundDataReceptor, TheAnchorReceptorOffersItAndItKeepsTheKeysOfEveryCall) {
    zelhost::Host host;
    const int64_t objects = host.counts().objects;
    {
        auto anchors = zelhost::makeHostObject<zelhost::AnchorReceptor>(host.counts());
        ZelResult r = kResultOk;
        auto receptor = zel::query<IZelReceptorSoundData>(anchors.get(), &r);
        ASSERT_EQ(r, kResultOk);
        EXPECT_EQ(anchors->soundData(), nullptr);
        EXPECT_EQ(receptor->SetSoundData(nullptr), kResultInvalidArgument);

        auto first = host.newDictionary();
        first->putInt("Instrument_Note", 62);
        first->putString("Tag_Title", "a title");
        IZelDictionary* loops = nullptr;
        ASSERT_EQ(first->CreateSubDictionary(&loops, "Instrument_Loops"), kResultOk);
        ASSERT_EQ(receptor->SetSoundData(first.get()), kResultOk);
        auto second = host.newDictionary();
        second->putInt("Instrument_Note", 64);
        second->putInt("Instrument_Gain", -3);
        ASSERT_EQ(receptor->SetSoundData(second.get()), kResultOk);

        std::vector<zelhost::DictionaryValue> values;
        ASSERT_EQ(zelhost::readDictionary(anchors->soundData(), values), kResultOk);
        std::string seen;
        for (const zelhost::DictionaryValue& v : values)
            seen += v.key + "=" + (v.type == kZelTypeString ? v.text : std::to_string(v.i)) + " ";
        // The later note replaces the earlier in its place; the sub-dictionary is the reader's own.
        EXPECT_EQ(seen, "Instrument_Note=64 Tag_Title=a title Instrument_Loops=0 Instrument_Gain=-3 ");
        IZelDictionary* kept = nullptr;
        ASSERT_EQ(anchors->soundData()->Get(kZelTypeDictionary, &kept, sizeof(kept), "Instrument_Loops"), kResultOk);
        EXPECT_EQ(kept, loops);
    }
    EXPECT_EQ(host.counts().objects, objects);
}

}  // namespace
}  // namespace zeltest
