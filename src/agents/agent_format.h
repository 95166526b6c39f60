// What each file format gives the machinery the three file agents share.
#pragma once

#include "zel/file_exts.h"
#include "zelcore/object.h"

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

/// Whether a loop from frame `start` to frame `end` lies inside a sound of `frames` frames
/// (-1 when the count is not known, and then only the order is checked): it starts at or after
/// the first frame and ends after it starts, at the last frame at most. Files carry loops that do
/// not (an end before the start, positions past the sound or near 2^32); they play nothing a
/// sampler could loop and turn into nonsense in every format they are carried to.
inline bool loopInsideSound(int64_t start, int64_t end, int64_t frames) {
    return start >= 0 && end > start && (frames < 0 || end <= frames);
}

/// Whether a record carries a loop. Decided by the frames, which every format stores: the byte
/// positions of a frame smaller than a byte (4-bit mono) are 0 for the first frames.
inline bool hasLoop(const SoundFormat& record) {
    return record.iLoopStartFrame != 0 || record.iLoopEndFrame != 0 || record.iLoopStart != 0 || record.iLoopEnd != 0;
}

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
