// Names of the module's classes and interfaces, for listings and messages.
#pragma once

#include <cstdint>
#include <string>

#include "zel/abi.h"

namespace zelhost {

/// The class name ("WAVE"), or empty for an identifier that names no known class.
std::string className(const ZelId& classId);
/// The interface name ("IZelReader"), or empty.
std::string interfaceName(const ZelId& iid);
/// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} from the four words.
std::string idText(const ZelId& id);
/// "kResultBadSoundFile (0x800412C2)", or just the value for an unknown code.
std::string resultText(ZelResult code);
/// A compression type as a file stores it, for messages: "'MAC3' (MACE 3:1)" for one whose name
/// is known, else its four characters ("'abcd'") or its number.
std::string compressionText(uint32_t code);
/// A WAVE format tag for messages: "0x0055 (MPEG Layer 3)" for one whose name is known, else
/// its number alone ("0x1234").
std::string formatTagText(uint32_t tag);

}  // namespace zelhost
