// WAVE's instrument data and regions: the sampler chunk "smpl" whole (its header and every
// loop), the instrument chunk "inst", and the region lengths of "ltxt" chunks, read into the
// instrument data and the anchors, and the two instrument chunks written from them.
#pragma once

#include "agents/chunks.h"
#include "agents/instrument.h"
#include "zelcore/bytes.h"

namespace zel::wave {

inline constexpr uint32_t kInstBodyBytes = 7;     ///< "inst": note, fine tune, gain, note and velocity ranges
inline constexpr uint32_t kRegionFieldBytes = 8;  ///< "ltxt": its cue point and the length, before the rest

/// The body of "smpl" at `body`, `bodyBytes` of it in the file: the header's fields and every
/// loop but the first (the record's, which ReadLoops reads) into `instrument`; the first loop
/// gives only its mode and play count.
[[nodiscard]] ZelResult readSamplerData(IZelStream* stream, bytes::Order order, uint32_t body, uint32_t bodyBytes,
                                        instrument::Instrument& instrument);
/// The body of "inst", the stream at its start, `bodyBytes` of it in the file.
[[nodiscard]] ZelResult readInstrumentChunk(IZelStream* stream, uint32_t bodyBytes, instrument::Instrument& instrument);

/// Region lengths of "ltxt" chunks, kept until the walk ends: a LIST "adtl" may come before
/// the cue points it names. A length of 0 or 1 frame is a point, not a region (this writer
/// gives every point the length 1).
class Regions {
public:
    /// The body of "ltxt", the stream at its start, `bodyBytes` of it in the file.
    [[nodiscard]] ZelResult read(IZelCallback* callback, IZelStream* stream, bytes::Order order, uint32_t bodyBytes);
    /// Gives the anchors in `markers` their regions' lengths ("Anchor_FrameCount").
    [[nodiscard]] ZelResult apply(IZelDictionary* markers) const;

private:
    ZelRef<IZelDictionary> lengths_;  ///< by the cue point's key
};

/// Whether the writer gives the sound a "smpl" chunk: it has a loop, or instrument data that
/// the chunk holds.
bool writesSampler(const instrument::Instrument& instrument, bool loop);
/// The bytes of the "smpl" chunk, header included, with the record's loop when `loop`.
uint32_t samplerChunkBytes(const instrument::Instrument& instrument, bool loop);
/// The bytes of the "inst" chunk, header and pad included, or 0 when none is written.
uint32_t instrumentChunkBytes(const instrument::Instrument& instrument);

[[nodiscard]] ZelResult writeSampler(IZelStream* out, const SoundFormat& record,
                                     const instrument::Instrument& instrument, bool loop);
[[nodiscard]] ZelResult writeInstrumentChunk(IZelStream* out, const instrument::Instrument& instrument);

}  // namespace zel::wave
