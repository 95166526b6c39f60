#include "agents/agent.h"

namespace zel {

ZelResult readPatiently(IZelStream* stream, void* buffer, uint32_t count, uint32_t& actual) {
    constexpr int kEmptyReadsAtEnd = 16;
    ZelResult r = kResultOk;
    for (int tries = 0; tries < kEmptyReadsAtEnd; ++tries) {
        actual = 0;
        r = stream->Read(buffer, count, &actual);
        if (r < 0 || actual > 0 || count == 0) break;
    }
    return r;
}

}  // namespace zel

namespace zel::agent {

ZelResult newSettings(IZelCallback* callback, IZelDictionary** dictOut) {
    if (!dictOut) return kResultInvalidArgument;
    *dictOut = nullptr;
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    ZelResult r = services->NewDictionary(dictOut);
    if (r < 0) *dictOut = nullptr;
    return r;
}

ZelResult openSourceStream(IZelCallback* callback, const char* clipboardName, IZelUnknown* source,
                           IZelStream** streamOut) {
    if (!streamOut) return kResultInvalidArgument;
    ZelRef<IZelStreamMaker> maker;
    ZelRef<IZelFormatCodes> codes;
    if (ZelResult r = newInstance(callback, kClsStreamServices, maker); r < 0) return r;
    if (ZelResult r = newInstance(callback, kClsStreamServices, codes); r < 0) return r;
    ZelStreamRequest request{0, 0, 1, -1, 0x7FFFFFFF};
    request.formatCode &= ~0xFFFF;
    if (ZelResult r = codes->CodeForName(clipboardName, &request.formatCode); r < 0) return r;
    return maker->MakeStream(source, &request, streamOut);
}

namespace {

/// A sound receptor of either kind: both begin with Attach, Detach, Negotiate and SetFormat
/// in the same slots.
ZelResult negotiate(IZelUnknown* receptor, const ZelId& kind, int32_t* rate, int32_t* bits, ZelId* types,
                    ZelId* compressions) {
    if (kind == kStreamKind)
        return static_cast<IZelReceptorSoundStream*>(receptor)->Negotiate(1, rate, 0, 1, bits, 2, types, 2,
                                                                          compressions);
    return static_cast<IZelReceptorSoundBuffer*>(receptor)->Negotiate(1, rate, 0, 1, bits, 2, types, 2, compressions);
}

ZelResult setFormat(IZelUnknown* receptor, const ZelId& kind, const SoundFormat* record) {
    if (kind == kStreamKind) return static_cast<IZelReceptorSoundStream*>(receptor)->SetFormat(record);
    return static_cast<IZelReceptorSoundBuffer*>(receptor)->SetFormat(record);
}

/// How the stored samples differ from the host's, by the sample type that names their
/// conventions. That is the agent's own, except where a reader finds data kept in another
/// format's conventions ('snd ' resources can hold AIFF's signed big-endian samples).
void storedConventions(const ZelId& sampleType, const AgentTraits& traits, int32_t& swap16, int32_t& signed8) {
    swap16 = traits.swap16;
    signed8 = traits.signed8;
    if (sampleType == kClsAiff) {
        swap16 = 1;
        signed8 = 1;
    } else if (sampleType == kClsSndAgent) {
        swap16 = 1;
        signed8 = 0;
    } else if (sampleType == kClsWave) {
        swap16 = 0;
        signed8 = 0;
    }
}

}  // namespace

ZelResult deliver(IZelStreamReader* self, IZelCallback* callback, const AgentTraits& traits, SoundFormat& record,
                  IZelStream* stream, IZelUnknown* soundReceptor, const ZelId& soundKind,
                  IZelReceptorAnchor* anchorReceptor, ZelRef<IZelStream>& sampleStream) {
    uint32_t start = 0;
    if (ZelResult r = stream->GetPosition(&start); r < 0) return r;
    if (ZelResult r = self->Parse(stream, anchorReceptor, &record); r < 0) return r;
    if (!soundReceptor) return kResultOk;

    // The receptor writes its choices into entry 0 of each list.
    int32_t rate = record.iFrameRate;
    int32_t bits = record.iBitsPerSample;
    ZelId types[2] = {kNullId, *traits.classId};
    ZelId compressions[2] = {kNullId, record.iCompressionType};
    if (ZelResult r = negotiate(soundReceptor, soundKind, &rate, &bits, types, compressions); r < 0) return r;
    enum class Mode { Plain, WholeFile, Decode };
    const Mode mode = !zelIsNull(compressions[0]) ? Mode::Decode : !zelIsNull(types[0]) ? Mode::WholeFile : Mode::Plain;
    if (mode == Mode::WholeFile) {
        record.iOffset = static_cast<int32_t>(start);
        uint32_t end = 0;
        if (ZelResult r = stream->GetEnd(&end); r < 0) return r;
        record.iSize = static_cast<int32_t>(end - start);
    } else {
        record.iOffset = static_cast<int32_t>(static_cast<uint32_t>(record.iOffset) + start);
    }

    ZelRef<IZelSoundServices> services;
    ZelResult r = getSoundServices(callback, services);
    if (r >= 0) {
        sampleStream.reset();
        // The whole file is the file's own bytes: its headers are no samples, and a host that
        // asks for the file's sample type takes the file's conventions as they are.
        const bool convert = mode != Mode::WholeFile;
        int32_t swap16 = 0, signed8 = 0;
        storedConventions(record.SampleType, traits, swap16, signed8);
        r = services->OpenSampleStream(&record, stream, convert ? swap16 : 0, convert ? signed8 : 0,
                                       sampleStream.put());
    }
    if (r >= 0) r = sampleStream->Open(0, 2);
    if (r >= 0) r = sampleStream->SetPosition(0);
    if (r >= 0 && mode == Mode::Decode) r = self->AttachDecompressor();
    if (r >= 0) {
        record.iOffset = static_cast<int32_t>(start);
        r = setFormat(soundReceptor, soundKind, &record);
    }
    if (r >= 0) {
        if (soundKind == kStreamKind) {
            r = static_cast<IZelReceptorSoundStream*>(soundReceptor)->SetStream(sampleStream.get());
        } else if (soundKind == kBufferKind) {
            uint32_t n = 0;
            r = sampleStream->GetEnd(&n);
            if (r >= 0)
                r = self->PumpSamples(sampleStream.get(), static_cast<IZelReceptorSoundBuffer*>(soundReceptor), n);
        } else {
            r = kResultInvalidArgument;
        }
    }
    sampleStream.reset();
    return r;
}

void dropLoopOutsideSound(IZelCallback* callback, SoundFormat& record) {
    if (!hasLoop(record)) return;
    int64_t frames = record.iNumFrames;
    if (!zelIsNull(record.iCompressionType)) {
        // Compressed frames may be packets; the decoded view counts sample frames. Without it
        // only the loop's order can be checked.
        frames = -1;
        ZelRef<IZelSoundServices> services;
        SoundFormat decoded{};
        if (getSoundServices(callback, services) >= 0 &&
            services->GetDecompressedFormat(&record.iCompressionType, &record, &decoded) >= 0)
            frames = decoded.iNumFrames;
    }
    if (loopInsideSound(record.iLoopStartFrame, record.iLoopEndFrame, frames)) return;
    record.iLoopStart = record.iLoopStartFrame = 0;
    record.iLoopEnd = record.iLoopEndFrame = 0;
}

ZelResult sendAnchors(IZelReceptorAnchor* anchorReceptor, IZelDictionary* markerDict) {
    if (!anchorReceptor || !markerDict) return kResultInvalidArgument;
    int32_t ignored = 0;
    ZelResult r = anchorReceptor->BeginAnchors(&ignored, &ignored);
    if (r >= 0) {
        uint32_t n = 0;
        r = markerDict->Count(&n);
        for (uint32_t i = 0; r >= 0 && i < n; ++i) {
            int32_t type = 0;
            uint32_t size = 0;
            const char* key = nullptr;
            IZelDictionary* anchor = nullptr;  // borrowed
            r = markerDict->GetEntryAt(i, &type, &size, &key);
            // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
            if (r >= 0) r = markerDict->Get(type, &anchor, sizeof(anchor), key);
            if (r >= 0) r = anchorReceptor->AddAnchor(anchor);
        }
    }
    // The list is ended whatever happened, also after a failed start.
    ZelResult e = anchorReceptor->EndAnchors();
    return r < 0 ? r : e;
}

ZelResult pumpSamples(IZelStream* sampleStream, IZelReceptorSoundBuffer* receptor, uint32_t byteCount) {
    if (!sampleStream || !receptor) return kResultInvalidArgument;
    uint32_t remaining = byteCount;
    while (remaining > 0) {
        void* buffer = nullptr;
        uint32_t size = 0;
        if (ZelResult r = receptor->GetBuffer(remaining, &buffer, &size); r < 0) return r;
        // A receptor that lends more than is owed gets only what is owed.
        if (size > remaining) size = remaining;
        uint32_t actual = 0;
        const ZelResult r = readPatiently(sampleStream, buffer, size, actual);
        if (actual > size) actual = size;
        // The bytes a read reports are real even when it ends the data or fails (the host's
        // streams end a short last read that way), so they reach the receptor first.
        if (ZelResult c = receptor->CommitBuffer(buffer, actual); c < 0) return c;
        // The end of the data, reported or as nothing while bytes are owed, ends the pump.
        if (r == kResultEndOfStream || (r >= 0 && actual == 0)) break;
        if (r < 0) return r;
        remaining -= actual;
    }
    return kResultOk;
}

ZelResult attachDecompressor(IZelCallback* callback, SoundFormat& record, ZelRef<IZelStream>& sampleStream) {
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    ZelRef<IZelStream> decoded;
    const ZelId codec = record.iCompressionType;
    if (ZelResult r = services->OpenDecodedStream(&codec, &record, sampleStream.get(), 0, &record, decoded.put());
        r < 0)
        return r;
    sampleStream = std::move(decoded);
    return sampleStream->Open(0, 2);
}

ZelResult setSourceReader(IZelReader* reader, ZelRef<IZelReader>& held) {
    if (!reader) return kResultInvalidArgument;
    int32_t n = 0;
    if (ZelResult r = reader->CountReceptorTypes(&n); r < 0) return r;
    bool usable = false;
    for (int32_t i = 0; i < n && !usable; ++i) {
        ZelId kind{};
        if (ZelResult r = reader->GetReceptorType(i, &kind); r < 0) return r;
        usable = kind == kStreamKind;
    }
    if (!usable) return kResultNoUsableReceptor;
    replace(held, reader);
    return kResultOk;
}

ZelResult writeToFile(IZelCallback* callback, IZelWriter* self, const char* fileSpec) {
    ZelRef<IZelStreamMaker> maker;
    if (ZelResult r = newInstance(callback, kClsStreamServices, maker); r < 0) return r;
    ZelRef<IZelStream> output;
    ZelResult r = maker->MakeFileStream(fileSpec, output.put());
    if (r >= 0) r = output->Open(2, 0);
    if (r >= 0) r = self->WriteToStream(output.get());
    if (output) {
        // Flushed and closed whatever happened; their failures count when nothing failed before.
        ZelResult f = output->Flush();
        ZelResult c = output->Close();
        if (r >= 0) r = f < 0 ? f : c;
    }
    return r;
}

ZelResult writeToStream(IZelWriter* self, IZelReader* sourceReader, IZelStream* output) {
    if (!sourceReader) return kResultInvalidArgument;
    ZelResult r = kResultOk;
    auto receptor = query<IZelReceptorSoundStream>(self, &r);
    if (r < 0) return r;
    if (r = receptor->Attach(self); r < 0) return r;
    if (r = sourceReader->ReadInto(receptor.get(), &kStreamKind); r < 0) return r;
    ZelRef<IZelStream> sound;
    ZelRef<IZelDictionary> format, anchors;
    if (r = receptor->GetReceived(sound.put(), format.put(), anchors.put()); r < 0) return r;
    return self->WriteFile(sound.get(), format.get(), anchors.get(), output);
}

// The writer asks for neither decoding nor the whole file: it takes the data as the host
// holds it, compressed or not.
ZelResult negotiateForWriter(int32_t typeCount, ZelId* sampleTypes, int32_t compressionCount, ZelId* compressionTypes) {
    auto chooseNull = [](int32_t count, ZelId* list) {
        if (!list) return;
        for (int32_t i = 0; i < count; ++i) {
            if (zelIsNull(list[i])) {
                list[0] = list[i];
                return;
            }
        }
    };
    chooseNull(typeCount, sampleTypes);
    chooseNull(compressionCount, compressionTypes);
    return kResultOk;
}

ZelResult registerAgent(const AgentTraits& traits, IZelRegistry* registry, void* registration) {
    IZelDictionary* entry = nullptr;  // borrowed
    if (ZelResult r = registry->GetEntryDictionary(registration, traits.classId, &kIidAgent, &entry); r < 0) return r;
    const struct {
        const char* key;
        const char* value;
    } texts[] = {
        {"Name", traits.name},           {"Format", traits.clipboardName},        {"FileCreator", traits.fileCreator},
        {"FileTypes", traits.fileTypes}, {"MacScrapTypes", traits.macScrapTypes}, {"FileExts", traits.fileExts}};
    for (const auto& t : texts) {
        if (ZelResult r = entry->Put(kZelTypeString, t.value, 0, t.key); r < 0) return r;
    }
    const ZelId kinds[3] = {kStreamKind, kBufferKind, kAnchorKind};
    if (ZelResult r = registry->GetEntryDictionary(registration, traits.classId, &kIidReader, &entry); r < 0) return r;
    if (ZelResult r = entry->Put(kZelTypeBlock, kinds, 2 * sizeof(ZelId), "UnderstoodReceptors"); r < 0) return r;
    if (ZelResult r = registry->GetEntryDictionary(registration, traits.classId, &kIidStreamReader, &entry); r < 0)
        return r;
    if (ZelResult r = entry->Put(kZelTypeBlock, kinds, 3 * sizeof(ZelId), "UnderstoodReceptors"); r < 0) return r;
    if (ZelResult r = registry->GetEntryDictionary(registration, traits.classId, &kIidWriter, &entry); r < 0) return r;
    return entry->Put(kZelTypeBlock, kinds, sizeof(ZelId), "ProvidedReceptors");
}

}  // namespace zel::agent
