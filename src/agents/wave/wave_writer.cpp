#include "agents/wave/wave_format.h"

namespace zel::wave {

ZelResult writeFile(IZelWriter*, IZelCallback*, IZelStream*, IZelDictionary*, IZelDictionary*, IZelStream*) {
    return kResultNotImplemented;
}

}  // namespace zel::wave
