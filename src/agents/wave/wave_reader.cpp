#include "agents/wave/wave_format.h"

namespace zel::wave {

ZelResult parse(IZelStreamReader*, IZelCallback*, IZelStream*, IZelReceptorAnchor*, SoundFormat*) {
    return kResultNotImplemented;
}
ZelResult readMarkers(IZelStreamReader*, IZelCallback*, IZelStream*, IZelDictionary**) { return kResultNotImplemented; }
ZelResult readLoops(IZelStreamReader*, IZelCallback*, IZelStream*, IZelDictionary**) { return kResultNotImplemented; }
ZelResult applyLoops(IZelStreamReader*, IZelCallback*, SoundFormat*, IZelDictionary*, IZelDictionary*) {
    return kResultNotImplemented;
}

}  // namespace zel::wave
