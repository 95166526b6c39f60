/*
 * Carries a sound's instrument data, a set of optional integers and a list of loops, between the
 * Instrument record and host dictionaries, and translates loop modes to and from WAVE and AIFF
 * numbers. One table pairs each dictionary key with its field, and send, read and any() all go
 * through it. send builds a new dictionary from what is set and hands it to the receptor; read
 * fills a record from a format dictionary. Loops travel in a sub-dictionary of their own with one
 * entry for each loop. Missing keys are normal in both directions and are not errors.
 */
#include "agents/instrument.h"

#include <cstdio>

#include "agents/agent_format.h"
#include "services/sound_services.h"

namespace zel::instrument {
namespace {

struct FieldKey {
    const char* key;
    Field Instrument::*field;
};

// A row added here is sent, read and counted by any() without further code. anyInstChunkField
// names its fields itself and does not follow this table.
constexpr FieldKey kFields[] = {
    {sounddata::kNote, &Instrument::note},
    {sounddata::kFraction, &Instrument::fraction},
    {sounddata::kDetune, &Instrument::detune},
    {sounddata::kGain, &Instrument::gain},
    {sounddata::kLowNote, &Instrument::lowNote},
    {sounddata::kHighNote, &Instrument::highNote},
    {sounddata::kLowVelocity, &Instrument::lowVelocity},
    {sounddata::kHighVelocity, &Instrument::highVelocity},
    {sounddata::kSmpteFormat, &Instrument::smpteFormat},
    {sounddata::kSmpteOffset, &Instrument::smpteOffset},
    {sounddata::kManufacturer, &Instrument::manufacturer},
    {sounddata::kProduct, &Instrument::product},
    {sounddata::kLoopMode, &Instrument::loopMode},
    {sounddata::kLoopPlayCount, &Instrument::loopPlayCount},
};

[[nodiscard]] ZelResult putInt(IZelDictionary* dict, const char* key, int32_t value) {
    return dict->Put(kZelTypeInt32, &value, 4, key);
}

/// An optional integer: absent leaves `value` as it was.
[[nodiscard]] ZelResult getInt(IZelDictionary* dict, const char* key, int32_t& value) {
    // Get writes to a local, so a failed call leaves the caller's value alone.
    int32_t v = 0;
    ZelResult r = dict->Get(kZelTypeInt32, &v, 4, key);
    if (r == kResultKeyNotFound) return kResultOk;
    if (r >= 0) value = v;
    return r < 0 ? r : kResultOk;
}

[[nodiscard]] ZelResult putLoops(IZelDictionary* data, const Instrument& instrument) {
    // Returning before the sub-dictionary is made means that a sound without loops has no kLoops
    // key at all.
    if (instrument.loopCount == 0) return kResultOk;
    IZelDictionary* loops = nullptr;  // borrowed from `data`
    if (ZelResult r = data->CreateSubDictionary(&loops, sounddata::kLoops); r < 0) return r;
    for (uint32_t i = 0; i < instrument.loopCount; ++i) {
        // Keys count from one: "1", "2" and so on. Ten digits and the terminator fit any 32-bit
        // number.
        char key[16];
        (void)std::snprintf(key, sizeof(key), "%u", i + 1);
        IZelDictionary* loop = nullptr;
        // Each entry hangs in its parent before it is filled, so a failure midway leaves a partial
        // list; send then returns without handing the dictionary over.
        if (ZelResult r = loops->CreateSubDictionary(&loop, key); r < 0) return r;
        const Loop& l = instrument.loops[i];
        if (ZelResult r = putInt(loop, "Anchor_FrameStart", l.start); r < 0) return r;
        if (ZelResult r = putInt(loop, "Anchor_FrameCount", l.count); r < 0) return r;
        if (ZelResult r = putInt(loop, sounddata::kMode, l.mode); r < 0) return r;
        if (ZelResult r = putInt(loop, sounddata::kPlayCount, l.playCount); r < 0) return r;
    }
    return kResultOk;
}

[[nodiscard]] ZelResult readLoops(IZelDictionary* formatDict, Instrument& instrument) {
    IZelDictionary* loops = nullptr;  // borrowed
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
    ZelResult r = formatDict->Get(kZelTypeDictionary, &loops, sizeof(loops), sounddata::kLoops);
    // A key holding a null dictionary is treated like a missing one.
    if (r == kResultKeyNotFound || (r >= 0 && !loops)) return kResultOk;
    if (r < 0) return r;
    uint32_t n = 0;
    if (r = loops->Count(&n); r < 0) return r;
    // Entries are taken in the dictionary's own order, whatever their names. The limit tests the
    // loops stored, not `i`, so entries skipped below use up no room.
    for (uint32_t i = 0; i < n && instrument.loopCount < sounddata::kMostLoops; ++i) {
        int32_t type = 0;
        const char* key = nullptr;
        if (r = loops->GetEntryAt(i, &type, nullptr, &key); r < 0) return r;
        if (type != kZelTypeDictionary) continue;
        IZelDictionary* loop = nullptr;
        // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
        if (r = loops->Get(kZelTypeDictionary, &loop, sizeof(loop), key); r < 0) return r;
        if (!loop) continue;
        // getInt leaves a missing key's value alone, so such a member keeps what a new Loop starts
        // with.
        Loop l;
        if (r = getInt(loop, "Anchor_FrameStart", l.start); r < 0) return r;
        if (r = getInt(loop, "Anchor_FrameCount", l.count); r < 0) return r;
        if (r = getInt(loop, sounddata::kMode, l.mode); r < 0) return r;
        if (r = getInt(loop, sounddata::kPlayCount, l.playCount); r < 0) return r;
        instrument.addLoop(l);
    }
    return kResultOk;
}

}  // namespace

bool Instrument::any() const {
    for (const FieldKey& f : kFields)
        if ((this->*f.field).set) return true;
    return loopCount > 0;
}

// Narrower than any(): an instrument with only its note set gives true there and false here, as do
// loops alone.
bool Instrument::anyInstChunkField() const {
    return detune.set || gain.set || lowNote.set || highNote.set || lowVelocity.set || highVelocity.set;
}

// Closes the gaps in place and keeps the order: if the second of three loops is dropped, the third
// moves to index 1 and the count becomes 2. `kept` never passes `i`, so no loop is overwritten
// before it has been looked at.
void keepLoopsInside(Instrument& instrument, int64_t frames) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < instrument.loopCount; ++i) {
        const Loop& l = instrument.loops[i];
        // The end is summed in 64 bits, because a start of 2147483647 and a count of 1 would
        // overflow 32.
        if (loopInsideSound(l.start, int64_t{l.start} + l.count, frames)) instrument.loops[kept++] = l;
    }
    instrument.loopCount = kept;
}

ZelResult send(IZelCallback* callback, IZelReceptorAnchor* anchorReceptor, const Instrument& instrument) {
    if (!anchorReceptor || !instrument.any()) return kResultOk;
    ZelResult r = kResultOk;
    auto receptor = query<IZelReceptorSoundData>(anchorReceptor, &r);
    // A receptor without this interface does not want the data, which is no failure; other query
    // errors are returned.
    if (r == kResultNoSuchInterface) return kResultOk;
    if (r < 0) return r;
    ZelRef<IZelSoundServices> services;
    if (r = getSoundServices(callback, services); r < 0) return r;
    ZelRef<IZelDictionary> data;
    if (r = services->NewDictionary(data.put()); r < 0) return r;
    for (const FieldKey& f : kFields) {
        const Field& field = instrument.*f.field;
        // Unset fields get no key, so the receiver can tell a missing value from a stored zero.
        if (!field.set) continue;
        if (r = putInt(data.get(), f.key, field.value); r < 0) return r;
    }
    if (r = putLoops(data.get(), instrument); r < 0) return r;
    return receptor->SetSoundData(data.get());
}

// Nothing is cleared first: fields whose keys are missing stay as they were, and loops are added
// to those already in `instrument`.
ZelResult read(IZelDictionary* formatDict, Instrument& instrument) {
    if (!formatDict) return kResultOk;
    for (const FieldKey& f : kFields) {
        int32_t v = 0;
        ZelResult r = formatDict->Get(kZelTypeInt32, &v, 4, f.key);
        if (r == kResultKeyNotFound) continue;
        if (r < 0) return r;
        (instrument.*f.field).put(v);
    }
    return readLoops(formatDict, instrument);
}

// Types other than 1 and 2 become forward, so a type of 3 read here is written by waveTypeOf as 0.
int32_t modeOfWaveType(uint32_t type) {
    return type == 1 ? sounddata::kAlternating : type == 2 ? sounddata::kBackward : sounddata::kForward;
}

uint32_t waveTypeOf(int32_t mode) { return mode == sounddata::kAlternating ? 1 : mode == sounddata::kBackward ? 2 : 0; }

// Play mode 0, which means no looping in AIFF, also gives forward, so a caller that needs the
// difference must test for it before calling.
int32_t modeOfAiffPlayMode(uint32_t playMode) { return playMode == 2 ? sounddata::kAlternating : sounddata::kForward; }

// Backward has no AIFF number and is written as 1, forward; it does not survive a round trip.
uint32_t aiffPlayModeOf(int32_t mode) { return mode == sounddata::kAlternating ? 2 : 1; }

}  // namespace zel::instrument
