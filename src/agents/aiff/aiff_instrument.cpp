/*
 * Translates between AIFF's 20-byte instrument chunk, the marker dictionary and the shared
 * Instrument record, in both directions. On reading, readInstChunk fills an InstChunk whose bytes
 * sustainLoop, fields and findReleaseLoop then interpret, the last by looking marker ids up in the
 * dictionary. removeReleaseMarkers and pairRegions change that dictionary, so id lookups have to
 * come before them. On writing, regionOf and regionEndName prepare a region's end marker, while
 * writesInstrument and writeInstChunk decide on and emit the chunk.
 */
#include "agents/aiff/aiff_instrument.h"

#include <cstring>
#include <initializer_list>

namespace zel::aiff {
namespace {

using bytes::loadBE16;
using chunks::decimalKey;
using chunks::kKeyCapacity;
using instrument::Instrument;
using Piece = exportio::Piece<bytes::Order::Big>;

// The id word 0xFFFF read as signed; a release loop naming it at either end is treated as absent.
constexpr int16_t kNoMarker = -1;
// 8 + 6 = 14, so the release loop fills the last six bytes of the 20-byte body.
constexpr uint32_t kReleaseLoopOffset = kSustainLoopOffset + kLoopFieldBytes;
// sizeof counts the terminating zero, hence 5 - 1 = 4 characters.
constexpr uint32_t kSuffixLength = sizeof(kRegionEndSuffix) - 1;
/// The label comparisons the region search makes at most.
constexpr uint64_t kMostComparisons = uint64_t{1} << 20;

/// What a writer without instrument data puts in the chunk: middle C, no detune, every note and
/// velocity, no gain.
constexpr int32_t kDefaultNote = 60;

/// The marker under `key`, borrowed, or null when there is none.
[[nodiscard]] ZelResult markerAt(IZelDictionary* markers, const char* key, IZelDictionary*& marker) {
    marker = nullptr;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
    ZelResult r = markers->Get(kZelTypeDictionary, &marker, sizeof(marker), key);
    // Absence is not an error here, so callers have to test the pointer as well as the result.
    if (r == kResultKeyNotFound) {
        marker = nullptr;
        return kResultOk;
    }
    return r;
}

// Markers are keyed by their id in decimal. An id with no marker answers success with `found`
// false and `position` untouched, but a marker without a start frame is a failure.
[[nodiscard]] ZelResult positionOf(IZelDictionary* markers, int16_t id, bool& found, int32_t& position) {
    found = false;
    char key[kKeyCapacity];
    decimalKey(key, id);
    IZelDictionary* marker = nullptr;
    if (ZelResult r = markerAt(markers, key, marker); r < 0 || !marker) return r;
    if (ZelResult r = marker->Get(kZelTypeInt32, &position, 4, "Anchor_FrameStart"); r < 0) return r;
    found = true;
    return kResultOk;
}

/// A marker's position and name; an absent name is empty.
struct Marker {
    int32_t position = 0;
    char name[exportio::kLabelCapacity] = {};
    uint32_t length = 0;
};

// Goes from place to key to marker. When the key leads to no marker the result is still success,
// with `marker` null and `m` left as the caller had it.
[[nodiscard]] ZelResult markerIndexed(IZelDictionary* markers, uint32_t index, const char*& key,
                                      IZelDictionary*& marker, Marker& m) {
    int32_t type = 0;
    if (ZelResult r = markers->GetEntryAt(index, &type, nullptr, &key); r < 0) return r;
    if (ZelResult r = markerAt(markers, key, marker); r < 0 || !marker) return r;
    if (ZelResult r = marker->Get(kZelTypeInt32, &m.position, 4, "Anchor_FrameStart"); r < 0) return r;
    ZelResult r = marker->Get(kZelTypeString, m.name, sizeof(m.name), "Anchor_Label");
    if (r == kResultKeyNotFound)
        m.name[0] = '\0';
    else if (r < 0)
        return r;
    // Terminated here whatever the lookup stored, so that strlen stays inside the array.
    m.name[sizeof(m.name) - 1] = '\0';
    m.length = static_cast<uint32_t>(std::strlen(m.name));
    return kResultOk;
}

// The comparison is strict, so a marker named just " end" closes nothing: its region would have an
// empty name.
bool endsRegion(const Marker& m) {
    return m.length > kSuffixLength &&
           std::memcmp(m.name + m.length - kSuffixLength, kRegionEndSuffix, kSuffixLength) == 0;
}

/// The marker `end` closes: named as it is without the suffix, at least two frames before it,
/// not a region already; the latest such. `budget` counts the comparisons left.
[[nodiscard]] ZelResult regionStart(IZelDictionary* markers, uint32_t count, const Marker& end, uint64_t& budget,
                                    IZelDictionary*& start, int32_t& startPosition) {
    start = nullptr;
    // For "Verse end" this is 9 - 4 = 5, the length of "Verse". It cannot wrap, because endsRegion
    // has already required more than the suffix.
    const uint32_t nameLength = end.length - kSuffixLength;
    // The budget falls for each marker looked at, including those skipped by `continue`.
    for (uint32_t j = 0; j < count && budget > 0; ++j, --budget) {
        const char* key = nullptr;
        IZelDictionary* marker = nullptr;
        Marker m;
        if (ZelResult r = markerIndexed(markers, j, key, marker, m); r < 0) return r;
        if (!marker || m.length != nameLength || std::memcmp(m.name, end.name, nameLength) != 0) continue;
        // A region starts inside the sound, as the writer writes one; its length then fits.
        if (m.position < 0 || int64_t{end.position} - m.position < 2 || (start && m.position <= startPosition))
            continue;
        uint32_t size = 0;
        // Any answer but "not found" rules the marker out, so a start already given a length is
        // not paired a second time.
        if (marker->GetValueSize(0, &size, "Anchor_FrameCount") != kResultKeyNotFound) continue;
        start = marker;
        startPosition = m.position;
    }
    return kResultOk;
}

}  // namespace

// Play mode 0 means no loop. The mode and the two marker ids are big-endian words at offsets 8, 10
// and 12.
void InstChunk::sustainLoop(int16_t& begin, int16_t& end) const {
    if (held < kSustainLoopOffset + kLoopFieldBytes || loadBE16(b + kSustainLoopOffset) == 0) return;
    begin = static_cast<int16_t>(loadBE16(b + kSustainLoopOffset + 2));
    end = static_cast<int16_t>(loadBE16(b + kSustainLoopOffset + 4));
}

// Needs the first eight bytes; with fewer nothing is set. A note byte above 127 is ignored,
// whereas the range bytes are masked to seven bits. Detune is signed: 0xF6 gives -10.
void InstChunk::fields(Instrument& instrument) const {
    if (held < kSustainLoopOffset) return;
    if (b[0] <= 127 && b[0] != kDefaultNote) instrument.note.put(b[0]);
    if (b[1] != 0) instrument.detune.put(static_cast<int8_t>(b[1]));
    if (b[2] != 0) instrument.lowNote.put(b[2] & 0x7F);
    if (b[3] != 127) instrument.highNote.put(b[3] & 0x7F);
    if (b[4] != 0) instrument.lowVelocity.put(b[4] & 0x7F);
    if (b[5] != 127) instrument.highVelocity.put(b[5] & 0x7F);
    if (const auto gain = static_cast<int16_t>(loadBE16(b + 6)); gain != 0) instrument.gain.put(gain);
    if (held >= kSustainLoopOffset + kLoopFieldBytes) {
        const int32_t mode = instrument::modeOfAiffPlayMode(loadBE16(b + kSustainLoopOffset));
        // A forward loop leaves the mode unset, which writeInstChunk turns back into forward.
        if (loadBE16(b + kSustainLoopOffset) != 0 && mode != sounddata::kForward) instrument.loopMode.put(mode);
    }
}

ZelResult readInstChunk(IZelStream* stream, uint32_t size, uint32_t body, uint32_t end, InstChunk& inst) {
    inst = InstChunk{};
    uint64_t held = size < kInstBodyBytes ? size : kInstBodyBytes;
    // The stated size is cut to what lies before `end`: size 20 at body 100 with end 110 holds 10
    // bytes. The sum is taken in 64 bits so that a large offset cannot wrap.
    if (uint64_t{body} + held > end) held = end > body ? end - body : 0;
    inst.held = static_cast<uint32_t>(held);
    if (inst.held == 0) return kResultOk;
    if (ZelResult r = stream->SetPosition(body); r < 0) return r;
    return chunks::readExact(stream, inst.b, inst.held);
}

ZelResult findReleaseLoop(IZelDictionary* markers, const InstChunk& inst, int64_t frames, Instrument& instrument,
                          bool& found) {
    found = false;
    // The release loop ends at byte 20, so a shorter body cannot hold it whole.
    if (!markers || inst.held < kInstBodyBytes) return kResultOk;
    const uint32_t playMode = loadBE16(inst.b + kReleaseLoopOffset);
    const auto begin = static_cast<int16_t>(loadBE16(inst.b + kReleaseLoopOffset + 2));
    const auto end = static_cast<int16_t>(loadBE16(inst.b + kReleaseLoopOffset + 4));
    if (playMode == 0 || begin == kNoMarker || end == kNoMarker) return kResultOk;
    bool hasBegin = false, hasEnd = false;
    int32_t start = 0, stop = 0;
    if (ZelResult r = positionOf(markers, begin, hasBegin, start); r < 0) return r;
    if (ZelResult r = positionOf(markers, end, hasEnd, stop); r < 0) return r;
    // A loop with a missing marker or bad positions is dropped without failing the read, and
    // `instrument` stays unchanged.
    if (!hasBegin || !hasEnd || !loopInsideSound(start, stop, frames)) return kResultOk;
    instrument::Loop loop;
    loop.start = start;
    // The end frame is exclusive: markers at 1000 and 5000 give 4000 frames. The check above
    // guarantees a positive difference that fits.
    loop.count = stop - start;
    loop.mode = instrument::modeOfAiffPlayMode(playMode);
    instrument.addLoop(loop);
    found = true;
    return kResultOk;
}

// Call only after findReleaseLoop has reported a loop: the ids are read without looking at `held`,
// and bytes not held are zero, which would name marker 0.
ZelResult removeReleaseMarkers(IZelDictionary* markers, const InstChunk& inst) {
    for (uint32_t at : {kReleaseLoopOffset + 2, kReleaseLoopOffset + 4}) {
        char key[kKeyCapacity];
        decimalKey(key, static_cast<int16_t>(loadBE16(inst.b + at)));
        // A marker already gone is accepted, since the sustain loop may have shared it.
        if (ZelResult r = markers->Remove(key); r < 0 && r != kResultKeyNotFound) return r;
    }
    return kResultOk;
}

ZelResult pairRegions(IZelDictionary* markers) {
    if (!markers) return kResultOk;
    uint32_t count = 0;
    if (ZelResult r = markers->Count(&count); r < 0) return r;
    // One budget serves all the searches of this call, which bounds the total work and not just
    // each search.
    uint64_t budget = kMostComparisons;
    // From the last marker back, so that removing one leaves the places of those still to come.
    for (uint32_t i = count; i-- > 0 && budget > 0;) {
        const char* key = nullptr;
        IZelDictionary* marker = nullptr;
        Marker end;
        if (ZelResult r = markerIndexed(markers, i, key, marker, end); r < 0) return r;
        if (!marker || !endsRegion(end)) continue;
        IZelDictionary* start = nullptr;
        int32_t startPosition = 0;
        // Passing `i` as the count limits the search to markers listed before the end marker.
        if (ZelResult r = regionStart(markers, i, end, budget, start, startPosition); r < 0) return r;
        if (!start) continue;
        const int32_t length = end.position - startPosition;
        // The length is stored before the end marker is removed, so a failure here loses no
        // marker. "Verse" at 1000 and "Verse end" at 5000 become "Verse" with 4000 frames.
        if (ZelResult r = start->Put(kZelTypeInt32, &length, 4, "Anchor_FrameCount"); r < 0) return r;
        if (ZelResult r = markers->Remove(key); r < 0) return r;
        --count;
    }
    return kResultOk;
}

ZelResult regionOf(IZelDictionary* anchor, int32_t start, bool& region, int32_t& endFrame) {
    region = false;
    int32_t length = 0;
    ZelResult r = anchor->Get(kZelTypeInt32, &length, 4, "Anchor_FrameCount");
    if (r == kResultKeyNotFound) return kResultOk;
    if (r < 0) return r;
    // Summed in 64 bits: start 2147483000 with length 1000 passes the largest 32-bit position and
    // is no region. `endFrame` has meaning only when `region` is true.
    const int64_t end = int64_t{start} + length;
    region = length >= 2 && start >= 0 && end <= 0x7FFFFFFF;
    endFrame = static_cast<int32_t>(end);
    return kResultOk;
}

void regionEndName(const exportio::Label& label, exportio::Label& name) {
    constexpr uint32_t kMostName = 255;
    uint32_t kept = label.length;
    // At most 251 characters are kept, so that the four of the suffix still fit in 255.
    if (kept > kMostName - kSuffixLength) kept = kMostName - kSuffixLength;
    // Clears the output before copying, so `label` and `name` must be different objects.
    std::memset(name.text, 0, sizeof(name.text));
    std::memcpy(name.text, label.text, kept);
    std::memcpy(name.text + kept, kRegionEndSuffix, kSuffixLength);
    name.length = kept + kSuffixLength;
}

// The pitch fraction counts although the chunk has no field for it, because writeInstChunk turns
// it into detune.
bool writesInstrument(const Instrument& i, bool loop) {
    return loop || i.note.set || i.fraction.set || i.detune.set || i.gain.set || i.lowNote.set || i.highNote.set ||
           i.lowVelocity.set || i.highVelocity.set || i.loopMode.set || i.loopCount > 0;
}

ZelResult writeInstChunk(IZelStream* out, const Instrument& instrument, bool loop, uint32_t sustain, uint32_t release) {
    int32_t note = instrument.note.valueOr(kDefaultNote);
    int32_t detune = instrument.detune.valueOr(0);
    if (!instrument.detune.set && instrument.fraction.set) {
        // The pitch fraction in cents; past half a semitone it is the next note tuned down.
        const auto fraction = static_cast<uint32_t>(instrument.fraction.value);
        // Fraction is in units of 2^-32 semitone, and adding 2^31 rounds to the nearest cent.
        // 0xC0000000 gives 75 cents, which becomes detune -25 on the next note, 60 turning into
        // 61. An explicit detune takes precedence over all this.
        detune = static_cast<int32_t>((uint64_t{fraction} * 100 + (uint64_t{1} << 31)) >> 32);
        if (detune > 50) {
            detune -= 100;
            if (note < 127) ++note;
        }
    }
    // The chunk has room for one release loop, so only the first of the instrument's loops is
    // written.
    const bool hasRelease = instrument.loopCount > 0;
    const uint32_t sustainMode =
        loop ? instrument::aiffPlayModeOf(instrument.loopMode.valueOr(sounddata::kForward)) : 0;
    const uint32_t releaseMode = hasRelease ? instrument::aiffPlayModeOf(instrument.loops[0].mode) : 0;
    // Six single bytes and seven words make up the 20 bytes stated as the size; adding or dropping
    // a field breaks that. Detune -25 is stored as 0xE7, which the reader's signed cast restores.
    return Piece()
        .u32(kIdInst)
        .u32(kInstBodyBytes)
        .u8(static_cast<uint32_t>(note) & 0x7F)
        .u8(static_cast<uint32_t>(detune) & 0xFF)
        .u8(static_cast<uint32_t>(instrument.lowNote.valueOr(0)) & 0x7F)
        .u8(static_cast<uint32_t>(instrument.highNote.valueOr(127)) & 0x7F)
        .u8(static_cast<uint32_t>(instrument.lowVelocity.valueOr(0)) & 0x7F)
        .u8(static_cast<uint32_t>(instrument.highVelocity.valueOr(127)) & 0x7F)
        .u16(static_cast<uint32_t>(instrument.gain.valueOr(0)) & 0xFFFF)
        .u16(sustainMode)
        .u16(loop ? sustain : 0)
        .u16(loop ? sustain + 1 : 0)
        .u16(releaseMode)
        .u16(hasRelease ? release : 0)
        .u16(hasRelease ? release + 1 : 0)
        .writeTo(out);
}

}  // namespace zel::aiff
