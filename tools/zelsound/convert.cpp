#include "tools/zelsound/convert.h"

#include <algorithm>
#include <cctype>
#include <iostream>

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
#include "tools/zelsound/shortfall.h"
#include "tools/zelsound/tags.h"
#include "tools/zelsound/temporary.h"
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

/// Compressed data that must change for a file of its own type is encoded again in its own
/// compression. A compression without an encoder (the companded and other linear sample formats
/// the codec pack reads, until an encoder is registered) is written as linear samples instead.
/// Floats need neither: the tool's path keeps them floats.
void chooseOwnEncoder(zelhost::Host& host, const ConvertPlan& plan, const SoundFormat& f,
                      zelhost::Dictionary& options) {
    if (plan.o.compress != Compression::Keep || !plan.changes || zelIsNull(f.iCompressionType) || plan.floating ||
        f.SampleType != plan.target)
        return;
    ZelRef<IZelSoundCompressor> encoder;
    const ZelResult made = host.create(f.iCompressionType, encoder);
    if (made == kResultNoSuchInterface)
        options.putId("PrefCompressor", kNullId);
    else if (plan.wide && made >= 0)
        options.putId("PrefCompressor", f.iCompressionType);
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

/// The record the writer will be given: the module's chain is built from the sound and the
/// options as the export builds it, and let go of before anything is read. What --dry-run says,
/// and what the anchors are held inside, come from it.
ZelResult chainRecord(zelhost::Host& host, const ZelId& target, const zelhost::ImportedSound& sound,
                      zelhost::Dictionary& options, SoundFormat& record) {
    ZelRef<IZelSoundServices> services;
    ZelResult r = host.create(zel::kClsSoundServices, services);
    ZelRef<IZelStream> chain;
    if (r >= 0)
        r = services->BuildExportChain(&sound.format, sound.stream.get(), &target, &options, &record, chain.put());
    return r;
}

/// Says why the export failed, naming the file at fault.
void reportExportFailure(const ConvertPlan& plan, const zelhost::ImportedSound& sound, ZelResult r, bool shrank) {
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
        (encoding != nullptr && (encoding->ima || o.compress == Compression::Gsm)) ||
        (o.compress == Compression::Keep && !zelIsNull(plan.imported) && sound.format.SampleType == plan.target);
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

/// Says which tags and broadcast data the target cannot hold.
void reportTagsLeftOut(const ConvertPlan& plan, const std::vector<std::string>& leftOut) {
    const zelhost::ContainerEntry* c = zelhost::containerOf(plan.target);
    for (const std::string& what : leftOut)
        reportError(plan.o.output + ": " + (c != nullptr ? c->article : "the file") + " cannot hold " + what +
                    "; left out");
}

/// What --dry-run says: the file as the writer will make it, and what is left out.
std::string dryRunReport(const ConvertPlan& plan, const SoundFormat& record, size_t anchors, bool kept) {
    const ConvertOptions& o = plan.o;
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
    d.kept = kept;
    const bool loop = zelhost::hasLoop(record);
    d.loop = loop && (container == nullptr || container->loop);
    d.loopLeftOut = loop && !d.loop;
    if (container != nullptr && !container->anchors)
        d.anchorsLeftOut = anchors;
    else
        d.anchors = anchors;
    return dryRunText(o.input, o.output, d);
}

/// Writes the planned conversion of `sound`: through the tool's own path where the plan says,
/// then through the module's chain into a temporary file that takes OUT's name when complete.
int runPlan(zelhost::Host& host, ConvertPlan& plan, zelhost::ImportedSound& sound, zelhost::Dictionary& options) {
    const ConvertOptions& o = plan.o;
    const int32_t rateIn = sound.format.iFrameRate;
    // On the tool's own path the sound changes here, in the host, and the module's chain sees
    // no change but an encoding.
    WideCounts counts;
    if (plan.wide) {
        std::string why;
        if (!convertWide(host, sound.format, sound.stream, plan.wideTarget, why, &counts)) {
            reportError(o.input + ": " + why);
            return kExitFailure;
        }
    }
    if (ZelResult r = chainRecord(host, plan.target, sound, options, plan.record); r < 0) {
        reportExportFailure(plan, sound, r, false);
        return kExitFailure;
    }
    const bool kept = !zelIsNull(sound.format.iCompressionType) &&
                      plan.record.iCompressionType == sound.format.iCompressionType && !plan.wide && !plan.decode &&
                      sound.format.SampleType == plan.target;
    // Linear samples wider than the host's 32 bits are decoded to their top 32 bits, unless
    // they are copied as they are stored.
    if (!o.quiet && !kept && plan.wideBits > 0)
        reportError(o.input + ": " + std::to_string(plan.wideBits) + "-bit samples read as 32-bit");
    if (plan.record.iFrameRate != rateIn) {
        moveAnchors(sound, rateIn, plan.record.iFrameRate, plan.record.iNumFrames);
        moveTimeReference(sound.data.get(), rateIn, plan.record.iFrameRate);
    } else if (plan.wide)
        moveAnchors(sound, rateIn, rateIn, plan.record.iNumFrames);

    // The file appears under its name only when it is complete. The temporary file beside it is
    // removed on every way out but SIGKILL and the like, whose leftovers the next run removes.
    Output out;
    out.force(o.force);
    std::string error;
    if (!out.prepare(o.output, error)) {
        reportError(error);
        return kExitFailure;
    }
    const std::string& temporary = out.temporary();
    std::vector<std::string> tagsLeftOut;
    fitTagsTo(plan.target, sound, tagsLeftOut);
    if (o.dryRun) {
        reportTagsLeftOut(plan, tagsLeftOut);
        // The temporary file is made and removed, so that a folder the run could not write
        // into fails the dry run too.
        if (!o.folderToBeMade) {
            zelhost::removeFile(temporary);
            if (!zelhost::createNewFile(temporary, error)) {
                reportError(o.output + ": " + error);
                return kExitFailure;
            }
            zelhost::removeFile(temporary);
        }
        std::cout << dryRunReport(plan, plan.record, sound.anchors.size(), kept) << std::endl;
        return kExitOk;
    }
    removeStaleTemporaries(temporary);
    TemporaryGuard guard(temporary);
    // A file of this process's id can only be left by an earlier process that had the same id.
    zelhost::removeFile(temporary);
    if (!zelhost::createNewFile(temporary, error)) {
        reportError(o.output + ": " + error);
        return kExitFailure;
    }
    const ProgressTo shown = o.reportProgress                 ? ProgressTo::Lines
                             : o.quiet || !stderrIsTerminal() ? ProgressTo::Nowhere
                                                              : ProgressTo::Terminal;
    Progress progress(o.input, plan.bytes, shown);
    host.setWriteObserver([&progress](uint32_t n) {
        progress.add(n);
        return !interrupted();
    });
    ZelResult r = zelhost::exportFile(host, plan.target, sound.format, sound.stream.get(), sound.anchors, &options,
                                      temporary, sound.data.get());
    host.setWriteObserver({});
    if (interrupted()) progress.stop();
    progress.finish();
    if (interrupted()) {
        out.discard();
        endInterrupted();
    }
    // A source that ended before its record said (this process reads one input) is a failed
    // conversion, not a shorter sound, whatever the readers made of it.
    const bool shrank = zelhost::shrunkReads() != 0;
    if (shrank && r >= 0) r = kResultIoError;
    if (r < 0) {
        out.discard();
        reportExportFailure(plan, sound, r, shrank);
        return kExitFailure;
    }
    if (!out.commit(o.noClobber, error)) {
        reportError(error);
        return kExitFailure;
    }
    // What was cut to fit an integer sample is said, with how much.
    if (counts.clipped > 0)
        reportError(o.output + ": " + counted(static_cast<int64_t>(counts.clipped), "sample", "samples") +
                    " beyond full scale clipped");
    if (counts.notNumbers > 0)
        reportError(o.output + ": " + counted(static_cast<int64_t>(counts.notNumbers), "sample", "samples") +
                    " not a number written as silence");
    // The conversion keeps anchors and the loop wherever the target holds them; where it holds
    // none, their loss is said rather than left to be found.
    reportLeftOut(plan, sound.anchors.size(), zelhost::hasLoop(sound.format));
    reportTagsLeftOut(plan, tagsLeftOut);
    return kExitOk;
}

}  // namespace

int runConvert(const ModuleOptions& modules, const ConvertOptions& asked) {
    ZelId target{};
    if (!chooseTarget(asked, target)) return kExitUsage;
    if (asked.moduleChain && (asked.hq || asked.dither)) {
        reportError(std::string("--module-chain changes the sound as the module does, which has no ") +
                    (asked.hq ? "--resample hq" : "--dither"));
        return kExitUsage;
    }
    if (!inputReadable(asked.input) || (!asked.folderToBeMade && !outputFolderUsable(asked.output)))
        return kExitFailure;
    failWritesPastLimits();

    zelhost::Host host;
    if (!openSession(host, modules, true)) return kExitFailure;
    ZelId source{};
    if (ZelResult r = zelhost::agentForFile(asked.input, source); r < 0) {
        reportImportFailure(asked.input, r);
        return kExitFailure;
    }

    auto options = host.newDictionary();
    if (const CompressionEntry* encoding = compressionEntry(asked.compress); encoding != nullptr)
        options->putId("PrefCompressor", encoding->cls);
    if (!encodingUsable(host, asked, target)) return kExitFailure;

    // The tool reads the data as stored and decodes it itself where the plan says, floats
    // included (as floats); a host that asks for linear samples has them decoded on the way in.
    const auto mode = asked.moduleChain && asked.compress == Compression::None ? zelhost::ImportMode::Decode
                                                                               : zelhost::ImportMode::Plain;
    zelhost::ImportedSound sound;
    if (ZelResult r = zelhost::importFile(host, asked.input, source, mode, sound); r < 0) {
        reportImportFailure(asked.input, r);
        return kExitFailure;
    }
    if (!recordHoldsAll(asked.input, sound.format.iSize)) return kExitFailure;
    // A header that promises more than the file holds is said whatever --quiet asks: the sound
    // converted is shorter than the file claims.
    if (const std::string shortfall = promisedShortfall(host, asked.input, sound.format); !shortfall.empty())
        reportError(shortfall);
    holdToCountedFrames(sound.format, asked.input);
    if (std::string why; !applyTagOptions(host, sound, asked.tags, asked.noTags, why)) {
        reportError(why);
        return kExitUsage;
    }

    // What will be done, from the options and the record.
    ConvertPlan plan = makePlan(asked, target, sound.format, linearFormat(host, sound.format));
    const ConvertOptions& o = plan.o;
    chooseOwnEncoder(host, plan, sound.format, *options.get());

    // Compressed data (floats aside) that the tool's path converts, that is to be linear, or
    // that is compressed in another way than --compress asks for is decoded here, so that the
    // module's chain encodes it rather than copying it as it is.
    if (plan.decode) {
        std::string why;
        if (!decodeInHost(host, sound, why)) {
            reportError(o.input + ": " + why);
            return kExitFailure;
        }
    }
    if (o.rate > 0) options->putInt("PrefFrameRate", o.rate);
    if (plan.left.channels > 0) options->putInt("PrefNumChannels", plan.left.channels);
    if (plan.left.bits > 0) options->putInt("PrefBitsSample", plan.left.bits);

    // What the target or the encoder cannot hold is refused here, naming it, before anything
    // is written.
    plan.bytes = predictDataBytes(plan, sound.format);
    plan.anchors = sound.anchors.size();
    plan.loop = zelhost::hasLoop(sound.format);
    if (const std::string refusal = planRefusal(plan); !refusal.empty()) {
        reportError(refusal);
        return kExitFailure;
    }

    // Precision given up is said, not left to be found.
    if (!o.quiet)
        for (const std::string& loss : planLosses(plan)) reportError(loss);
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

int runConvertCommand(const CLI::App& app, const CLI::App& convert, const ModuleOptions& modules,
                      ConvertOptions& options, const BatchOptions& batch) {
    if (!batch.worker.empty()) return runWorker(modules, options, batch.worker);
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
