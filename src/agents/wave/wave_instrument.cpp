/*
 * Carries instrument data between an Instrument and the WAVE chunks "smpl" and "inst", and turns
 * the lengths of "ltxt" regions into frame counts on anchors. Region lengths wait in a dictionary
 * keyed by cue point until apply() is given the markers. The first sampler loop is the sound's
 * own: reading takes only its mode and play count here, and writing takes its bounds from the
 * record, while later loops live wholly in the Instrument. The size functions and the write
 * functions must agree byte for byte.
 */
#include "agents/wave/wave_instrument.h"

#include <limits>

#include "agents/wave/wave_bytes.h"
#include "agents/wave/wave_parse.h"
#include "services/sound_services.h"

namespace zel::wave {
namespace {

using bytes::Order;
using chunks::readExact;
using instrument::Instrument;
using Piece = exportio::Piece<Order::Little>;

// Files are read in either byte order, so the order is chosen at run time; the writing side is
// fixed to little-endian by its Piece type.
uint32_t load32(const uint8_t* p, Order order) { return order == Order::Little ? loadLE32(p) : bytes::loadBE32(p); }

/// What a writer without instrument data puts in "smpl": the note 60 and zeros.
constexpr uint32_t kDefaultNote = 60;
constexpr uint32_t kHighestNote = 127;

// A field holding its usual value stays unset, so a chunk of plain defaults adds no instrument
// data. Nothing is lost: a manufacturer of 0 stays unset and is written back as 0 by valueOr(0).
void putIfNot(instrument::Field& field, uint32_t value, uint32_t usual) {
    if (value != usual) field.put(static_cast<int32_t>(value));
}

// The word at offset 8 is passed over, being the sample period, which the writer works out afresh
// from the frame rate. The loop count at offset 28 is left to the caller.
void readSamplerHeader(const uint8_t* h, Order order, Instrument& instrument) {
    putIfNot(instrument.manufacturer, load32(h, order), 0);
    putIfNot(instrument.product, load32(h + 4, order), 0);
    // A note outside MIDI's range names none.
    const uint32_t note = load32(h + 12, order);
    // Note 60 cannot be told from a writer's default, so it is left unset, which lets a note from
    // the "inst" chunk count instead.
    if (note <= kHighestNote && note != kDefaultNote) instrument.note.put(static_cast<int32_t>(note));
    putIfNot(instrument.fraction, load32(h + 16, order), 0);
    putIfNot(instrument.smpteFormat, load32(h + 20, order), 0);
    putIfNot(instrument.smpteOffset, load32(h + 24, order), 0);
}

}  // namespace

// Seeks to the body itself, so the stream may stand anywhere beforehand. A body shorter than the
// fixed header is ignored, not reported as an error.
ZelResult readSamplerData(IZelStream* stream, Order order, uint32_t body, uint32_t bodyBytes, Instrument& instrument) {
    if (bodyBytes < kSamplerHeaderBytes) return kResultOk;
    if (ZelResult r = stream->SetPosition(body); r < 0) return r;
    uint8_t h[kSamplerHeaderBytes];
    if (ZelResult r = readExact(stream, h, sizeof(h)); r < 0) return r;
    readSamplerHeader(h, order, instrument);
    // Loops are read as far as the chunk holds them, and no further than are kept.
    const uint32_t stated = load32(h + 28, order);
    // Only whole loops count: a body of 80 bytes has room for (80 - 36) / 24 = 1, whatever number
    // the header states. The subtraction cannot wrap, since short bodies have already returned.
    const uint32_t room = (bodyBytes - kSamplerHeaderBytes) / kSamplerLoopBytes;
    uint32_t loops = stated < room ? stated : room;
    if (stated > 0x7FFFFFFFu) loops = 0;  // a negative count, as ReadLoops takes it
    // One more than the number kept, because the first loop is not added to the list.
    if (loops > sounddata::kMostLoops + 1) loops = sounddata::kMostLoops + 1;
    for (uint32_t i = 0; i < loops; ++i) {
        uint8_t b[kSamplerLoopBytes];
        if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
        const int32_t mode = instrument::modeOfWaveType(load32(b + 4, order));
        const uint32_t playCount = load32(b + 20, order);
        // The first loop's bounds belong to the record, so just its mode and play count are noted,
        // and only where they differ from a forward loop with count 0.
        if (i == 0) {
            if (mode != sounddata::kForward) instrument.loopMode.put(mode);
            putIfNot(instrument.loopPlayCount, playCount, 0);
            continue;
        }
        // The file gives a start and an end, while the Instrument keeps a start and a length: 100
        // and 500 become 100 and 400. writeSampler() adds them together again.
        instrument::Loop loop;
        loop.start = static_cast<int32_t>(load32(b + 8, order));
        // The length modulo 2^32, as the record's loop has it.
        loop.count = static_cast<int32_t>(load32(b + 12, order) - load32(b + 8, order));
        loop.mode = mode;
        loop.playCount = static_cast<int32_t>(playCount);
        instrument.addLoop(loop);
    }
    return kResultOk;
}

// Reads from where the stream stands, without seeking. The fields are single bytes, so no byte
// order is needed.
ZelResult readInstrumentChunk(IZelStream* stream, uint32_t bodyBytes, Instrument& instrument) {
    if (bodyBytes < kInstBodyBytes) return kResultOk;
    uint8_t b[kInstBodyBytes];
    if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
    // The sampler chunk's note comes first where both give one.
    if (b[0] <= kHighestNote && !instrument.note.set) instrument.note.put(b[0]);
    // Detune and gain are signed bytes: 0xFB is -5, and the writer's mask turns it back into 0xFB.
    instrument.detune.put(static_cast<int8_t>(b[1]));
    instrument.gain.put(static_cast<int8_t>(b[2]));
    // The mask keeps key and velocity limits within 0 to 127; a stray 200 becomes 72.
    instrument.lowNote.put(b[3] & 0x7F);
    instrument.highNote.put(b[4] & 0x7F);
    instrument.lowVelocity.put(b[5] & 0x7F);
    instrument.highVelocity.put(b[6] & 0x7F);
    return kResultOk;
}

// Notes one region's length under its cue point's id. A length of 0 or 1 is dropped as naming no
// real stretch, and one above the signed 32-bit range because it is stored as an int32_t.
ZelResult Regions::read(IZelCallback* callback, IZelStream* stream, Order order, uint32_t bodyBytes) {
    if (bodyBytes < kRegionFieldBytes) return kResultOk;
    uint8_t b[kRegionFieldBytes];
    if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
    const uint32_t length = load32(b + 4, order);
    if (length < 2 || length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return kResultOk;
    if (!lengths_) {
        ZelRef<IZelSoundServices> services;
        if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
        if (ZelResult r = services->NewDictionary(lengths_.put()); r < 0) return r;
    }
    // As many wait as a file may give anchors; a later length for a cue point replaces one.
    char key[chunks::kKeyCapacity];
    // apply() looks the anchors up by this same key, so it must be formed just as the markers'
    // keys are.
    chunks::decimalKey(key, static_cast<int32_t>(load32(b, order)));
    uint32_t waiting = 0;
    if (ZelResult r = lengths_->Count(&waiting); r < 0) return r;
    if (waiting >= kZelMostFileAnchors) {
        // At the limit only an id not yet noted is turned away; one already there can still have
        // its length replaced, as that does not raise the count.
        uint32_t size = 0;
        if (lengths_->GetValueSize(0, &size, key) == kResultKeyNotFound) return kResultOk;
    }
    const int32_t value = static_cast<int32_t>(length);
    return lengths_->Put(kZelTypeInt32, &value, 4, key);
}

// The markers must already hold their anchors when this runs, since it adds a frame count to
// existing ones and creates none. A region without an anchor is skipped, so the others still get
// their lengths.
ZelResult Regions::apply(IZelDictionary* markers) const {
    if (!lengths_ || !markers) return kResultOk;
    uint32_t count = 0;
    if (ZelResult r = lengths_->Count(&count); r < 0) return r;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        const char* key = nullptr;
        if (ZelResult r = lengths_->GetEntryAt(i, &type, nullptr, &key); r < 0) return r;
        int32_t length = 0;
        if (ZelResult r = lengths_->Get(kZelTypeInt32, &length, 4, key); r < 0) return r;
        IZelDictionary* anchor = nullptr;  // borrowed
        // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
        ZelResult r = markers->Get(kZelTypeDictionary, &anchor, sizeof(anchor), key);
        // A region of no cue point (or of the loop's, which is no anchor) names nothing.
        if (r == kResultKeyNotFound || (r >= 0 && !anchor)) continue;
        if (r < 0) return r;
        if (r = anchor->Put(kZelTypeInt32, &length, 4, "Anchor_FrameCount"); r < 0) return r;
    }
    return kResultOk;
}

// Asks for a sampler chunk only for a loop or for data that chunk can hold. Detune, gain and the
// key and velocity ranges do not count, as they are written in "inst" alone.
bool writesSampler(const Instrument& i, bool loop) {
    return loop || i.note.set || i.fraction.set || i.smpteFormat.set || i.smpteOffset.set || i.manufacturer.set ||
           i.product.set || i.loopMode.set || i.loopPlayCount.set || i.loopCount > 0;
}

// The size includes the chunk header: the sound's loop and two more take 8 + 36 + 3 * 24 = 116
// bytes, of which the size field states 108. It gives a size even where writesSampler() is false,
// so that must be asked separately.
uint32_t samplerChunkBytes(const Instrument& instrument, bool loop) {
    return kChunkHeaderBytes + kSamplerHeaderBytes + kSamplerLoopBytes * ((loop ? 1 : 0) + instrument.loopCount);
}

// The body is an odd 7 bytes, so a pad byte brings the chunk to 8 + 7 + 1 = 16. Without instrument
// fields it is 0, matching writeInstrumentChunk(), which then writes nothing.
uint32_t instrumentChunkBytes(const Instrument& instrument) {
    return instrument.anyInstChunkField() ? kChunkHeaderBytes + kInstBodyBytes + 1 : 0;
}

// `loop` must be the value given to samplerChunkBytes(), or the sizes stated elsewhere would not
// fit what is written. The period is cut to a whole number: 44100 frames a second give 22675.
ZelResult writeSampler(IZelStream* out, const SoundFormat& record, const Instrument& instrument, bool loop) {
    // The sample period in nanoseconds; a sound without a rate has none.
    const uint32_t period = record.iFrameRate > 0 ? 1000000000u / static_cast<uint32_t>(record.iFrameRate) : 0;
    const uint32_t loops = (loop ? 1 : 0) + instrument.loopCount;
    // The order of these calls is the chunk's layout. The last zero says that no further sampler
    // data follows the loops.
    if (ZelResult r = Piece()
                          .u32(kIdSmpl)
                          .u32(samplerChunkBytes(instrument, loop) - kChunkHeaderBytes)
                          .u32(static_cast<uint32_t>(instrument.manufacturer.valueOr(0)))
                          .u32(static_cast<uint32_t>(instrument.product.valueOr(0)))
                          .u32(period)
                          .u32(static_cast<uint32_t>(instrument.note.valueOr(kDefaultNote)))
                          .u32(static_cast<uint32_t>(instrument.fraction.valueOr(0)))
                          .u32(static_cast<uint32_t>(instrument.smpteFormat.valueOr(0)))
                          .u32(static_cast<uint32_t>(instrument.smpteOffset.valueOr(0)))
                          .u32(loops)
                          .u32(0)
                          .writeTo(out);
        r < 0)
        return r;
    // Loops name cue point 0, which holds no anchor of this writer's.
    if (loop) {
        if (ZelResult r = Piece()
                              .u32(0)
                              .u32(instrument::waveTypeOf(instrument.loopMode.valueOr(sounddata::kForward)))
                              .u32(static_cast<uint32_t>(record.iLoopStartFrame))
                              .u32(static_cast<uint32_t>(record.iLoopEndFrame))
                              .u32(0)
                              .u32(static_cast<uint32_t>(instrument.loopPlayCount.valueOr(0)))
                              .writeTo(out);
            r < 0)
            return r;
    }
    // The sum is unsigned, so it undoes the reader's subtraction even where that wrapped: a start
    // of 500 and an end of 100 were kept as a length of -400, and give 100 again.
    for (uint32_t i = 0; i < instrument.loopCount; ++i) {
        const instrument::Loop& l = instrument.loops[i];
        const uint32_t start = static_cast<uint32_t>(l.start);
        if (ZelResult r = Piece()
                              .u32(0)
                              .u32(instrument::waveTypeOf(l.mode))
                              .u32(start)
                              .u32(start + static_cast<uint32_t>(l.count))
                              .u32(0)
                              .u32(static_cast<uint32_t>(l.playCount))
                              .writeTo(out);
            r < 0)
            return r;
    }
    return kResultOk;
}

// Unset fields get values that restrict nothing: ranges of 0 to 127, and no detune or gain. The
// mask in `byte` reduces a negative value to its low eight bits, so -5 goes out as 251.
ZelResult writeInstrumentChunk(IZelStream* out, const Instrument& instrument) {
    if (!instrument.anyInstChunkField()) return kResultOk;
    auto byte = [](const instrument::Field& f, int32_t fallback) {
        return static_cast<uint32_t>(f.valueOr(fallback)) & 0xFF;
    };
    // The size field states the body without the pad byte, as RIFF requires, though the pad is
    // written and instrumentChunkBytes() counts it.
    return Piece()
        .u32(kIdInst)
        .u32(kInstBodyBytes)
        .u8(byte(instrument.note, static_cast<int32_t>(kDefaultNote)))
        .u8(byte(instrument.detune, 0))
        .u8(byte(instrument.gain, 0))
        .u8(byte(instrument.lowNote, 0))
        .u8(byte(instrument.highNote, 127))
        .u8(byte(instrument.lowVelocity, 0))
        .u8(byte(instrument.highVelocity, 127))
        .u8(0)  // pad
        .writeTo(out);
}

ZelResult readSamplerRest(WaveParse& p, Chunk& c) {
    return readSamplerData(p.stream, p.order, c.body, bodyInFile(p, c), p.instrument);
}

// Nothing here seeks, so the stream must already stand at the chunk's body, unlike for
// readSamplerRest(), which passes the position along.
ZelResult readInstrumentBody(WaveParse& p, Chunk& c) {
    return readInstrumentChunk(p.stream, bodyInFile(p, c), p.instrument);
}

// A region cut short names no length.
ZelResult readRegionBody(WaveParse& p, Chunk& c) {
    // A size of 0 makes Regions::read() return at its first test, before it touches the stream.
    return p.regions.read(p.callback, p.stream, p.order, c.whole ? c.size : 0);
}

}  // namespace zel::wave
