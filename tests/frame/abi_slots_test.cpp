// The ABI as a C host sees it: operation tables declared as plain structs of function
// pointers with an explicit self argument, called on objects of the loaded module. A slot
// that moved in the C++ declarations would answer here with the wrong operation.
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;

extern "C" {
struct UnknownTable {
    ZelResult(ZEL_CALL* QueryInterface)(void* self, const ZelId* iid, void** out);
    uint32_t(ZEL_CALL* AddRef)(void* self);
    uint32_t(ZEL_CALL* Release)(void* self);
};

struct RegisterTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* Register)(void* self, void* registry, void* registration);
};

struct SoundServicesTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* NewDictionary)(void* self, void** dictOut);
    ZelResult(ZEL_CALL* NewFormatDictionary)(void* self, const SoundFormat* record, void** dictOut);
    ZelResult(ZEL_CALL* PutSoundFormat)(void* self, const SoundFormat* record, void** dictInOut);
    ZelResult(ZEL_CALL* GetSoundFormat)(void* self, void* dict, SoundFormat* record);
    void* later[13];  // slots 7 to 19
};

struct DictionaryTable {
    UnknownTable unknown;
    void* reserved3;
    ZelResult(ZEL_CALL* CreateSubDictionary)(void* self, void** subOut, const char* key);
    ZelResult(ZEL_CALL* Get)(void* self, int32_t type, void* buffer, uint32_t size, const char* key);
    ZelResult(ZEL_CALL* Put)(void* self, int32_t type, const void* buffer, uint32_t size, const char* key);
    ZelResult(ZEL_CALL* Remove)(void* self, const char* key);
    ZelResult(ZEL_CALL* Count)(void* self, uint32_t* countOut);
};
}

template <class Table>
const Table* tableOf(void* object) {
    return *static_cast<const Table* const*>(object);
}

using AbiSlotsTest = ModuleTest;

TEST_F(AbiSlotsTest, SoundServicesSlotsThreeToSix) {
    void* s = nullptr;
    ASSERT_EQ(host->createInstance(kClsSoundServices, kIidSoundServices, &s), kResultOk);
    const auto* t = tableOf<SoundServicesTable>(s);
    EXPECT_EQ(t->unknown.AddRef(s), 2u);
    EXPECT_EQ(t->unknown.Release(s), 1u);

    void* empty = nullptr;
    ASSERT_EQ(t->NewDictionary(s, &empty), kResultOk);
    uint32_t n = 99;
    ASSERT_EQ(tableOf<DictionaryTable>(empty)->Count(empty, &n), kResultOk);
    EXPECT_EQ(n, 0u);

    SoundFormat in{};
    in.iFrameRate = 22050;
    in.iNumChannels = 2;
    void* dict = nullptr;
    ASSERT_EQ(t->NewFormatDictionary(s, &in, &dict), kResultOk);
    ASSERT_EQ(tableOf<DictionaryTable>(dict)->Count(dict, &n), kResultOk);
    EXPECT_EQ(n, 21u);

    in.iFrameRate = 8000;
    ASSERT_EQ(t->PutSoundFormat(s, &in, &empty), kResultOk);  // into the caller's dictionary
    SoundFormat out{};
    ASSERT_EQ(t->GetSoundFormat(s, empty, &out), kResultOk);
    EXPECT_EQ(out.iFrameRate, 8000);
    EXPECT_EQ(out.iNumChannels, 2);

    tableOf<UnknownTable>(dict)->Release(dict);
    tableOf<UnknownTable>(empty)->Release(empty);
    EXPECT_EQ(t->unknown.Release(s), 0u);
}

TEST_F(AbiSlotsTest, RegisterSlotThree) {
    void* reg = nullptr;
    ASSERT_EQ(host->createInstance(kClsSoundServices, kIidRegister, &reg), kResultOk);
    auto registry = zelhost::makeHostObject<zelhost::Registry>(host->counts(), nullptr);
    EXPECT_EQ(tableOf<RegisterTable>(reg)->Register(reg, static_cast<IZelRegistry*>(registry.get()), nullptr),
              kResultOk);
    EXPECT_EQ(registry->entries().size(), 2u);
    tableOf<UnknownTable>(reg)->Release(reg);
}

TEST_F(AbiSlotsTest, QueryInterfaceIsSlotZeroOfEveryObject) {
    void* reader = nullptr;
    ASSERT_EQ(host->createInstance(kClsWave, kIidReader, &reader), kResultOk);
    void* writer = nullptr;
    ASSERT_EQ(tableOf<UnknownTable>(reader)->QueryInterface(reader, &kIidWriter, &writer), kResultOk);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(tableOf<UnknownTable>(writer)->Release(writer), 0u);
    EXPECT_EQ(tableOf<UnknownTable>(reader)->Release(reader), 0u);
}

}  // namespace
}  // namespace zeltest
