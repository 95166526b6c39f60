// The RIFF WAVE reader and writer behind the WAVE agent.
#pragma once

#include "agents/agent_format.h"

namespace zel::wave {

// Applies the loop before sending anchors, so a cue point sharing the loop's identifier is not
// sent.
ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record);
ZelResult readMarkers(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream,
                      IZelDictionary** markerDictOut);
// Without a loop it succeeds and leaves the output null; start 100 and end 500 are stored as
// length 400.
ZelResult readLoops(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelDictionary** loopDictOut);
ZelResult applyLoops(IZelStreamReader* self, IZelCallback* callback, SoundFormat* record, IZelDictionary* markerDict,
                     IZelDictionary* loopDict);
// Sizes are planned before the first byte, since headers are not revisited; anchors lacking an
// identifier or length gain one in anchorList itself.
ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary* anchorList, IZelStream* output);

}  // namespace zel::wave
