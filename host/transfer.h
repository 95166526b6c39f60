// The host's side of import and export: its receptors, its source reader, and a driver that
// imports a file into a stream and exports a stream as a file through a module agent.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/containers.h"
#include "host/host.h"

namespace zelhost {

/// The data form the host asks for on import.
enum class ImportMode {
    Plain,      ///< the sample data window, as stored (compressed data stays compressed)
    WholeFile,  ///< the file's bytes from the start of the data stream to its end
    Decode,     ///< compressed data decoded to linear samples
};

/// Receives a sound's further data (zel/sound_data.h): the keys of every call, in one dictionary.
class SoundDataReceptor final : public HostObject<IZelReceptorSoundData> {
public:
    explicit SoundDataReceptor(LiveCounts& counts);
    ZelResult ZEL_CALL SetSoundData(IZelDictionary* data) override;

    /// What was received; null when nothing was.
    IZelDictionary* data() const { return data_.get(); }

private:
    ZelRef<IZelDictionary> data_;
};

/// Receives anchors: keeps a reference to each, in delivery order. It also takes the sound's
/// further data, which a reader hands to the anchor receptor it was given.
class AnchorReceptor final : public HostObject<IZelReceptorAnchor> {
public:
    explicit AnchorReceptor(LiveCounts& counts)
        : HostObject(counts, zel::kIidReceptorAnchor), soundData_(makeHostObject<SoundDataReceptor>(counts)) {}
    ZelResult ZEL_CALL QueryInterface(const ZelId* iid, void** out) override {
        if (iid && out && *iid == zel::kIidReceptorSoundData) {
            soundData_->AddRef();
            *out = static_cast<IZelReceptorSoundData*>(soundData_.get());
            return kResultOk;
        }
        return HostObject::QueryInterface(iid, out);
    }
    ZelResult ZEL_CALL Attach(IZelUnknown*) override { return kResultOk; }
    ZelResult ZEL_CALL Detach(IZelUnknown*) override { return kResultOk; }
    ZelResult ZEL_CALL BeginAnchors(int32_t* a, int32_t* b) override;
    ZelResult ZEL_CALL AddAnchor(IZelDictionary* anchor) override;
    ZelResult ZEL_CALL EndAnchors() override;

    const std::vector<ZelRef<IZelDictionary>>& anchors() const { return anchors_; }
    int lists() const { return lists_; }
    bool ended() const { return ended_; }
    IZelDictionary* soundData() const { return soundData_->data(); }

private:
    ZelRef<SoundDataReceptor> soundData_;
    std::vector<ZelRef<IZelDictionary>> anchors_;
    int lists_ = 0;
    bool open_ = false;
    bool ended_ = false;
};

/// Shared by the two sound receptors: the choice made in Negotiate and the received format.
struct ReceivedSound {
    ImportMode mode = ImportMode::Plain;
    bool formatReceived = false;
    SoundFormat format{};
};

/// What the two kinds of sound receptor share: they answer the negotiation with the host's
/// mode, keep the format, and offer an anchor receptor through QueryInterface.
template <class Iface>
class SoundReceptorBase : public HostObject<Iface> {
public:
    ZelResult ZEL_CALL QueryInterface(const ZelId* iid, void** out) override {
        if (!iid || !out) return kResultInvalidArgument;
        if (*iid == zel::kIidReceptorAnchor) {
            anchors_->AddRef();
            *out = static_cast<IZelReceptorAnchor*>(anchors_.get());
            return kResultOk;
        }
        return HostObject<Iface>::QueryInterface(iid, out);
    }
    ZelResult ZEL_CALL Attach(IZelUnknown*) override { return kResultOk; }
    ZelResult ZEL_CALL Detach(IZelUnknown*) override { return kResultOk; }
    // Entry 0 of each list carries the choice: a sample type asks for the whole file, a
    // compression type for decoded data, null entries for the data as stored.
    ZelResult ZEL_CALL Negotiate(int32_t, int32_t*, int32_t, int32_t, int32_t*, int32_t typeCount, ZelId* sampleTypes,
                                 int32_t compressionCount, ZelId* compressionTypes) override {
        if (received_.mode == ImportMode::WholeFile && sampleTypes && typeCount > 1) sampleTypes[0] = sampleTypes[1];
        if (received_.mode == ImportMode::Decode && compressionTypes && compressionCount > 1)
            compressionTypes[0] = compressionTypes[1];
        return kResultOk;
    }
    ZelResult ZEL_CALL SetFormat(const SoundFormat* record) override {
        if (!record) return kResultInvalidArgument;
        received_.format = *record;
        received_.formatReceived = true;
        return kResultOk;
    }

    const ReceivedSound& received() const { return received_; }
    AnchorReceptor& anchorReceptor() const { return *anchors_.get(); }

protected:
    SoundReceptorBase(LiveCounts& counts, const ZelId& iid, ImportMode mode)
        : HostObject<Iface>(counts, iid), anchors_(makeHostObject<AnchorReceptor>(counts)) {
        received_.mode = mode;
    }

private:
    ReceivedSound received_;
    ZelRef<AnchorReceptor> anchors_;
};

/// The stream kind of receptor: takes the sound as a stream.
class StreamReceptor final : public SoundReceptorBase<IZelReceptorSoundStream> {
public:
    StreamReceptor(LiveCounts& counts, ImportMode mode)
        : SoundReceptorBase(counts, zel::kIidReceptorSoundStream, mode) {}
    ZelResult ZEL_CALL SetStream(IZelStream* stream) override;
    ZelResult ZEL_CALL SetAnchorList(IZelDictionary* list) override;
    ZelResult ZEL_CALL GetReceived(IZelStream** streamOut, IZelDictionary** formatOut,
                                   IZelDictionary** anchorsOut) override;

    IZelStream* stream() const { return stream_.get(); }

private:
    ZelRef<IZelStream> stream_;
    ZelRef<IZelDictionary> anchorList_;
};

/// The buffer kind of receptor: lends its buffer and hands each filled part to a sink.
class BufferReceptor final : public SoundReceptorBase<IZelReceptorSoundBuffer> {
public:
    using Sink = std::function<ZelResult(const uint8_t* bytes, uint32_t count)>;
    BufferReceptor(LiveCounts& counts, ImportMode mode, uint32_t bufferSize, Sink sink);
    ZelResult ZEL_CALL GetBuffer(uint32_t maxBytes, void** bufferOut, uint32_t* sizeOut) override;
    ZelResult ZEL_CALL CommitBuffer(void* buffer, uint32_t byteCount) override;

    uint64_t committed() const { return committed_; }

private:
    std::vector<uint8_t> buffer_;
    Sink sink_;
    uint64_t committed_ = 0;
};

/// The host's reader of a sound it holds, given to a writer on export: delivers the format,
/// the stream and the anchors into the writer's receptor.
class SoundSourceReader final : public HostObject<IZelReader> {
public:
    /// `data`, the sound's further data (may be null), goes into the writer's format dictionary.
    SoundSourceReader(LiveCounts& counts, const SoundFormat& format, IZelStream* stream,
                      std::vector<ZelRef<IZelDictionary>> anchors, IZelDictionary* data = nullptr);
    ZelResult ZEL_CALL CountReceptorTypes(int32_t* countOut) override;
    ZelResult ZEL_CALL GetReceptorType(int32_t index, ZelId* kindOut) override;
    ZelResult ZEL_CALL SetSource(IZelUnknown*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SetSettings(IZelDictionary*) override { return kResultOk; }
    ZelResult ZEL_CALL GetSettings(IZelDictionary** dictOut) override;
    ZelResult ZEL_CALL NewSettings(IZelDictionary** dictOut) override { return GetSettings(dictOut); }
    ZelResult ZEL_CALL QueryOption(const char*, int32_t* valueOut) override;
    ZelResult ZEL_CALL CheckOption(int32_t, int32_t) override { return kStatusNotHandled; }
    ZelResult ZEL_CALL GetItemCount(int32_t* countOut) override;
    ZelResult ZEL_CALL GetItemSelector(int32_t, char*, IZelDictionary**) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL SelectItem(IZelDictionary*) override { return kResultNotImplemented; }
    ZelResult ZEL_CALL ReadInto(IZelUnknown* receptor, const ZelId* kind) override;

private:
    SoundFormat format_;
    ZelRef<IZelStream> stream_;
    std::vector<ZelRef<IZelDictionary>> anchors_;
    ZelRef<IZelDictionary> data_;
};

/// Whether a record carries a loop: its frames say so, or its byte positions (a frame smaller
/// than a byte, 4-bit mono, has byte position 0 for its first frames).
inline bool hasLoop(const SoundFormat& f) {
    return f.iLoopStartFrame != 0 || f.iLoopEndFrame != 0 || f.iLoopStart != 0 || f.iLoopEnd != 0;
}

/// How many of a file's first bytes agentForFile looks at first: enough for every header of the
/// resources in the wild, which have one or two entries of each kind. A resource whose counts
/// put its sound header further is looked at again as far as they say.
inline constexpr size_t kContentHeadBytes = 4096;

/// Which agent reads a file, by its first bytes (`length` is how many there are, the whole file
/// when it is shorter than kContentHeadBytes): the first container whose content test takes
/// them. Null when none does.
ZelId agentForContent(const uint8_t* head, size_t length);
/// The compression a file's first bytes name, as compressionText gives it ("'MAC3' (MACE 3:1)"):
/// the type of an AIFF-C common chunk, or the format or identifier of a 'snd ' compressed
/// header. Empty when the bytes name none.
std::string storedCompression(const uint8_t* head, size_t length);
/// The codec pack's class for the format tag of a little-endian WAVE file's first format chunk,
/// where that is a codec whose library the pack loads on first use (GSM 6.10, MPEG Layer 3);
/// null otherwise, and where the bytes end before the tag.
ZelId waveCodecClass(const uint8_t* head, size_t length);
/// The codec pack's class for the data of a file's first bytes where the pack decodes it through
/// a library loaded on first use: waveCodecClass for WAVE, MACE 3:1 and 6:1 for AIFF-C and 'snd '.
ZelId libraryCodecClass(const uint8_t* head, size_t length);
/// The first `bytes` of `path` (fewer when the file is shorter).
ZelResult readFileHead(const std::string& path, std::vector<uint8_t>& head, size_t bytes = kContentHeadBytes);
/// agentForContent on the file's first bytes, and on as many more as a content test asks (a
/// resource's counts can put its headers further);
/// kResultBadSoundFile when no agent reads it.
ZelResult agentForFile(const std::string& path, ZelId& agentOut, std::vector<uint8_t>* headOut = nullptr);
/// Which agent writes a file, by its extension: the container whose agent registers it.
ZelId agentForExtension(const std::string& path);

/// A sound imported through an agent.
struct ImportedSound {
    ZelId agent{};
    SoundFormat format{};
    ZelRef<IZelStream> stream;                    ///< what the receptor received, open
    std::vector<ZelRef<IZelDictionary>> anchors;  ///< in delivery order
    ZelRef<IZelDictionary> data;                  ///< further data (zel/sound_data.h), or null
    ZelRef<IZelStream> file;                      ///< the file stream under it, open
};

/// Imports `path` through the agent `agent` in `mode`: the file stream is opened here and
/// stays open while `out` holds it, so the delivered stream can be read afterwards.
ZelResult importFile(Host& host, const std::string& path, const ZelId& agent, ImportMode mode, ImportedSound& out);

/// Imports from `stream`, which the caller has opened and keeps open while `out` is read.
ZelResult importStream(Host& host, IZelStream* stream, const ZelId& agent, ImportMode mode, ImportedSound& out);

/// Imports through the buffer kind of receptor: the data arrives in `sink` in pieces of at
/// most `bufferSize` bytes, during the call. `format` and `anchors` receive the rest.
ZelResult importStreamInto(Host& host, IZelStream* stream, const ZelId& agent, ImportMode mode, uint32_t bufferSize,
                           BufferReceptor::Sink sink, SoundFormat& format,
                           std::vector<ZelRef<IZelDictionary>>& anchors);

/// Exports a sound through the writer of `agent` into `output`, a stream the caller opened for
/// writing (a memory stream, say), with `options` as the export preferences (may be null) and
/// `data` as the sound's further data (may be null).
ZelResult exportStream(Host& host, const ZelId& agent, const SoundFormat& format, IZelStream* stream,
                       const std::vector<ZelRef<IZelDictionary>>& anchors, IZelDictionary* options, IZelStream* output,
                       IZelDictionary* data = nullptr);

/// Exports a sound through the writer of `agent` into `path`, with `options` as the export
/// preferences (may be null) and `data` as the sound's further data (may be null).
ZelResult exportFile(Host& host, const ZelId& agent, const SoundFormat& format, IZelStream* stream,
                     const std::vector<ZelRef<IZelDictionary>>& anchors, IZelDictionary* options,
                     const std::string& path, IZelDictionary* data = nullptr);

}  // namespace zelhost
