/*
 * Shows, sets, converts and drops a sound's text tags and broadcast fields, all driven by two
 * tables that pair a shown name with a dictionary key. The tag table also decides what the command
 * line accepts, while broadcast fields can be shown or dropped but not set. For a conversion,
 * fitTagsTo copies what has a place in the target, and tagsLeftOut words what is lost. The
 * functions share no state but the sound's dictionary, which may be null and is made only when a
 * tag is written.
 */
#include "tools/zelsound/tags.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/zelcore/rounding.h"
#include "host/dictionary.h"
#include "zel/sound_tags.h"

namespace zelsound {
namespace {

namespace keys = zel::soundtags;

// fitTagsTo uses this pair differently, with a source key in `name` and the key to fill in `key`.
struct TagName {
    const char* name;
    const char* key;
};

// The order here is the order in `info`, in the help text and in the messages.
constexpr TagName kTags[] = {
    {"title", keys::kTitle},         {"artist", keys::kArtist},   {"comment", keys::kComment},
    {"copyright", keys::kCopyright}, {"date", keys::kDate},       {"software", keys::kSoftware},
    {"album", keys::kAlbum},         {"genre", keys::kGenre},     {"track", keys::kTrack},
    {"engineer", keys::kEngineer},   {"subject", keys::kSubject}, {"keywords", keys::kKeywords},
};

constexpr TagName kBroadcast[] = {
    {"description", keys::kDescription},
    {"originator", keys::kOriginator},
    {"originatorReference", keys::kOriginatorReference},
    {"originationDate", keys::kOriginationDate},
    {"originationTime", keys::kOriginationTime},
    {"timeReference", keys::kTimeReference},
    {"version", keys::kVersion},
    {"umid", keys::kUmid},
    {"loudnessValue", keys::kLoudnessValue},
    {"loudnessRange", keys::kLoudnessRange},
    {"maxTruePeakLevel", keys::kMaxTruePeakLevel},
    {"maxMomentaryLoudness", keys::kMaxMomentaryLoudness},
    {"maxShortTermLoudness", keys::kMaxShortTermLoudness},
    {"codingHistory", keys::kCodingHistory},
};

/// Whether a target other than WAVE holds a tag: AIFF in chunks of its own, Sun audio the
/// comment as its annotation.
bool holds(const ZelId& target, const char* key) {
    // WAVE would get false for every key, so a caller has to deal with it first, as tagsLeftOut
    // does.
    if (target == zel::kClsAiff)
        return key == keys::kTitle || key == keys::kArtist || key == keys::kComment || key == keys::kCopyright;
    return target == zel::kClsSunAgent && key == keys::kComment;
}

bool textOf(IZelDictionary* data, const char* key, std::string& text) {
    uint32_t size = 0;
    if (!data || data->GetValueSize(0, &size, key) < 0 || size == 0) return false;
    // The extra zero byte ends the text whether or not the stored size counts a NUL.
    std::vector<char> buffer(size + 1, '\0');
    if (data->Get(kZelTypeString, buffer.data(), size, key) < 0) return false;
    text = buffer.data();
    return true;
}

// Presence is tested without a type, so numbers and blocks count as well as text.
bool has(IZelDictionary* data, const char* key) {
    uint32_t size = 0;
    return data != nullptr && data->GetValueSize(0, &size, key) >= 0;
}

/// A broadcast value as info shows it; false when it is absent.
bool shownValue(IZelDictionary* data, const TagName& b, ShownValue& v) {
    // The types are tried in turn, and the first that Get accepts decides the form. `data` must
    // not be null, and `v` must come in empty, because the hex digits are appended to its text.
    v.name = b.name;
    int32_t i = 0;
    double d = 0;
    if (data->Get(kZelTypeInt32, &i, 4, b.key) >= 0) {
        v.text = std::to_string(i);
        v.number = true;
        return true;
    }
    if (data->Get(kZelTypeDouble, &d, 8, b.key) >= 0) {
        // Printed without fraction or exponent, so a large frame count stays readable as a whole
        // number.
        char text[32];
        (void)std::snprintf(text, sizeof(text), "%.0f", d);
        v.text = text;
        v.number = true;
        return true;
    }
    uint8_t umid[64];
    // The 64 bytes become 128 hex digits, the high half of each byte first: 0x3F gives "3f".
    if (b.key == keys::kUmid && data->Get(kZelTypeBlock, umid, sizeof(umid), b.key) >= 0) {
        static const char digits[] = "0123456789abcdef";
        for (uint8_t byte : umid) {
            v.text += digits[byte >> 4];
            v.text += digits[byte & 15];
        }
        return true;
    }
    return textOf(data, b.key, v.text);
}

/// The sound's further data, made when it has none; borrowed from `sound`.
IZelDictionary* ensureData(zelhost::Host& host, zelhost::ImportedSound& sound) {
    // detach and adopt hand the one reference over to the sound, which then owns the dictionary;
    // callers get a borrowed pointer.
    if (!sound.data) sound.data = ZelRef<IZelDictionary>::adopt(host.newDictionary().detach());
    return sound.data.get();
}

void removeKey(IZelDictionary* data, const char* key) {
    if (data) (void)data->Remove(key);
}

}  // namespace

std::vector<ShownValue> shownTags(IZelDictionary* data, size_t& id3) {
    std::vector<ShownValue> out;
    // Set before the null check, so the caller reads 0 for a sound without data.
    id3 = 0;
    if (!data) return out;
    for (const TagName& t : kTags) {
        ShownValue v{t.name, "", false};
        if (textOf(data, t.key, v.text)) out.push_back(v);
    }
    uint32_t size = 0;
    if (data->GetValueSize(0, &size, keys::kId3) >= 0) id3 = size;
    return out;
}

std::vector<ShownValue> shownBroadcast(IZelDictionary* data) {
    std::vector<ShownValue> out;
    if (!data) return out;
    for (const TagName& b : kBroadcast) {
        ShownValue v;
        if (shownValue(data, b, v)) out.push_back(v);
    }
    return out;
}

std::string soundTitle(IZelDictionary* data) {
    std::string title;
    return textOf(data, keys::kTitle, title) ? title : std::string();
}

std::string tagNames(const char* separator) {
    std::string out;
    for (const TagName& t : kTags) out += (out.empty() ? "" : separator) + std::string(t.name);
    return out;
}

namespace {

/// The tag `--tag set` names, or null.
const TagName* tagOfSetting(const std::string& set) {
    // The first '=' ends the name, so "comment=a=b" sets the comment to "a=b".
    const size_t eq = set.find('=');
    if (eq == std::string::npos) return nullptr;
    // The whole name has to match, case included: "Title=x" and "tit=x" name no tag. The result
    // points into the static table and needs no release.
    for (const TagName& t : kTags)
        if (set.compare(0, eq, t.name) == 0 && std::strlen(t.name) == eq) return &t;
    return nullptr;
}

}  // namespace

bool tagOptionsValid(const std::vector<std::string>& sets, std::string& why) {
    for (const std::string& set : sets) {
        if (tagOfSetting(set) != nullptr) continue;
        why = "--tag " + set + ": " +
              (set.find('=') == std::string::npos ? "NAME=VALUE is wanted" : "no tag is named so") +
              " (tags: " + tagNames(", ") + ")";
        return false;
    }
    return true;
}

bool applyTagOptions(zelhost::Host& host, zelhost::ImportedSound& sound, const std::vector<std::string>& sets,
                     bool noTags, std::string& why) {
    // Dropping comes before setting, so `--no-tags` with `--tag title=X` leaves a sound with just
    // that title.
    if (noTags && sound.data) {
        for (const TagName& t : kTags) removeKey(sound.data.get(), t.key);
        for (const TagName& b : kBroadcast) removeKey(sound.data.get(), b.key);
        removeKey(sound.data.get(), keys::kId3);
    }
    for (const std::string& set : sets) {
        const TagName* tag = tagOfSetting(set);
        // The check is run again on this one setting for its message alone. Settings before it,
        // and the dropping, have already changed the sound by now.
        if (tag == nullptr) {
            (void)tagOptionsValid({set}, why);
            return false;
        }
        const size_t eq = set.find('=');
        const std::string value = set.substr(eq + 1);
        // Removing does not create the dictionary, so a sound without data stays without it.
        if (value.empty()) {
            removeKey(sound.data.get(), tag->key);
            continue;
        }
        IZelDictionary* data = ensureData(host, sound);
        (void)data->Put(kZelTypeString, value.c_str(), 0, tag->key);
    }
    return true;
}

void fitTagsTo(const ZelId& target, zelhost::ImportedSound& sound) {
    IZelDictionary* data = sound.data.get();
    if (!data || target != zel::kClsAiff) return;
    const TagName moved[] = {{keys::kDescription, keys::kComment}, {keys::kOriginator, keys::kArtist}};
    for (const TagName& m : moved) {
        std::string text;
        // A tag already set wins over the broadcast field, and the field itself stays in place: a
        // description "Door" becomes the comment only where there is none.
        if (!has(data, m.key) && textOf(data, m.name, text)) (void)data->Put(kZelTypeString, text.c_str(), 0, m.key);
    }
}

std::vector<std::string> tagsLeftOut(const ZelId& target, IZelDictionary* data) {
    std::vector<std::string> out;
    if (!data || target == zel::kClsWave) return out;
    bool broadcast = false;
    for (const TagName& b : kBroadcast) broadcast = broadcast || has(data, b.key);
    if (broadcast)
        out.emplace_back(target == zel::kClsAiff ? "the broadcast data but its description and originator"
                                                 : "the broadcast data");
    std::string tags;
    int count = 0;
    for (const TagName& t : kTags) {
        // A Sun audio target with a title and a comment gives "the tag title", since the comment
        // has its place there.
        if (!has(data, t.key) || holds(target, t.key)) continue;
        tags += (tags.empty() ? "" : ", ") + std::string(t.name);
        ++count;
    }
    if (count > 0) out.push_back((count == 1 ? "the tag " : "the tags ") + tags);
    if (target != zel::kClsAiff && has(data, keys::kId3)) out.emplace_back("the ID3 tag");
    return out;
}

void moveTimeReference(IZelDictionary* data, int32_t rateIn, int32_t rateOut) {
    double reference = 0;
    if (!data || rateIn <= 0 || rateOut <= 0 || data->Get(kZelTypeDouble, &reference, 8, keys::kTimeReference) < 0)
        return;
    // Multiplied before dividing, in double, because the reference can pass 32 bits: 96000 at
    // 48000 becomes 88200 at 44100. Halves go away from zero, so 5 at half the rate becomes 3.
    reference = zel::roundedHalfAway(reference * rateOut / rateIn);
    (void)data->Put(kZelTypeDouble, &reference, 8, keys::kTimeReference);
}

}  // namespace zelsound
