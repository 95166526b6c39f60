#include "services/sound_services.h"

#include "frame/class_table.h"
#include "frame/stubs.h"

namespace zel {

ZelResult getSoundServices(IZelCallback* callback, ZelRef<IZelSoundServices>& out) {
    return callback->CreateInstance(&kClsSoundServices, &kIidSoundServices, out.putVoid());
}

namespace hooks {
namespace {

// Finds the load-control entry of the services among the registry entries.
ZelResult ZEL_CALL findLoadControlEntry(IZelDictionary* entry, const ZelId* classId, const ZelId* iid,
                                        void* context) {
    if (*classId != kClsSoundServices || *iid != kIidVindoLoadControl) return kResultOk;
    *static_cast<IZelDictionary**>(context) = entry;
    return kResultStopEnumeration;
}

}  // namespace

ZelResult ZEL_CALL soundServicesCreate(void* instance) {
    SoundServicesVars* vars = instanceVars<SoundServicesVars>(instance);
    vars->heldEntry = nullptr;
    IZelRegistryEnumerator* enumerator = headerOf(instance)->callback->GetRegistryEnumerator();
    if (!enumerator) return kResultOutOfMemory;
    // The enumeration's own result does not matter: the entry is either found or not.
    (void)enumerator->Enumerate(findLoadControlEntry, &vars->heldEntry);
    if (vars->heldEntry) vars->heldEntry->AddRef();
    enumerator->Release();
    return kResultOk;
}

void ZEL_CALL soundServicesDestroy(void* instance) {
    SoundServicesVars* vars = instanceVars<SoundServicesVars>(instance);
    if (vars->heldEntry) vars->heldEntry->Release();
    vars->heldEntry = nullptr;
}

}  // namespace hooks

namespace {

constexpr char kTemporaryKey[] = "_zorlop_wuz_here_";

class CSoundServices_IZelVindoLoadControl final
    : public ZelObject<CSoundServices_IZelVindoLoadControl, IZelVindoLoadControl> {};

class CSoundServices_IZelRegister final : public ZelObject<CSoundServices_IZelRegister, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        if (!registry) return kResultInvalidArgument;
        IZelDictionary* entry = nullptr;  // borrowed
        if (ZelResult r = registry->GetEntryDictionary(registration, &kClsSoundServices, &kIidVindoLoadControl,
                                                       &entry);
            r < 0)
            return r;
        const int32_t options = 2;
        if (ZelResult r = entry->Put(kZelTypeInt32, &options, 4, "VindoLoadControlOptions"); r < 0) return r;
        // The services entry carries no values; asking for it registers the pair.
        return registry->GetEntryDictionary(registration, &kClsSoundServices, &kIidSoundServices, &entry);
    }
};

class CSoundServices_IZelSoundServices final
    : public ZelObject<CSoundServices_IZelSoundServices, IZelSoundServices> {
public:
    // The host offers no way to make a free-standing dictionary, so one is made as a
    // sub-dictionary of the held registry entry and detached from it at once.
    ZelResult ZEL_CALL NewDictionary(IZelDictionary** dictOut) override {
        if (!dictOut) return kResultInvalidArgument;
        IZelDictionary* parent = vars<SoundServicesVars>()->heldEntry;
        // Without a registry entry there is nothing to make dictionaries from.
        if (!parent) return kResultInvalidArgument;
        if (ZelResult r = parent->CreateSubDictionary(dictOut, kTemporaryKey); r < 0) return r;
        (*dictOut)->AddRef();
        (void)parent->Remove(kTemporaryKey);
        return kResultOk;
    }

    ZelResult ZEL_CALL NewFormatDictionary(const SoundFormat* record, IZelDictionary** dictOut) override {
        if (!dictOut) return kResultInvalidArgument;
        *dictOut = nullptr;
        return PutSoundFormat(record, dictOut);
    }

    ZelResult ZEL_CALL PutSoundFormat(const SoundFormat* record, IZelDictionary** dictInOut) override {
        if (!record || !dictInOut) return kResultInvalidArgument;
        const bool made = *dictInOut == nullptr;
        if (made) {
            if (ZelResult r = NewDictionary(dictInOut); r < 0) return r;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(record);
        for (const SoundFormatKey& k : kSoundFormatKeys) {
            if (ZelResult r = (*dictInOut)->Put(k.type, bytes + k.offset, k.size, k.key); r < 0) {
                // Values already written into a caller's dictionary stay there.
                if (made) {
                    (*dictInOut)->Release();
                    *dictInOut = nullptr;
                }
                return r;
            }
        }
        return kResultOk;
    }

    // No defaults: a format dictionary carries all 21 keys, and the first missing one fails
    // the read with the fields before it already filled.
    ZelResult ZEL_CALL GetSoundFormat(IZelDictionary* dict, SoundFormat* record) override {
        if (!dict || !record) return kResultInvalidArgument;
        auto* bytes = reinterpret_cast<unsigned char*>(record);
        for (const SoundFormatKey& k : kSoundFormatKeys) {
            if (ZelResult r = dict->Get(k.type, bytes + k.offset, k.size, k.key); r < 0) return r;
        }
        return kResultOk;
    }

    ZelResult ZEL_CALL GetCompressedFormat(const ZelId*, const SoundFormat*, SoundFormat*) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL GetDecompressedFormat(const ZelId*, const SoundFormat*, SoundFormat*) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL CheckCompressorFormat(const ZelId*, const ZelId*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL GetCompressorInfo(const ZelId*, const ZelId*, uint32_t, char*, int32_t*) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL FindDecompressor(const char*, int32_t, SoundFormat*, ZelId*) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL OpenDecodedStream(const ZelId*, const SoundFormat*, IZelStream*, int32_t, SoundFormat*,
                                         IZelStream**) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL OpenResampledStream(const SoundFormat*, IZelStream*, int32_t, SoundFormat*,
                                           IZelStream**) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL OpenEncodedStream(const ZelId*, const SoundFormat*, IZelStream*, SoundFormat*,
                                         IZelStream**) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL OpenFilteredStream(const SoundFormat*, IZelStream*, IZelSoundFilter*, SoundFormat*,
                                          IZelStream**) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL BuildExportChain(const SoundFormat*, IZelStream*, const ZelId*, IZelDictionary*,
                                        SoundFormat*, IZelStream**) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL OpenSampleStream(const SoundFormat*, IZelStream*, int32_t, int32_t, IZelStream**) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL NewTimeAnchor(const SoundFormat*, IZelStream*, IZelDictionary**) override {
        return kResultNotImplemented;
    }
    ZelResult ZEL_CALL SeekToAnchor(const SoundFormat*, IZelStream*, IZelDictionary*) override {
        return kResultNotImplemented;
    }
};

}  // namespace

namespace create {
ZelResult CSoundServices_IZelVindoLoadControl(void* i, void** o) {
    return zel::CSoundServices_IZelVindoLoadControl::create(i, o);
}
ZelResult CSoundServices_IZelRegister(void* i, void** o) { return zel::CSoundServices_IZelRegister::create(i, o); }
ZelResult CSoundServices_IZelSoundServices(void* i, void** o) {
    return zel::CSoundServices_IZelSoundServices::create(i, o);
}
}  // namespace create

}  // namespace zel
