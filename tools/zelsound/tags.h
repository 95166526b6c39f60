// The tool's side of text tags and broadcast data (zel/sound_tags.h): the names it shows and
// takes on the command line, what convert carries into a target and says it leaves out, and the
// time reference moved with the rate.
#pragma once

#include <string>
#include <vector>

#include "host/transfer.h"

namespace zelsound {

/// A value as info shows it: its name (title, description, timeReference...) and its text, or
/// its number when `number` is set.
struct ShownValue {
    std::string name;
    std::string text;
    bool number = false;
};

/// The text tags of a sound's further data, in the order of the tag names; `id3` is the size of
/// an ID3 tag carried (0 for none).
std::vector<ShownValue> shownTags(IZelDictionary* data, size_t& id3);
/// Its broadcast data, in the chunk's order; empty for none.
std::vector<ShownValue> shownBroadcast(IZelDictionary* data);
/// The title, or empty.
std::string soundTitle(IZelDictionary* data);

/// The tag names `--tag` takes, joined by `separator`.
std::string tagNames(const char* separator);

/// Whether each `--tag` is NAME=VALUE with NAME a tag; false, with `why`, for the first that is not.
bool tagOptionsValid(const std::vector<std::string>& sets, std::string& why);

/// Applies `--no-tags` (every tag, ID3 tag and broadcast field dropped) and then each
/// `--tag NAME=VALUE` (NAME= removes the tag) to `sound`. False, with `why`, for a NAME that is
/// no tag or a setting without '='.
bool applyTagOptions(zelhost::Host& host, zelhost::ImportedSound& sound, const std::vector<std::string>& sets,
                     bool noTags, std::string& why);

/// Fits the sound's tags to `target`: broadcast fields that have a place there become tags (the
/// description the comment, the originator the artist, where those are not set).
void fitTagsTo(const ZelId& target, zelhost::ImportedSound& sound);

/// What of the tags and broadcast data in `data` (may be null) `target` cannot hold, in the
/// words of a message ("the tags album, genre"); empty when it holds all of them.
std::vector<std::string> tagsLeftOut(const ZelId& target, IZelDictionary* data);

/// Moves the broadcast time reference from `rateIn` to `rateOut` frames a second.
void moveTimeReference(IZelDictionary* data, int32_t rateIn, int32_t rateOut);

}  // namespace zelsound
