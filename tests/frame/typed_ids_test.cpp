// Interfaces carry their identifiers: typed queries and creations ask for the interface the
// holder's type is, interfaces without an identifier of their own cannot be asked for that way,
// and a failing call hands out nothing.
#include <vector>

#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;

// The views that share their base's identifier are told apart by class only.
template <class T>
concept TypedQueryable = requires(IZelUnknown* p) {
    zel::query<T>(p);
};
template <class T>
concept TypedCreatable = requires(zelhost::Host& h, ZelRef<T>& r) {
    h.create(kClsWave, r);
};

static_assert(TypedQueryable<IZelStream> && TypedCreatable<IZelReader> && TypedCreatable<IZelSoundMix>);
static_assert(!TypedQueryable<IZelPullStream> && !TypedQueryable<IZelSampleStream16> &&
              !TypedQueryable<IZelFileReader> && !TypedCreatable<IZelResourceReader> &&
              !TypedCreatable<IZelSampleStream8>);
// The identifiers add nothing to the interfaces.
static_assert(sizeof(IZelSoundMix) == sizeof(void*) && sizeof(IZelStream) == sizeof(void*));

/// An object that records the identifier it is asked for and answers with `answer`, writing
/// `written` into the out-parameter whatever the answer.
struct AskedObject : IZelUnknown {
    ZelId asked{};
    ZelResult answer = kResultOk;
    IZelUnknown* written = nullptr;
    int addRefs = 0, releases = 0;
    ZelResult ZEL_CALL QueryInterface(const ZelId* iid, void** out) override {
        asked = *iid;
        *out = written;
        if (answer >= 0 && written) written->AddRef();
        return answer;
    }
    uint32_t ZEL_CALL AddRef() override { return static_cast<uint32_t>(++addRefs); }
    uint32_t ZEL_CALL Release() override { return static_cast<uint32_t>(++releases); }
};

TEST(TypedIdsTest, QueryAsksByTheTypeAndAFailingOneHandsOutNothing) {
    AskedObject object, other;
    object.written = &other;
    {
        auto stream = query<IZelStream>(&object);
        EXPECT_EQ(object.asked, kIidStream);
        EXPECT_EQ(static_cast<IZelUnknown*>(stream.get()), &other);
        auto ref = ZelRef<IZelUnknown>::retain(&object);
        EXPECT_TRUE(ref.tryQuery<IZelSoundDepth>());
        EXPECT_EQ(object.asked, kIidSoundDepth);
    }
    EXPECT_EQ(other.releases, other.addRefs);

    // Whatever a failing query left behind is not the caller's to release.
    const ZelResult failures[] = {kResultNoSuchInterface, kResultOutOfMemory};
    for (ZelResult failure : failures) {
        object.answer = failure;
        other.releases = other.addRefs = 0;
        ZelResult r = kResultOk;
        {
            auto dict = query<IZelDictionary>(&object, &r);
            EXPECT_FALSE(dict);
        }
        EXPECT_EQ(r, failure);
        EXPECT_EQ(object.asked, kIidDictionary);
        EXPECT_EQ(other.releases, 0);
    }
    ZelResult r = kResultOk;
    EXPECT_FALSE(query<IZelStream>(nullptr, &r));
    EXPECT_EQ(r, kResultInvalidArgument);
}

class TypedCreateTest : public ModuleTest {};

/// Makes interface T of `classId` through the typed creation and hands it on untyped.
template <class T>
ZelResult makeAs(zelhost::Host& host, const ZelId& classId, ZelRef<IZelUnknown>& out) {
    ZelRef<T> typed;
    const ZelResult r = host.create(classId, typed);
    out = ZelRef<IZelUnknown>::adopt(typed.detach());
    return r;
}

// Each typed creation reaches the module's class through the host asking for the identifier of
// the type it is made as.
TEST_F(TypedCreateTest, TypedCreationsAskForTheirTypesIdentifier) {
    struct Case {
        const char* name;
        ZelResult (*make)(zelhost::Host&, const ZelId&, ZelRef<IZelUnknown>&);
        const ZelId& classId;
        const ZelId& iid;
    };
    const Case cases[] = {
        {"wave reader", &makeAs<IZelReader>, kClsWave, kIidReader},
        {"aiff writer", &makeAs<IZelWriter>, kClsAiff, kIidWriter},
        {"snd stream reader", &makeAs<IZelStreamReader>, kClsSndAgent, kIidStreamReader},
        {"services", &makeAs<IZelSoundServices>, kClsSoundServices, kIidSoundServices},
        {"mix filter", &makeAs<IZelSoundMix>, kClsSoundServices, kIidSoundMix},
        {"adpcm decoder", &makeAs<IZelSoundDecompress>, kClsAdpcm, kIidSoundDecompress},
        {"ima4 description", &makeAs<IZelCompressionInfo>, kClsIma4, kIidCompressionInfo},
    };
    std::vector<ZelId> asked;
    host->setCreateObserver([&](const ZelId&, const ZelId& iid) { asked.push_back(iid); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        ZelRef<IZelUnknown> made;
        ASSERT_EQ(c.make(*host, c.classId, made), kResultOk);
        ASSERT_TRUE(made);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), c.iid);
    }
    host->setCreateObserver(nullptr);

    // A class that does not offer the interface gives an empty holder.
    ZelRef<IZelWriter> none;
    EXPECT_LT(host->create(kClsAdpcm, none), 0);
    EXPECT_FALSE(none);
}

}  // namespace
}  // namespace zeltest
