// Class and interface identifiers.
//
// Class identifiers double as data values: a file agent's identifier is a sample type and a
// decompressor's identifier is a compression type, so each class keeps exactly one identifier.
#pragma once

#include "zel/abi.h"

namespace zel {

// Classes of the module: first word 0x7A656C43 ("zelC"), last word the class number.
ZEL_CONSTANT ZelId kClsSoundServices{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000001}};
ZEL_CONSTANT ZelId kClsSoundStream8Bit{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000002}};
ZEL_CONSTANT ZelId kClsSoundStream8BitUnsigned{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000003}};
ZEL_CONSTANT ZelId kClsSoundStream16Bit{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000004}};
ZEL_CONSTANT ZelId kClsIma4{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000005}};
ZEL_CONSTANT ZelId kClsAiff{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000006}};
ZEL_CONSTANT ZelId kClsSndAgent{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000007}};
ZEL_CONSTANT ZelId kClsWave{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000008}};
ZEL_CONSTANT ZelId kClsAdpcm{{0x7A656C43, 0x00010000, 0x5A454C00, 0x00000009}};
// The Sun/NeXT audio agent, served by the module zelsun beside the main one (its number goes on
// from the main module's).
ZEL_CONSTANT ZelId kClsSunAgent{{0x7A656C43, 0x00010000, 0x5A454C00, 0x0000000A}};

/// The standard class-factory identifier carried by class records of the listing.
ZEL_CONSTANT ZelId kIidClassFactory{{0x00000001, 0x00000000, 0x000000C0, 0x46000000}};

// Interfaces: first word 0x7A656C49 ("zelI"), last word the interface number.
ZEL_CONSTANT ZelId kIidUnknown{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000000}};
ZEL_CONSTANT ZelId kIidVindoLoadControl{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000001}};
ZEL_CONSTANT ZelId kIidRegister{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000002}};
ZEL_CONSTANT ZelId kIidSoundServices{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000003}};
ZEL_CONSTANT ZelId kIidSoundResample{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000004}};
ZEL_CONSTANT ZelId kIidSoundMix{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000005}};
ZEL_CONSTANT ZelId kIidSoundSplit{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000006}};
ZEL_CONSTANT ZelId kIidSoundDepth{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000007}};
ZEL_CONSTANT ZelId kIidStream{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000008}};
ZEL_CONSTANT ZelId kIidCompressionInfo{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000009}};
ZEL_CONSTANT ZelId kIidSoundDecompress{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000A}};
ZEL_CONSTANT ZelId kIidAgent{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000B}};
ZEL_CONSTANT ZelId kIidReader{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000C}};
ZEL_CONSTANT ZelId kIidStreamReader{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000D}};
ZEL_CONSTANT ZelId kIidWriter{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000E}};
ZEL_CONSTANT ZelId kIidReceptorSoundStream{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000000F}};
ZEL_CONSTANT ZelId kIidReceptorAnchor{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000010}};

// Interfaces the module uses but does not offer in its class table.
ZEL_CONSTANT ZelId kIidSoundFilter{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000011}};
ZEL_CONSTANT ZelId kIidSoundCompressor{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000012}};
ZEL_CONSTANT ZelId kIidReceptorSoundBuffer{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000013}};
ZEL_CONSTANT ZelId kIidAllocator{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000014}};
ZEL_CONSTANT ZelId kIidCallback{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000015}};
ZEL_CONSTANT ZelId kIidRegistryEnumerator{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000016}};
ZEL_CONSTANT ZelId kIidRegistry{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000017}};
ZEL_CONSTANT ZelId kIidDictionary{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000018}};
ZEL_CONSTANT ZelId kIidStreamMaker{{0x7A656C49, 0x00010000, 0x5A454C00, 0x00000019}};
ZEL_CONSTANT ZelId kIidFormatCodes{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000001A}};
ZEL_CONSTANT ZelId kIidHandleMemory{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000001B}};
ZEL_CONSTANT ZelId kIidClock{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000001C}};
/// Offered by a host's anchor receptor that takes what a file says of its sound beyond the
/// record and the anchors (IZelReceptorSoundData, zel/agents.h).
ZEL_CONSTANT ZelId kIidReceptorSoundData{{0x7A656C49, 0x00010000, 0x5A454C00, 0x0000001D}};

// Classes of the host that the module creates.
/// The host's stream-services class (IZelStreamMaker, IZelFormatCodes).
ZEL_CONSTANT ZelId kClsStreamServices{{0x7A656C48, 0x00010000, 0x5A454C00, 0x00000001}};

/// The version word carried by every class and interface entry.
ZEL_CONSTANT uint32_t kTableVersion = 0x020100C0;

}  // namespace zel
