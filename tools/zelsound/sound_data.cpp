/*
 * Moves, reports on and prints the instrument fields and further loops of a sound, which sit in a
 * dictionary of 32-bit integers with a nested dictionary for the loops. A key that cannot be read
 * counts as not set, so zero is a value like others. loopsOf is the single way to the nested
 * loops: the rate change, the left-out messages, the text lines and the JSON go through it and so
 * agree on which loops exist. Only moveSoundData changes the dictionary. Regions are read from the
 * anchors, apart from that data.
 */
#include "tools/zelsound/sound_data.h"

#include <algorithm>
#include <cstdio>

#include "tools/zelsound/rate_stage.h"
#include "zel/sound_data.h"

namespace zelsound {
namespace {

namespace sd = zel::sounddata;
using json = nlohmann::ordered_json;

// Callers that ignore the result set `value` to a default first and count on a failed read leaving
// it alone.
bool intOf(IZelDictionary* dict, const char* key, int32_t& value) {
    return dict != nullptr && dict->Get(kZelTypeInt32, &value, 4, key) >= 0;
}

// A mode that is neither alternating nor backward reads as forward, unknown numbers included.
const char* modeName(int32_t mode) {
    return mode == sd::kAlternating ? "alternating" : mode == sd::kBackward ? "backward" : "forward";
}

bool has(IZelDictionary* data, const char* key) {
    int32_t v = 0;
    return intOf(data, key, v);
}

/// Whether a loop of `data` (the sound's own when `loop` is null) plays other than forward, or
/// a set number of times.
bool anyPlayCount(IZelDictionary* data) {
    // A count of 0 means endless play, the same as no count, so only another number is something a
    // target could lose.
    int32_t count = 0;
    if (intOf(data, sd::kLoopPlayCount, count) && count != 0) return true;
    for (IZelDictionary* loop : loopsOf(data))
        if (intOf(loop, sd::kPlayCount, count) && count != 0) return true;
    return false;
}

// Alternating loops do not count here, since the message built on this speaks of backward play
// alone.
bool anyBackward(IZelDictionary* data) {
    int32_t mode = 0;
    if (intOf(data, sd::kLoopMode, mode) && mode == sd::kBackward) return true;
    for (IZelDictionary* loop : loopsOf(data))
        if (intOf(loop, sd::kMode, mode) && mode == sd::kBackward) return true;
    return false;
}

/// Whether `data` sets an instrument field other than `except`.
bool anyFieldBut(IZelDictionary* data, const char* except) {
    // The nested loops are not in this list, because soundDataLeftOut reports them in a message of
    // their own.
    static constexpr const char* kKeys[] = {sd::kNote,        sd::kFraction,     sd::kDetune,       sd::kGain,
                                            sd::kLowNote,     sd::kHighNote,     sd::kLowVelocity,  sd::kHighVelocity,
                                            sd::kSmpteFormat, sd::kSmpteOffset,  sd::kManufacturer, sd::kProduct,
                                            sd::kLoopMode,    sd::kLoopPlayCount};
    // The keys are compared by address, not by text, so `except` has to be the sd constant itself.
    return std::ranges::any_of(kKeys, [&](const char* key) { return key != except && has(data, key); });
}

std::string loopsText(size_t n) { return std::to_string(n) + (n == 1 ? " further loop" : " further loops"); }

/// The fields' text in `info`: "note 62, detune -5 cents, ..."; empty when none is set.
std::string instrumentText(IZelDictionary* data) {
    std::vector<std::string> parts;
    int32_t v = 0, w = 0;
    if (intOf(data, sd::kNote, v)) parts.push_back("note " + std::to_string(v));
    // The stored int32 is shown as unsigned: a fraction held as -2147483648 prints as 2147483648.
    if (intOf(data, sd::kFraction, v)) parts.push_back("pitch fraction " + std::to_string(static_cast<uint32_t>(v)));
    if (intOf(data, sd::kDetune, v)) parts.push_back("detune " + std::to_string(v) + " cents");
    if (intOf(data, sd::kGain, v)) parts.push_back("gain " + std::to_string(v) + " dB");
    // One end is enough to show the range, the other taking its outermost value: a low note of 36
    // alone gives "notes 36 to 127".
    if (has(data, sd::kLowNote) || has(data, sd::kHighNote)) {
        v = 0, w = 127;
        (void)intOf(data, sd::kLowNote, v);
        (void)intOf(data, sd::kHighNote, w);
        parts.push_back("notes " + std::to_string(v) + " to " + std::to_string(w));
    }
    if (has(data, sd::kLowVelocity) || has(data, sd::kHighVelocity)) {
        v = 0, w = 127;
        (void)intOf(data, sd::kLowVelocity, v);
        (void)intOf(data, sd::kHighVelocity, w);
        parts.push_back("velocities " + std::to_string(v) + " to " + std::to_string(w));
    }
    if (intOf(data, sd::kSmpteFormat, v)) parts.push_back("SMPTE format " + std::to_string(v));
    if (intOf(data, sd::kSmpteOffset, v)) {
        // Four bytes packed into one integer, highest first and printed in decimal: 0x0A0B0C0D
        // gives "10:11:12:13". The longest text, with 255 four times, takes 29 bytes with its NUL
        // and fits the buffer.
        const auto o = static_cast<uint32_t>(v);
        char text[32];
        (void)std::snprintf(text, sizeof(text), "SMPTE offset %02u:%02u:%02u:%02u", o >> 24, o >> 16 & 0xFF,
                            o >> 8 & 0xFF, o & 0xFF);
        parts.emplace_back(text);
    }
    if (intOf(data, sd::kManufacturer, v)) parts.push_back("manufacturer " + std::to_string(static_cast<uint32_t>(v)));
    if (intOf(data, sd::kProduct, v)) parts.push_back("product " + std::to_string(static_cast<uint32_t>(v)));
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
    return text;
}

std::string playText(int32_t mode, int32_t count) {
    return std::string(modeName(mode)) + ", " +
           (count == 0 ? std::string("endless")
                       : "played " + std::to_string(count) + (count == 1 ? " time" : " times"));
}

}  // namespace

void moveSoundData(IZelDictionary* data, int32_t from, int32_t to, int32_t frames) {
    // Without two usable rates there is no ratio, so the loops stay as they are.
    if (from <= 0 || to <= 0) return;
    for (IZelDictionary* loop : loopsOf(data)) {
        int32_t start = 0, count = 0;
        // A loop that lacks its start or its count is left untouched rather than half moved.
        if (!intOf(loop, "Anchor_FrameStart", start) || !intOf(loop, "Anchor_FrameCount", count)) continue;
        int64_t s = start < 0 ? start : rescaledFrames(start, from, to);
        int64_t c = count < 0 ? count : rescaledFrames(count, from, to);
        // The start is limited first, because the room for the count depends on it: in a sound of
        // 1000 frames, a start that rescales to 1200 becomes 999 and leaves a count of 1 at most.
        if (frames > 0) {
            s = std::min<int64_t>(s, frames - 1);
            c = std::min<int64_t>(c, int64_t{frames} - s);
        }
        // With the length unknown, a higher rate can push a value past 32 bits: 4000000000 is
        // stored as 2147483647 instead of wrapping to a negative number.
        start = static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
        count = static_cast<int32_t>(std::clamp<int64_t>(c, INT32_MIN, INT32_MAX));
        (void)loop->Put(kZelTypeInt32, &start, 4, "Anchor_FrameStart");
        (void)loop->Put(kZelTypeInt32, &count, 4, "Anchor_FrameCount");
    }
}

std::vector<std::string> soundDataLeftOut(const ZelId& target, IZelDictionary* data) {
    std::vector<std::string> out;
    // WAVE is taken to hold all of this data, so it never gets a message.
    if (!data || target == zel::kClsWave) return out;
    const size_t loops = loopsOf(data).size();
    if (target == zel::kClsAiff) {
        if (has(data, sd::kSmpteFormat) || has(data, sd::kSmpteOffset)) out.emplace_back("the SMPTE time code");
        if (has(data, sd::kManufacturer) || has(data, sd::kProduct))
            out.emplace_back("the sampler's maker and product");
        if (anyPlayCount(data)) out.emplace_back("loop play counts");
        if (anyBackward(data)) out.emplace_back("backward play (the loop plays forward)");
        // The first further loop is the release loop.
        if (loops > 1) out.push_back(loopsText(loops - 1) + " after the release loop");
        return out;
    }
    // A 'snd ' resource holds the note, Sun audio nothing of it.
    const bool note = has(data, sd::kNote);
    // For a 'snd ' target, a note with a gain gives "the instrument data but the note", a gain
    // alone "the instrument data", and a note alone nothing. For the targets that keep no note,
    // the note alone is already a loss.
    const bool others = anyFieldBut(data, sd::kNote);
    if (target == zel::kClsSndAgent ? others : others || note)
        out.emplace_back(target == zel::kClsSndAgent && note ? "the instrument data but the note"
                                                             : "the instrument data");
    if (loops > 0) out.push_back(loopsText(loops));
    return out;
}

std::vector<std::string> soundDataLines(IZelDictionary* data) {
    std::vector<std::string> lines;
    if (!data) return lines;
    if (const std::string text = instrumentText(data); !text.empty()) lines.push_back("instrument: " + text);
    int32_t mode = sd::kForward, count = 0;
    const bool moded = intOf(data, sd::kLoopMode, mode);
    // The count is read in the initializer, not behind the ||, so that a mode being set does not
    // skip it. Either one brings the line: a count of 3 without a mode gives "forward, played 3
    // times".
    if (const bool counted = intOf(data, sd::kLoopPlayCount, count); moded || counted)
        lines.push_back("loop plays: " + playText(mode, count));
    const std::vector<IZelDictionary*> loops = loopsOf(data);
    if (loops.empty()) return lines;
    lines.push_back("further loops: " + std::to_string(loops.size()));
    for (size_t i = 0; i < loops.size(); ++i) {
        // The end shown is the frame after the last: start 100 and length 50 give "frames 100 to
        // 150". The sum is made in 64 bits, since two int32 values can overflow.
        int32_t start = 0, length = 0, m = sd::kForward, c = 0;
        (void)intOf(loops[i], "Anchor_FrameStart", start);
        (void)intOf(loops[i], "Anchor_FrameCount", length);
        (void)intOf(loops[i], sd::kMode, m);
        (void)intOf(loops[i], sd::kPlayCount, c);
        lines.push_back("  " + std::to_string(i + 1) + ": frames " + std::to_string(start) + " to " +
                        std::to_string(int64_t{start} + length) + ", " + playText(m, c));
    }
    return lines;
}

void addSoundDataJson(IZelDictionary* data, json& out) {
    if (!data) return;
    // The loop mode is missing here because it is written as a word, not as a number.
    static constexpr std::pair<const char*, const char*> kNames[] = {
        {sd::kNote, "note"},
        {sd::kFraction, "pitchFraction"},
        {sd::kDetune, "detune"},
        {sd::kGain, "gain"},
        {sd::kLowNote, "lowNote"},
        {sd::kHighNote, "highNote"},
        {sd::kLowVelocity, "lowVelocity"},
        {sd::kHighVelocity, "highVelocity"},
        {sd::kSmpteFormat, "smpteFormat"},
        {sd::kSmpteOffset, "smpteOffset"},
        {sd::kManufacturer, "manufacturer"},
        {sd::kProduct, "product"},
        {sd::kLoopPlayCount, "loopPlayCount"},
    };
    json instrument = json::object();
    for (const auto& [key, name] : kNames) {
        int32_t v = 0;
        if (!intOf(data, key, v)) continue;
        // These four use all 32 bits, as in instrumentText. The test compares addresses, which
        // works because `key` comes from the table of the same constants.
        const bool unsignedValue =
            key == sd::kFraction || key == sd::kSmpteOffset || key == sd::kManufacturer || key == sd::kProduct;
        if (unsignedValue)
            instrument[name] = static_cast<uint32_t>(v);
        else
            instrument[name] = v;
    }
    int32_t mode = 0;
    if (intOf(data, sd::kLoopMode, mode)) instrument["loopMode"] = modeName(mode);
    // An empty object or array is left out, so a reader of the JSON has to expect either key to be
    // absent.
    if (!instrument.empty()) out["instrument"] = std::move(instrument);
    json loops = json::array();
    for (IZelDictionary* loop : loopsOf(data)) {
        int32_t start = 0, length = 0, m = sd::kForward, c = 0;
        (void)intOf(loop, "Anchor_FrameStart", start);
        (void)intOf(loop, "Anchor_FrameCount", length);
        (void)intOf(loop, sd::kMode, m);
        (void)intOf(loop, sd::kPlayCount, c);
        loops.push_back(
            json{{"start", start}, {"end", int64_t{start} + length}, {"mode", modeName(m)}, {"playCount", c}});
    }
    if (!loops.empty()) out["loops"] = std::move(loops);
}

// The pointers are borrowed: nothing here or in the callers releases them, so they must not be
// used after `data` is gone. The order is that of the entries, on which the release loop being
// first depends.
std::vector<IZelDictionary*> loopsOf(IZelDictionary* data) {
    std::vector<IZelDictionary*> out;
    IZelDictionary* loops = nullptr;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
    if (!data || data->Get(kZelTypeDictionary, &loops, sizeof(loops), sd::kLoops) < 0 || !loops) return out;
    uint32_t n = 0;
    if (loops->Count(&n) < 0) return out;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t type = 0;
        const char* key = nullptr;
        IZelDictionary* loop = nullptr;
        // An entry that is no dictionary is passed over without ending the walk, so the numbers
        // `info` shows count usable loops, not entries.
        if (loops->GetEntryAt(i, &type, nullptr, &key) < 0 || type != kZelTypeDictionary) continue;
        // NOLINTNEXTLINE(bugprone-sizeof-expression): a sub-dictionary is stored as its pointer
        if (loops->Get(kZelTypeDictionary, &loop, sizeof(loop), key) >= 0 && loop) out.push_back(loop);
    }
    return out;
}

size_t regionCount(const std::vector<ZelRef<IZelDictionary>>& anchors) {
    size_t regions = 0;
    for (const auto& a : anchors) {
        int64_t start = 0, end = 0;
        // The frames are not needed here; going through regionOf keeps one rule for what a region
        // is.
        if (regionOf(a.get(), start, end)) ++regions;
    }
    return regions;
}

bool regionOf(IZelDictionary* anchor, int64_t& start, int64_t& end) {
    int32_t s = 0, count = 0;
    // A count of 0 or 1 is a point. On false, `start` and `end` keep what the caller had in them.
    if (!intOf(anchor, "Anchor_FrameStart", s) || !intOf(anchor, "Anchor_FrameCount", count) || count < 2) return false;
    start = s;
    // One past the last frame: start 10 and count 5 give 15.
    end = int64_t{s} + count;
    return true;
}

}  // namespace zelsound
