/*
 * Moves sounds between the host and a module's agents in both directions, and picks the agent for
 * a file. On import a reader made by the host is given a source stream and pushes format, data and
 * anchors into a receptor, whose contents are then taken over by the caller. On export the roles
 * turn round: SoundSourceReader plays the reader and pushes a sound the host holds into the
 * receptor of a module's writer. The choice of agent rests on a file's first bytes, tested against
 * the container table, or on its extension. Results below zero are failures throughout; other
 * values count as success.
 */
#include "host/transfer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/names.h"
#include "zel/pack_ids.h"

namespace zelhost {

// --- SoundDataReceptor ------------------------------------------------------------------

SoundDataReceptor::SoundDataReceptor(LiveCounts& counts) : HostObject(counts, zel::kIidReceptorSoundData) {}

ZelResult ZEL_CALL SoundDataReceptor::SetSoundData(IZelDictionary* data) {
    if (!data) return kResultInvalidArgument;
    // The dictionary is made on the first call, so data() stays null until a reader delivers
    // something. Later calls copy into the same one, which gathers the keys of all calls.
    if (!data_) data_ = ZelRef<IZelDictionary>::adopt(makeHostObject<Dictionary>(counts(), nullptr).detach());
    return copyEntries(data, data_.get());
}

// --- AnchorReceptor ---------------------------------------------------------------------

ZelResult ZEL_CALL AnchorReceptor::BeginAnchors(int32_t* a, int32_t* b) {
    // A new list replaces the one before it: the anchors gathered so far are dropped, and only
    // lists_ remembers that there was an earlier list.
    if (a) *a = 0;
    if (b) *b = 0;
    anchors_.clear();
    open_ = true;
    ended_ = false;
    ++lists_;
    return kResultOk;
}

ZelResult ZEL_CALL AnchorReceptor::AddAnchor(IZelDictionary* anchor) {
    if (!anchor) return kResultInvalidArgument;
    // Anchors are taken only between BeginAnchors and EndAnchors. After the end the list is closed
    // to additions but stays readable, which is when the import functions collect it.
    if (!open_) return kResultNoAnchorList;
    anchors_.push_back(ZelRef<IZelDictionary>::retain(anchor));
    return kResultOk;
}

ZelResult ZEL_CALL AnchorReceptor::EndAnchors() {
    open_ = false;
    ended_ = true;
    return kResultOk;
}

// --- StreamReceptor ---------------------------------------------------------------------

ZelResult ZEL_CALL StreamReceptor::SetStream(IZelStream* stream) {
    stream_ = ZelRef<IZelStream>::retain(stream);
    return kResultOk;
}

ZelResult ZEL_CALL StreamReceptor::SetAnchorList(IZelDictionary* list) {
    anchorList_ = ZelRef<IZelDictionary>::retain(list);
    return kResultOk;
}

ZelResult ZEL_CALL StreamReceptor::GetReceived(IZelStream** streamOut, IZelDictionary** formatOut,
                                               IZelDictionary** anchorsOut) {
    // Each out pointer is optional. Retain followed by detach gives the caller a reference of its
    // own to release, while the receptor keeps the one it holds.
    if (streamOut) *streamOut = ZelRef<IZelStream>::retain(stream_.get()).detach();
    // No dictionary is offered for the format, because this receptor keeps it as a SoundFormat
    // record, reached through received().
    if (formatOut) *formatOut = nullptr;
    if (anchorsOut) *anchorsOut = ZelRef<IZelDictionary>::retain(anchorList_.get()).detach();
    return kResultOk;
}

// --- BufferReceptor ---------------------------------------------------------------------

BufferReceptor::BufferReceptor(LiveCounts& counts, ImportMode mode, uint32_t bufferSize, Sink sink)
    : SoundReceptorBase(counts, zel::kIidReceptorSoundBuffer, mode),
      buffer_(bufferSize ? bufferSize : 1),
      sink_(std::move(sink)) {}

// Lends the start of the same buffer on every call, so a piece has to be committed before the next
// is requested or it is overwritten. The size is the smaller of the request and the buffer: 10000
// bytes asked of a 4096-byte buffer give 4096. The constructor turns a buffer size of 0 into 1, so
// there is a byte to lend.
ZelResult ZEL_CALL BufferReceptor::GetBuffer(uint32_t maxBytes, void** bufferOut, uint32_t* sizeOut) {
    if (!bufferOut || !sizeOut) return kResultInvalidArgument;
    *bufferOut = buffer_.data();
    *sizeOut = static_cast<uint32_t>(std::min<size_t>(maxBytes, buffer_.size()));
    return kResultOk;
}

ZelResult ZEL_CALL BufferReceptor::CommitBuffer(void* buffer, uint32_t byteCount) {
    // Only the lent pointer is accepted, and the count may not pass the buffer's end, since the
    // sink is told to read that many bytes from its start.
    if (buffer != buffer_.data() || byteCount > buffer_.size()) return kResultInvalidArgument;
    // Counted before the sink runs, so the total includes a piece the sink then refuses. The
    // sink's result goes back to the reader as the result of this call.
    committed_ += byteCount;
    return sink_ ? sink_(buffer_.data(), byteCount) : kResultOk;
}

// --- SoundSourceReader ------------------------------------------------------------------

SoundSourceReader::SoundSourceReader(LiveCounts& counts, const SoundFormat& format, IZelStream* stream,
                                     std::vector<ZelRef<IZelDictionary>> anchors, IZelDictionary* data)
    : HostObject(counts, zel::kIidReader),
      format_(format),
      stream_(ZelRef<IZelStream>::retain(stream)),
      anchors_(std::move(anchors)),
      data_(ZelRef<IZelDictionary>::retain(data)) {}

ZelResult ZEL_CALL SoundSourceReader::CountReceptorTypes(int32_t* countOut) {
    if (!countOut) return kResultInvalidArgument;
    *countOut = 1;
    return kResultOk;
}

ZelResult ZEL_CALL SoundSourceReader::GetReceptorType(int32_t index, ZelId* kindOut) {
    if (!kindOut || index != 0) return kResultInvalidArgument;
    *kindOut = zel::kIidReceptorSoundStream;
    return kResultOk;
}

ZelResult ZEL_CALL SoundSourceReader::GetSettings(IZelDictionary** dictOut) {
    // The out pointer is cleared even though the call fails, so the caller is not left with a
    // stale pointer to release. NewSettings ends up here too.
    if (dictOut) *dictOut = nullptr;
    return kResultNotImplemented;
}

ZelResult ZEL_CALL SoundSourceReader::QueryOption(const char*, int32_t* valueOut) {
    if (valueOut) *valueOut = 0;
    return kResultInvalidArgument;
}

ZelResult ZEL_CALL SoundSourceReader::GetItemCount(int32_t* countOut) {
    if (countOut) *countOut = 0;
    return kResultOk;
}

// Delivers in a fixed order: negotiation, format, further data, stream, anchors. The receptor
// pointer must really point to the interface that `kind` names, because the cast below does not
// check it.
ZelResult ZEL_CALL SoundSourceReader::ReadInto(IZelUnknown* receptor, const ZelId* kind) {
    if (!receptor || !kind || *kind != zel::kIidReceptorSoundStream) return kResultInvalidArgument;
    // The receptor is taken as the kind says, not asked for: a module's class instance answers
    // a query with a new interface object of its own state, not the receptor the writer passed.
    auto* sound = static_cast<IZelReceptorSoundStream*>(receptor);
    int32_t rate = format_.iFrameRate;
    int32_t bits = format_.iBitsPerSample;
    // Entry 0 is the null choice and entry 1 the sound's own type, the layout
    // SoundReceptorBase::Negotiate also works on. What the writer changes in these locals is not
    // looked at afterwards: the sound goes out in its own format.
    ZelId types[2] = {kNullId, format_.SampleType};
    ZelId compressions[2] = {kNullId, format_.iCompressionType};
    if (ZelResult r = sound->Negotiate(1, &rate, 0, 1, &bits, 2, types, 2, compressions); r < 0) return r;
    if (ZelResult r = sound->SetFormat(&format_); r < 0) return r;
    if (data_) {
        // The further data goes beside the SoundFormat keys of the dictionary the writer made.
        ZelRef<IZelDictionary> received;
        // Asked for after SetFormat, since the dictionary is the one the writer made for that
        // format. A writer that hands back none simply goes without the further data.
        if (ZelResult r = sound->GetReceived(nullptr, received.put(), nullptr); r < 0) return r;
        if (received) {
            if (ZelResult r = copyEntries(data_.get(), received.get()); r < 0) return r;
        }
    }
    if (ZelResult r = sound->SetStream(stream_.get()); r < 0) return r;

    ZelResult r = kResultOk;
    auto anchors = zel::query<IZelReceptorAnchor>(receptor, &r);
    if (r == kResultNoSuchInterface) return kResultOk;  // a writer that takes no anchors
    if (r < 0) return r;
    if (r = anchors->Attach(receptor); r < 0) return r;
    int32_t a = 0, b = 0;
    r = anchors->BeginAnchors(&a, &b);
    // The loop stops at the first anchor refused, and does not start when BeginAnchors failed.
    // EndAnchors is called in either case to close the list, and the earlier failure takes
    // precedence over its result.
    for (size_t i = 0; r >= 0 && i < anchors_.size(); ++i) r = anchors->AddAnchor(anchors_[i].get());
    ZelResult e = anchors->EndAnchors();
    return r < 0 ? r : e;
}

// --- choosing an agent ------------------------------------------------------------------

ZelId agentForContent(const uint8_t* head, size_t length) {
    size_t wanted = 0;
    // The first container that accepts the bytes wins, so the order of the table decides between
    // tests that overlap. The `wanted` answers are dropped here; agentForFile asks for them again
    // when it needs them.
    for (const ContainerEntry& c : containers())
        if (c.content(head, length, wanted)) return *c.agent;
    return kNullId;
}

namespace {

/// What a file's first bytes name as their compression: an AIFF-C type or a 'snd ' format
/// (`isId` false), or a 'snd ' identifier (`isId` true). False when they name none.
bool storedCompressionCode(const uint8_t* head, size_t length, uint32_t& code, bool& isId) {
    // Reads four bytes, highest first, with no look at `length`; the caller has to know that they
    // are there.
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(head[at]) << 24 | static_cast<uint32_t>(head[at + 1]) << 16 |
               static_cast<uint32_t>(head[at + 2]) << 8 | head[at + 3];
    };
    isId = false;
    if (length >= 12 && std::memcmp(head, "FORM", 4) == 0) {
        // The chunks as far as the bytes go; a common chunk holds the type from 22 bytes on.
        for (size_t at = 12; at + 8 <= length;) {
            const uint32_t size = be32(at + 4);
            if (std::memcmp(head + at, "COMM", 4) == 0) {
                // The type follows 18 bytes of fixed fields and takes 4, hence 22. With the chunk
                // at 12 its body starts at 20 and the type fills bytes 38 to 41, so 42 bytes are
                // needed. A plain AIFF chunk of 18 bytes has no type and ends the search.
                if (size < 22 || at + 8 + 22 > length) return false;
                code = be32(at + 8 + 18);
                return true;
            }
            // Chunks are padded to an even length that the size field leaves out: a size of 5
            // advances 8 + 5 + 1 = 14 bytes.
            at += 8 + static_cast<size_t>(size) + (size & 1);
        }
        return false;
    }
    size_t wanted = 0, at = 0;
    // `at` is the offset of the sound header within the resource. Its byte 20 is the encoding,
    // where 0xFE marks a compressed header, the kind that has the format and identifier fields
    // read below.
    if (!isSndResource(head, length, wanted, &at) || head[at + 20] != 0xFE) return false;
    // The identifier names the codec unless it is 0xFFFF, when the format field does.
    const uint32_t id = static_cast<uint32_t>(head[at + 56]) << 8 | head[at + 57];
    isId = id != 0xFFFF;
    code = isId ? id : be32(at + 40);
    return true;
}

}  // namespace

std::string storedCompression(const uint8_t* head, size_t length) {
    uint32_t code = 0;
    bool isId = false;
    if (!storedCompressionCode(head, length, code, isId)) return {};
    // Identifiers and four-character types are separate number spaces, so `isId` decides how the
    // code is worded. Identifier 3 gives "identifier 3 (MACE 3:1)", and one without a known name
    // gives the number alone.
    if (!isId) return compressionText(code);
    const char* known = code == 3 ? " (MACE 3:1)" : code == 4 ? " (MACE 6:1)" : "";
    return "identifier " + std::to_string(code) + known;
}

ZelId libraryCodecClass(const uint8_t* head, size_t length) {
    uint32_t code = 0;
    bool isId = false;
    if (!storedCompressionCode(head, length, code, isId)) return waveCodecClass(head, length);
    // The two constants are the characters 'MAC3' and 'MAC6' as big-endian numbers, matching how
    // the type was read.
    if (isId ? code == 3 : code == 0x4D414333) return zel::pack::kClsMace3;
    if (isId ? code == 4 : code == 0x4D414336) return zel::pack::kClsMace6;
    return kNullId;
}

ZelId waveCodecClass(const uint8_t* head, size_t length) {
    // Compares four characters at an offset and answers false when the bytes end before them, so
    // the tests below need no length check of their own.
    auto is = [&](size_t at, const char* four) { return length >= at + 4 && std::memcmp(head + at, four, 4) == 0; };
    if (!(is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) || !is(8, "WAVE")) return kNullId;
    // Ten bytes are the chunk header and the two-byte format tag. In a file whose format chunk
    // comes first, at 12, the tag is at 20 and 21, and the bytes 55 00 there read as 0x55, the MP3
    // class.
    for (size_t at = 12; at + 10 <= length;) {
        const uint32_t size = static_cast<uint32_t>(head[at + 4]) | static_cast<uint32_t>(head[at + 5]) << 8 |
                              static_cast<uint32_t>(head[at + 6]) << 16 | static_cast<uint32_t>(head[at + 7]) << 24;
        if (is(at, "fmt ")) {
            const uint32_t tag = static_cast<uint32_t>(head[at + 8]) | static_cast<uint32_t>(head[at + 9]) << 8;
            return tag == 0x31 ? zel::pack::kClsGsm : tag == 0x55 ? zel::pack::kClsMp3 : kNullId;
        }
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    return kNullId;
}

ZelResult readFileHead(const std::string& path, std::vector<uint8_t>& head, size_t bytes) {
    head.clear();
    std::FILE* f = openFile(path, "rb");
    if (!f) return kResultIoError;
    // Read into memory left as it is, and only what was read kept: zeroing all of it first,
    // at every start, would cost more than the read.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
    const size_t n = std::fread(buffer.get(), 1, bytes, f);
    // A short count alone is no failure, as the file may just be smaller than `bytes`; only the
    // error flag tells the two apart, and it has to be read before the stream is closed. After a
    // read error `head` still holds what arrived.
    const bool failed = std::ferror(f) != 0;
    (void)std::fclose(f);  // opened for reading only
    head.assign(buffer.get(), buffer.get() + n);
    return failed ? kResultIoError : kResultOk;
}

ZelResult agentForFile(const std::string& path, ZelId& agentOut, std::vector<uint8_t>* headOut) {
    agentOut = kNullId;
    std::vector<uint8_t> head;
    if (ZelResult r = readFileHead(path, head); r < 0) return r;
    agentOut = agentForContent(head.data(), head.size());
    // A resource may list more entries than the first bytes hold (the module reads up to 32767
    // of each); its headers are looked at whole.
    size_t wanted = 0;
    // Fewer bytes than kContentHeadBytes mean the whole file has been seen, so a second look could
    // find nothing new.
    if (zelIsNull(agentOut) && head.size() == kContentHeadBytes) {
        for (const ContainerEntry& c : containers()) {
            size_t more = 0;
            (void)c.content(head.data(), head.size(), more);
            wanted = std::max(wanted, more);
        }
    }
    // The second read starts again at the beginning of the file and takes the largest amount any
    // test asked for: if two ask for 5000 and 9000, 9000 bytes are read. There is no third round,
    // so its answer is final.
    if (wanted > head.size()) {
        if (ZelResult r = readFileHead(path, head, wanted); r < 0) return r;
        agentOut = agentForContent(head.data(), head.size());
    }
    // Handed over even when no agent was found, so a caller can still examine the bytes of a file
    // that was refused. After a read failure `headOut` is left untouched.
    if (headOut != nullptr) *headOut = std::move(head);
    return zelIsNull(agentOut) ? kResultBadSoundFile : kResultOk;
}

ZelId agentForExtension(const std::string& path) {
    const ContainerEntry* c = containerForName(path);
    return c != nullptr ? *c->agent : kNullId;
}

// --- import and export ------------------------------------------------------------------

ZelResult importStream(Host& host, IZelStream* stream, const ZelId& agent, ImportMode mode, ImportedSound& out) {
    // Cleared first, so a failed import leaves nothing of an earlier sound in `out`; apart from
    // the agent, its fields are filled only once all checks have passed.
    out = ImportedSound{};
    out.agent = agent;
    if (!stream) return kResultInvalidArgument;
    ZelRef<IZelReader> reader;
    if (ZelResult r = host.create(agent, reader); r < 0) return r;
    if (ZelResult r = reader->SetSource(stream); r < 0) return r;
    auto receptor = makeHostObject<StreamReceptor>(host.counts(), mode);
    // The receptor is cast to the interface named by the kind, since a reader may use the pointer
    // as just that. The result is held back until the source has been taken from the reader, which
    // happens on failure as well.
    ZelResult r =
        reader->ReadInto(static_cast<IZelReceptorSoundStream*>(receptor.get()), &zel::kIidReceptorSoundStream);
    (void)reader->SetSource(nullptr);
    if (r < 0) return r;
    // A reader can report success without having delivered anything; without this check the caller
    // would get a zeroed format or a null stream.
    if (!receptor->received().formatReceived || !receptor->stream()) return kResultBadSoundFile;
    out.format = receptor->received().format;
    out.stream = ZelRef<IZelStream>::retain(receptor->stream());
    for (const auto& a : receptor->anchorReceptor().anchors())
        out.anchors.push_back(ZelRef<IZelDictionary>::retain(a.get()));
    out.data = ZelRef<IZelDictionary>::retain(receptor->anchorReceptor().soundData());
    // importFile gives up its own reference when it returns, so this one keeps its file stream
    // alive under the delivered stream.
    out.file = ZelRef<IZelStream>::retain(stream);
    return kResultOk;
}

ZelResult importFile(Host& host, const std::string& path, const ZelId& agent, ImportMode mode, ImportedSound& out) {
    out = ImportedSound{};
    // Opened here, so the reader leaves it open and the delivered stream stays readable.
    auto file = host.newFileStream(path);
    if (ZelResult r = file->Open(kModeRead, 0); r < 0) return r;
    return importStream(host, file.get(), agent, mode, out);
}

// The sink runs inside ReadInto, so it has seen the pieces before `format` is set, and may have
// seen some of them when the import fails. `format` is written only on success, whereas `anchors`
// is emptied at the start.
ZelResult importStreamInto(Host& host, IZelStream* stream, const ZelId& agent, ImportMode mode, uint32_t bufferSize,
                           BufferReceptor::Sink sink, SoundFormat& format,
                           std::vector<ZelRef<IZelDictionary>>& anchors) {
    anchors.clear();
    if (!stream) return kResultInvalidArgument;
    ZelRef<IZelReader> reader;
    if (ZelResult r = host.create(agent, reader); r < 0) return r;
    if (ZelResult r = reader->SetSource(stream); r < 0) return r;
    auto receptor = makeHostObject<BufferReceptor>(host.counts(), mode, bufferSize, std::move(sink));
    ZelResult r =
        reader->ReadInto(static_cast<IZelReceptorSoundBuffer*>(receptor.get()), &zel::kIidReceptorSoundBuffer);
    (void)reader->SetSource(nullptr);
    if (r < 0) return r;
    // Only the format can be checked here: a sound without any data is valid and never reaches the
    // sink.
    if (!receptor->received().formatReceived) return kResultBadSoundFile;
    format = receptor->received().format;
    for (const auto& a : receptor->anchorReceptor().anchors())
        anchors.push_back(ZelRef<IZelDictionary>::retain(a.get()));
    return kResultOk;
}

namespace {

/// A writer of `agent` with the sound as its source and `options` as its settings.
ZelResult prepareWriter(Host& host, const ZelId& agent, const SoundFormat& format, IZelStream* stream,
                        const std::vector<ZelRef<IZelDictionary>>& anchors, IZelDictionary* options,
                        IZelDictionary* data, ZelRef<IZelWriter>& writer) {
    if (ZelResult r = host.create(agent, writer); r < 0) return r;
    std::vector<ZelRef<IZelDictionary>> copies;
    copies.reserve(anchors.size());
    // Only the references are copied. The source reader shares the anchor dictionaries with the
    // caller, so a change made to one through either shows in both.
    for (const auto& a : anchors) copies.push_back(ZelRef<IZelDictionary>::retain(a.get()));
    auto source = makeHostObject<SoundSourceReader>(host.counts(), format, stream, std::move(copies), data);
    // The source is set before the options, and null options leave the writer's settings as they
    // are.
    if (ZelResult r = writer->SetSourceReader(source.get()); r < 0) return r;
    if (options) {
        if (ZelResult r = writer->SetSettings(options); r < 0) return r;
    }
    return kResultOk;
}

}  // namespace

ZelResult exportStream(Host& host, const ZelId& agent, const SoundFormat& format, IZelStream* stream,
                       const std::vector<ZelRef<IZelDictionary>>& anchors, IZelDictionary* options, IZelStream* output,
                       IZelDictionary* data) {
    ZelRef<IZelWriter> writer;
    if (ZelResult r = prepareWriter(host, agent, format, stream, anchors, options, data, writer); r < 0) return r;
    // The write's result is kept while the settings are taken back from the writer, so `options`
    // is withdrawn after a failed write too and the caller still learns of the failure.
    ZelResult r = writer->WriteToStream(output);
    (void)writer->SetSettings(nullptr);
    return r;
}

ZelResult exportFile(Host& host, const ZelId& agent, const SoundFormat& format, IZelStream* stream,
                     const std::vector<ZelRef<IZelDictionary>>& anchors, IZelDictionary* options,
                     const std::string& path, IZelDictionary* data) {
    ZelRef<IZelWriter> writer;
    if (ZelResult r = prepareWriter(host, agent, format, stream, anchors, options, data, writer); r < 0) return r;
    // The writer gets only the path and deals with the file itself; no host stream is opened here
    // for the output, unlike in exportStream, where the caller provides one.
    ZelResult r = writer->WriteToFile(path.c_str());
    (void)writer->SetSettings(nullptr);
    return r;
}

}  // namespace zelhost
