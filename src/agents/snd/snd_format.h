// The 'snd ' resource reader and writer behind the sndAgent agent, and the pieces of the layout
// both sides share.
#pragma once

#include <cstdint>

#include "agents/agent_format.h"
#include "zelcore/bytes.h"
#include "zelcore/ima_formats.h"

namespace zel::snd {

inline constexpr uint8_t kStandardHeader = 0x00;
inline constexpr uint8_t kExtendedHeader = 0xFF;
inline constexpr uint8_t kCompressedHeader = 0xFE;

// Sizes and offsets in bytes.
inline constexpr uint32_t kDataTypeEntryBytes = 6;  ///< format 1: one data type and its options
inline constexpr uint32_t kCommandBytes = 8;        ///< command code, first and second parameter
inline constexpr uint32_t kCommandOffsetBytes = 4;  ///< a buffer command's second parameter
/// A format 2 resource before its commands: format, reference count, number of commands.
inline constexpr uint32_t kFormat2HeaderBytes = 6;

/// The sound header: the fields every kind has (the standard header is only these), then
/// those of the extended and compressed headers, by their offsets from the header's start.
inline constexpr uint32_t kCommonHeaderBytes = 22;
inline constexpr uint32_t kBaseNoteOffset = 21;  ///< the base frequency, a MIDI note
inline constexpr uint32_t kFramesOffset = 22;
inline constexpr uint32_t kExactRateOffset = 26;
inline constexpr uint32_t kCodecFormatOffset = 40;           ///< compressed: the four-character code
inline constexpr uint32_t kSampleSizeOffset = 48;            ///< extended
inline constexpr uint32_t kCompressionIdOffset = 56;         ///< compressed
inline constexpr uint32_t kCompressedSampleSizeOffset = 62;  ///< compressed: the decoded samples' size
inline constexpr uint32_t kLongHeaderBytes = 64;             ///< extended and compressed headers

/// The buffer command: its second parameter is the offset of the sound header.
inline constexpr uint32_t kBufferCommand = 0x8051;

/// A compression identifier that leaves the naming of the codec to the format field.
inline constexpr uint32_t kFormatNamesCodec = 0xFFFF;

inline constexpr uint32_t kIma4 = uint32_t(ima4::kIma4Code);
inline constexpr uint32_t kTwos = bytes::fourccBE("twos");
inline constexpr uint32_t kMace3 = bytes::fourccBE("MAC3");
inline constexpr uint32_t kMace6 = bytes::fourccBE("MAC6");
/// The identifiers of MACE 3:1 and 6:1 in a compressed header.
inline constexpr uint32_t kMace3Id = 3;
inline constexpr uint32_t kMace6Id = 4;

using ima4::kPacketBytes;

ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record);
ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary* anchorList, IZelStream* output);

}  // namespace zel::snd
