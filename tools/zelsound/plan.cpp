#include "tools/zelsound/plan.h"

#include <algorithm>

#include "host/names.h"
#include "pack/pack_ids.h"

namespace zelsound {

const std::vector<CompressionEntry>& compressions() {
    static const std::vector<CompressionEntry> table = {
        {Compression::None, "none", "none", kNullId, 0, false, false},
        {Compression::Adpcm, "adpcm", "IMA ADPCM", zel::kClsAdpcm, 0, true, true},
        {Compression::Ima4, "ima4", "IMA 4:1", zel::kClsIma4, 0, true, true},
        {Compression::Fl32, "fl32", "32-bit float", zel::pack::kClsFl32, 32, false, false},
        {Compression::Fl64, "fl64", "64-bit float", zel::pack::kClsFl64, 64, false, false},
        {Compression::Alaw, "alaw", "A-law", zel::pack::kClsAlaw, 8, true, false},
        {Compression::Ulaw, "ulaw", "mu-law", zel::pack::kClsUlaw, 8, true, false},
    };
    return table;
}

const CompressionEntry* compressionEntry(Compression c) {
    for (const CompressionEntry& e : compressions())
        if (e.value == c) return &e;
    return nullptr;
}

bool compressionFromOption(const std::string& word, Compression& c) {
    for (const CompressionEntry& e : compressions())
        if (word == e.option) {
            c = e.value;
            return true;
        }
    return false;
}

std::vector<std::string> compressionOptions() {
    std::vector<std::string> words;
    for (const CompressionEntry& e : compressions()) words.emplace_back(e.option);
    return words;
}

std::string compressionHelp() {
    std::string encodings;
    const std::vector<CompressionEntry>& all = compressions();
    for (size_t i = 1; i < all.size(); ++i)
        encodings += std::string(i == 1 ? "" : i + 1 == all.size() ? " or " : ", ") + all[i].option;
    return "none: write linear samples; " + encodings + ": encode that way";
}

ZelId targetFor(const ConvertOptions& o) {
    if (o.to == "wav") return zel::kClsWave;
    if (o.to == "aiff") return zel::kClsAiff;
    if (o.to == "snd") return zel::kClsSndAgent;
    return zelhost::agentForExtension(o.output);
}

namespace {

/// Whether the conversion goes through the tool's own sample path: where the module's chain
/// would refuse it (depths other than 8 and 16 bits in a change, more than two channels mixed
/// down) or do it otherwise than asked (dither, the hq resampler). 8- and 16-bit sound of one or
/// two channels changed in rate, depth or channels goes through the module's chain, as ever.
bool needsWidePath(const SoundFormat& linear, const ConvertOptions& o) {
    const bool rate = o.rate > 0 && o.rate != linear.iFrameRate;
    const bool channels = o.channels > 0 && o.channels != linear.iNumChannels;
    const bool bits = o.bits > 0 && o.bits != linear.iBitsPerSample;
    if (o.dither || o.bits == 24 || o.bits == 32 || (rate && o.hq)) return true;
    // 12- and 20-bit samples fill whole bytes; a record that counts their frame truncated would
    // be copied short, so the tool carries them, whole, at the size of their bytes.
    const int64_t frameBytes = int64_t{linear.iNumChannels} * ((linear.iBitsPerSample + 7) / 8);
    if (linear.iBitsPerSample % 8 != 0 && zelIsNull(linear.iCompressionType) && linear.iBytesPerFrame != frameBytes)
        return true;
    // The module's chain mixes and resamples one or two channels only.
    if (linear.iNumChannels > 2 && (rate || channels || bits)) return true;
    const bool narrow = linear.iBitsPerSample == 8 || linear.iBitsPerSample == 16;
    return !narrow && (rate || channels || bits);
}

/// The bytes of sample data the module's chain writes of `in` into `target`, asked for `o`.
uint64_t chainDataBytes(const SoundFormat& in, const ConvertOptions& o, const ZelId& target) {
    const bool compressed = !zelIsNull(in.iCompressionType);
    const bool changes = o.rate > 0 || o.channels > 0 || o.bits > 0;
    // Compressed data stays compressed, and is copied as it is, only into its own file type;
    // anywhere else it is decoded.
    if (compressed && !changes && o.compress != Compression::None && in.SampleType == target)
        return in.iSize > 0 ? static_cast<uint64_t>(in.iSize) : 0;
    const uint64_t frames = in.iNumFrames > 0 ? static_cast<uint64_t>(in.iNumFrames) : 0;
    const uint64_t rateIn = in.iFrameRate > 0 ? static_cast<uint64_t>(in.iFrameRate) : 1;
    const uint64_t rateOut = o.rate > 0 ? static_cast<uint64_t>(o.rate) : rateIn;
    // At most 2^31 frames times a rate of at most 10^6: no overflow in 64 bits.
    const uint64_t framesOut = (frames * rateOut + rateIn - 1) / rateIn;
    const uint64_t channels = static_cast<uint64_t>(o.channels > 0 ? o.channels : std::max(in.iNumChannels, 1));
    const int bits = o.bits > 0 ? o.bits : compressed ? 16 : in.iBitsPerSample;
    const uint64_t bytesPerSample = static_cast<uint64_t>(std::max((bits + 7) / 8, 1));
    return framesOut * channels * bytesPerSample;
}

}  // namespace

ConvertPlan makePlan(const ConvertOptions& asked, const ZelId& target, const SoundFormat& imported,
                     const SoundFormat& linear) {
    ConvertPlan plan;
    ConvertOptions& o = plan.o;
    o = asked;
    plan.target = target;
    plan.linear = linear;
    const CompressionEntry* encoding = compressionEntry(o.compress);
    if (encoding != nullptr) plan.compressor = encoding->cls;

    // The IMA and companding encoders take 16-bit samples: wider sound is brought to 16 bits
    // first, by the tool's path, and said to be.
    if (encoding != nullptr && encoding->takes16 && o.bits == 0 && linear.iBitsPerSample > 16) o.bits = 16;

    const SoundFormat& f = imported;
    plan.changes = (o.rate > 0 && o.rate != f.iFrameRate) || (o.channels > 0 && o.channels != f.iNumChannels) ||
                   (o.bits > 0 && o.bits != f.iBitsPerSample);
    plan.wide = needsWidePath(linear, o);
    plan.recompress =
        !zelIsNull(plan.compressor) && !zelIsNull(f.iCompressionType) && f.iCompressionType != plan.compressor;

    // What the tool's own path makes, and what the module's chain is then left to do.
    plan.left = o;
    if (plan.wide) {
        // 8- and 16-bit sound of one or two channels only changes its rate here; a depth or
        // channel change is left to the module's chain, as it was before hq went this way.
        const bool rateOnly = (linear.iBitsPerSample == 8 || linear.iBitsPerSample == 16) && !o.dither &&
                              o.bits <= linear.iBitsPerSample && linear.iNumChannels <= 2;
        plan.wideTarget.rate = o.rate;
        plan.wideTarget.channels = rateOnly ? 0 : o.channels;
        plan.wideTarget.bits = rateOnly ? 0 : o.bits;
        plan.wideTarget.hq = o.hq;
        plan.wideTarget.dither = o.dither;
        plan.left.rate = 0;
        plan.left.channels = rateOnly ? o.channels : 0;
        plan.left.bits = rateOnly ? o.bits : 0;
    }
    plan.channelsOut = o.channels > 0 ? o.channels : linear.iNumChannels;
    plan.imported = f.iCompressionType;
    plan.floating = f.iCompressionType == zel::pack::kClsFl32 || f.iCompressionType == zel::pack::kClsFl64;
    return plan;
}

uint64_t predictDataBytes(const ConvertPlan& plan, const SoundFormat& from) {
    if (!plan.wide) return chainDataBytes(from, plan.o, plan.target);
    // What the tool's path makes, then what the module's chain makes of that.
    const SoundFormat made = wideFormat(from, plan.wideTarget);
    return std::max(wideDataBytes(from, plan.wideTarget), chainDataBytes(made, plan.left, plan.target));
}

std::string planRefusal(const ConvertPlan& plan) {
    const ConvertOptions& o = plan.o;
    const CompressionEntry* encoding = compressionEntry(o.compress);
    const int32_t channelsOut = plan.channelsOut;
    if (encoding != nullptr && encoding->ima && channelsOut > 2)
        return o.output + ": " + encoding->name + " holds one or two channels; this sound has " +
               std::to_string(channelsOut) + " (--channels 1 or 2 mixes it down)";
    if (plan.target == zel::kClsAiff && channelsOut > 32767)
        return o.output + ": an AIFF file holds at most 32767 channels; this sound has " + std::to_string(channelsOut);
    // Marker ids are positive 16-bit numbers, shared by the anchors and the loop's two markers.
    if (plan.target == zel::kClsAiff && plan.anchors + (plan.loop ? 2 : 0) > 32767)
        return o.output + ": an AIFF file holds at most 32767 markers; this sound has " + std::to_string(plan.anchors) +
               " anchors" + (plan.loop ? " and a loop (two markers)" : "");
    // A WAVE file states its frame's size in 16 bits (its block align); IMA ADPCM's blocks
    // state theirs otherwise.
    if (plan.target == zel::kClsWave && o.compress != Compression::Adpcm) {
        const int32_t bitsOut = encoding != nullptr && encoding->bits > 0 ? encoding->bits
                                : o.bits > 0                              ? o.bits
                                                                          : plan.linear.iBitsPerSample;
        const int64_t frameBytes = int64_t{channelsOut} * ((bitsOut + 7) / 8);
        if (frameBytes > 65535)
            return o.output + ": a WAVE frame holds at most 65535 bytes; " + std::to_string(channelsOut) +
                   " channels of " + std::to_string(bitsOut) + "-bit samples take " + std::to_string(frameBytes) +
                   " (--channels 1 or 2 mixes them down)";
    }
    if (plan.bytes > kMaxDataBytes)
        return o.output + ": the converted sound would have " + std::to_string(plan.bytes) +
               " bytes of sample data; a sound holds at most " + std::to_string(kMaxDataBytes);
    return {};
}

std::vector<std::string> planLosses(const ConvertPlan& plan) {
    const ConvertOptions& o = plan.o;
    std::vector<std::string> losses;
    const int32_t bitsOut = o.bits > 0 ? o.bits : 0;
    if (bitsOut > 0 && (bitsOut < plan.linear.iBitsPerSample || plan.floating))
        losses.push_back(o.output + ": " +
                         (plan.floating ? std::string("float") : std::to_string(plan.linear.iBitsPerSample) + "-bit") +
                         " samples reduced to " + std::to_string(bitsOut) + " bits (" +
                         (!plan.wide || plan.left.bits > 0 ? "by the module's conversion"
                          : o.dither                       ? "with TPDF dither"
                                                           : "rounded to the nearest step") +
                         ")");
    // Floats stay floats where the target holds them; a resource holds none, so there they
    // become 32-bit integers.
    if (plan.floating && bitsOut == 0 && o.compress == Compression::Keep && plan.target == zel::kClsSndAgent)
        losses.push_back(o.output +
                         ": float samples written as 32-bit linear samples (a 'snd ' resource holds no "
                         "floats; values beyond full scale are clipped)");
    return losses;
}

}  // namespace zelsound
