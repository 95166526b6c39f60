#include <algorithm>
#include <cctype>
#include <iostream>

#include "host/names.h"
#include "host/transfer.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/progress.h"
#include "tools/zelsound/resample.h"
#include "tools/zelsound/temporary.h"

namespace zelsound {
namespace {

#if defined(_WIN32)
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

/// The most sample data a sound can have: the record's sizes are signed 32-bit, and the
/// module's conversion stops at the last whole frame below 2^31 without saying so.
constexpr uint64_t kMaxDataBytes = 0x7FFFFFFF;

/// The bytes of sample data the conversion will write, from the imported record and the
/// options, the way the module's conversion chain sizes them.
uint64_t convertedDataBytes(const SoundFormat& in, const ConvertOptions& o, const ZelId& target) {
    const bool compressed = !zelIsNull(in.iCompressionType);
    const bool changes = o.rate > 0 || o.channels > 0 || o.bits > 0;
    // Compressed data stays compressed, and is copied as it is, only into its own file type;
    // anywhere else it is decoded.
    if (compressed && !changes && o.compress != "none" && in.SampleType == target)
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

}  // namespace

int runConvert(const ModuleOptions& modules, const ConvertOptions& o) {
    ZelId target{};
    if (o.to == "wav")
        target = zel::kClsWave;
    else if (o.to == "aiff")
        target = zel::kClsAiff;
    else if (o.to == "snd")
        target = zel::kClsSndAgent;
    else
        target = zelhost::agentForExtension(o.output);
    // To sox and ffmpeg .snd is Sun/NeXT audio: a resource written under that name would be
    // taken for the wrong thing by them and by whoever asked.
    if (o.to.empty() && o.output.size() > 4) {
        std::string extension = o.output.substr(o.output.size() - 4);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".snd") {
            reportError(o.output +
                        ": .snd is Sun/NeXT audio to sox and ffmpeg, which zelsound does not write; "
                        "name a 'snd ' resource .snd_, or say --to snd");
            return kExitUsage;
        }
    }
    if (zelIsNull(target)) {
        reportError(o.output + ": cannot tell the output type from the name; use --to wav|aiff|snd");
        return kExitUsage;
    }

    if (!inputReadable(o.input) || (!o.dryRun && !outputFolderUsable(o.output))) return kExitFailure;
    failWritesPastLimits();

    zelhost::Host host;
    if (!openSession(host, modules, true)) return kExitFailure;
    ZelId source{};
    if (ZelResult r = zelhost::agentForFile(o.input, source); r < 0) {
        reportFailure(o.input, r);
        return kExitFailure;
    }

    auto options = host.newDictionary();
    if (o.rate > 0) options->putInt("PrefFrameRate", o.rate);
    if (o.channels > 0) options->putInt("PrefNumChannels", o.channels);
    if (o.bits > 0) options->putInt("PrefBitsSample", o.bits);
    if (o.compress == "none") options->putId("PrefCompressor", kNullId);
    if (o.compress == "adpcm") options->putId("PrefCompressor", zel::kClsAdpcm);
    if (o.compress == "ima4") options->putId("PrefCompressor", zel::kClsIma4);

    // A compression the output type cannot hold is refused before anything is written.
    if (o.compress == "adpcm" || o.compress == "ima4") {
        const ZelId compressor = o.compress == "adpcm" ? zel::kClsAdpcm : zel::kClsIma4;
        ZelRef<IZelSoundServices> services;
        ZelResult r = host.create(zel::kClsSoundServices, zel::kIidSoundServices, services);
        if (r >= 0) r = services->CheckCompressorFormat(&compressor, &target);
        if (r < 0) {
            reportFailure(o.output, r);
            if (r == kResultFormatNotSupported)
                reportError(std::string(o.compress == "adpcm" ? "IMA ADPCM" : "IMA 4:1") +
                            " data cannot be stored in " + zelhost::className(target) +
                            " files; adpcm goes in WAVE, ima4 in AIFF and 'snd '");
            return kExitFailure;
        }
    }

    // Linear samples out: the data is decoded on the way in.
    const auto mode = o.compress == "none" ? zelhost::ImportMode::Decode : zelhost::ImportMode::Plain;
    zelhost::ImportedSound sound;
    if (ZelResult r = zelhost::importFile(host, o.input, source, mode, sound); r < 0) {
        reportImportFailure(o.input, r);
        return kExitFailure;
    }
    if (!recordHoldsAll(o.input, sound.format.iSize)) return kExitFailure;

    // Compressed data that must change for a file of its own type is encoded again in its own
    // compression. A compression without an encoder (the floating-point, companded and other
    // linear sample formats the codec pack reads) is written as linear samples instead.
    const SoundFormat& f = sound.format;
    const bool changes = (o.rate > 0 && o.rate != f.iFrameRate) || (o.channels > 0 && o.channels != f.iNumChannels) ||
                         (o.bits > 0 && o.bits != f.iBitsPerSample);
    if (o.compress.empty() && changes && !zelIsNull(f.iCompressionType) && f.SampleType == target) {
        ZelRef<IZelUnknown> encoder;
        if (host.create(f.iCompressionType, zel::kIidSoundCompressor, encoder) == kResultNoSuchInterface)
            options->putId("PrefCompressor", kNullId);
    }

    const uint64_t bytes = convertedDataBytes(sound.format, o, target);
    if (bytes > kMaxDataBytes) {
        reportError(o.output + ": the converted sound would have " + std::to_string(bytes) +
                    " bytes of sample data; a sound holds at most " + std::to_string(kMaxDataBytes));
        return kExitFailure;
    }

    // Anchors count frames: at another rate they move with the sound.
    if (o.rate > 0 && sound.format.iFrameRate > 0 && o.rate != sound.format.iFrameRate) {
        const double ratio = static_cast<double>(o.rate) / sound.format.iFrameRate;
        for (const auto& anchor : sound.anchors) {
            for (const char* key : {"Anchor_FrameStart", "Anchor_FrameCount"}) {
                int32_t frames = 0;
                if (anchor->Get(kZelTypeInt32, &frames, 4, key) < 0) continue;
                const double moved = static_cast<double>(frames) * ratio;
                if (moved < -2147483648.0 || moved > 2147483647.0) continue;
                frames = static_cast<int32_t>(moved);
                (void)anchor->Put(kZelTypeInt32, &frames, 4, key);
            }
        }
    }

    // With --resample hq the rate changes here, in the host, and the module's chain sees none.
    const ZelId importedCompression = sound.format.iCompressionType;
    if (o.resample == "hq" && o.rate > 0 && o.rate != sound.format.iFrameRate) {
        std::string why;
        if (!resampleForExport(host, sound, o.rate, target, o.compress.empty(), *options.get(), why)) {
            reportError(o.input + ": " + why);
            return kExitFailure;
        }
    }

    // The file appears under its name only when it is complete. The temporary file beside it is
    // removed on every way out but SIGKILL and the like, whose leftovers the next run removes.
    Output out;
    std::string error;
    if (!out.prepare(o.output, error)) {
        reportError(error);
        return kExitFailure;
    }
    if (o.dryRun) {
        const bool kept = !zelIsNull(sound.format.iCompressionType) && o.compress != "none" &&
                          sound.format.SampleType == target && o.rate <= 0 && o.channels <= 0 && o.bits <= 0;
        std::cout << dryRunText(o.input, o.output, zelhost::className(target),
                                o.rate > 0 ? o.rate : sound.format.iFrameRate,
                                o.channels > 0 ? o.channels : sound.format.iNumChannels, bytes, kept)
                  << std::endl;
        return kExitOk;
    }
    const std::string& temporary = out.temporary();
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
    Progress progress(o.input, bytes, shown);
    host.setWriteObserver([&progress](uint32_t n) {
        progress.add(n);
        return !interrupted();
    });
    ZelResult r =
        zelhost::exportFile(host, target, sound.format, sound.stream.get(), sound.anchors, options.get(), temporary);
    host.setWriteObserver({});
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
        reportFailure(shrank ? o.input : o.output, r);
        if (shrank)
            reportError(o.input + ": " + zelhost::kShrunkMessage + "; " + o.output + " is not written");
        else if (r == kResultIoError && !zelhost::lastFileError().empty())
            reportError(o.output + ": writing failed: " + zelhost::lastFileError());
        // Compressed data that must change is encoded again unless told otherwise; the
        // encoders come from the codec pack.
        const bool reencodes =
            o.compress == "adpcm" || o.compress == "ima4" ||
            (o.compress.empty() && !zelIsNull(importedCompression) && sound.format.SampleType == target);
        if (r == kResultNoSuchInterface && reencodes)
            reportError("no encoder is registered for that compression; --compress none writes linear samples");
        return kExitFailure;
    }
    if (!out.commit(o.noClobber, error)) {
        reportError(error);
        return kExitFailure;
    }
    // The conversion keeps anchors wherever the target holds them; a 'snd ' resource holds the
    // loop but no anchors, so their loss is said rather than left to be found.
    if (target == zel::kClsSndAgent && !sound.anchors.empty())
        reportError(o.output + ": a 'snd ' resource holds no anchors; " + std::to_string(sound.anchors.size()) +
                    " left out");
    return kExitOk;
}

}  // namespace zelsound
