#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/zelcore/rounding.h"
#include "host/names.h"
#include "host/transfer.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/input.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/resources.h"
#include "tools/zelsound/shortfall.h"
#include "tools/zelsound/sound_data.h"
#include "tools/zelsound/tags.h"
#include "tools/zelsound/text_out.h"

namespace zelsound {
namespace {

using json = nlohmann::ordered_json;

std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

/// The length of the well-formed UTF-8 sequence that starts at `s[i]`, or 0 when none does
/// (the byte sequences of Unicode's table of well-formed UTF-8: no overlong forms, no
/// surrogates, nothing past U+10FFFF).
size_t utf8Length(const std::string& s, size_t i) {
    const auto at = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    if (b < 0x80) return 1;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range; later bytes are 80..BF
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i < n || at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

/// `s` with every byte that is not part of well-formed UTF-8 written as the four characters
/// \xHH (lower-case hex), so the bytes can still be read off and no text is lost. For a
/// terminal (`forTerminal`) control characters are written so too, and quotes and backslashes
/// are escaped, so that the text cannot pass for other output or drive the terminal.
std::string escapedText(const std::string& s, bool forTerminal) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = utf8Length(s, i);
        if (n == 0 || (forTerminal && (b < 0x20 || b == 0x7F))) {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
            ++i;
            continue;
        }
        if (forTerminal && (b == '"' || b == '\\')) out += '\\';
        out.append(s, i, n);
        i += n;
    }
    return out;
}

/// Text for JSON, which must be UTF-8. Labels and file names are bytes (AIFF marker names are
/// often Mac Roman): well-formed UTF-8 passes unchanged, and every other byte is written as \xHH.
std::string jsonText(const std::string& s) { return escapedText(s, false); }

json idValue(const ZelId& id) {
    if (zelIsNull(id)) return nullptr;
    std::string name = zelhost::className(id);
    return name.empty() ? zelhost::idText(id) : name;
}

json formatJson(const SoundFormat& f) {
    return json{{"iOffset", f.iOffset},
                {"iSize", f.iSize},
                {"iPlaybackStart", f.iPlaybackStart},
                {"iPlaybackStartFrame", f.iPlaybackStartFrame},
                {"iLoopStart", f.iLoopStart},
                {"iLoopStartFrame", f.iLoopStartFrame},
                {"iLoopEnd", f.iLoopEnd},
                {"iLoopEndFrame", f.iLoopEndFrame},
                {"iPlaybackEnd", f.iPlaybackEnd},
                {"iPlaybackEndFrame", f.iPlaybackEndFrame},
                {"iNumFrames", f.iNumFrames},
                {"iFrameRate", f.iFrameRate},
                {"iByteRate", f.iByteRate},
                {"iCompressionType", idValue(f.iCompressionType)},
                {"iBitsPerSample", f.iBitsPerSample},
                {"iBytesPerSample", f.iBytesPerSample},
                {"iNumChannels", f.iNumChannels},
                {"iBytesPerFrame", f.iBytesPerFrame},
                {"SampleType", idValue(f.SampleType)},
                {"uPlatformData", hex(f.uPlatformData, sizeof(f.uPlatformData))},
                {"iBytesPerBlock", f.iBytesPerBlock}};
}

/// The record as JSON, without the platform data when it holds nothing (as it does for every
/// agent but WAVE, and for WAVE files without a format extension): 504 zeros a line say nothing.
json formatJsonShown(const SoundFormat& f) {
    json out = formatJson(f);
    if (std::all_of(std::begin(f.uPlatformData), std::end(f.uPlatformData), [](uint8_t b) { return b == 0; }))
        out.erase("uPlatformData");
    return out;
}

// NOLINTNEXTLINE(misc-no-recursion): walks what readDictionary read, at most 16 deep
json valuesJson(const std::vector<zelhost::DictionaryValue>& values) {
    json out = json::object();
    for (const zelhost::DictionaryValue& v : values) {
        const std::string key = jsonText(v.key);
        switch (v.type) {
            case kZelTypeInt32:
                out[key] = v.i;
                break;
            case kZelTypeDouble:
                out[key] = v.d;
                break;
            case kZelTypeString:
                out[key] = jsonText(v.text);
                break;
            case kZelTypeId:
                out[key] = idValue(v.id);
                break;
            case kZelTypeBlock:
                out[key] = hex(v.bytes.data(), v.bytes.size());
                break;
            case kZelTypeDictionary:
                out[key] = valuesJson(v.sub);
                break;
            default:
                out[key] = nullptr;
                break;
        }
    }
    return out;
}

/// The file's own type by its first bytes (`head`, which told `agent`). The agent alone does not
/// say it: one agent reads both AIFF and AIFF-C.
std::string fileTypeOf(const ZelId& agent, const std::vector<uint8_t>& head) {
    // The agent tells WAVE (RIFF, RIFX, RF64, BW64) and resources apart; an AIFF agent's file
    // is named by its form type.
    if (agent == zel::kClsWave) return "WAVE";
    if (agent != zel::kClsAiff) {
        // The others by the word --to names them with ("snd", "au").
        const zelhost::ContainerEntry* c = zelhost::containerOf(agent);
        return c != nullptr ? c->to : "";
    }
    if (head.size() < 12) return {};
    if (std::memcmp(head.data() + 8, "AIFF", 4) == 0) return "AIFF";
    if (std::memcmp(head.data() + 8, "AIFC", 4) == 0) return "AIFF-C";
    return {};
}

/// A compression number as its four characters when it is one ("ima4"), else in decimal.
std::string codeText(int32_t code) {
    const uint32_t v = static_cast<uint32_t>(code);
    std::string four;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(v >> shift & 0xFF);
        if (c < 0x20 || c > 0x7E) return std::to_string(code);
        four += c;
    }
    return "'" + four + "'";
}

struct FileInfo {
    ZelId agentId{};  ///< the agent that reads the file, once it is recognised
    std::string agent;
    std::string fileType;
    SoundFormat format{};
    bool compressed = false;
    std::string compressionName;
    int32_t compressionId = -1;
    /// The host's own dictionaries, read as they are printed: a file may hold hundreds of
    /// thousands, and a copy of each would double what they take.
    std::vector<ZelRef<IZelDictionary>> anchors;
    /// Instrument data, the loops after the sound's own, tags and broadcast data; null when the
    /// file has none.
    ZelRef<IZelDictionary> data;
    /// The frames of the sound as it decodes: the record's own count for linear data; for
    /// compressed data the decoded view's (an `ima4` record counts packets, not frames);
    /// negative when no decoder gives one.
    int64_t frames = -1;
    /// The data as the file's header states it, when it is the data the record describes.
    StoredData stored;
    /// The damaged metadata chunks the module left out, in whole or in part.
    std::vector<DroppedChunk> dropped;
    /// A Sun/NeXT audio file's annotation; empty for none.
    std::string annotation;
};

/// Seconds of `frames` at `rate`, or negative when either is unknown.
double secondsOf(int64_t frames, int32_t rate) {
    return frames >= 0 && rate > 0 ? static_cast<double>(frames) / rate : -1.0;
}

/// importRecognised, with the main module alone while the session has left the others for
/// later, as long as what it gives is the whole answer: a file of its own types holding plain
/// samples. Anything else is imported again with every module loaded, the answer a session with
/// all of them from the start gives: another module's type, any failure, and compressed data,
/// whose class a later module may serve in place of the main one's.
ZelResult importLoading(zelhost::Host& host, std::vector<std::string>& later, const std::string& path,
                        zelhost::ImportMode mode, SoundFile& file) {
    const ZelResult r = importRecognised(host, path, mode, file);
    if (later.empty() || (r >= 0 && zelIsNull(file.sound.format.iCompressionType))) return r;
    file.sound = zelhost::ImportedSound{};
    if (const ZelResult loaded = completeSession(host, later); loaded < 0) return loaded;
    return importRecognised(host, path, mode, file);
}

ZelResult inspect(zelhost::Host& host, std::vector<std::string>& later, const std::string& path, bool decoded,
                  FileInfo& info) {
    SoundFile file;
    const auto mode = decoded ? zelhost::ImportMode::Decode : zelhost::ImportMode::Plain;
    ZelResult found = recogniseFile(path, file);
    info.agentId = file.agent;
    if (found >= 0) found = importLoading(host, later, path, mode, file);
    if (found < 0) return found;
    const ZelId& agent = file.agent;
    zelhost::ImportedSound& sound = file.sound;
    info.agent = zelhost::className(agent);
    info.fileType = fileTypeOf(agent, file.head);
    info.format = sound.format;
    info.anchors = std::move(sound.anchors);
    info.data = std::move(sound.data);
    info.compressed = !zelIsNull(sound.format.iCompressionType);
    info.frames = sound.format.iNumFrames;
    // The header is held against the data as stored, which a decoded record no longer counts.
    SoundFormat stored = sound.format;
    if (decoded) {
        zelhost::ImportedSound plain;
        if (zelhost::importFile(host, path, agent, zelhost::ImportMode::Plain, plain) >= 0) stored = plain.format;
    }
    if (StoredData data = storedData(host, path, agent); sameData(data, stored)) info.stored = data;
    info.dropped = droppedChunks(host, path, agent);
    info.annotation = sunAnnotation(host, path, agent);
    if (info.compressed) {
        // The decoded view, which only describes the data: nothing is decoded for it.
        zelhost::ImportedSound asDecoded;
        info.frames = zelhost::importFile(host, path, agent, zelhost::ImportMode::Decode, asDecoded) >= 0 &&
                              zelIsNull(asDecoded.format.iCompressionType)
                          ? asDecoded.format.iNumFrames
                          : -1;

        ZelRef<IZelSoundServices> services;
        if (ZelResult r = host.create(zel::kClsSoundServices, services); r < 0) return r;
        char name[256] = "";
        if (ZelResult r = services->GetCompressorInfo(&sound.format.iCompressionType, &agent, sizeof(name), name,
                                                      &info.compressionId);
            r < 0)
            return r;
        name[sizeof(name) - 1] = '\0';
        info.compressionName = name;
    }
    return kResultOk;
}

std::string secondsText(double seconds) {
    char text[32];
    (void)std::snprintf(text, sizeof(text), "%.3f s", seconds);
    return text;
}

/// A text from a file, quoted, its control characters shown as escapes so that none can move
/// the terminal's cursor or end the line early.
/// `text` between double quotes as a terminal may show it, escaped as JSON escapes it and more.
std::string quotedText(const std::string& text) { return "\"" + escapedText(text, true) + "\""; }

/// The tags and broadcast data, a line each, texts quoted as labels are.
/// The tags to show: a Sun audio file's comment is its annotation, shown as such.
std::vector<ShownValue> tagsToShow(const FileInfo& info, size_t& id3) {
    std::vector<ShownValue> tags = shownTags(info.data.get(), id3);
    std::erase_if(tags, [&](const ShownValue& t) { return t.name == "comment" && t.text == info.annotation; });
    return tags;
}

void printTags(const FileInfo& info) {
    IZelDictionary* data = info.data.get();
    size_t id3 = 0;
    const std::vector<ShownValue> tags = tagsToShow(info, id3);
    if (!tags.empty() || id3 > 0) textOut() << "  tags:\n";
    for (const ShownValue& t : tags) textOut() << "    " << t.name << ": " << quotedText(t.text) << "\n";
    if (id3 > 0) textOut() << "    ID3 tag: " << counted(static_cast<int64_t>(id3), "byte", "bytes") << "\n";
    const std::vector<ShownValue> broadcast = shownBroadcast(data);
    if (!broadcast.empty()) textOut() << "  broadcast:\n";
    for (const ShownValue& b : broadcast)
        textOut() << "    " << b.name << ": " << (b.number ? b.text : quotedText(b.text)) << "\n";
}

/// The tags and broadcast data as JSON objects under "tags" and "broadcast", when there are any.
void addTagsJson(const FileInfo& info, json& out) {
    IZelDictionary* data = info.data.get();
    size_t id3 = 0;
    const std::vector<ShownValue> tags = tagsToShow(info, id3);
    if (!tags.empty() || id3 > 0) {
        json t = json::object();
        for (const ShownValue& v : tags) t[v.name] = jsonText(v.text);
        if (id3 > 0) t["id3Bytes"] = id3;
        out["tags"] = std::move(t);
    }
    const std::vector<ShownValue> broadcast = shownBroadcast(data);
    if (broadcast.empty()) return;
    json b = json::object();
    for (const ShownValue& v : broadcast) {
        if (v.number)
            b[v.name] = std::stoll(v.text);
        else
            b[v.name] = jsonText(v.text);
    }
    out["broadcast"] = std::move(b);
}

void printText(const std::string& path, const FileInfo& info) {
    const SoundFormat& f = info.format;
    textOut() << displayName(path) << ": " << info.agent;
    if (!info.fileType.empty() && info.fileType != info.agent) textOut() << " (" << info.fileType << ")";
    textOut() << "\n";
    // The frames and duration are the sound's as it plays; a compressed record's own counts
    // (packets for ima4) follow as stored.
    const int64_t frames = info.frames >= 0 ? info.frames : f.iNumFrames;
    const double seconds = secondsOf(frames, f.iFrameRate);
    textOut() << "  " << f.iFrameRate << " Hz, " << f.iBitsPerSample << " bits, "
              << counted(f.iNumChannels, "channel", "channels") << ", " << counted(frames, "frame", "frames");
    if (seconds >= 0) textOut() << " (" << secondsText(seconds) << ")";
    if (info.compressed && info.frames < 0) textOut() << " as stored (no decoder gives the decoded count)";
    textOut() << "\n";
    if (info.compressed)
        textOut() << "  compression: " << (info.compressionName.empty() ? "unnamed" : info.compressionName) << " ("
                  << codeText(info.compressionId) << "), " << zelhost::className(f.iCompressionType) << "\n";
    else
        textOut() << "  compression: none\n";
    textOut() << "  data: " << counted(f.iSize, "byte", "bytes") << " at " << f.iOffset << ", ";
    // A record may leave the byte rate of compressed data 0; the average over the sound is what
    // a reader wants from it then.
    if (f.iByteRate == 0 && info.compressed && seconds > 0)
        textOut() << zel::roundedToInteger(static_cast<double>(f.iSize) / seconds) << " bytes/s on average";
    else
        textOut() << f.iByteRate << " bytes/s";
    textOut() << ", " << counted(f.iBytesPerFrame, "byte", "bytes") << "/frame, block " << f.iBytesPerBlock << "\n";
    if (info.compressed && info.frames >= 0)
        textOut() << "  stored: " << counted(f.iNumFrames, "frame", "frames") << ", byte rate " << f.iByteRate << "\n";
    if (zelhost::hasLoop(f)) textOut() << "  loop: frames " << f.iLoopStartFrame << " to " << f.iLoopEndFrame << "\n";
    for (const std::string& line : soundDataLines(info.data.get())) textOut() << "  " << line << "\n";
    if (!info.annotation.empty()) textOut() << "  annotation: " << quotedText(info.annotation) << "\n";
    printTags(info);
    textOut() << "  anchors: " << info.anchors.size() << "\n";
    std::vector<zelhost::DictionaryValue> values;
    for (size_t i = 0; i < info.anchors.size(); ++i) {
        textOut() << "    " << i + 1 << ":";
        if (zelhost::readDictionary(info.anchors[i].get(), values) < 0) values.clear();
        for (const zelhost::DictionaryValue& v : values) {
            std::string key = v.key.rfind("Anchor_", 0) == 0 ? v.key.substr(7) : v.key;
            textOut() << " " << key << "=";
            if (v.type == kZelTypeString)
                textOut() << quotedText(v.text);
            else if (v.type == kZelTypeDouble)
                textOut() << v.d;
            else
                textOut() << v.i;
        }
        if (int64_t start = 0, end = 0; regionOf(info.anchors[i].get(), start, end))
            textOut() << " (region: frames " << start << " to " << end << ")";
        textOut() << "\n";
    }
}

/// One JSON line. Every text went through jsonText; should one slip past, a replacement
/// character is better than an exception that ends the run.
void printJson(const json& out) { textOut() << out.dump(-1, ' ', false, json::error_handler_t::replace) << "\n"; }

/// Of a resource file's 'snd ' resource, which one it is: "file" names it for people, this for
/// scripts.
void addResourceJson(const std::string& path, json& out) {
    const ResourceOrigin* r = resourceOrigin(path);
    if (r == nullptr) return;
    out["resource"] = json{{"file", jsonText(displayName(r->file))},
                           {"id", r->id},
                           {"name", r->named ? json(jsonText(r->name)) : json(nullptr)},
                           {"bytes", r->bytes}};
}

json infoJson(const std::string& path, const FileInfo& info) {
    const SoundFormat& f = info.format;
    json anchors = json::array();
    std::vector<zelhost::DictionaryValue> values;
    for (size_t i = 0; i < info.anchors.size(); ++i) {
        json a = json{{"key", std::to_string(i + 1)}};
        if (zelhost::readDictionary(info.anchors[i].get(), values) < 0) values.clear();
        a.update(valuesJson(values));
        if (int64_t start = 0, end = 0; regionOf(info.anchors[i].get(), start, end))
            a["region"] = json{{"start", start}, {"end", end}};
        anchors.push_back(std::move(a));
    }
    json compression = nullptr;
    if (info.compressed) compression = json{{"name", jsonText(info.compressionName)}, {"id", info.compressionId}};
    json frames = nullptr, duration = nullptr, loop = nullptr;
    if (info.frames >= 0) frames = info.frames;
    if (const double seconds = secondsOf(info.frames, f.iFrameRate); seconds >= 0) duration = seconds;
    if (zelhost::hasLoop(f)) loop = json{{"start", f.iLoopStartFrame}, {"end", f.iLoopEndFrame}};
    json out = json{{"file", jsonText(displayName(path))},
                    {"agent", jsonText(info.agent)},
                    {"fileType", jsonText(info.fileType)},
                    {"frames", frames},
                    {"duration", duration},
                    {"loop", loop},
                    {"format", formatJsonShown(f)},
                    {"compression", compression},
                    {"anchors", anchors}};
    addResourceJson(path, out);
    addSoundDataJson(info.data.get(), out);
    // What the record cannot say of the file, only when there is something to say.
    const StoredData& d = info.stored;
    if (const std::string text = shortfallText(d); !text.empty()) {
        const bool inFrames = d.promisedFrames >= 0 && d.heldFrames >= 0;
        out["shortfall"] = json{{"unit", inFrames ? "frames" : "bytes"},
                                {"promised", inFrames ? d.promisedFrames : d.promisedBytes},
                                {"held", inFrames ? d.heldFrames : static_cast<int64_t>(d.heldBytes)},
                                {"message", text}};
    }
    if (longerThanRecord(d))
        out["cut"] = json{{"bytes", d.heldBytes},
                          {"frames", d.heldFrames >= 0 ? json(d.heldFrames) : json(nullptr)},
                          {"message", longerThanRecordText(d, true)}};
    if (!info.annotation.empty()) out["annotation"] = jsonText(info.annotation);
    addTagsJson(info, out);
    if (!info.dropped.empty()) {
        json dropped = json::array();
        for (const DroppedChunk& c : info.dropped)
            dropped.push_back(json{{"chunk", jsonText(c.chunk)}, {"offset", c.offset}, {"message", jsonText(c.text)}});
        out["dropped"] = std::move(dropped);
    }
    return out;
}

/// A file that could not be shown: on stderr as every failure is, and with --json also as a
/// line of its own, so the lines of a batch account for every file. `problem`, when given,
/// says what is wrong in place of the meaning of `code` (which may be kResultOk).
void reportFileFailure(const std::string& path, const InfoOptions& options, ZelResult code,
                       const std::string& problem) {
    // A malformed file is also said to be damaged where the tool's own walk finds it, and data
    // nothing reads is named.
    Refusal refusal;
    if (problem.empty())
        refusal = reportImportFailure(path, code);
    else
        reportError(path + ": " + problem);
    if (!options.json) return;
    const char* name = code < 0 ? zelResultName(code) : nullptr;
    const char* meaning =
        problem.empty() && !(code == kResultBadSoundFile && refusal.unsupported) ? zelResultMeaning(code) : nullptr;
    json result = nullptr;
    if (name != nullptr)
        result = name;
    else if (code < 0)
        result = zelhost::resultText(code);
    json line = json{{"file", jsonText(displayName(path))},
                     {"result", result},
                     {"message", jsonText(!problem.empty()     ? problem
                                          : meaning != nullptr ? meaning
                                                               : "")}};
    if (!refusal.text.empty()) line[refusal.unsupported ? "unsupported" : "damage"] = jsonText(refusal.text);
    addResourceJson(path, line);
    printJson(line);
}

/// On stderr, whatever the output's form: a header that promises more than the file holds,
/// the damaged metadata left out, and data longer than the record (which fails the file, as
/// convert refuses it).
int reportStored(const std::string& path, const FileInfo& info) {
    const StoredData& data = info.stored;
    if (const std::string text = shortfallText(data); !text.empty()) reportError(path + ": " + text);
    for (const DroppedChunk& c : info.dropped) reportError(path + ": " + c.text);
    if (!longerThanRecord(data)) return kExitOk;
    reportError(path + ": " + longerThanRecordText(data, true));
    return kExitFailure;
}

}  // namespace

int runInfo(const ModuleOptions& modules, const InfoOptions& options) {
    zelhost::Host host;
    std::vector<std::string> later;
    if (!openSession(host, modules, true, &later)) return kExitFailure;
    int status = kExitOk;
    for (const std::string& path : options.files) {
        FileInfo info;
        ZelResult r = kResultOk;
        std::string problem = inputProblem(path);
        if (problem.empty()) r = inspect(host, later, path, options.decoded, info);
        // A 64-bit form whose data is past a record's reach has no record at all: what the
        // file holds is said all the same.
        if (r == kResultSoundTooLarge) {
            if (const StoredData data = storedData(host, path, info.agentId); longerThanRecord(data))
                problem = longerThanRecordText(data, false);
        }
        if (!problem.empty() || r < 0) {
            reportFileFailure(path, options, r, problem);
            status = kExitFailure;
        } else if (options.json) {
            printJson(infoJson(path, info));
        } else {
            printText(path, info);
        }
        // Each file's lines go out as soon as they are made, so a reader following the output,
        // or a run that ends badly, has every file done so far.
        textOut().flush();
        if (r >= 0 && problem.empty()) status = std::max(status, reportStored(path, info));
    }
    if (!textOut().good()) return kExitFailure;
    return status;
}

}  // namespace zelsound
