#include "services/sound_services.h"

#include "frame/stubs.h"
#include "services/chains.h"
#include "zelcore/class_table.h"

namespace zel {

namespace {

// Finds the load-control entry of the services among the registry entries.
ZelResult ZEL_CALL findLoadControlEntry(IZelDictionary* entry, const ZelId* classId, const ZelId* iid, void* context) {
    if (*classId != kClsSoundServices || *iid != kIidVindoLoadControl) return kResultOk;
    *static_cast<IZelDictionary**>(context) = entry;
    return kResultStopEnumeration;
}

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

constexpr char kTemporaryKey[] = "_zorlop_wuz_here_";

class CSoundServices_IZelVindoLoadControl final
    : public ZelObject<CSoundServices_IZelVindoLoadControl, IZelVindoLoadControl> {};

class CSoundServices_IZelRegister final : public ZelObject<CSoundServices_IZelRegister, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        if (!registry) return kResultInvalidArgument;
        IZelDictionary* entry = nullptr;  // borrowed
        if (ZelResult r = registry->GetEntryDictionary(registration, &kClsSoundServices, &kIidVindoLoadControl, &entry);
            r < 0)
            return r;
        const int32_t options = 2;
        if (ZelResult r = entry->Put(kZelTypeInt32, &options, 4, "VindoLoadControlOptions"); r < 0) return r;
        // The services entry carries no values; asking for it registers the pair.
        return registry->GetEntryDictionary(registration, &kClsSoundServices, &kIidSoundServices, &entry);
    }
};

/// The registry scan shared by the compressor look-ups (by class) and the decompressor search
/// (by interface).
struct ScanRecord {
    enum Kind { kByClass, kByInterface };
    Kind kind;
    ZelResult status;        // kResultFormatNotSupported until an entry matched
    IZelDictionary* target;  // borrowed
    ZelId classId;           // by class: the codec; by interface: set to the accepting class
    ZelId iid;
    IZelCallback* callback;
};

ZelResult copyCompressorKeys(IZelDictionary* entry, ScanRecord& scan) {
    ZelId format{};
    ZelResult r = entry->Get(kZelTypeId, &format, sizeof(format), "CompressorFormat");
    if (r >= 0) {
        scan.status = scan.target->Put(kZelTypeId, &format, sizeof(format), "CompressorFormat");
        if (scan.status < 0) return scan.status;
    } else if (r != kResultKeyNotFound) {
        return r;
    }
    char name[1024];
    r = entry->Get(kZelTypeString, name, sizeof(name), "CompressorName");
    if (r >= 0) {
        name[sizeof(name) - 1] = '\0';
        scan.status = scan.target->Put(kZelTypeString, name, 0, "CompressorName");
        if (scan.status < 0) return scan.status;
    } else if (r != kResultKeyNotFound) {
        return r;
    }
    int32_t id = 0;
    r = entry->Get(kZelTypeInt32, &id, 4, "CompressorID");
    if (r >= 0) {
        scan.status = scan.target->Put(kZelTypeInt32, &id, 4, "CompressorID");
        if (scan.status < 0) return scan.status;
    } else if (r != kResultKeyNotFound) {
        return r;
    }
    return kResultOk;
}

ZelResult ZEL_CALL scanEntry(IZelDictionary* entry, const ZelId* classId, const ZelId* iid, void* context) {
    ScanRecord& scan = *static_cast<ScanRecord*>(context);
    if (scan.status == kResultOk) return kResultOk;  // an earlier entry matched
    if (scan.kind == ScanRecord::kByClass) {
        if (*classId != scan.classId) return kResultOk;
        return copyCompressorKeys(entry, scan);
    }
    if (*iid != scan.iid) return kResultOk;
    // The scan looks for decompressors only.
    ZelRef<IZelSoundDecompress> decoder;
    if (ZelResult r = newInstance(scan.callback, *classId, decoder); r < 0) return r;
    // A decoder that serves the data but judges the file malformed has said what the file is;
    // a later one that does not serve it at all must not turn that into "not supported".
    const ZelResult verdict = decoder->AcceptFormat(scan.target);
    if (verdict == kResultOk) scan.classId = *classId;
    if (verdict == kResultOk || scan.status == kResultFormatNotSupported) scan.status = verdict;
    return kResultOk;
}

/// Runs the scan over the host registry; without an enumerator nothing is found.
ZelResult runScan(ScanRecord& scan) {
    auto enumerator = ZelRef<IZelRegistryEnumerator>::adopt(scan.callback->GetRegistryEnumerator());
    if (!enumerator) return kResultOk;
    return enumerator->Enumerate(scanEntry, &scan);
}

class CSoundServices_IZelSoundServices final : public ZelObject<CSoundServices_IZelSoundServices, IZelSoundServices> {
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

    ZelResult ZEL_CALL GetCompressedFormat(const ZelId* compressionType, const SoundFormat* recordIn,
                                           SoundFormat* recordOut) override {
        return formatView(compressionType, recordIn, recordOut, true);
    }

    ZelResult ZEL_CALL GetDecompressedFormat(const ZelId* compressionType, const SoundFormat* recordIn,
                                             SoundFormat* recordOut) override {
        return formatView(compressionType, recordIn, recordOut, false);
    }

    ZelResult ZEL_CALL CheckCompressorFormat(const ZelId* compressionType, const ZelId* sampleType) override {
        if (!compressionType || !sampleType) return kResultInvalidArgument;
        if (zelIsNull(*compressionType)) return kResultOk;
        ZelRef<IZelDictionary> dict;
        bool registered = false;
        if (ZelResult r = describeCompressor(*compressionType, dict, registered); r != 0) return r;
        if (registered) {
            // The codec's own file type, or the codec itself when its entry names none.
            ZelId format = *compressionType;
            if (ZelResult r = dict->Get(kZelTypeId, &format, sizeof(format), "CompressorFormat");
                r < 0 && r != kResultKeyNotFound)
                return r;
            return format == *sampleType ? kResultOk : kResultFormatNotSupported;
        }
        return askCodec(*compressionType, sampleType, 0, nullptr, nullptr);
    }

    // Success does not mean that anything was written: callers preset the outputs.
    ZelResult ZEL_CALL GetCompressorInfo(const ZelId* compressionType, const ZelId* sampleType, uint32_t nameCapacity,
                                         char* nameOut, int32_t* idOut) override {
        if (!compressionType) return kResultInvalidArgument;
        if (zelIsNull(*compressionType)) return kResultOk;
        ZelRef<IZelDictionary> dict;
        bool registered = false;
        if (ZelResult r = describeCompressor(*compressionType, dict, registered); r != 0) return r;
        if (registered) {
            if (nameOut) {
                if (ZelResult r = dict->Get(kZelTypeString, nameOut, nameCapacity, "CompressorName");
                    r < 0 && r != kResultKeyNotFound)
                    return r;
            }
            if (idOut) {
                if (ZelResult r = dict->Get(kZelTypeInt32, idOut, 4, "CompressorID"); r < 0 && r != kResultKeyNotFound)
                    return r;
            }
            return kResultOk;
        }
        return askCodec(*compressionType, sampleType, nameCapacity, nameOut, idOut);
    }

    // Decompressors are asked in registry order; the first to accept wins and may have adjusted
    // the format, which the record takes over. `classOut` may point into `record`.
    ZelResult ZEL_CALL FindDecompressor(const char* outputFormatText, int32_t outputFormatId, SoundFormat* record,
                                        ZelId* classOut) override {
        if (!record || !classOut) return kResultInvalidArgument;
        ZelRef<IZelDictionary> dict;
        if (ZelResult r = NewFormatDictionary(record, dict.put()); r < 0) return r;
        ScanRecord scan{
            ScanRecord::kByInterface, kResultFormatNotSupported, dict.get(), kNullId, kIidSoundDecompress, callback()};
        auto enumerator = ZelRef<IZelRegistryEnumerator>::adopt(callback()->GetRegistryEnumerator());
        if (enumerator) {
            if (outputFormatText) {
                if (ZelResult r = dict->Put(kZelTypeString, outputFormatText, 0, "SoundFormat_OutputFormatStr"); r < 0)
                    return r;
            }
            if (ZelResult r = dict->Put(kZelTypeInt32, &outputFormatId, 4, "SoundFormat_OutputFormatID"); r < 0)
                return r;
            if (ZelResult r = enumerator->Enumerate(scanEntry, &scan); r != 0) return r;
        }
        if (scan.status != kResultOk) return scan.status;
        if (ZelResult r = GetSoundFormat(dict.get(), record); r < 0) return r;
        *classOut = scan.classId;
        return kResultOk;
    }

    ZelResult ZEL_CALL OpenDecodedStream(const ZelId* compressionType, const SoundFormat* recordIn, IZelStream* source,
                                         int32_t frameRate, SoundFormat* recordOut, IZelStream** streamOut) override {
        return chains::openDecodedStream(this, callback(), compressionType, recordIn, source, frameRate, recordOut,
                                         streamOut);
    }
    ZelResult ZEL_CALL OpenResampledStream(const SoundFormat* recordIn, IZelStream* source, int32_t frameRate,
                                           SoundFormat* recordOut, IZelStream** streamOut) override {
        return chains::openResampledStream(this, callback(), recordIn, source, frameRate, recordOut, streamOut);
    }
    ZelResult ZEL_CALL OpenEncodedStream(const ZelId* compressionType, const SoundFormat* recordIn, IZelStream* source,
                                         SoundFormat* recordOut, IZelStream** streamOut) override {
        return chains::openEncodedStream(this, callback(), compressionType, recordIn, source, recordOut, streamOut);
    }
    ZelResult ZEL_CALL OpenFilteredStream(const SoundFormat* recordIn, IZelStream* source, IZelSoundFilter* filter,
                                          SoundFormat* recordOut, IZelStream** streamOut) override {
        return chains::openFilteredStream(this, callback(), recordIn, source, filter, recordOut, streamOut);
    }
    ZelResult ZEL_CALL BuildExportChain(const SoundFormat* record, IZelStream* source, const ZelId* sampleType,
                                        IZelDictionary* options, SoundFormat* recordOut,
                                        IZelStream** streamOut) override {
        return chains::buildExportChain(this, callback(), record, source, sampleType, options, recordOut, streamOut);
    }

    ZelResult ZEL_CALL OpenSampleStream(const SoundFormat* record, IZelStream* hostStream, int32_t swap16,
                                        int32_t signed8, IZelStream** streamOut) override {
        if (!record || !hostStream || !streamOut) return kResultInvalidArgument;
        *streamOut = nullptr;
        const ZelId* cls = &kClsSoundStream8Bit;
        if (!zelIsNull(record->iCompressionType)) {
            cls = &kClsSoundStream8Bit;  // compressed bytes pass unchanged
        } else if (record->iBitsPerSample > 0 && record->iBitsPerSample <= 8) {
            // The container decides: samples of fewer than 8 bits sit in a byte like 8-bit ones.
            if (signed8) cls = &kClsSoundStream8BitUnsigned;
        } else if (swap16) {
            cls = &kClsSoundStream16Bit;
        }
        ZelRef<IZelStream> stream;
        if (ZelResult r = newInstance(callback(), *cls, stream); r < 0) return r;
        ZelResult r = *cls == kClsSoundStream16Bit
                          ? static_cast<IZelSampleStream16*>(stream.get())->SetWindow(record, hostStream, swap16)
                          : static_cast<IZelSampleStream8*>(stream.get())->SetWindow(record, hostStream);
        if (r < 0) return r;
        *streamOut = stream.detach();
        return r;
    }

    ZelResult ZEL_CALL NewTimeAnchor(const SoundFormat* record, IZelStream* stream,
                                     IZelDictionary** anchorOut) override {
        if (!record || !stream || !anchorOut) return kResultInvalidArgument;
        *anchorOut = nullptr;
        // Without a byte rate there is no time to tell.
        if (record->iByteRate == 0) return kResultInvalidArgument;
        ZelRef<IZelDictionary> anchor;
        if (ZelResult r = NewDictionary(anchor.put()); r < 0) return r;
        uint32_t position = 0;
        if (ZelResult r = stream->GetPosition(&position); r < 0) return r;
        // Whole seconds: the division is an unsigned integer one before the conversion.
        const uint32_t wholeSeconds = position / static_cast<uint32_t>(record->iByteRate);
        const double seconds = static_cast<double>(wholeSeconds);
        if (ZelResult r = anchor->Put(kZelTypeDouble, &seconds, 8, "Anchor_TimeStart"); r < 0) return r;
        *anchorOut = anchor.detach();
        return kResultOk;
    }

    ZelResult ZEL_CALL SeekToAnchor(const SoundFormat* record, IZelStream* stream, IZelDictionary* anchor) override {
        if (!record || !stream || !anchor) return kResultInvalidArgument;
        int32_t frames = 0;
        double seconds = 0;
        if (anchor->Get(kZelTypeDouble, &seconds, 8, "Anchor_TimeStart") >= 0) {
            const double exact = static_cast<double>(record->iFrameRate) * seconds;
            // A time whose frame does not fit a 32-bit count names no place in the sound.
            if (!(exact > -2147483649.0 && exact < 2147483648.0)) return kResultInvalidArgument;
            frames = static_cast<int32_t>(exact);
        } else if (anchor->Get(kZelTypeInt32, &frames, 4, "Anchor_FrameStart") < 0) {
            return kResultInvalidArgument;
        }
        return stream->SetPosition(static_cast<uint32_t>(frames) * static_cast<uint32_t>(record->iBytesPerFrame));
    }

private:
    /// Copies the codec's registry description ("CompressorFormat", "CompressorName",
    /// "CompressorID") into a new dictionary; `registered` says whether any entry had one.
    ZelResult describeCompressor(const ZelId& codec, ZelRef<IZelDictionary>& dict, bool& registered) {
        if (ZelResult r = NewDictionary(dict.put()); r < 0) return r;
        ScanRecord scan{ScanRecord::kByClass, kResultFormatNotSupported, dict.get(), codec, kNullId, callback()};
        if (ZelResult r = runScan(scan); r != 0) return r;
        registered = scan.status == kResultOk;
        return kResultOk;
    }

    /// Without a registry description the codec answers for itself; a codec without
    /// IZelCompressionInfo, or one that does not describe its file formats, has nothing to say.
    ZelResult askCodec(const ZelId& codec, const ZelId* sampleType, uint32_t nameCapacity, char* nameOut,
                       int32_t* idOut) {
        ZelRef<IZelCompressionInfo> info;
        if (ZelResult r = newInstance(callback(), codec, info); r < 0)
            return r == kResultNoSuchInterface ? kResultOk : r;
        ZelResult r = info->GetFileFormatInfo(sampleType, nameCapacity, nameOut, idOut);
        return r == kResultNotImplemented ? kResultOk : r;
    }

    // What a sound looks like after encoding (compress) or decoding (!compress) with a codec
    // that may describe itself through IZelCompressionInfo. `recordOut` may be `recordIn`.
    ZelResult formatView(const ZelId* compressionType, const SoundFormat* recordIn, SoundFormat* recordOut,
                         bool compress) {
        if (!compressionType || !recordIn || !recordOut) return kResultInvalidArgument;
        ZelRef<IZelDictionary> dict;
        if (ZelResult r = NewFormatDictionary(recordIn, dict.put()); r < 0) return r;
        bool described = false;
        if (!zelIsNull(*compressionType)) {
            ZelRef<IZelCompressionInfo> info;
            ZelResult r = newInstance(callback(), *compressionType, info);
            if (r < 0 && r != kResultNoSuchInterface) return r;
            if (info) {
                r = compress ? info->GetCompressedFormat(dict.get()) : info->GetDecompressedFormat(dict.get());
                if (r < 0 && r != kResultNotImplemented) return r;
                described = r >= 0;
            }
        }
        if (ZelResult r = GetSoundFormat(dict.get(), recordOut); r < 0) return r;
        if (compress && !described) recordOut->iCompressionType = *compressionType;
        return kResultOk;
    }
};

}  // namespace

extern const ClassEntry kSoundServicesClass;
constexpr InterfaceEntry kSoundServicesInterfaces[] = {
    {&kIidVindoLoadControl, CSoundServices_IZelVindoLoadControl::create},
    {&kIidRegister, CSoundServices_IZelRegister::create},
    {&kIidSoundServices, CSoundServices_IZelSoundServices::create},
    {&kIidSoundResample, create::CSoundServices_IZelSoundResample},
    {&kIidSoundMix, create::CSoundServices_IZelSoundMix},
    {&kIidSoundSplit, create::CSoundServices_IZelSoundSplit},
    {&kIidSoundDepth, create::CSoundServices_IZelSoundDepth},
    {&kIidStream, create::CSoundServices_IZelStream},
};
constexpr ClassEntry kSoundServicesClass = classWithVars(
    kClsSoundServices, sizeof(SoundServicesVars), soundServicesCreate, soundServicesDestroy, kSoundServicesInterfaces);

#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit Windows host allocates instances of these sizes; they are fixed.
static_assert(kSoundServicesClass.instanceSize == 28);
#elif defined(_WIN64)
// A 64-bit Windows host allocates them at its own width: the header is six 8-byte words,
// and a reference among the variables is 8 bytes.
static_assert(kSoundServicesClass.instanceSize == 56);
#endif

}  // namespace zel
