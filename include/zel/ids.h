// Class and interface identifiers.
//
// Class identifiers double as data values: a file agent's identifier is a sample type and a
// decompressor's identifier is a compression type, so each class keeps exactly one identifier.
#pragma once

#include "zel/abi.h"

namespace zel {

// Classes of the module: first word 0x7A656C43 ("zelC"), last word the class number.
inline constexpr ZelId kClsSoundServices{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000001}};
inline constexpr ZelId kClsSoundStream8Bit{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000002}};
inline constexpr ZelId kClsSoundStream8BitUnsigned{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000003}};
inline constexpr ZelId kClsSoundStream16Bit{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000004}};
inline constexpr ZelId kClsIma4{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000005}};
inline constexpr ZelId kClsAiff{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000006}};
inline constexpr ZelId kClsSndAgent{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000007}};
inline constexpr ZelId kClsWave{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000008}};
inline constexpr ZelId kClsAdpcm{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000009}};
// The Sun/NeXT audio agent, served by the module zelsun beside the main one (its number goes on
// from the main module's).
inline constexpr ZelId kClsSunAgent{{0x7A656C43, 0x00010000, 0x5A454C00, 0x0000000A}};

/// The standard class-factory identifier carried by class records of the listing.
inline constexpr ZelId kIidClassFactory{{0x00000001, 0x00000000, 0x000000C0, 0x46000000}};

// Interfaces: first word 0x7A656C49 ("zelI"), last word the interface number.
inline constexpr ZelId kIidUnknown{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000000}};
inline constexpr ZelId kIidVindoLoadControl{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000001}};
inline constexpr ZelId kIidRegister{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000002}};
inline constexpr ZelId kIidSoundServices{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000003}};
inline constexpr ZelId kIidSoundResample{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000004}};
inline constexpr ZelId kIidSoundMix{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000005}};
inline constexpr ZelId kIidSoundSplit{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000006}};
inline constexpr ZelId kIidSoundDepth{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000007}};
inline constexpr ZelId kIidStream{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000008}};
inline constexpr ZelId kIidCompressionInfo{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000009}};
inline constexpr ZelId kIidSoundDecompress{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000A}};
inline constexpr ZelId kIidAgent{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000B}};
inline constexpr ZelId kIidReader{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000C}};
inline constexpr ZelId kIidStreamReader{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000D}};
inline constexpr ZelId kIidWriter{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000E}};
inline constexpr ZelId kIidReceptorSoundStream{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000F}};
inline constexpr ZelId kIidReceptorAnchor{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000010}};

// Interfaces the module uses but does not offer in its class table.
inline constexpr ZelId kIidSoundFilter{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000011}};
inline constexpr ZelId kIidSoundCompressor{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000012}};
inline constexpr ZelId kIidReceptorSoundBuffer{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000013}};
inline constexpr ZelId kIidAllocator{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000014}};
inline constexpr ZelId kIidCallback{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000015}};
inline constexpr ZelId kIidRegistryEnumerator{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000016}};
inline constexpr ZelId kIidRegistry{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000017}};
inline constexpr ZelId kIidDictionary{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000018}};
inline constexpr ZelId kIidStreamMaker{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000019}};
inline constexpr ZelId kIidFormatCodes{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000001A}};
inline constexpr ZelId kIidHandleMemory{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000001B}};
inline constexpr ZelId kIidClock{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000001C}};

// Classes of the host that the module creates.
/// The host's stream-services class (IZelStreamMaker, IZelFormatCodes).
inline constexpr ZelId kClsStreamServices{{0x7A656C48, 0x00010000, 0x5A454C00, 0x00000001}};

/// The version word carried by every class and interface entry.
inline constexpr uint32_t kTableVersion = 0x020100C0;

}  // namespace zel
