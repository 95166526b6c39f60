#include "services/chains.h"

namespace zel::chains {

ZelResult openDecodedStream(IZelSoundServices*, IZelCallback*, const ZelId*, const SoundFormat*, IZelStream*, int32_t,
                            SoundFormat*, IZelStream**) {
    return kResultNotImplemented;
}

ZelResult openResampledStream(IZelSoundServices*, IZelCallback*, const SoundFormat*, IZelStream*, int32_t,
                              SoundFormat*, IZelStream**) {
    return kResultNotImplemented;
}

ZelResult openEncodedStream(IZelSoundServices*, IZelCallback*, const ZelId*, const SoundFormat*, IZelStream*,
                            SoundFormat*, IZelStream**) {
    return kResultNotImplemented;
}

ZelResult openFilteredStream(IZelSoundServices*, IZelCallback*, const SoundFormat*, IZelStream*, IZelSoundFilter*,
                             SoundFormat*, IZelStream**) {
    return kResultNotImplemented;
}

ZelResult buildExportChain(IZelSoundServices*, IZelCallback*, const SoundFormat*, IZelStream*, const ZelId*,
                           IZelDictionary*, SoundFormat*, IZelStream**) {
    return kResultNotImplemented;
}

}  // namespace zel::chains
