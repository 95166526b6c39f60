// Reading chunked sound files from a host byte stream: exact reads, the forward-only chunk
// walk and the small conversions the readers share.
//
// Everything read comes from an untrusted file. The walk only ever moves forward and stops
// where the bytes stop, sizes are compared in 64 bits before any position is formed, and every
// body read is bounded by the buffer it lands in and by its chunk.
#pragma once

#include <cstdint>

#include "zel/zel.h"
#include "zelcore/bytes.h"

namespace zel::chunks {

inline constexpr uint32_t kHeaderBytes = 8;

/// Room for "%d" of any 32-bit value and its terminator.
inline constexpr uint32_t kKeyCapacity = 16;

/// Host streams fail a short read themselves; a stream that reports success with fewer bytes
/// is held to the same rule here.
[[nodiscard]] ZelResult readExact(IZelStream* stream, void* buffer, uint32_t count);

[[nodiscard]] ZelResult readU32(IZelStream* stream, bytes::Order order, uint32_t& value);

/// An anchor key: the signed decimal text of an identifier.
void decimalKey(char (&key)[kKeyCapacity], int32_t id);

/// Truncation toward zero that saturates instead of leaving the 32-bit range (non-numbers give
/// 0): frame and byte counts derived from a hostile header can exceed it.
int32_t truncSaturated(double v);

/// Reads the header of the chunk at `chunkStart`: its identifier (a word in the format's order),
/// its stored size, and `body`, the position of its first body byte. The stream is left there.
[[nodiscard]] ZelResult readHeader(IZelStream* stream, bytes::Order order, uint32_t chunkStart, uint32_t& id,
                                   uint32_t& size, uint32_t& body);

/// A 64-bit figure held to the 32-bit range of the record's fields.
int32_t saturate(int64_t v);

/// Adds the anchor of a marker or cue point to `markers` under the decimal key of its id (a
/// second one with the same id replaces the first, as the host dictionary replaces a value
/// under the same key), with its label when it has one.
[[nodiscard]] ZelResult addAnchor(IZelDictionary* markers, int32_t id, int32_t position, const char* label);

/// Where the walk goes after a chunk that starts at `chunkStart`, whose body starts at `body`
/// and which is to be stepped over by `skip` bytes (plus the pad byte of an odd size). The walk
/// ends unless the next header lies within the form size (which the stored files compare
/// against the body position, not the end of the form chunk) and wholly within the stream
/// (`end`), and lies beyond the chunk just read, so every step moves forward and no size can
/// make the walk wrap or stand still.
bool nextChunk(uint32_t chunkStart, uint32_t body, uint32_t skip, uint32_t formSize, uint32_t end, uint32_t& next);

/// How many body bytes the chunk whose body starts at the stream's position can supply: its
/// stored size, found in the four bytes just before the body, cut to what the stream holds.
/// A position with no room for a header before it is bounded by the stream alone. The stream
/// is left where it was.
[[nodiscard]] ZelResult chunkBodyBytes(IZelStream* stream, bytes::Order order, uint32_t& bodyBytes);

}  // namespace zel::chunks
