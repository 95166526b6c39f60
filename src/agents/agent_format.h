// What each file format gives the machinery the three file agents share.
#pragma once

#include "frame/object.h"

namespace zel {

/// The format's own operations behind stream reader slots 7 to 10 and writer slot 13.
/// `self` is the calling interface object, so a format calls its sibling operations through
/// their slots (Parse calls self->ReadMarkers, self->SendAnchors and so on).
struct AgentFormatOps {
    ZelResult (*parse)(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream,
                       IZelReceptorAnchor* anchorReceptor, SoundFormat* record);
    ZelResult (*readMarkers)(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream,
                             IZelDictionary** markerDictOut);
    ZelResult (*readLoops)(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream,
                           IZelDictionary** loopDictOut);
    ZelResult (*applyLoops)(IZelStreamReader* self, IZelCallback* callback, SoundFormat* record,
                            IZelDictionary* markerDict, IZelDictionary* loopDict);
    ZelResult (*writeFile)(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream,
                           IZelDictionary* formatDict, IZelDictionary* anchorList, IZelStream* output);
};

/// Reads as IZelStream::Read does, except that a read succeeding with nothing is tried again, a
/// bounded number of times: a conversion stream may come back empty once when its time limit
/// strikes, while only a run of empty reads means the data has ended. `actual` is 0 only then.
[[nodiscard]] ZelResult readPatiently(IZelStream* stream, void* buffer, uint32_t count, uint32_t& actual);

/// For formats whose slot does nothing and answers 0.
inline ZelResult noMarkers(IZelStreamReader*, IZelCallback*, IZelStream*, IZelDictionary**) { return kResultOk; }
inline ZelResult noLoops(IZelStreamReader*, IZelCallback*, IZelStream*, IZelDictionary**) { return kResultOk; }
inline ZelResult noApplyLoops(IZelStreamReader*, IZelCallback*, SoundFormat*, IZelDictionary*, IZelDictionary*) {
    return kResultOk;
}

/// The values by which the agents differ.
struct AgentTraits {
    const ZelId* classId;       ///< also the sample type the agent offers
    const char* clipboardName;  ///< the host clipboard format of OpenSourceStream and "Format"
    int32_t swap16;             ///< OpenSampleStream flags
    int32_t signed8;
    bool sendsAnchors;  ///< SendAnchors works (WAVE, AIFF) or does nothing ('snd ')
    // Registry texts of the IZelAgent entry.
    const char* name;
    const char* fileCreator;
    const char* fileTypes;
    const char* macScrapTypes;
    const char* fileExts;
    const AgentFormatOps* ops;
};

}  // namespace zel
