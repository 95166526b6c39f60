// The ABI as a C host sees it: operation tables declared as plain structs of function
// pointers with an explicit self argument, called on objects of the loaded module. A slot
// that moved in the C++ declarations would answer here with the wrong operation.
#include "host/transfer.h"
#include "tests/support/fixture.h"

namespace zeltest {
namespace {

using namespace zel;

extern "C" {
// The three slots that the other tables here start from, directly or through StreamTable, so that
// each table's own first operation is slot 3. The tests read a table out of a live object and call
// through it, passing the object again as self because a C caller has no hidden this. Member order
// is the whole contract: a member name compiles to a fixed offset, so a member added, dropped or
// moved here shifts the calls after it to other operations, and the compiler has nothing to object
// to.
struct UnknownTable {
    ZelResult(ZEL_CALL* QueryInterface)(void* self, const ZelId* iid, void** out);
    uint32_t(ZEL_CALL* AddRef)(void* self);
    uint32_t(ZEL_CALL* Release)(void* self);
};

struct RegisterTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* Register)(void* self, void* registry, void* registration);
};

// Slots 3 to 10 are the dictionary and format calls, 11 to 16 are held open by the array, and 17
// to 19 are the stream and anchor calls. The tests reach both ends, so a wrong count in the middle
// shows up in SoundServicesLaterSlots.
struct SoundServicesTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* NewDictionary)(void* self, void** dictOut);
    ZelResult(ZEL_CALL* NewFormatDictionary)(void* self, const SoundFormat* record, void** dictOut);
    ZelResult(ZEL_CALL* PutSoundFormat)(void* self, const SoundFormat* record, void** dictInOut);
    ZelResult(ZEL_CALL* GetSoundFormat)(void* self, void* dict, SoundFormat* record);
    ZelResult(ZEL_CALL* GetCompressedFormat)(void* self, const ZelId* type, const SoundFormat* in, SoundFormat* out);
    ZelResult(ZEL_CALL* GetDecompressedFormat)(void* self, const ZelId* type, const SoundFormat* in, SoundFormat* out);
    ZelResult(ZEL_CALL* CheckCompressorFormat)(void* self, const ZelId* type, const ZelId* sampleType);
    ZelResult(ZEL_CALL* GetCompressorInfo)(void* self, const ZelId* type, const ZelId* sampleType, uint32_t capacity,
                                           char* nameOut, int32_t* idOut);
    // Six untyped pointers keep the place of operations that these tests don't call. The length
    // matters: with five entries, OpenSampleStream would be read from slot 16 instead of 17, and
    // the two anchor calls would move with it.
    void* streams[6];  // slots 11 to 16
    ZelResult(ZEL_CALL* OpenSampleStream)(void* self, const SoundFormat* record, void* hostStream, int32_t swap16,
                                          int32_t signed8, void** streamOut);
    ZelResult(ZEL_CALL* NewTimeAnchor)(void* self, const SoundFormat* record, void* stream, void** anchorOut);
    ZelResult(ZEL_CALL* SeekToAnchor)(void* self, const SoundFormat* record, void* stream, void* anchor);
};

// Ten operations in slots 3 to 12. SampleStreamTable and PullStreamTable both embed this struct,
// so what they add begins at slot 13.
struct StreamTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* Open)(void* self, int32_t mode, int32_t flags);
    ZelResult(ZEL_CALL* Close)(void* self);
    ZelResult(ZEL_CALL* Read)(void* self, void* buffer, uint32_t count, uint32_t* actualOut);
    ZelResult(ZEL_CALL* ReadAhead)(void* self, void* buffer, uint32_t count, uint32_t* actualOut);
    ZelResult(ZEL_CALL* Write)(void* self, const void* buffer, uint32_t count, uint32_t* actualOut);
    ZelResult(ZEL_CALL* GetPosition)(void* self, uint32_t* positionOut);
    ZelResult(ZEL_CALL* SetPosition)(void* self, uint32_t position);
    ZelResult(ZEL_CALL* GetEnd)(void* self, uint32_t* endOut);
    ZelResult(ZEL_CALL* Flush)(void* self);
    ZelResult(ZEL_CALL* GetModes)(void* self, int32_t* modeOut, int32_t* flagsOut);
};

struct SampleStreamTable {
    StreamTable stream;
    ZelResult(ZEL_CALL* SetWindow)(void* self, const SoundFormat* record, void* hostStream);
};

// Slots 13 to 16 follow the stream part. Slot 13 is Configure here but SetWindow in
// SampleStreamTable, and the tests get both kinds of object by asking for kIidStream. The
// interface id therefore does not tell which table fits; the class that made the object does.
struct PullStreamTable {
    StreamTable stream;
    ZelResult(ZEL_CALL* Configure)(void* self, void* inputDict, void* source, void* filter, double ratio, int32_t bits,
                                   int32_t channels, void* outputDict);
    ZelResult(ZEL_CALL* ConvertBlock)(void* self, const void* data, void* destination, uint32_t count, uint32_t room,
                                      uint32_t* consumedOut, uint32_t* producedOut, int32_t channels);
    // countInOut and roomInOut carry the limits in and results out, so a caller must set both
    // again before the next call.
    ZelResult(ZEL_CALL* Interpolate16)(void* self, const int16_t* source, int16_t* destination, uint32_t* countInOut,
                                       uint32_t* roomInOut, int32_t channels);
    ZelResult(ZEL_CALL* Interpolate8)(void* self, const uint8_t* source, uint8_t* destination, uint32_t* countInOut,
                                      uint32_t* roomInOut, int32_t channels);
};

// The same six slots, 3 to 8, serve the mix and the ima4 decompressor in FilterAndCodecSlots,
// although the two objects come from different classes.
struct FilterTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* AcceptFormat)(void* self, void* formatDict);
    ZelResult(ZEL_CALL* Begin)(void* self, void* inputDict, void* input, void* outputDict, void* output);
    ZelResult(ZEL_CALL* Seek)(void* self, uint32_t position, void* input, void* output, int32_t* skipOut);
    ZelResult(ZEL_CALL* Process)(void* self, void* input, void* output);
    ZelResult(ZEL_CALL* End)(void* self, void* input, void* output);
    ZelResult(ZEL_CALL* Stop)(void* self);
};

struct CompressionInfoTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* GetCompressedFormat)(void* self, void* formatDict);
    ZelResult(ZEL_CALL* GetDecompressedFormat)(void* self, void* formatDict);
    ZelResult(ZEL_CALL* GetFileFormatInfo)(void* self, const ZelId* sampleType, uint32_t capacity, char* nameOut,
                                           int32_t* idOut);
};

struct ReaderTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* CountReceptorTypes)(void* self, int32_t* countOut);
    ZelResult(ZEL_CALL* GetReceptorType)(void* self, int32_t index, ZelId* kindOut);
    ZelResult(ZEL_CALL* SetSource)(void* self, void* source);
    ZelResult(ZEL_CALL* SetSettings)(void* self, void* dict);
    ZelResult(ZEL_CALL* GetSettings)(void* self, void** dictOut);
    ZelResult(ZEL_CALL* NewSettings)(void* self, void** dictOut);
    ZelResult(ZEL_CALL* QueryOption)(void* self, const char* key, int32_t* valueOut);
    ZelResult(ZEL_CALL* CheckOption)(void* self, int32_t a, int32_t b);
    ZelResult(ZEL_CALL* GetItemCount)(void* self, int32_t* countOut);
    ZelResult(ZEL_CALL* GetItemSelector)(void* self, int32_t id, char* nameOut, void** dictOut);
    ZelResult(ZEL_CALL* SelectItem)(void* self, void* dict);
    ZelResult(ZEL_CALL* ReadInto)(void* self, void* receptor, const ZelId* kind);
    ZelResult(ZEL_CALL* OpenSourceStream)(void* self, void* source, void** streamOut);
};

struct StreamReaderTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* ConnectReceptor)(void* self, void* receptor, const ZelId* kind);
    ZelResult(ZEL_CALL* CountReceptors)(void* self, int32_t* countOut);
    ZelResult(ZEL_CALL* GetReceptor)(void* self, int32_t index, void** receptorOut);
    void* later[10];  // slots 6 to 13
};

// Slots 6 to 9 hold the same four settings and option calls as ReaderTable. Slot 5 takes a reader
// instead of a source, and slot 10 is GetSizeHint where the reader has CheckOption, so the two
// tables cannot stand in for each other.
struct WriterTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* CountReceptorTypes)(void* self, int32_t* countOut);
    ZelResult(ZEL_CALL* GetReceptorType)(void* self, int32_t index, ZelId* kindOut);
    ZelResult(ZEL_CALL* SetSourceReader)(void* self, void* reader);
    ZelResult(ZEL_CALL* SetSettings)(void* self, void* dict);
    ZelResult(ZEL_CALL* GetSettings)(void* self, void** dictOut);
    ZelResult(ZEL_CALL* NewSettings)(void* self, void** dictOut);
    ZelResult(ZEL_CALL* QueryOption)(void* self, const char* key, int32_t* valueOut);
    ZelResult(ZEL_CALL* GetSizeHint)(void* self, int32_t* valueOut);
};

struct ReceptorAnchorTable {
    UnknownTable unknown;
    ZelResult(ZEL_CALL* Attach)(void* self, void* soundReceptor);
    ZelResult(ZEL_CALL* Detach)(void* self, void* object);
    ZelResult(ZEL_CALL* BeginAnchors)(void* self, int32_t* a, int32_t* b);
    ZelResult(ZEL_CALL* AddAnchor)(void* self, void* anchor);
    ZelResult(ZEL_CALL* EndAnchors)(void* self);
};

// The reserved pointer fills slot 3, which puts Get at 5, Put at 6 and Count at 8. The size
// argument of Get and Put is the byte size of the buffer: the tests pass 4 for an int32 and 8 for
// a double.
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

// Reads the first pointer-sized word of the object, which is where its table pointer lies, and
// views it as the given struct. Nothing checks that Table fits the object. The void* must hold the
// address of the interface itself, because with several bases a pointer to the whole object may
// lead to another table.
template <class Table>
const Table* tableOf(void* object) {
    return *static_cast<const Table* const*>(object);
}

using AbiSlotsTest = ModuleTest;

TEST_F(AbiSlotsTest, SoundServicesSlotsThreeToSix) {
    void* s = nullptr;
    ASSERT_EQ(host->createInstance(kClsSoundServices, kIidSoundServices, &s), kResultOk);
    const auto* t = tableOf<SoundServicesTable>(s);
    // Creation handed over one reference, so AddRef answers 2 and Release goes back to 1. Both
    // calls return the new count, which shows slots 1 and 2 are not swapped.
    EXPECT_EQ(t->unknown.AddRef(s), 2u);
    EXPECT_EQ(t->unknown.Release(s), 1u);

    void* empty = nullptr;
    ASSERT_EQ(t->NewDictionary(s, &empty), kResultOk);
    // Starts at 99 so that the 0 expected below has to be written by Count.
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

    // A rate other than the 22050 stored in dict. Reading 8000 back from empty shows that
    // PutSoundFormat filled the dictionary it was handed, as a non-null dictInOut asks, and that
    // the two dictionaries are separate.
    in.iFrameRate = 8000;
    ASSERT_EQ(t->PutSoundFormat(s, &in, &empty), kResultOk);  // into the caller's dictionary
    SoundFormat out{};
    ASSERT_EQ(t->GetSoundFormat(s, empty, &out), kResultOk);
    EXPECT_EQ(out.iFrameRate, 8000);
    EXPECT_EQ(out.iNumChannels, 2);

    tableOf<UnknownTable>(dict)->Release(dict);
    tableOf<UnknownTable>(empty)->Release(empty);
    // The count reaches 0 here, so none of the calls above left an extra reference on the services
    // object.
    EXPECT_EQ(t->unknown.Release(s), 0u);
}

TEST_F(AbiSlotsTest, RegisterSlotThree) {
    void* reg = nullptr;
    ASSERT_EQ(host->createInstance(kClsSoundServices, kIidRegister, &reg), kResultOk);
    auto registry = zelhost::makeHostObject<zelhost::Registry>(host->counts(), nullptr);
    // The cast to IZelRegistry* comes before the pointer turns into void*. The callee takes the
    // raw address for that interface, and no conversion can happen once the type is lost.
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
    // Release returns 0 for the writer while the reader is still held, so the two interfaces keep
    // separate counts. With a shared count this line would give 1.
    EXPECT_EQ(tableOf<UnknownTable>(writer)->Release(writer), 0u);
    EXPECT_EQ(tableOf<UnknownTable>(reader)->Release(reader), 0u);
}

TEST_F(AbiSlotsTest, SoundServicesLaterSlots) {
    void* s = nullptr;
    ASSERT_EQ(host->createInstance(kClsSoundServices, kIidSoundServices, &s), kResultOk);
    const auto* t = tableOf<SoundServicesTable>(s);
    // The numbers agree with each other: 50 frames a second at 2 bytes a frame make a byte rate of
    // 100. The anchor calls below turn positions into seconds and back on this basis.
    SoundFormat in{};
    in.iBitsPerSample = 16;
    in.iByteRate = 100;
    in.iFrameRate = 50;
    in.iBytesPerFrame = 2;
    SoundFormat out{};
    // With the null id as type, the format passes through unchanged, which the byte rate of 100 in
    // out confirms.
    EXPECT_EQ(t->GetCompressedFormat(s, &kNullId, &in, &out), kResultOk);
    EXPECT_EQ(out.iByteRate, 100);
    EXPECT_EQ(t->GetDecompressedFormat(s, &kNullId, &in, &out), kResultOk);
    // Slots 9 and 10 are asked about the same codec with different file types: adpcm is refused
    // for AIFF here and named for WAVE below.
    EXPECT_EQ(t->CheckCompressorFormat(s, &kClsAdpcm, &kClsAiff), kResultFormatNotSupported);
    char name[32] = "";
    int32_t id = 0;
    EXPECT_EQ(t->GetCompressorInfo(s, &kClsAdpcm, &kClsWave, sizeof(name), name, &id), kResultOk);
    EXPECT_STREQ(name, "IMA ADPCM");
    EXPECT_EQ(id, 17);

    auto under = host->newMemoryStream(std::vector<uint8_t>(400, 0));
    ASSERT_EQ(under->Open(zelhost::kModeRead, 0), kResultOk);
    // Byte 250 at 100 bytes a second is 2.5 seconds in, yet the anchor's start time below is 2.0.
    // The position is chosen between whole seconds to show that difference.
    ASSERT_EQ(under->SetPosition(250), kResultOk);
    void* anchor = nullptr;
    ASSERT_EQ(t->NewTimeAnchor(s, &in, static_cast<IZelStream*>(under.get()), &anchor), kResultOk);
    double seconds = 0;
    EXPECT_EQ(tableOf<DictionaryTable>(anchor)->Get(anchor, kZelTypeDouble, &seconds, 8, "Anchor_TimeStart"),
              kResultOk);
    EXPECT_EQ(seconds, 2.0);
    // The stream still stands at 250, so arriving at 200 shows that the seek really moved it, to
    // the anchor's time and not to the byte where the anchor was taken.
    EXPECT_EQ(t->SeekToAnchor(s, &in, static_cast<IZelStream*>(under.get()), anchor), kResultOk);
    uint32_t p = 0;
    EXPECT_EQ(under->GetPosition(&p), kResultOk);
    EXPECT_EQ(p, 200u);  // 2 s at 50 frames a second, 2 bytes a frame
    tableOf<UnknownTable>(anchor)->Release(anchor);

    // A window of 4 bytes from byte 10. GetEnd on the sample stream must answer 4, the size of the
    // window, and not the 400 bytes of the stream under it.
    in.iOffset = 10;
    in.iSize = 4;
    void* sample = nullptr;
    ASSERT_EQ(t->OpenSampleStream(s, &in, static_cast<IZelStream*>(under.get()), 0, 0, &sample), kResultOk);
    uint32_t end = 0;
    EXPECT_EQ(tableOf<StreamTable>(sample)->GetEnd(sample, &end), kResultOk);
    EXPECT_EQ(end, 4u);
    tableOf<UnknownTable>(sample)->Release(sample);
    t->unknown.Release(s);
}

TEST_F(AbiSlotsTest, SampleStreamSlotsThreeToThirteen) {
    void* s = nullptr;
    ASSERT_EQ(host->createInstance(kClsSoundStream8BitUnsigned, kIidStream, &s), kResultOk);
    const auto* t = tableOf<SampleStreamTable>(s);
    // The window set below starts at offset 2 and holds 0x00, 0x7F, 0x80 and 0xFF. The zeros
    // around it lie outside.
    auto under = host->newMemoryStream({0, 0, 0x00, 0x7F, 0x80, 0xFF, 0});
    SoundFormat window{};
    window.iOffset = 2;
    window.iSize = 4;
    ASSERT_EQ(t->SetWindow(s, &window, static_cast<IZelStream*>(under.get())), kResultOk);
    uint32_t n = 0;
    // GetEnd answers before Open, from the window alone, while Read two lines further on is
    // refused until the stream is open.
    EXPECT_EQ(t->stream.GetEnd(s, &n), kResultOk);
    EXPECT_EQ(n, 4u);
    uint8_t b[4] = {};
    EXPECT_EQ(t->stream.Read(s, b, 1, &n), kResultStreamNotOpen);
    ASSERT_EQ(t->stream.Open(s, 0, 0), kResultOk);
    EXPECT_EQ(t->stream.SetPosition(s, 1), kResultOk);
    uint32_t p = 0;
    EXPECT_EQ(t->stream.GetPosition(s, &p), kResultOk);
    EXPECT_EQ(p, 1u);
    // From position 1 three bytes of the window remain, so a request for 4 succeeds with a count
    // of 3. A short count is no error here, and callers have to look at it.
    EXPECT_EQ(t->stream.ReadAhead(s, b, 4, &n), kResultOk);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(b[0], 0xFF);  // 0x7F with its top bit turned
    EXPECT_EQ(t->stream.Read(s, b, 2, &n), kResultOk);
    // The second byte from position 1 is 0x80, and turning its top bit gives 0x00.
    EXPECT_EQ(b[1], 0x00);
    // Both start at -1, so the mode of 0 that was passed to Open must come back through slot 12.
    int32_t mode = -1, flags = -1;
    EXPECT_EQ(t->stream.GetModes(s, &mode, &flags), kResultOk);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(t->stream.Flush(s), kResultOk);
    EXPECT_EQ(t->stream.Write(s, b, 1, &n), kResultInvalidArgument);  // the host stream is read only
    EXPECT_EQ(t->stream.Close(s), kResultOk);
    // Closing twice is reported as an error and not passed over.
    EXPECT_EQ(t->stream.Close(s), kResultStreamNotOpen);
    t->stream.unknown.Release(s);
}

TEST_F(AbiSlotsTest, PullStreamSlotsThirteenToSixteen) {
    void* s = nullptr;
    ASSERT_EQ(host->createInstance(kClsSoundServices, kIidStream, &s), kResultOk);
    const auto* t = tableOf<PullStreamTable>(s);
    // Ratio 2.0 means two samples out for each sample in. The dictionaries, source and filter may
    // all be null as long as the interpolation calls are used directly.
    ASSERT_EQ(t->Configure(s, nullptr, nullptr, nullptr, 2.0, 16, 1, nullptr), kResultOk);
    const int16_t in16[2] = {100, 200};
    int16_t out16[8] = {};
    uint32_t count = 2, room = 8;
    ASSERT_EQ(t->Interpolate16(s, in16, out16, &count, &room, 1), kResultOk);
    EXPECT_EQ(room, 4u);
    // Interpolation starts from a preceding sample of 0, in steps of half an input sample. The
    // outputs run 0, 50, 100, 150, so the second lies midway between 0 and 100.
    EXPECT_EQ(out16[1], 50);
    ASSERT_EQ(t->Configure(s, nullptr, nullptr, nullptr, 0.5, 8, 1, nullptr), kResultOk);
    const uint8_t in8[4] = {10, 20, 30, 40};
    uint8_t out8[8] = {};
    // The 16-bit call wrote its results into these variables, so they are set again for the new
    // input.
    count = 4, room = 8;
    ASSERT_EQ(t->Interpolate8(s, in8, out8, &count, &room, 1), kResultOk);
    // For unsigned 8-bit samples the preceding value is 128, the midpoint, and it comes out first.
    // At ratio 0.5 each step covers two inputs, so the next output skips 10 and is 20.
    EXPECT_EQ(out8[0], 128);
    EXPECT_EQ(out8[1], 20);
    uint32_t consumed = 0, produced = 0;
    ASSERT_EQ(t->ConvertBlock(s, in8, out8, 4, 8, &consumed, &produced, 1), kResultOk);
    EXPECT_EQ(consumed, 4u);
    // Four bytes at ratio 0.5 make two. The counts are in bytes, which equal samples here because
    // the data is 8-bit with one channel.
    EXPECT_EQ(produced, 2u);
    uint32_t n = 0;
    EXPECT_EQ(t->stream.ReadAhead(s, out8, 4, &n), kResultOk);  // delivers nothing
    // Configure was given a null source, and Open answers that there is no stream. ReadAhead above
    // still returns success in the same state.
    EXPECT_EQ(t->stream.Open(s, 0, 0), kResultNoStream);
    t->stream.unknown.Release(s);
}

TEST_F(AbiSlotsTest, FilterAndCodecSlots) {
    void* services = nullptr;
    ASSERT_EQ(host->createInstance(kClsSoundServices, kIidSoundServices, &services), kResultOk);
    // One dictionary made from this record goes through the whole test, and the filters and codecs
    // rewrite it in place. It goes from 16-bit stereo to mono, then to 4 bits and back to 16, so
    // moving a step changes what later steps are given.
    SoundFormat stereo{};
    stereo.iBitsPerSample = 16;
    stereo.iNumChannels = 2;
    stereo.iBytesPerFrame = 4;
    stereo.iSize = 400;
    void* dict = nullptr;
    ASSERT_EQ(tableOf<SoundServicesTable>(services)->NewFormatDictionary(services, &stereo, &dict), kResultOk);

    void* mix = nullptr;
    ASSERT_EQ(host->createInstance(kClsSoundServices, kIidSoundMix, &mix), kResultOk);
    const auto* f = tableOf<FilterTable>(mix);
    // AcceptFormat is not a mere question: on success it changes dict to the format the mix
    // delivers. That is why the same call with the same arguments fails a few lines below.
    ASSERT_EQ(f->AcceptFormat(mix, dict), kResultOk);
    int32_t channels = 0;
    EXPECT_EQ(tableOf<DictionaryTable>(dict)->Get(dict, kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"),
              kResultOk);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(f->AcceptFormat(mix, dict), kResultFormatNotSupported);  // now mono
    auto input = host->newMemoryStream(std::vector<uint8_t>(100, 0));
    ASSERT_EQ(input->Open(zelhost::kModeRead, 0), kResultOk);
    ASSERT_EQ(f->Begin(mix, dict, static_cast<IZelStream*>(input.get()), dict, nullptr), kResultOk);
    // Position 10 counts bytes of the mono output. Two channels become one, so the input has to
    // move to byte 20. The null output and skipOut are accepted.
    EXPECT_EQ(f->Seek(mix, 10, static_cast<IZelStream*>(input.get()), nullptr, nullptr), kResultOk);
    uint32_t p = 0;
    EXPECT_EQ(input->GetPosition(&p), kResultOk);
    EXPECT_EQ(p, 20u);  // the mix reads two bytes for each it writes
    EXPECT_EQ(f->End(mix, nullptr, nullptr), kResultOk);
    EXPECT_EQ(f->Stop(mix), kResultOk);
    f->unknown.Release(mix);

    void* info = nullptr;
    ASSERT_EQ(host->createInstance(kClsAdpcm, kIidCompressionInfo, &info), kResultOk);
    const auto* c = tableOf<CompressionInfoTable>(info);
    // Asked with no room and null outputs, the adpcm codec answers not implemented, while the
    // services object in SoundServicesLaterSlots gives a name for the same codec and file type.
    EXPECT_EQ(c->GetFileFormatInfo(info, &kClsWave, 0, nullptr, nullptr), kResultNotImplemented);
    EXPECT_EQ(c->GetDecompressedFormat(info, dict), kResultFormatNotSupported);  // 16 bits, not 4
    int32_t block = 512;
    ASSERT_EQ(tableOf<DictionaryTable>(dict)->Put(dict, kZelTypeInt32, &block, 4, "SoundFormat_iBytesPerBlock"),
              kResultOk);
    // Turns the 16-bit description into the 4-bit one, which the ima4 codec below then converts
    // back.
    EXPECT_EQ(c->GetCompressedFormat(info, dict), kResultOk);
    int32_t bits = 0;
    EXPECT_EQ(tableOf<DictionaryTable>(dict)->Get(dict, kZelTypeInt32, &bits, 4, "SoundFormat_iBitsPerSample"),
              kResultOk);
    EXPECT_EQ(bits, 4);
    c->unknown.Release(info);

    ASSERT_EQ(host->createInstance(kClsIma4, kIidCompressionInfo, &info), kResultOk);
    // The table pointer is fetched again with each new object. A table belongs to the class of the
    // object, so the one read from the adpcm codec would call the wrong code.
    c = tableOf<CompressionInfoTable>(info);
    char name[32] = {};
    int32_t id = 0;
    EXPECT_EQ(c->GetFileFormatInfo(info, &kClsAiff, sizeof(name), name, &id), kResultOk);
    EXPECT_STREQ(name, "IMA 16 bit 4-to-1");
    EXPECT_EQ(id, 0x696D6134);
    EXPECT_EQ(c->GetDecompressedFormat(info, dict), kResultOk);
    EXPECT_EQ(tableOf<DictionaryTable>(dict)->Get(dict, kZelTypeInt32, &bits, 4, "SoundFormat_iBitsPerSample"),
              kResultOk);
    EXPECT_EQ(bits, 16);
    c->unknown.Release(info);
    void* ima4 = nullptr;
    ASSERT_EQ(host->createInstance(kClsIma4, kIidSoundDecompress, &ima4), kResultOk);
    f = tableOf<FilterTable>(ima4);
    EXPECT_EQ(f->AcceptFormat(ima4, dict), kResultFormatNotSupported);  // not from an AIFF or 'snd ' file
    EXPECT_EQ(f->Seek(ima4, 0, nullptr, nullptr, nullptr), kResultNotImplemented);
    // The input stream is valid and the output is null, so the missing output alone is enough for
    // a refusal.
    EXPECT_EQ(f->Process(ima4, static_cast<IZelStream*>(input.get()), nullptr), kResultInvalidArgument);
    EXPECT_EQ(f->Stop(ima4), kResultOk);
    f->unknown.Release(ima4);
    tableOf<UnknownTable>(dict)->Release(dict);
    tableOf<UnknownTable>(services)->Release(services);
}

TEST_F(AbiSlotsTest, AgentSlots) {
    void* reader = nullptr;
    ASSERT_EQ(host->createInstance(kClsWave, kIidReader, &reader), kResultOk);
    const auto* r = tableOf<ReaderTable>(reader);
    int32_t n = 0;
    EXPECT_EQ(r->CountReceptorTypes(reader, &n), kResultOk);
    EXPECT_EQ(n, 2);
    ZelId kind{};
    EXPECT_EQ(r->GetReceptorType(reader, 1, &kind), kResultOk);
    EXPECT_EQ(kind, kIidReceptorSoundBuffer);
    // A status, not a failure: kStatusNotHandled is a positive value, so code that tests for
    // negative results would take it as success.
    EXPECT_EQ(r->CheckOption(reader, 0, 0), kStatusNotHandled);
    // Preset to 5 to show that QueryOption clears the value even when it refuses the key.
    n = 5;
    EXPECT_EQ(r->QueryOption(reader, "x", &n), kResultInvalidArgument);
    EXPECT_EQ(n, 0);
    // No source has been set on this reader, and it has no items to count.
    EXPECT_EQ(r->GetItemCount(reader, &n), kResultInvalidArgument);
    EXPECT_EQ(r->SelectItem(reader, nullptr), kResultInvalidArgument);
    EXPECT_EQ(r->SetSettings(reader, nullptr), kResultOk);
    void* settings = nullptr;
    ASSERT_EQ(r->NewSettings(reader, &settings), kResultOk);
    tableOf<UnknownTable>(settings)->Release(settings);
    auto memory = host->newMemoryStream();
    void* stream = nullptr;
    ASSERT_EQ(r->OpenSourceStream(reader, static_cast<IZelStream*>(memory.get()), &stream), kResultOk);
    // A source that is already a stream comes back as the same pointer, with a reference of its
    // own. The caller therefore releases it, as the next line does, while memory keeps its own
    // reference.
    EXPECT_EQ(stream, static_cast<void*>(static_cast<IZelStream*>(memory.get())));
    tableOf<UnknownTable>(stream)->Release(stream);
    EXPECT_EQ(r->ReadInto(reader, nullptr, &kIidReceptorSoundStream), kResultInvalidArgument);
    r->unknown.Release(reader);

    void* sr = nullptr;
    ASSERT_EQ(host->createInstance(kClsWave, kIidStreamReader, &sr), kResultOk);
    const auto* t = tableOf<StreamReaderTable>(sr);
    auto anchors = zelhost::makeHostObject<zelhost::AnchorReceptor>(host->counts());
    EXPECT_EQ(t->ConnectReceptor(sr, static_cast<IZelReceptorAnchor*>(anchors.get()), &kIidReceptorAnchor), kResultOk);
    EXPECT_EQ(t->CountReceptors(sr, &n), kResultOk);
    EXPECT_EQ(n, 1);
    void* got = nullptr;
    // One receptor is connected, and index 1 finds none.
    EXPECT_EQ(t->GetReceptor(sr, 1, &got), kResultNoSuchReceptor);
    t->unknown.Release(sr);

    void* writer = nullptr;
    ASSERT_EQ(host->createInstance(kClsWave, kIidWriter, &writer), kResultOk);
    const auto* w = tableOf<WriterTable>(writer);
    EXPECT_EQ(w->CountReceptorTypes(writer, &n), kResultOk);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(w->GetSizeHint(writer, &n), kResultInvalidArgument);
    n = 5;
    // Unlike the reader, the writer accepts an unknown key and reports 0 for it.
    EXPECT_EQ(w->QueryOption(writer, "x", &n), kResultOk);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(w->SetSourceReader(writer, nullptr), kResultInvalidArgument);
    w->unknown.Release(writer);

    void* anchor = nullptr;
    ASSERT_EQ(host->createInstance(kClsAiff, kIidReceptorAnchor, &anchor), kResultOk);
    const auto* a = tableOf<ReceptorAnchorTable>(anchor);
    auto one = host->newDictionary();
    // Anchors are taken only between BeginAnchors and EndAnchors: the same dictionary is refused
    // here and accepted after the list is begun.
    EXPECT_EQ(a->AddAnchor(anchor, static_cast<IZelDictionary*>(one.get())), kResultNoAnchorList);
    EXPECT_EQ(a->BeginAnchors(anchor, nullptr, nullptr), kResultOk);
    EXPECT_EQ(a->AddAnchor(anchor, static_cast<IZelDictionary*>(one.get())), kResultOk);
    EXPECT_EQ(a->EndAnchors(anchor), kResultOk);
    EXPECT_EQ(a->Detach(anchor, nullptr), kResultOk);
    a->unknown.Release(anchor);
}

}  // namespace
}  // namespace zeltest
