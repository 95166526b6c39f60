// Identifiers of the reference host's own classes and interfaces.
#pragma once

#include "zel/ids.h"

namespace zelhost {

/// The stream-services class: IZelStreamMaker and IZelFormatCodes.
inline constexpr ZelId kClsStreamServices = zel::kClsStreamServices;
/// A source naming a file, as given to a reader's SetSource.
inline constexpr ZelId kIidFileSource{{0x7A656C48, 0x00010000, 0x5A454C00, 0x00000002}};

}  // namespace zelhost
