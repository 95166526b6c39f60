#include "tools/zelsound/convert.h"

#include <algorithm>
#include <cctype>

#include "core/zelcore/ima_adpcm.h"
#include "host/names.h"
#include "host/transfer.h"
#include "tools/zelsound/batch.h"
#include "tools/zelsound/children.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/input.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/plan.h"
#include "tools/zelsound/progress.h"
#include "tools/zelsound/rate_stage.h"
#include "tools/zelsound/resources.h"
#include "tools/zelsound/shortfall.h"
#include "tools/zelsound/sound_data.h"
#include "tools/zelsound/tags.h"
#include "tools/zelsound/temporary.h"
#include "tools/zelsound/text_out.h"
#include "tools/zelsound/wide.h"
#include "tools/zelsound/worker.h"

namespace zelsound {
namespace {

#if defined(_WIN32)
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

/// Whether OUT's folder exists as a folder; reports and returns false when it does not.
bool outputFolderUsable(const std::string& output) {
    const size_t slash = output.find_last_of(kSeparators);
    if (slash == std::string::npos) return true;
    const std::string folder = slash == 0 ? output.substr(0, 1) : output.substr(0, slash);
    const zelhost::FileFacts facts = zelhost::fileFacts(folder);
    if (facts.kind == zelhost::FileKind::Directory) return true;
    reportError(output + ": the folder " + folder +
                (facts.kind == zelhost::FileKind::Missing ? " does not exist" : " is not a folder"));
    return false;
}

/// The type the conversion writes; says why and returns false where the options name none.
bool chooseTarget(const ConvertOptions& o, ZelId& target) {
    target = targetFor(o);
    if (zelIsNull(target)) {
        reportError(o.output + ": cannot tell the output type from the name; use --to " + zelhost::containerWords("|"));
        return false;
    }
    return true;
}

/// Files of the target, in messages ("'snd ' resources").
std::string storedIn(const ZelId& target) {
    const zelhost::ContainerEntry* c = zelhost::containerOf(target);
    return c != nullptr ? c->plural : "such files";
}

/// The containers that hold an encoding, for the refusal of one that cannot hold it: "it goes
/// in WAVE files and AIFF files".
std::string whereItGoes(const CompressionEntry& encoding) {
    std::vector<std::string> types;
    for (const zelhost::ContainerEntry& c : zelhost::containers())
        if (zelhost::holdsCodec(c, encoding.cls)) types.emplace_back(c.plural);
    std::string text = "it goes in ";
    for (size_t i = 0; i < types.size(); ++i) text += (i == 0 ? "" : i + 1 == types.size() ? " and " : ", ") + types[i];
    return types.empty() ? "no container holds it" : text;
}

/// Whether --compress's encoding can be written: one the output type cannot hold, or one no
/// module encodes, is refused before anything is written.
bool encodingUsable(zelhost::Host& host, const ConvertOptions& o, const ZelId& target) {
    const CompressionEntry* encoding = compressionEntry(o.compress);
    if (encoding == nullptr || zelIsNull(encoding->cls)) return true;
    ZelRef<IZelSoundServices> services;
    ZelResult r = host.create(zel::kClsSoundServices, services);
    if (r >= 0) r = services->CheckCompressorFormat(&encoding->cls, &target);
    if (r < 0) {
        reportFailure(o.output, r);
        if (r == kResultFormatNotSupported)
            reportError(o.output + ": " + encoding->name + " data cannot be stored in " + storedIn(target) + "; " +
                        whereItGoes(*encoding));
        return false;
    }
    if (const std::string missing = missingCodecLibrary(encoding->cls, true); !missing.empty()) {
        reportError(o.output + ": " + missing);
        return false;
    }
    ZelRef<IZelSoundCompressor> encoder;
    if (host.create(encoding->cls, encoder) == kResultNoSuchInterface) {
        reportError(o.output + ": no encoder is registered for " + encoding->name +
                    " data; --compress none writes linear samples");
        return false;
    }
    return true;
}

/// The sound `format` describes as linear samples: what the module's chain and the tool's own
/// path start from.
SoundFormat linearFormat(zelhost::Host& host, const SoundFormat& format) {
    SoundFormat linear = format;
    if (!zelIsNull(format.iCompressionType)) {
        ZelRef<IZelSoundServices> services;
        ZelResult r = host.create(zel::kClsSoundServices, services);
        if (r >= 0) r = services->GetDecompressedFormat(&format.iCompressionType, &format, &linear);
        if (r < 0) linear = format;
    }
    return linear;
}

/// Whether an encoder of the record's own compression is made, asked only where a change of
/// compressed data of the target's own kind may need one (the companded and other sample
/// formats the codec pack reads have none until one is registered).
PlanFacts::Encoder ownEncoder(zelhost::Host& host, const ConvertOptions& o, const ZelId& target, const SoundFormat& f) {
    const bool changes = o.rate > 0 || o.channels > 0 || o.bits > 0;
    if (o.compress != Compression::Keep || !changes || zelIsNull(f.iCompressionType) || floatForm(f).bits > 0 ||
        f.SampleType != target)
        return PlanFacts::Encoder::Failed;
    ZelRef<IZelSoundCompressor> encoder;
    const ZelResult made = host.create(f.iCompressionType, encoder);
    return made == kResultNoSuchInterface ? PlanFacts::Encoder::Missing
           : made >= 0                    ? PlanFacts::Encoder::Made
                                          : PlanFacts::Encoder::Failed;
}

/// What the host tells of the imported sound for the plan.
PlanFacts planFacts(zelhost::Host& host, const ConvertOptions& o, const ZelId& target,
                    const zelhost::ImportedSound& sound, bool decodedOnImport) {
    PlanFacts facts;
    facts.linear = linearFormat(host, sound.format);
    // Decoded in the host, the samples are linear, at the byte rate of their frames.
    facts.decoded = facts.linear;
    if (!zelIsNull(sound.format.iCompressionType) && zelIsNull(facts.linear.iCompressionType))
        facts.decoded.iByteRate = static_cast<int32_t>(static_cast<uint32_t>(facts.linear.iFrameRate) *
                                                       static_cast<uint32_t>(facts.linear.iBytesPerFrame));
    facts.decoded.iCompressionType = kNullId;
    facts.decodedOnImport = decodedOnImport;
    facts.ownEncoder = ownEncoder(host, o, target, sound.format);
    facts.anchors = sound.anchors.size();
    facts.regions = regionCount(sound.anchors);
    facts.loop = zelhost::hasLoop(sound.format);
    facts.releaseLoop = !loopsOf(sound.data.get()).empty();
    return facts;
}

/// Linear or float sound data past the frames the header counts (an AIFF sound chunk may hold
/// more than its common chunk says) is left out, and said to be: the sound is what `info` shows,
/// and the writers would write every byte of the data.
void holdToCountedFrames(SoundFormat& f, const std::string& input) {
    const FloatForm floats = floatForm(f);
    if ((!zelIsNull(f.iCompressionType) && floats.bits == 0) || f.iNumFrames < 0 || f.iNumChannels <= 0) return;
    // Whole containers: a record of 12-bit stereo may count its frame as 3 bytes.
    const int64_t frameBytes =
        int64_t{f.iNumChannels} * (floats.bits > 0 ? floats.bits / 8 : (f.iBitsPerSample + 7) / 8);
    if (frameBytes <= 0) return;
    const int64_t held = f.iSize / frameBytes;
    if (held <= f.iNumFrames) return;
    reportError(input + ": the sound data holds " + counted(held, "frame", "frames") + ", the header counts " +
                std::to_string(f.iNumFrames) + "; the " + std::to_string(held - f.iNumFrames) +
                " past them are left out");
    f.iSize = static_cast<int32_t>(int64_t{f.iNumFrames} * frameBytes);
    f.iPlaybackEnd = std::min(f.iPlaybackEnd, f.iSize);
    f.iPlaybackEndFrame = std::min(f.iPlaybackEndFrame, f.iNumFrames);
}

/// IMA ADPCM blocks of a WAVE file hold a known number of frames each. A file without a "fact"
/// chunk is counted from its bytes, two frames a byte, more than its blocks hold; written so, the
/// copy's "fact" would count frames its reader does not find. The count is held to the blocks',
/// as the reader holds a "fact" that promises more.
void holdToBlockFrames(SoundFormat& f) {
    if (f.iCompressionType != zel::kClsAdpcm || f.iBitsPerSample != 4 || f.iNumChannels <= 0 || f.iSize <= 0 ||
        f.iBytesPerBlock <= 0)
        return;
    const auto blockFrames = static_cast<int64_t>(
        zel::ima::blockFrames(static_cast<uint64_t>(f.iBytesPerBlock), static_cast<uint64_t>(f.iNumChannels)));
    if (blockFrames == 0) return;
    const int64_t blocks = (int64_t{f.iSize} + f.iBytesPerBlock - 1) / f.iBytesPerBlock;
    if (f.iNumFrames <= blocks * blockFrames) return;
    f.iNumFrames = static_cast<int32_t>(blocks * blockFrames);
    f.iPlaybackEndFrame = std::min(f.iPlaybackEndFrame, f.iNumFrames);
}

/// Anchors count frames: at another rate they move with the sound, to the nearest frame, and
/// stay inside it (`frames` long, when that is known).
void moveAnchors(zelhost::ImportedSound& sound, int32_t from, int32_t to, int32_t frames) {
    for (const auto& anchor : sound.anchors) {
        int32_t start = 0;
        const bool hasStart = anchor->Get(kZelTypeInt32, &start, 4, "Anchor_FrameStart") >= 0;
        if (hasStart) {
            int64_t moved = start < 0 ? start : rescaledFrames(start, from, to);
            if (frames > 0) moved = std::min<int64_t>(moved, frames - 1);
            start = static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
            (void)anchor->Put(kZelTypeInt32, &start, 4, "Anchor_FrameStart");
        }
        int32_t count = 0;
        if (anchor->Get(kZelTypeInt32, &count, 4, "Anchor_FrameCount") < 0) continue;
        int64_t moved = count < 0 ? count : rescaledFrames(count, from, to);
        if (frames > 0 && hasStart && start >= 0) moved = std::min<int64_t>(moved, int64_t{frames} - start);
        count = static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
        (void)anchor->Put(kZelTypeInt32, &count, 4, "Anchor_FrameCount");
    }
}

/// The record the writer will be given: the module's chain is built from the record and the
/// plan's preferences as the export builds it, and let go of before anything is read.
ZelResult chainRecord(zelhost::Host& host, const ZelId& target, const zelhost::ImportedSound& sound,
                      const SoundFormat& in, const ChainStep& step, SoundFormat& record) {
    ZelRef<IZelSoundServices> services;
    ZelResult r = host.create(zel::kClsSoundServices, services);
    auto options = host.newDictionary();
    writeChainSettings(step, *options.get());
    ZelRef<IZelStream> chain;
    if (r >= 0) r = services->BuildExportChain(&in, sound.stream.get(), &target, options.get(), &record, chain.put());
    return r;
}

/// Says why the export failed, naming the file at fault.
void reportExportFailure(const ConvertPlan& plan, ZelResult r, bool shrank) {
    const ConvertOptions& o = plan.o;
    reportFailure(shrank ? o.input : o.output, r);
    if (shrank)
        reportError(o.input + ": " + zelhost::kShrunkMessage + "; " + o.output + " is not written");
    else if (r == kResultIoError && !zelhost::lastFileError().empty())
        reportError(o.output + ": writing failed: " + zelhost::lastFileError());
    // Compressed data that must change is encoded again unless told otherwise; the encoders
    // come from the codec pack.
    const CompressionEntry* encoding = compressionEntry(o.compress);
    const bool reencodes =
        (encoding != nullptr && (encoding->ima || o.compress == Compression::Gsm)) || plan.reencodesOwn;
    if (r == kResultNoSuchInterface && reencodes)
        reportError("no encoder is registered for that compression; --compress none writes linear samples");
}

/// Says what the target cannot hold: its anchors counted, the loop named.
void reportLeftOut(const ConvertPlan& plan, size_t anchors, bool loop) {
    const zelhost::ContainerEntry* c = zelhost::containerOf(plan.target);
    if (c == nullptr) return;
    if (!c->anchors && anchors > 0)
        reportError(plan.o.output + ": " + c->article + " holds no anchors; " + std::to_string(anchors) + " left out");
    if (!c->loop && loop) reportError(plan.o.output + ": " + c->article + " holds no loop; the loop is left out");
}

/// Says what of the sound's further data the target has no place for.
void reportDataLeftOut(const ConvertPlan& plan, IZelDictionary* data) {
    const zelhost::ContainerEntry* c = zelhost::containerOf(plan.target);
    if (c == nullptr) return;
    std::vector<std::string> leftOut = soundDataLeftOut(plan.target, data);
    for (std::string& what : tagsLeftOut(plan.target, data)) leftOut.push_back(std::move(what));
    for (const std::string& what : leftOut)
        reportError(plan.o.output + ": " + c->article + " has no place for " + what + "; left out");
}

/// What --dry-run says: the file as the writer will make it, and what is left out.
std::string dryRunReport(const ConvertPlan& plan) {
    const ConvertOptions& o = plan.o;
    const SoundFormat& record = plan.record;
    const size_t anchors = plan.anchors;
    const bool compressed = !zelIsNull(record.iCompressionType);
    DryRun d;
    const zelhost::ContainerEntry* container = zelhost::containerOf(plan.target);
    d.type = plan.target == zel::kClsAiff && compressed ? "AIFF-C" : container != nullptr ? container->type : "";
    if (compressed) {
        d.codec = zelhost::className(record.iCompressionType);
        for (const CompressionEntry& e : compressions())
            if (e.cls == record.iCompressionType) d.codec = e.name;
    }
    const FloatForm floats = floatForm(record);
    d.sample =
        floats.bits > 0 ? std::to_string(floats.bits) + "-bit float" : counted(record.iBitsPerSample, "bit", "bits");
    d.rate = record.iFrameRate;
    d.channels = record.iNumChannels;
    d.frames = record.iNumFrames;
    d.bytes = record.iSize;
    d.kept = plan.kept;
    const bool loop = zelhost::hasLoop(record);
    d.loop = loop && (container == nullptr || container->loop);
    d.loopLeftOut = loop && !d.loop;
    if (container != nullptr && !container->anchors)
        d.anchorsLeftOut = anchors;
    else
        d.anchors = anchors;
    return dryRunText(o.input, o.output, d);
}

/// The tool's path where the plan takes it; then what the chain's record brings: the failure to
/// build the chain, samples read as 32 bits, the anchors moved with the rate. False when it fails.
bool prepareSound(zelhost::Host& host, const ConvertPlan& plan, zelhost::ImportedSound& sound, WideCounts& counts) {
    const ConvertOptions& o = plan.o;
    const int32_t rateIn = sound.format.iFrameRate;
    // On the tool's own path the sound changes here, in the host, and the module's chain sees
    // no change but an encoding.
    if (plan.wide) {
        std::string why;
        if (!convertWide(host, sound.format, sound.stream, plan.wideTarget, why, &counts)) {
            reportError(o.input + ": " + why);
            return false;
        }
    }
    if (plan.chainResult < 0) {
        reportExportFailure(plan, plan.chainResult, false);
        return false;
    }
    // Linear samples wider than the host's 32 bits are decoded to their top 32 bits, unless
    // they are copied as they are stored.
    if (!o.quiet && plan.readAs32)
        reportError(o.input + ": " + std::to_string(plan.wideBits) + "-bit samples read as 32-bit");
    if (plan.moveAnchors) {
        moveAnchors(sound, rateIn, plan.record.iFrameRate, plan.record.iNumFrames);
        moveSoundData(sound.data.get(), rateIn, plan.record.iFrameRate, plan.record.iNumFrames);
        moveTimeReference(sound.data.get(), rateIn, plan.record.iFrameRate);
    }
    return true;
}

/// Writes the sound into `temporary` through the module's chain, showing the progress.
ZelResult exportInto(zelhost::Host& host, const ConvertPlan& plan, zelhost::ImportedSound& sound,
                     zelhost::Dictionary& options, const std::string& temporary) {
    const ConvertOptions& o = plan.o;
    const ProgressTo shown = o.dryRun                         ? ProgressTo::Nowhere
                             : o.reportProgress               ? ProgressTo::Lines
                             : o.quiet || !stderrIsTerminal() ? ProgressTo::Nowhere
                                                              : ProgressTo::Terminal;
    Progress progress(o.input, plan.bytes, shown);
    host.setWriteObserver([&progress](uint32_t n) {
        progress.add(n);
        return !interrupted();
    });
    const ZelResult r = zelhost::exportFile(host, plan.target, sound.format, sound.stream.get(), sound.anchors,
                                            &options, temporary, sound.data.get());
    host.setWriteObserver({});
    if (interrupted()) progress.stop();
    progress.finish();
    return r;
}

/// What a finished conversion says: what was cut to fit an integer sample, with how much, and
/// the anchors and loop the target cannot hold, rather than leave their loss to be found.
void reportWritten(const ConvertPlan& plan, const WideCounts& counts, IZelDictionary* data) {
    const ConvertOptions& o = plan.o;
    if (counts.clipped > 0)
        reportError(o.output + ": " + counted(static_cast<int64_t>(counts.clipped), "sample", "samples") +
                    " beyond full scale clipped");
    if (counts.notNumbers > 0)
        reportError(o.output + ": " + counted(static_cast<int64_t>(counts.notNumbers), "sample", "samples") +
                    " not a number written as silence");
    reportLeftOut(plan, plan.anchors, plan.loopGiven);
    reportDataLeftOut(plan, data);
}

/// What a dry run says: the file the run would write, then, as the run would say them, the tags
/// and instrument data the target has no place for.
void reportDryRun(const ConvertPlan& plan, IZelDictionary* data) {
    textOut() << dryRunReport(plan) << "\n";
    textOut().flush();
    reportDataLeftOut(plan, data);
}

/// A dry run that reads nothing: the temporary file is made and removed, so that a folder the
/// run could not write into fails the dry run too.
int dryRunFromRecords(const ConvertPlan& plan, const std::string& temporary, IZelDictionary* data) {
    std::string error;
    if (!plan.o.folderToBeMade) {
        zelhost::removeFile(temporary);
        if (!zelhost::createNewFile(temporary, error)) {
            reportError(plan.o.output + ": " + error);
            return kExitFailure;
        }
        zelhost::removeFile(temporary);
    }
    reportDryRun(plan, data);
    return kExitOk;
}

/// Writes the planned conversion of `sound` into a temporary file that takes OUT's name when
/// complete; a dry run writes it only where the data is decoded on the way (damaged data fails
/// only as it is read), and removes it.
int writeOutput(zelhost::Host& host, const ConvertPlan& plan, zelhost::ImportedSound& sound,
                zelhost::Dictionary& options, Output& out, const WideCounts& counts) {
    const ConvertOptions& o = plan.o;
    const std::string& temporary = out.temporary();
    if (o.dryRun && (!plan.readsData || o.folderToBeMade)) return dryRunFromRecords(plan, temporary, sound.data.get());
    std::string error;
    // The temporary file is removed on every way out but SIGKILL and the like, whose leftovers
    // the next run removes.
    removeStaleTemporaries(temporary);
    TemporaryGuard guard(temporary);
    // A file of this process's id can only be left by an earlier process that had the same id.
    zelhost::removeFile(temporary);
    if (!zelhost::createNewFile(temporary, error)) {
        reportError(o.output + ": " + error);
        return kExitFailure;
    }
    ZelResult r = exportInto(host, plan, sound, options, temporary);
    if (interrupted()) {
        out.discard();
        // The input closed, so that a copy of standard input can be removed (Windows removes no
        // open file).
        sound.stream.reset();
        endInterrupted();
    }
    // A source that ended before its record said (this process reads one input) is a failed
    // conversion, not a shorter sound, whatever the readers made of it.
    const bool shrank = zelhost::shrunkReads() != 0;
    if (shrank && r >= 0) r = kResultIoError;
    if (r < 0 || o.dryRun) out.discard();
    if (r < 0) {
        reportExportFailure(plan, r, shrank);
        return kExitFailure;
    }
    if (o.dryRun) {
        reportDryRun(plan, sound.data.get());
        return kExitOk;
    }
    if (!out.commit(o.noClobber, error)) {
        reportError(error);
        return kExitFailure;
    }
    reportWritten(plan, counts, sound.data.get());
    return kExitOk;
}

/// Carries out the plan for `sound`: the tool's own path where it says, then the module's chain,
/// into the file that appears under OUT's name only when it is complete.
int runPlan(zelhost::Host& host, const ConvertPlan& plan, zelhost::ImportedSound& sound, zelhost::Dictionary& options) {
    WideCounts counts;
    if (!prepareSound(host, plan, sound, counts)) return kExitFailure;
    Output out;
    out.force(plan.o.force);
    std::string error;
    if (!out.prepare(plan.o.output, error)) {
        reportError(error);
        return kExitFailure;
    }
    return writeOutput(host, plan, sound, options, out, counts);
}

/// The request's own checks, before a module is loaded: the type to write, options that go
/// together, an input that can be read and a folder to write into. The exit status of a
/// refusal, said; kExitOk when it may go on.
int checkRequest(const ConvertOptions& asked, ZelId& target) {
    if (!chooseTarget(asked, target)) return kExitUsage;
    if (asked.moduleChain && (asked.hq || asked.dither)) {
        reportError(std::string("--module-chain changes the sound as the module does, which has no ") +
                    (asked.hq ? "--resample hq" : "--dither"));
        return kExitUsage;
    }
    if (std::string why; !tagOptionsValid(asked.tags, why)) {
        reportError(why);
        return kExitUsage;
    }
    if (!inputReadable(asked.input) || (!asked.folderToBeMade && !outputFolderUsable(asked.output)))
        return kExitFailure;
    return kExitOk;
}

/// How IN is read: as stored, or, for --module-chain --compress none (a host that asks for
/// linear samples), decoded on the way in.
zelhost::ImportMode importMode(const ConvertOptions& o) {
    return o.moduleChain && o.compress == Compression::None ? zelhost::ImportMode::Decode : zelhost::ImportMode::Plain;
}

/// Imports IN for the conversion, once --compress's encoding is known to be usable: the record
/// held to what it carries, with what the header promises and the data lacks said. False,
/// said, when it cannot be converted.
bool importForConversion(zelhost::Host& host, const ConvertOptions& asked, const ZelId& target,
                         zelhost::ImportedSound& sound) {
    SoundFile file;
    if (ZelResult r = recogniseFile(asked.input, file); r < 0) {
        reportImportFailure(asked.input, r);
        return false;
    }
    if (!encodingUsable(host, asked, target)) return false;
    // More anchors than the target holds are refused from the header's count, before the
    // import builds every one of them.
    if (size_t anchors = 0; anchorsFromHeader(host, asked.input, file.agent, anchors))
        if (std::string refusal = markerRefusal(asked.output, target, {anchors}); !refusal.empty()) {
            reportError(refusal);
            return false;
        }
    // The tool reads the data as stored and decodes it itself where the plan says, floats
    // included (as floats); a host that asks for linear samples has them decoded on the way in.
    if (ZelResult r = importRecognised(host, asked.input, importMode(asked), file); r < 0) {
        reportImportFailure(asked.input, r);
        return false;
    }
    sound = std::move(file.sound);
    if (!recordHoldsAll(asked.input, sound.format.iSize)) return false;
    // A header that promises more than the file holds is said whatever --quiet asks: the sound
    // converted is shorter than the file claims.
    if (const std::string shortfall = promisedShortfall(host, asked.input, file.agent, sound.format);
        !shortfall.empty())
        reportError(shortfall);
    holdToCountedFrames(sound.format, asked.input);
    holdToBlockFrames(sound.format);
    if (std::string why; !applyTagOptions(host, sound, asked.tags, asked.noTags, why)) {
        reportError(why);
        return false;
    }
    fitTagsTo(target, sound);
    return true;
}

}  // namespace

ConvertPlan planFor(zelhost::Host& host, const ConvertOptions& asked, const ZelId& target,
                    const zelhost::ImportedSound& sound) {
    const bool decodedOnImport = importMode(asked) == zelhost::ImportMode::Decode;
    return makePlan(asked, target, sound.format, planFacts(host, asked, target, sound, decodedOnImport),
                    [&](const SoundFormat& in, const ChainStep& step, SoundFormat& record) {
                        return chainRecord(host, target, sound, in, step, record);
                    });
}

int runConvert(const ModuleOptions& modules, const ConvertOptions& asked) {
    ZelId target{};
    if (const int refused = checkRequest(asked, target); refused != kExitOk) return refused;
    failWritesPastLimits();
    zelhost::Host host;
    if (!openSession(host, modules, true)) return kExitFailure;
    zelhost::ImportedSound sound;
    if (!importForConversion(host, asked, target, sound)) return kExitFailure;

    // What will be done, from the options and the record, before anything is.
    const ConvertPlan plan = planFor(host, asked, target, sound);
    // Compressed data (floats aside) that the tool's path converts, that is to be linear, or
    // that is compressed in another way than --compress asks for is decoded here, so that the
    // module's chain encodes it rather than copying it as it is.
    if (plan.decode) {
        std::string why;
        if (!decodeInHost(host, sound, why)) {
            reportError(asked.input + ": " + why);
            return kExitFailure;
        }
    }
    // What the target or the encoder cannot hold is refused, naming it, before anything is
    // written; precision given up is said, not left to be found.
    if (!plan.refusal.empty()) {
        reportError(plan.refusal);
        return kExitFailure;
    }
    if (!plan.o.quiet)
        for (const std::string& loss : plan.losses) reportError(loss);
    auto options = host.newDictionary();
    writeChainSettings(plan.chain, *options.get());
    return runPlan(host, plan, sound, *options.get());
}

int convertFile(const ModuleOptions& modules, ConvertOptions& options) {
    if (sameFile(options.input, options.output)) {
        reportError(options.output + ": not written: it is the input " + options.input);
        return kExitFailure;
    }
    if (options.noClobber && options.output != kStandardStream &&
        zelhost::fileFacts(options.output).kind != zelhost::FileKind::Missing) {
        reportError(options.output + ": exists; not replaced (--no-clobber)");
        return kExitFailure;
    }
    // Standard output has no name to tell the type by: without --to it is the input's.
    if (options.output == kStandardStream && options.to.empty()) {
        if (!inputReadable(options.input)) return kExitFailure;
        ZelId agent{};
        if (ZelResult r = zelhost::agentForFile(options.input, agent); r < 0) {
            reportImportFailure(options.input, r);
            return kExitFailure;
        }
        options.to = typeOf(agent);
    }
    return runConvert(modules, options);
}

int runConvertCommand(const Command& app, const Command& convert, const ModuleOptions& modules, ConvertOptions& options,
                      const BatchOptions& asked) {
    if (!asked.worker.empty()) return runWorker(modules, options, asked.worker);
    BatchOptions batch = asked;
    if (!expandResourceInputs(batch)) return kExitFailure;
    if (isResourceForm(options.to))
        return convertIntoResourceFile(modules, options, batch, batch.resourceId, batch.resourceName);
    if (batch.files.empty()) {
        reportError("convert needs IN and OUT, or IN... -o DIR");
        return kExitUsage;
    }
    if (batch.outputFolder == kStandardStream) {
        reportError("-o takes a folder; to write one sound to standard output, give IN -");
        return kExitUsage;
    }
    if (!batch.outputFolder.empty()) return runBatch(app, convert, modules, options, batch);
    if (batch.files.size() != 2) {
        reportError(batch.files.size() < 2 ? "convert needs IN and OUT, or IN... -o DIR"
                                           : "convert of several files needs -o DIR, the folder to write them to");
        return kExitUsage;
    }
    endWithParent();
    options.input = batch.files[0];
    options.output = batch.files[1];
    if (isStream(options.input)) {
        std::string error;
        options.input = spoolInput(options.input, error);
        if (options.input.empty()) {
            reportError(error);
            return kExitFailure;
        }
    } else if (zelhost::fileFacts(options.input).kind == zelhost::FileKind::Missing) {
        reportError(options.input + ": no such file");
        return kExitFailure;
    }
    const int status = convertFile(modules, options);
    removeSpooledInput();
    return status;
}

}  // namespace zelsound
