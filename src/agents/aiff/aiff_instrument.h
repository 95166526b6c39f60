// AIFF's instrument data and regions: the instrument chunk whole (notes, detune, gain, the
// sustain loop's play mode and the release loop), and regions as pairs of markers, the second
// named after the first with kRegionEndSuffix.
#pragma once

#include "agents/aiff/aiff_format.h"
#include "agents/export_io.h"
#include "agents/instrument.h"

namespace zel::aiff {

/// The end of a region is a marker named after the region with this after its name.
inline constexpr char kRegionEndSuffix[] = " end";

/// The instrument chunk as far as the file holds it.
struct InstChunk {
    uint8_t b[kInstBodyBytes] = {};
    uint32_t held = 0;  ///< bytes of the body in the file, at most kInstBodyBytes

    /// The sustain loop's markers, when it plays (it is left as it is otherwise).
    void sustainLoop(int16_t& begin, int16_t& end) const;
    /// The fields that differ from what a writer without instrument data gives.
    void fields(instrument::Instrument& instrument) const;
};

[[nodiscard]] ZelResult readInstChunk(IZelStream* stream, uint32_t size, uint32_t body, uint32_t end, InstChunk& inst);

/// The release loop, from its markers, as the first loop after the record's; it must lie inside
/// the sound (`frames`, -1: not known). Its markers are looked up before the sustain loop's are
/// taken away, as the two loops may share one, and removed after (removeReleaseMarkers).
[[nodiscard]] ZelResult findReleaseLoop(IZelDictionary* markers, const InstChunk& inst, int64_t frames,
                                        instrument::Instrument& instrument, bool& found);
[[nodiscard]] ZelResult removeReleaseMarkers(IZelDictionary* markers, const InstChunk& inst);

/// Makes each pair of markers "NAME" and "NAME end" (the second after the first, two frames or
/// more) one anchor, the region: the first marker with the length as its "Anchor_FrameCount".
/// The search is bounded, so a file of tens of thousands of such names still reads quickly; the
/// pairs past the bound stay markers.
[[nodiscard]] ZelResult pairRegions(IZelDictionary* markers);

/// A region: an anchor of two frames or more, which the writer gives an end marker.
[[nodiscard]] ZelResult regionOf(IZelDictionary* anchor, int32_t start, bool& region, int32_t& endFrame);
/// The end marker's name, cut to what a pstring holds.
void regionEndName(const exportio::Label& label, exportio::Label& name);

/// Whether the writer gives the sound an instrument chunk: it has a loop, or instrument data the
/// chunk holds.
bool writesInstrument(const instrument::Instrument& instrument, bool loop);
/// The sustain loop plays between markers `sustain` and `sustain` + 1 when `loop`, the release
/// loop (the first loop after the record's) between `release` and `release` + 1 when there is one.
[[nodiscard]] ZelResult writeInstChunk(IZelStream* out, const instrument::Instrument& instrument, bool loop,
                                       uint32_t sustain, uint32_t release);

}  // namespace zel::aiff
