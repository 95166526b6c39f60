// What the tool does with a sound's further data (instrument data and the loops after the
// sound's own, zel/sound_data.h) and with regions: moves them with a rate change, says what a
// target has no place for, and shows them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zel/zel.h"

namespace zelsound {

/// Moves the further loops of `data` (may be null) from rate `from` to `to`, inside a sound of
/// `frames` frames when that is known (above 0), as anchors move.
void moveSoundData(IZelDictionary* data, int32_t from, int32_t to, int32_t frames);

/// What the file type `target` has no place for among `data`'s keys, in the words of a message
/// ("the SMPTE time code, loop play counts"); empty when it holds all of them.
std::vector<std::string> soundDataLeftOut(const ZelId& target, IZelDictionary* data);

/// The lines `info` shows for `data`, each without its indent; none for null.
std::vector<std::string> soundDataLines(IZelDictionary* data);
/// `info --json`'s "instrument" and "loops" for `data`, into `out`; nothing for null.
void addSoundDataJson(IZelDictionary* data, nlohmann::ordered_json& out);

/// How many of `anchors` are regions, each of which an AIFF file keeps as two markers.
size_t regionCount(const std::vector<ZelRef<IZelDictionary>>& anchors);
/// The loops after the sound's own in `data` (AIFF's release loop first); none for null.
std::vector<IZelDictionary*> loopsOf(IZelDictionary* data);

/// A region's frames (the anchor has a length of two frames or more), or false for a point.
bool regionOf(IZelDictionary* anchor, int64_t& start, int64_t& end);

}  // namespace zelsound
