// Instrument data as the agents carry it between a file and the host: the fields a sampler
// keeps beside the sound (its note, tuning, gain, note and velocity ranges, time code) and the
// loops after the record's own. Readers fill an Instrument from their chunks and hand it to the
// host; writers take one from the format dictionary they are given. Only the fields a file
// sets are carried (see zel/sound_data.h).
#pragma once

#include <cstdint>

#include "zel/sound_data.h"
#include "zel/zel.h"

namespace zel::instrument {

struct Field {
    int32_t value = 0;
    bool set = false;
    void put(int32_t v) {
        value = v;
        set = true;
    }
    int32_t valueOr(int32_t fallback) const { return set ? value : fallback; }
};

/// A loop after the record's own; `count` is its length in frames.
struct Loop {
    int32_t start = 0;
    int32_t count = 0;
    int32_t mode = sounddata::kForward;
    int32_t playCount = 0;
};

struct Instrument {
    Field note, fraction, detune, gain;
    Field lowNote, highNote, lowVelocity, highVelocity;
    Field smpteFormat, smpteOffset, manufacturer, product;
    Field loopMode, loopPlayCount;
    uint32_t loopCount = 0;
    Loop loops[sounddata::kMostLoops];

    /// Keeps `loop` when there is room; a file may list more loops than are kept.
    void addLoop(const Loop& loop) {
        if (loopCount < sounddata::kMostLoops) loops[loopCount++] = loop;
    }
    /// Whether any field is set or any loop kept.
    bool any() const;
    /// Whether a field of WAVE's "inst" chunk (beyond the note) is set.
    bool anyInstChunkField() const;
};

/// Keeps only the loops that lie inside a sound of `frames` frames (-1: not known, the order
/// alone is checked), as the record's loop is kept.
void keepLoopsInside(Instrument& instrument, int64_t frames);

/// Hands `instrument` to the host when it holds anything and the host's anchor receptor takes
/// a sound's further data (IZelReceptorSoundData); otherwise does nothing.
[[nodiscard]] ZelResult send(IZelCallback* callback, IZelReceptorAnchor* anchorReceptor, const Instrument& instrument);

/// The instrument data among a format dictionary's keys; absent keys leave their fields unset.
[[nodiscard]] ZelResult read(IZelDictionary* formatDict, Instrument& instrument);

/// Loop modes: WAVE's loop types (0 forward, 1 alternating, 2 backward) and AIFF's play modes
/// (1 forward, 2 forward and backward), to and from the modes of zel/sound_data.h. A type that
/// names no mode plays forward.
int32_t modeOfWaveType(uint32_t type);
uint32_t waveTypeOf(int32_t mode);
int32_t modeOfAiffPlayMode(uint32_t playMode);
/// AIFF has no backward loop: it plays forward there.
uint32_t aiffPlayModeOf(int32_t mode);

}  // namespace zel::instrument
