#include "tools/zelsound/plan.h"

#include <algorithm>
#include <limits>

#include "host/names.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/input.h"
#include "tools/zelsound/rate_stage.h"
#include "zel/pack_ids.h"

namespace zelsound {

const std::vector<CompressionEntry>& compressions() {
    static const std::vector<CompressionEntry> table = {
        {Compression::None, "none", "none", kNullId, 0, false, false},
        {Compression::Adpcm, "adpcm", "IMA ADPCM", zel::kClsAdpcm, 0, true, true},
        {Compression::Ima4, "ima4", "IMA 4:1", zel::kClsIma4, 0, true, true},
        {Compression::MsAdpcm, "msadpcm", "MS ADPCM", zel::pack::kClsMsAdpcm, 0, true, true},
        {Compression::Fl32, "fl32", "32-bit float", zel::pack::kClsFl32, 32, false, false},
        {Compression::Fl64, "fl64", "64-bit float", zel::pack::kClsFl64, 64, false, false},
        {Compression::Alaw, "alaw", "A-law", zel::pack::kClsAlaw, 8, true, false},
        {Compression::Ulaw, "ulaw", "mu-law", zel::pack::kClsUlaw, 8, true, false},
        {Compression::Gsm, "gsm", "GSM 6.10", zel::pack::kClsGsm, 0, true, false},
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

std::vector<std::string> containerOptions() {
    std::vector<std::string> words;
    for (const zelhost::ContainerEntry& c : zelhost::containers()) words.emplace_back(c.to);
    return words;
}

std::string compressionHelp() {
    std::string encodings;
    const std::vector<CompressionEntry>& all = compressions();
    for (size_t i = 1; i < all.size(); ++i)
        encodings += std::string(i == 1 ? "" : i + 1 == all.size() ? " or " : ", ") + all[i].option;
    return "none: write linear samples; " + encodings + ": encode that way";
}

std::string heldIn(const ZelId& target) {
    const zelhost::ContainerEntry* c = zelhost::containerOf(target);
    return c != nullptr ? c->article : "the file";
}

bool holdsFloats(const ZelId& target) {
    const zelhost::ContainerEntry* c = zelhost::containerOf(target);
    return c != nullptr && c->floats;
}

std::string typeOf(const ZelId& agent) {
    const zelhost::ContainerEntry* c = zelhost::containerOf(agent);
    return c != nullptr ? c->to : "";
}

ZelId targetFor(const ConvertOptions& o) {
    if (const zelhost::ContainerEntry* c = zelhost::containerForWord(o.to)) return *c->agent;
    return zelhost::agentForExtension(o.output);
}

namespace {

/// Whether the tool's own sample path makes the conversion: every change of rate, depth or
/// channels, dither and hq, whatever the source's depth, so that one request gives one answer;
/// and float samples that do not stay as they are.
bool needsWidePath(const SoundFormat& imported, const SoundFormat& linear, const ConvertOptions& o, const ZelId& target,
                   int32_t floatOut) {
    const FloatForm floats = floatForm(imported);
    const int32_t bitsIn = floats.bits > 0 ? 32 : linear.iBitsPerSample;
    const bool rate = o.rate > 0 && o.rate != linear.iFrameRate;
    const bool channels = o.channels > 0 && o.channels != linear.iNumChannels;
    const bool bits = o.bits > 0 && o.bits != bitsIn;
    if (rate || channels || bits || o.dither) return true;
    if (floats.bits > 0) {
        // The chain copies floats as they are, or restores their bytes in another file type's
        // order; an extensible format it can only copy into WAVE. Anything else is the tool's.
        const bool kept = floatOut == floats.bits && (imported.iCompressionType != zel::pack::kClsExtensible ||
                                                      (target == zel::kClsWave && o.compress == Compression::Keep));
        return !kept;
    }
    // 12- and 20-bit samples fill whole bytes; a record that counts their frame truncated would
    // be copied short, so the tool carries them, whole, at the size of their bytes.
    const int64_t frameBytes = int64_t{linear.iNumChannels} * ((linear.iBitsPerSample + 7) / 8);
    return linear.iBitsPerSample % 8 != 0 && zelIsNull(linear.iCompressionType) && linear.iBytesPerFrame != frameBytes;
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
    const CompressionEntry* encoding = compressionEntry(o.compress);
    const int32_t floats = floatForm(in).bits;
    const int bits = encoding != nullptr && encoding->bits > 0 ? encoding->bits
                     : o.bits > 0                              ? o.bits
                     : floats > 0                              ? floats
                     : compressed                              ? 16
                                                               : in.iBitsPerSample;
    const uint64_t bytesPerSample = static_cast<uint64_t>(std::max((bits + 7) / 8, 1));
    return framesOut * channels * bytesPerSample;
}

/// The route and the tool's steps: what changes the sound, and where.
ConvertPlan decideRoute(const ConvertOptions& asked, const ZelId& target, const SoundFormat& imported,
                        const SoundFormat& linear) {
    ConvertPlan plan;
    ConvertOptions& o = plan.o;
    o = asked;
    plan.target = target;
    plan.linear = linear;
    plan.imported = imported.iCompressionType;
    plan.floats = floatForm(imported);
    plan.floating = plan.floats.bits > 0;
    const CompressionEntry* encoding = compressionEntry(o.compress);
    if (encoding != nullptr) plan.compressor = encoding->cls;
    plan.channelsOut = o.channels > 0 ? o.channels : linear.iNumChannels;
    plan.rateOut = o.rate > 0 ? o.rate : linear.iFrameRate;
    const SoundFormat& f = imported;
    const bool compressed = !zelIsNull(f.iCompressionType) && !plan.floating;
    if (compressed && f.iBitsPerSample > 32) plan.wideBits = f.iBitsPerSample;

    if (o.moduleChain) {
        // As a host asks the module: the options go to its chain as they are.
        plan.changes = (o.rate > 0 && o.rate != f.iFrameRate) || (o.channels > 0 && o.channels != f.iNumChannels) ||
                       (o.bits > 0 && o.bits != f.iBitsPerSample);
        plan.recompress =
            !zelIsNull(plan.compressor) && !zelIsNull(f.iCompressionType) && f.iCompressionType != plan.compressor;
        plan.decode = plan.recompress;
        plan.left = o;
        return plan;
    }

    // --bits asks for linear samples of that depth from any source, as sox's -b does, unless
    // --compress also names an encoding.
    if (o.bits > 0 && o.compress == Compression::Keep) o.compress = Compression::None;
    // The IMA and companding encoders take 16-bit samples: wider sound, and floats, are brought
    // to 16 bits first, and said to be.
    if (encoding != nullptr && encoding->takes16 && o.bits == 0 && (linear.iBitsPerSample > 16 || plan.floating))
        o.bits = 16;

    // Floats stay floats where the file type holds them, unless --bits or --compress asks for
    // something else; a resource holds none.
    int32_t floatOut = 0;
    if (o.compress == Compression::Fl32) {
        floatOut = 32;
    } else if (o.compress == Compression::Fl64) {
        floatOut = 64;
    } else if (o.compress == Compression::Keep && plan.floating && holdsFloats(target)) {
        floatOut = plan.floats.bits;
    }

    plan.changes = (o.rate > 0 && o.rate != f.iFrameRate) || (o.channels > 0 && o.channels != f.iNumChannels) ||
                   (o.bits > 0 && o.bits != (plan.floating ? 32 : linear.iBitsPerSample));
    plan.wide = needsWidePath(imported, linear, o, target, floatOut);
    plan.recompress = compressed && !zelIsNull(plan.compressor) && f.iCompressionType != plan.compressor;
    plan.decode = compressed && (plan.wide || plan.recompress || o.compress == Compression::None);

    // The tool's path makes the whole change; the module's chain only writes it, encoding it
    // where --compress (or the source's own compression) says.
    plan.left = o;
    plan.left.rate = plan.left.channels = plan.left.bits = 0;
    if (plan.wide) {
        plan.wideTarget.rate = o.rate;
        plan.wideTarget.channels = o.channels;
        plan.wideTarget.bits = floatOut > 0 ? 0 : o.bits > 0 ? o.bits : plan.floating ? 32 : 0;
        plan.wideTarget.floatBits = floatOut > 0 && (plan.floating || plan.changes || o.dither) ? floatOut : 0;
        plan.wideTarget.hq = o.hq;
        plan.wideTarget.dither = o.dither;
    }
    return plan;
}

/// The refusal of what the target or the encoder cannot hold, naming it; empty when it holds
/// all.
std::string planRefusal(const ConvertPlan& plan) {
    const ConvertOptions& o = plan.o;
    const CompressionEntry* encoding = compressionEntry(o.compress);
    const int32_t channelsOut = plan.channelsOut;
    // --bits and --compress together must ask for one kind of sample.
    if (encoding != nullptr && o.bits > 0 && !o.moduleChain) {
        const bool floats = o.compress == Compression::Fl32 || o.compress == Compression::Fl64;
        if (floats && o.bits != encoding->bits)
            return o.output + ": --compress " + encoding->option + " writes " + encoding->name + " samples; --bits " +
                   std::to_string(o.bits) + " asks for " + std::to_string(o.bits) + "-bit integers (leave one out)";
        if ((encoding->ima || o.compress == Compression::Gsm) && o.bits != 8 && o.bits != 16)
            return o.output + ": " + encoding->name + " encodes 8- or 16-bit samples; --bits " +
                   std::to_string(o.bits) + " asks for more (leave it out, or ask for 16)";
    }
    // The hq resampler's cost is known before it is made: past what it can do it is refused.
    if (plan.wide && plan.wideTarget.hq && plan.rateOut != plan.linear.iFrameRate)
        if (std::string refusal = hqRefusal(plan.linear.iFrameRate, plan.rateOut, channelsOut); !refusal.empty())
            return o.input + ": " + refusal;
    if (o.compress == Compression::Gsm && channelsOut != 1)
        return o.output + ": GSM 6.10 holds one channel; this sound has " + std::to_string(channelsOut) +
               " (--channels 1 mixes it down)";
    if (encoding != nullptr && encoding->ima && channelsOut > 2)
        return o.output + ": " + encoding->name + " holds one or two channels; this sound has " +
               std::to_string(channelsOut) + " (--channels 1 or 2 mixes it down)";
    if (plan.target == zel::kClsAiff && channelsOut > 32767)
        return o.output + ": an AIFF file holds at most 32767 channels; this sound has " + std::to_string(channelsOut);
    if (std::string refusal =
            markerRefusal(o.output, plan.target, {plan.anchors, plan.regions, plan.loop, plan.releaseLoop});
        !refusal.empty())
        return refusal;
    // A WAVE file states its frame's size in 16 bits (its block align) and its bytes a second in
    // 32; ADPCM blocks state theirs otherwise.
    if (plan.target == zel::kClsWave && o.compress != Compression::Adpcm && o.compress != Compression::MsAdpcm) {
        const WideTarget& w = plan.wideTarget;
        const int32_t bitsOut = encoding != nullptr && encoding->bits > 0 ? encoding->bits
                                : plan.wide && w.floatBits > 0            ? w.floatBits
                                : o.bits > 0                              ? o.bits
                                : plan.floating                           ? plan.floats.bits
                                                                          : plan.linear.iBitsPerSample;
        const int64_t frameBytes = int64_t{channelsOut} * ((bitsOut + 7) / 8);
        if (frameBytes > 65535)
            return o.output + ": a WAVE frame holds at most 65535 bytes; " + std::to_string(channelsOut) +
                   " channels of " + std::to_string(bitsOut) + "-bit samples take " + std::to_string(frameBytes) +
                   " (--channels 1 or 2 mixes them down)";
        const int64_t byteRate = frameBytes * std::max(plan.rateOut, 0);
        if (byteRate > int64_t{0xFFFFFFFF})
            return o.output + ": a WAVE file states its bytes a second in 32 bits; " + std::to_string(channelsOut) +
                   (channelsOut == 1 ? " channel" : " channels") + " of " + std::to_string(bitsOut) +
                   "-bit samples at " + std::to_string(plan.rateOut) + " Hz take " + std::to_string(byteRate) +
                   " (fewer bits, fewer channels or a lower --rate make them fit)";
    }
    if (plan.bytes > kMaxDataBytes)
        return o.output + ": the converted sound would have " + std::to_string(plan.bytes) +
               " bytes of sample data; a sound holds at most " + std::to_string(kMaxDataBytes);
    return {};
}

/// The precision the conversion gives up, as messages to say; none when it keeps it all.
std::vector<std::string> planLosses(const ConvertPlan& plan) {
    const ConvertOptions& o = plan.o;
    std::vector<std::string> losses;
    const std::string source =
        plan.floating ? std::string("float") : std::to_string(plan.linear.iBitsPerSample) + "-bit";
    const int32_t bitsOut = plan.wide ? plan.wideTarget.bits : o.bits;
    const bool intoInteger = plan.wide ? plan.wideTarget.floatBits == 0 : !plan.floating;
    if (o.moduleChain) {
        if (o.bits > 0 && (o.bits < plan.linear.iBitsPerSample || plan.floating))
            losses.push_back(o.output + ": " + source + " samples reduced to " + std::to_string(o.bits) +
                             " bits (by the module's conversion)");
    } else if (plan.floating && intoInteger && bitsOut == 32 && o.bits == 0) {
        losses.push_back(o.output + ": float samples written as 32-bit linear samples" +
                         (holdsFloats(plan.target) ? "" : " (" + heldIn(plan.target) + " holds no floats)") +
                         "; values beyond full scale are clipped");
    } else if (bitsOut > 0 && (bitsOut < plan.linear.iBitsPerSample || plan.floating)) {
        losses.push_back(o.output + ": " + source + " samples reduced to " + std::to_string(bitsOut) + " bits (" +
                         (o.dither ? "with TPDF dither" : "rounded to the nearest step") + ")");
    } else if (plan.floating && plan.floats.bits == 64 && plan.wideTarget.floatBits == 32 && plan.wide) {
        losses.push_back(o.output + ": 64-bit float samples rounded to 32-bit floats");
    }
    // The standard header's rate is a 16.16 fixed-point number: a rate of 65536 Hz or more wraps
    // there, and only the extended header's 80-bit rate is exact.
    if (plan.target == zel::kClsSndAgent && plan.rateOut > 65535)
        losses.push_back(o.output + ": a 'snd ' resource's standard rate field holds at most 65535 Hz; " +
                         std::to_string(plan.rateOut) +
                         " Hz is exact in its extended header, but readers of the "
                         "standard field will play it at " +
                         std::to_string(plan.rateOut % 65536) + " Hz");
    return losses;
}

/// What the module's chain is asked: --compress's encoder (none for linear samples), or, where
/// compressed data of the target's own kind changes, its own encoder again (linear samples where
/// it has none); the rate, and what --module-chain leaves it to change.
ChainStep chainStep(const ConvertPlan& plan, const ConvertOptions& asked, const SoundFormat& imported,
                    const PlanFacts& facts) {
    ChainStep step;
    if (const CompressionEntry* encoding = compressionEntry(asked.compress); encoding != nullptr) {
        step.setsCompressor = true;
        step.compressor = encoding->cls;
    }
    // Floats need no encoder of their own: the tool's path keeps them floats.
    const bool ownChanges = plan.o.compress == Compression::Keep && plan.changes &&
                            !zelIsNull(imported.iCompressionType) && !plan.floating &&
                            imported.SampleType == plan.target;
    if (ownChanges && facts.ownEncoder == PlanFacts::Encoder::Missing) {
        step.setsCompressor = true;
        step.compressor = kNullId;
    } else if (ownChanges && plan.wide && facts.ownEncoder == PlanFacts::Encoder::Made) {
        step.setsCompressor = true;
        step.compressor = imported.iCompressionType;
    }
    step.rate = plan.o.rate;
    step.channels = plan.left.channels;
    step.bits = plan.left.bits;
    return step;
}

/// What the chain's record says once it is written: a Sun audio header states only whole bytes
/// of linear samples, so 12- and 20-bit samples are written, and read back, as 16 and 24 bits.
void heldAsWritten(const ZelId& target, SoundFormat& record) {
    if (target == zel::kClsSunAgent && zelIsNull(record.iCompressionType) && record.iBitsPerSample % 8 != 0)
        record.iBitsPerSample = (record.iBitsPerSample + 7) / 8 * 8;
}

/// What the chain makes of the plan's sound: the record the writer is given, and what follows
/// from it (the data copied as it is, the anchors moved).
void planRecord(ConvertPlan& plan, const SoundFormat& imported, const SoundFormat& given,
                const ChainRecordFn& chainRecord) {
    plan.chainResult = chainRecord(plan.chainInput, plan.chain, plan.record);
    if (plan.chainResult < 0) return;
    heldAsWritten(plan.target, plan.record);
    plan.kept = !zelIsNull(imported.iCompressionType) && plan.record.iCompressionType == imported.iCompressionType &&
                !plan.wide && !plan.decode && imported.SampleType == plan.target;
    if (plan.kept && plan.route == Route::Chain) plan.route = Route::Copy;
    plan.readAs32 = !plan.kept && plan.wideBits > 0;
    plan.moveAnchors = plan.record.iFrameRate != given.iFrameRate || plan.wide;
}

}  // namespace

std::string markerRefusal(const std::string& output, const ZelId& target, const MarkerCounts& c) {
    // Marker ids are positive 16-bit numbers, shared by the anchors and the loop's two markers.
    const size_t markers = c.anchors + c.regions + (c.loop ? 2 : 0) + (c.releaseLoop ? 2 : 0);
    if (target == zel::kClsAiff && markers > 32767 && c.regions == 0 && !c.releaseLoop)
        return output + ": an AIFF file holds at most 32767 markers; this sound has " + std::to_string(c.anchors) +
               " anchors" + (c.loop ? " and a loop (two markers)" : "");
    if (target == zel::kClsAiff && markers > 32767)
        return output + ": an AIFF file holds at most 32767 markers; this sound needs " + std::to_string(markers) +
               " (" + std::to_string(c.anchors) + " anchors, " + std::to_string(c.regions) +
               " regions ending in one more" + (c.loop ? ", a loop" : "") + (c.releaseLoop ? ", a release loop" : "") +
               ")";
    return {};
}

ConvertPlan makePlan(const ConvertOptions& asked, const ZelId& target, const SoundFormat& imported,
                     const PlanFacts& facts, const ChainRecordFn& chainRecord) {
    ConvertPlan plan = decideRoute(asked, target, imported, facts.linear);
    plan.route = plan.o.moduleChain ? Route::ModuleChain : plan.wide ? Route::Wide : Route::Chain;
    plan.chain = chainStep(plan, asked, imported, facts);
    plan.reencodesOwn =
        asked.compress == Compression::Keep && !zelIsNull(imported.iCompressionType) && imported.SampleType == target;
    // What the tool's path, then the chain, is given.
    const SoundFormat given = plan.decode ? facts.decoded : imported;
    plan.chainInput = plan.wide ? wideFormat(given, plan.wideTarget) : given;
    plan.bytes = predictDataBytes(plan, given);
    plan.anchors = facts.anchors;
    plan.regions = facts.regions;
    plan.loop = facts.loop;
    plan.releaseLoop = facts.releaseLoop;
    plan.loopGiven = zelhost::hasLoop(plan.chainInput);
    plan.readsData = facts.decodedOnImport || (!zelIsNull(imported.iCompressionType) && !plan.floating);
    plan.refusal = planRefusal(plan);
    plan.losses = planLosses(plan);
    if (plan.refusal.empty()) planRecord(plan, imported, given, chainRecord);
    // Compressed data copied as it is needs no reading through.
    plan.readsData = plan.readsData && !plan.kept;
    return plan;
}

void writeChainSettings(const ChainStep& step, zelhost::Dictionary& options) {
    if (step.setsCompressor) options.putId("PrefCompressor", step.compressor);
    if (step.rate > 0) options.putInt("PrefFrameRate", step.rate);
    if (step.channels > 0) options.putInt("PrefNumChannels", step.channels);
    if (step.bits > 0) options.putInt("PrefBitsSample", step.bits);
}

uint64_t predictDataBytes(const ConvertPlan& plan, const SoundFormat& from) {
    if (!plan.wide) return chainDataBytes(from, plan.o, plan.target);
    // What the tool's path makes (the record the chain is given), then what an encoder makes of
    // that.
    const SoundFormat& made = plan.chainInput;
    const uint64_t bytes = wideDataBytes(from, plan.wideTarget);
    if (zelIsNull(plan.compressor) || plan.compressor == made.iCompressionType) return bytes;
    return std::max(bytes, chainDataBytes(made, plan.left, plan.target));
}

bool recordHoldsAll(const std::string& input, int32_t dataBytes) {
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    if (dataBytes < kMost) return true;
    reportError(input + ": the sample data reaches " + std::to_string(kMost) +
                " bytes, the most a sound can hold; the rest cannot be carried, so nothing is written");
    return false;
}

std::string dryRunText(const std::string& input, const std::string& output, const DryRun& d) {
    std::string text = "would write " + (output == kStandardStream ? std::string("standard output") : output) +
                       " from " + displayName(input) + ": " + d.type;
    if (!d.codec.empty()) text += " (" + d.codec + ")";
    text += ", " + std::to_string(d.rate) + " Hz, " + counted(d.channels, "channel", "channels") + ", " + d.sample +
            ", " + counted(d.frames, "frame", "frames") + ", " + std::to_string(d.bytes) + " bytes of sample data";
    if (d.kept) text += " (compressed as it is)";
    if (d.anchors > 0) text += ", " + counted(static_cast<int64_t>(d.anchors), "anchor", "anchors");
    if (d.loop) text += ", a loop";
    if (d.anchorsLeftOut > 0)
        text += "; " + counted(static_cast<int64_t>(d.anchorsLeftOut), "anchor", "anchors") +
                " left out (the file type holds none)";
    if (d.loopLeftOut) text += "; the loop left out (the file type holds none)";
    return text;
}

}  // namespace zelsound
