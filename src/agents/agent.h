// The machinery the three file agents share: the reader, stream reader, writer, the agents'
// own receptors and the registration, parameterised by the agent's traits. The format's own
// operations come from its AgentFormatOps.
#pragma once

#include <cstdio>
#include <utility>

#include "agents/agent_format.h"
#include "services/sound_services.h"

namespace zel::agent {

/// The receptor kinds are the receptor interfaces' identifiers.
inline constexpr const ZelId& kStreamKind = kIidReceptorSoundStream;
// deliver casts the sound receptor by its kind: one of this kind gets the samples copied into
// buffers it lends, while a kStreamKind one gets the sample stream itself.
inline constexpr const ZelId& kBufferKind = kIidReceptorSoundBuffer;
inline constexpr const ZelId& kAnchorKind = kIidReceptorAnchor;

/// Replaces a held reference: the new one is taken before the old one goes.
template <class T>
void replace(ZelRef<T>& held, T* next) {
    // Replacing a reference by the object it already holds never drops the last count in between.
    held = ZelRef<T>::retain(next);
}

// The dictionary comes from the host's sound services. A null dictOut is refused, and after any
// other failure *dictOut is null.
[[nodiscard]] ZelResult newSettings(IZelCallback* callback, IZelDictionary** dictOut);
// The clipboard name is first turned into a format code by the stream services, and that code goes
// into the request from which the stream is made.
[[nodiscard]] ZelResult openSourceStream(IZelCallback* callback, const char* clipboardName, IZelUnknown* source,
                                         IZelStream** streamOut);
// Parse fills the record with offsets relative to the stream's position on entry. With a start of
// 100 and a parsed offset of 44, the sample stream is opened at 144, and the record's offset is
// set to 100 before the receptor sees it. If the receptor chooses the whole file, the sound runs
// from the start to the stream's end instead. sampleStream must be the reader's own member,
// because AttachDecompressor, called through self in the middle, swaps it for the decoded stream.
// Without a sound receptor the work ends after Parse.
[[nodiscard]] ZelResult deliver(IZelStreamReader* self, IZelCallback* callback, const AgentTraits& traits,
                                SoundFormat& record, IZelStream* stream, IZelUnknown* soundReceptor,
                                const ZelId& soundKind, IZelReceptorAnchor* anchorReceptor,
                                ZelRef<IZelStream>& sampleStream);
/// Clears a record's loop when it does not lie inside the sound (see loopInsideSound), for
/// every reader alike; frames of compressed data are counted in their decoded form.
void dropLoopOutsideSound(IZelCallback* callback, SoundFormat& record);
// Anchors go out in the dictionary's index order, and the first one that fails stops the loop.
// That failure is returned in preference to one from EndAnchors.
[[nodiscard]] ZelResult sendAnchors(IZelReceptorAnchor* anchorReceptor, IZelDictionary* markerDict);
// Copies in pieces of the size the receptor lends: for 10000 bytes and buffers of 4096 it commits
// 4096, 4096 and 1808. Data that ends early still counts as success, so the receptor may get fewer
// bytes than byteCount.
[[nodiscard]] ZelResult pumpSamples(IZelStream* sampleStream, IZelReceptorSoundBuffer* receptor, uint32_t byteCount);
// The record is both the description of the compressed data and the place for the decoded one, so
// the codec's identifier is copied out before the call. sampleStream is replaced only once the
// decoded stream exists.
[[nodiscard]] ZelResult attachDecompressor(IZelCallback* callback, SoundFormat& record,
                                           ZelRef<IZelStream>& sampleStream);
// A reader is accepted only if it lists kStreamKind, the one kind writeToStream asks for. On
// failure the reader held before stays.
[[nodiscard]] ZelResult setSourceReader(IZelReader* reader, ZelRef<IZelReader>& held);
// Opens a file stream and hands it to the writer's own WriteToStream, so both ways of writing
// share one path.
[[nodiscard]] ZelResult writeToFile(IZelCallback* callback, IZelWriter* self, const char* fileSpec);
// The writer's own stream receptor is the meeting point: the source reader delivers into it,
// GetReceived takes out the sound, format and anchors, and WriteFile stores them. ReadInto must
// therefore finish before GetReceived.
[[nodiscard]] ZelResult writeToStream(IZelWriter* self, IZelReader* sourceReader, IZelStream* output);
// Copies the first null identifier of each list to entry 0, where deliver looks for the answer. A
// list without one is left as it is, so its entry 0 stands.
[[nodiscard]] ZelResult negotiateForWriter(int32_t typeCount, ZelId* sampleTypes, int32_t compressionCount,
                                           ZelId* compressionTypes);
// The receptor lists are prefixes of one array ordered stream, buffer, anchor: the writer
// registers 1, the reader 2 and the stream reader 3. Reordering that array would change what each
// of them announces.
[[nodiscard]] ZelResult registerAgent(const AgentTraits& traits, IZelRegistry* registry, void* registration);

/// Reader operations common to all agents; `Base` is the reader interface (IZelFileReader
/// for WAVE and AIFF, IZelResourceReader for 'snd ').
template <class Self, class Base, const AgentTraits& T>
class AgentReaderBase : public ZelObject<Self, Base> {
public:
    // The count must agree with the indices GetReceptorType accepts and with the two kinds
    // registerAgent stores for the reader.
    ZelResult ZEL_CALL CountReceptorTypes(int32_t* countOut) override {
        if (!countOut) return kResultInvalidArgument;
        *countOut = 2;
        return kResultOk;
    }
    ZelResult ZEL_CALL GetReceptorType(int32_t index, ZelId* kindOut) override {
        if (!kindOut) return kResultInvalidArgument;
        if (index == 0)
            *kindOut = kStreamKind;
        else if (index == 1)
            *kindOut = kBufferKind;
        else
            return kResultInvalidArgument;
        return kResultOk;
    }
    // The source is only held here; ReadInto opens a stream on it anew each time.
    ZelResult ZEL_CALL SetSource(IZelUnknown* source) override {
        replace(source_, source);
        return kResultOk;
    }
    // Settings given to a reader are accepted but not kept, so GetSettings answers with a new
    // dictionary each time.
    ZelResult ZEL_CALL SetSettings(IZelDictionary*) override { return kResultOk; }
    ZelResult ZEL_CALL GetSettings(IZelDictionary** dictOut) override { return NewSettings(dictOut); }
    ZelResult ZEL_CALL NewSettings(IZelDictionary** dictOut) override { return newSettings(this->callback(), dictOut); }
    ZelResult ZEL_CALL QueryOption(const char*, int32_t* valueOut) override {
        if (valueOut) *valueOut = 0;
        return kResultInvalidArgument;
    }
    ZelResult ZEL_CALL CheckOption(int32_t, int32_t) override { return kStatusNotHandled; }
    // Finds the receptor's anchor side, opens the source stream and leaves the rest to
    // readIntoWith, where a stream reader does the delivery.
    ZelResult ZEL_CALL ReadInto(IZelUnknown* receptor, const ZelId* kind) override {
        if (!receptor || !kind) return kResultInvalidArgument;
        // The stream comes through the reader's own slot, which differs between agents.
        ZelResult r = kResultOk;
        auto anchors = query<IZelReceptorAnchor>(receptor, &r);
        // A receptor without an anchor interface is normal and is read without anchors; another
        // failure of the query ends the read.
        if (r < 0 && r != kResultNoSuchInterface) return r;
        if (anchors) {
            // The anchor receptor must know its sound receptor before BeginAnchors, which passes
            // the new list on to it.
            if (ZelResult a = anchors->Attach(receptor); a < 0) return a;
        }
        ZelRef<IZelStream> stream;
        if (ZelResult s = static_cast<Self*>(this)->OpenSourceStream(source_.get(), stream.put()); s < 0) return s;
        return readIntoWith(receptor, kind, anchors.get(), stream.get());
    }

protected:
    ZelResult readIntoWith(IZelUnknown* receptor, const ZelId* kind, IZelReceptorAnchor* anchors, IZelStream* stream) {
        ZelResult r = stream->Open(0, 1);
        // Only a stream opened here is closed here. One that was already open is used as it is and
        // left open for whoever opened it.
        const bool opened = r == kResultOk;
        if (r < 0 && r != kResultStreamAlreadyOpen) return r;
        // The query gives an interface object with a state of its own, so the connections made
        // below start from none.
        auto reader = query<IZelStreamReader>(this, &r);
        if (r >= 0) r = reader->ConnectReceptor(receptor, kind);
        if (r >= 0 && anchors) r = reader->ConnectReceptor(anchors, &kAnchorKind);
        if (r >= 0) r = reader->Deliver(stream);
        if (opened) {
            ZelResult c = stream->Close();
            // A failed close is reported only when the delivery itself succeeded, so it never
            // hides the earlier error.
            if (r >= 0 && c < 0) r = c;
        }
        return r;
    }

    ZelRef<IZelUnknown> source_;
};

/// WAVE's and AIFF's reader: the item operations refuse, the source stream is slot 15.
template <class Self, const AgentTraits& T>
class AgentFileReader : public AgentReaderBase<Self, IZelFileReader, T> {
public:
    // The outputs are cleared before the refusal, so a caller that ignores the result reads zero
    // items and an empty name.
    ZelResult ZEL_CALL GetItemCount(int32_t* countOut) override {
        if (countOut) *countOut = 0;
        return kResultInvalidArgument;
    }
    ZelResult ZEL_CALL GetItemSelector(int32_t, char* nameOut, IZelDictionary** dictOut) override {
        if (dictOut) *dictOut = nullptr;
        if (nameOut) nameOut[0] = '\0';
        return kResultInvalidArgument;
    }
    ZelResult ZEL_CALL SelectItem(IZelDictionary*) override { return kResultInvalidArgument; }
    ZelResult ZEL_CALL OpenSourceStream(IZelUnknown* source, IZelStream** streamOut) override {
        return openSourceStream(this->callback(), T.clipboardName, source, streamOut);
    }
};

// Receptors are connected first, then Deliver runs the whole transfer and calls back into Parse,
// PumpSamples and AttachDecompressor of this same object. The sound record lives in the class's
// instance variables, not in this object, and Deliver and AttachDecompressor work on that one
// record.
template <class Self, const AgentTraits& T>
class AgentStreamReader : public ZelObject<Self, IZelStreamReader> {
public:
    // Connections are never undone; they end with this object.
    ZelResult ZEL_CALL ConnectReceptor(IZelUnknown* receptor, const ZelId* kind) override {
        if (!kind) return kResultInvalidArgument;
        if (*kind == kAnchorKind) {
            if (anchorReceptor_) return kResultReceptorAlreadyConnected;
            replace(anchorReceptor_, static_cast<IZelReceptorAnchor*>(receptor));
        } else if (*kind == kStreamKind || *kind == kBufferKind) {
            // Stream and buffer receptors share one slot, so connecting a buffer after a stream is
            // refused just like a second stream.
            if (soundReceptor_) return kResultReceptorAlreadyConnected;
            replace(soundReceptor_, receptor);
            // The receptor is held as a plain IZelUnknown, so the kind is what later tells deliver
            // which interface to cast it to.
            soundKind_ = *kind;
        } else {
            return kResultReceptorNotUnderstood;
        }
        ++connected_;
        return kResultOk;
    }
    ZelResult ZEL_CALL CountReceptors(int32_t* countOut) override {
        if (!countOut) return kResultInvalidArgument;
        *countOut = connected_;
        return kResultOk;
    }
    ZelResult ZEL_CALL GetReceptor(int32_t index, IZelUnknown**) override {
        // No receptor is handed out; the two results only tell an index below the connected count
        // from one beyond it.
        return index < connected_ ? kResultNotImplemented : kResultNoSuchReceptor;
    }
    ZelResult ZEL_CALL Deliver(IZelStream* stream) override {
        if (!stream) return kResultInvalidArgument;
        return deliver(this, this->callback(), T, *this->template vars<SoundFormat>(), stream, soundReceptor_.get(),
                       soundKind_, anchorReceptor_.get(), sampleStream_);
    }
    ZelResult ZEL_CALL Parse(IZelStream* stream, IZelReceptorAnchor* anchorReceptor, SoundFormat* record) override {
        if (!stream || !record) return kResultInvalidArgument;
        const ZelResult r = T.ops->parse(this, this->callback(), stream, anchorReceptor, record);
        // Done here rather than in each format's parser, so that a record from a successful Parse
        // has been through the same loop check whatever the format.
        if (r >= 0) dropLoopOutsideSound(this->callback(), *record);
        return r;
    }
    ZelResult ZEL_CALL ReadMarkers(IZelStream* stream, IZelDictionary** markerDictOut) override {
        return T.ops->readMarkers(this, this->callback(), stream, markerDictOut);
    }
    ZelResult ZEL_CALL ReadLoops(IZelStream* stream, IZelDictionary** loopDictOut) override {
        return T.ops->readLoops(this, this->callback(), stream, loopDictOut);
    }
    ZelResult ZEL_CALL ApplyLoops(SoundFormat* record, IZelDictionary* markerDict, IZelDictionary* loopDict) override {
        return T.ops->applyLoops(this, this->callback(), record, markerDict, loopDict);
    }
    ZelResult ZEL_CALL SendAnchors(IZelReceptorAnchor* anchorReceptor, IZelDictionary* markerDict) override {
        // An agent that sends no anchors reports success without looking at the arguments, so null
        // ones are no error there.
        if (!T.sendsAnchors) return kResultOk;
        return sendAnchors(anchorReceptor, markerDict);
    }
    ZelResult ZEL_CALL PumpSamples(IZelStream* sampleStream, IZelReceptorSoundBuffer* receptor,
                                   uint32_t byteCount) override {
        return pumpSamples(sampleStream, receptor, byteCount);
    }
    // Deliver calls this when the receptor chose decoding, after the sample stream is opened and
    // before SetFormat, so that the receptor is told the decoded format.
    ZelResult ZEL_CALL AttachDecompressor() override {
        return attachDecompressor(this->callback(), *this->template vars<SoundFormat>(), sampleStream_);
    }

private:
    // Held only while deliver runs: it is filled after the negotiation and released before deliver
    // returns.
    ZelRef<IZelStream> sampleStream_;
    ZelId soundKind_{};
    ZelRef<IZelUnknown> soundReceptor_;
    ZelRef<IZelReceptorAnchor> anchorReceptor_;
    int32_t connected_ = 0;
};

// A writer pulls its sound: SetSourceReader comes first, then WriteToFile leads to WriteToStream,
// which reads the source and ends in WriteFile, where the format's own code takes over.
template <class Self, const AgentTraits& T>
class AgentWriter : public ZelObject<Self, IZelWriter> {
public:
    /// A writer starts with an empty settings dictionary; without one it cannot be made.
    ZelResult construct() { return newSettings(this->callback(), settings_.put()); }

    ZelResult ZEL_CALL CountReceptorTypes(int32_t* countOut) override {
        if (!countOut) return kResultInvalidArgument;
        *countOut = 1;
        return kResultOk;
    }
    ZelResult ZEL_CALL GetReceptorType(int32_t index, ZelId* kindOut) override {
        if (!kindOut || index != 0) return kResultInvalidArgument;
        *kindOut = kStreamKind;
        return kResultOk;
    }
    ZelResult ZEL_CALL SetSourceReader(IZelReader* reader) override { return setSourceReader(reader, sourceReader_); }
    // The dictionary made by construct is let go here, and GetSettings returns the new one from
    // then on.
    ZelResult ZEL_CALL SetSettings(IZelDictionary* dict) override {
        replace(settings_, dict);
        return kResultOk;
    }
    // The caller gets a reference of its own to the dictionary the writer holds, so changes made
    // through it are seen by the writer too.
    ZelResult ZEL_CALL GetSettings(IZelDictionary** dictOut) override {
        if (!dictOut) return kResultInvalidArgument;
        *dictOut = ZelRef<IZelDictionary>::retain(settings_.get()).detach();
        return kResultOk;
    }
    ZelResult ZEL_CALL NewSettings(IZelDictionary** dictOut) override { return newSettings(this->callback(), dictOut); }
    ZelResult ZEL_CALL QueryOption(const char*, int32_t* valueOut) override {
        if (valueOut) *valueOut = 0;
        return kResultOk;
    }
    // The hint is -1 whatever the source, but a source reader must have been set.
    ZelResult ZEL_CALL GetSizeHint(int32_t* valueOut) override {
        if (!sourceReader_) return kResultInvalidArgument;
        if (valueOut) *valueOut = -1;
        return kResultOk;
    }
    ZelResult ZEL_CALL WriteToFile(const char* fileSpec) override {
        if (!fileSpec) return kResultInvalidArgument;
        return writeToFile(this->callback(), this, fileSpec);
    }
    ZelResult ZEL_CALL WriteToStream(IZelStream* output) override {
        if (!output) return kResultInvalidArgument;
        return writeToStream(this, sourceReader_.get(), output);
    }
    ZelResult ZEL_CALL WriteFile(IZelStream* soundStream, IZelDictionary* formatDict, IZelDictionary* anchorList,
                                 IZelStream* output) override {
        // The anchor list may be null and is passed on as it is, so a format's writeFile has to
        // cope with a sound without anchors.
        if (!soundStream || !formatDict || !output) return kResultInvalidArgument;
        return T.ops->writeFile(this, this->callback(), soundStream, formatDict, anchorList, output);
    }

private:
    ZelRef<IZelReader> sourceReader_;
    ZelRef<IZelDictionary> settings_;
};

/// The receptor through which the host pushes a sound into a writer.
template <class Self, const AgentTraits& T>
class AgentReceptorSoundStream : public ZelObject<Self, IZelReceptorSoundStream> {
public:
    ZelResult ZEL_CALL Attach(IZelUnknown*) override { return kResultOk; }
    ZelResult ZEL_CALL Detach(IZelUnknown*) override { return kResultOk; }
    // The rate and sample size are left as proposed; only the two type lists are answered.
    ZelResult ZEL_CALL Negotiate(int32_t, int32_t*, int32_t, int32_t, int32_t*, int32_t typeCount, ZelId* sampleTypes,
                                 int32_t compressionCount, ZelId* compressionTypes) override {
        return negotiateForWriter(typeCount, sampleTypes, compressionCount, compressionTypes);
    }
    ZelResult ZEL_CALL SetFormat(const SoundFormat* record) override {
        ZelRef<IZelSoundServices> services;
        if (ZelResult r = getSoundServices(this->callback(), services); r < 0) return r;
        ZelRef<IZelDictionary> dict;
        ZelResult r = services->NewFormatDictionary(record, dict.put());
        // The earlier format is replaced only when the new dictionary was made, so a failed call
        // leaves it in place.
        if (r >= 0) format_ = std::move(dict);
        return r;
    }
    ZelResult ZEL_CALL SetStream(IZelStream* stream) override {
        replace(stream_, stream);
        return kResultOk;
    }
    ZelResult ZEL_CALL SetAnchorList(IZelDictionary* list) override {
        replace(anchors_, list);
        return kResultOk;
    }
    // Each output is optional. The receptor keeps its own references, so asking again gives the
    // same objects until new ones are set.
    ZelResult ZEL_CALL GetReceived(IZelStream** streamOut, IZelDictionary** formatOut,
                                   IZelDictionary** anchorsOut) override {
        give(stream_, streamOut);
        give(format_, formatOut);
        give(anchors_, anchorsOut);
        return kResultOk;
    }

private:
    template <class U>
    static void give(const ZelRef<U>& held, U** out) {
        if (out) *out = ZelRef<U>::retain(held.get()).detach();
    }

    ZelRef<IZelStream> stream_;
    ZelRef<IZelDictionary> format_;
    ZelRef<IZelDictionary> anchors_;
};

/// The receptor through which the host hands a writer the sound's anchors.
template <class Self, const AgentTraits& T>
class AgentReceptorAnchor : public ZelObject<Self, IZelReceptorAnchor> {
public:
    // The sound receptor is the agent's own IZelReceptorSoundStream, which receives the list.
    // It is taken as it is, not asked for: asking the class instance for the interface gives a
    // new interface object with a state of its own, which would receive the list in its place.
    ZelResult ZEL_CALL Attach(IZelUnknown* soundReceptor) override {
        replace(soundReceptor_, static_cast<IZelReceptorSoundStream*>(soundReceptor));
        return kResultOk;
    }
    ZelResult ZEL_CALL Detach(IZelUnknown*) override { return kResultOk; }
    // The list is handed to the sound receptor while still empty. Both then hold the same
    // dictionary, so anchors added later reach the writer without another call.
    ZelResult ZEL_CALL BeginAnchors(int32_t*, int32_t*) override {
        ZelRef<IZelSoundServices> services;
        if (ZelResult r = getSoundServices(this->callback(), services); r < 0) return r;
        ZelRef<IZelDictionary> list;
        if (ZelResult r = services->NewDictionary(list.put()); r < 0) return r;
        if (soundReceptor_) {
            if (ZelResult r = soundReceptor_->SetAnchorList(list.get()); r < 0) return r;
        }
        // Kept only after the sound receptor has accepted it, so a failed start does not leave
        // AddAnchor filling a list the writer never got.
        list_ = std::move(list);
        return kResultOk;
    }
    ZelResult ZEL_CALL AddAnchor(IZelDictionary* anchor) override {
        if (!anchor) return kResultInvalidArgument;
        if (!list_) return kResultNoAnchorList;
        // The count before the addition gives the key: the first anchor finds 0 entries and
        // becomes "1", the third finds 2 and becomes "3".
        uint32_t n = 0;
        if (ZelResult r = list_->Count(&n); r < 0) return r;
        // Keys are the arrival numbers, from 1.
        char key[16];
        (void)std::snprintf(key, sizeof(key), "%lu", static_cast<unsigned long>(n) + 1);
        // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
        return list_->Put(kZelTypeDictionary, &anchor, sizeof(anchor), key);
    }
    // Nothing is left to do, as the sound receptor has had the list since BeginAnchors. That also
    // makes the call harmless after a failed start.
    ZelResult ZEL_CALL EndAnchors() override { return kResultOk; }

private:
    ZelRef<IZelDictionary> list_;
    ZelRef<IZelReceptorSoundStream> soundReceptor_;
};

// Stores the agent's names and receptor kinds, all taken from its traits, in the host's registry.
template <class Self, const AgentTraits& T>
class AgentRegister : public ZelObject<Self, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        if (!registry) return kResultInvalidArgument;
        return registerAgent(T, registry, registration);
    }
};

}  // namespace zel::agent
