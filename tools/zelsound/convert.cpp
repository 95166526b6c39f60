#include <algorithm>
#include <cctype>
#include <iostream>

#include "host/names.h"
#include "host/transfer.h"
#include "pack/pack_ids.h"
#include "tools/zelsound/commands.h"
#include "tools/zelsound/output.h"
#include "tools/zelsound/progress.h"
#include "tools/zelsound/resample.h"
#include "tools/zelsound/temporary.h"
#include "tools/zelsound/wide.h"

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

/// The compression --compress names: null for none or nothing.
ZelId compressorFor(const std::string& name) {
    if (name == "adpcm") return zel::kClsAdpcm;
    if (name == "ima4") return zel::kClsIma4;
    if (name == "fl32") return zel::pack::kClsFl32;
    if (name == "fl64") return zel::pack::kClsFl64;
    if (name == "alaw") return zel::pack::kClsAlaw;
    if (name == "ulaw") return zel::pack::kClsUlaw;
    return kNullId;
}

/// The name a user knows a --compress value by.
std::string compressionName(const std::string& name) {
    if (name == "adpcm") return "IMA ADPCM";
    if (name == "ima4") return "IMA 4:1";
    if (name == "fl32") return "32-bit float";
    if (name == "fl64") return "64-bit float";
    if (name == "alaw") return "A-law";
    if (name == "ulaw") return "mu-law";
    return name;
}

/// Whether the conversion goes through the tool's own sample path: where the module's chain
/// would refuse it (depths other than 8 and 16 bits in a change, more than two channels mixed
/// down) or do it otherwise than asked (dither, the hq resampler). 8- and 16-bit sound of one or
/// two channels changed in rate, depth or channels goes through the module's chain, as ever.
bool needsWidePath(const SoundFormat& linear, const ConvertOptions& o) {
    const bool rate = o.rate > 0 && o.rate != linear.iFrameRate;
    const bool channels = o.channels > 0 && o.channels != linear.iNumChannels;
    const bool bits = o.bits > 0 && o.bits != linear.iBitsPerSample;
    if (o.dither || o.bits == 24 || o.bits == 32 || (rate && o.resample == "hq")) return true;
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

int runConvert(const ModuleOptions& modules, const ConvertOptions& asked) {
    // What is asked, and what the conversion needs besides (an encoder's own sample size).
    ConvertOptions o = asked;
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
    const ZelId compressor = compressorFor(o.compress);
    if (!o.compress.empty()) options->putId("PrefCompressor", compressor);

    // A compression the output type cannot hold, or one no module encodes, is refused before
    // anything is written.
    if (!zelIsNull(compressor)) {
        ZelRef<IZelSoundServices> services;
        ZelResult r = host.create(zel::kClsSoundServices, services);
        if (r >= 0) r = services->CheckCompressorFormat(&compressor, &target);
        if (r < 0) {
            reportFailure(o.output, r);
            if (r == kResultFormatNotSupported)
                reportError(o.output + ": " + compressionName(o.compress) + " data cannot be stored in " +
                            (target == zel::kClsSndAgent ? std::string("'snd ' resources")
                                                         : zelhost::className(target) + " files") +
                            (o.compress == "adpcm" || o.compress == "ima4"
                                 ? "; adpcm goes in WAVE, ima4 in AIFF and 'snd '"
                                 : "; it goes in WAVE and AIFF"));
            return kExitFailure;
        }
        ZelRef<IZelSoundCompressor> encoder;
        if (host.create(compressor, encoder) == kResultNoSuchInterface) {
            reportError(o.output + ": no encoder is registered for " + compressionName(o.compress) +
                        " data; --compress none writes linear samples");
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

    const ZelId importedCompression = sound.format.iCompressionType;

    // The sound as linear samples: what the module's chain and the tool's own path start from.
    SoundFormat linear = sound.format;
    if (!zelIsNull(sound.format.iCompressionType)) {
        ZelRef<IZelSoundServices> services;
        ZelResult r = host.create(zel::kClsSoundServices, services);
        if (r >= 0) r = services->GetDecompressedFormat(&sound.format.iCompressionType, &sound.format, &linear);
        if (r < 0) linear = sound.format;
    }

    // The IMA and companding encoders take 16-bit samples: wider sound is brought to 16 bits
    // first, by the tool's path, and said to be.
    const bool takes16 = o.compress == "adpcm" || o.compress == "ima4" || o.compress == "alaw" || o.compress == "ulaw";
    if (takes16 && o.bits == 0 && linear.iBitsPerSample > 16) o.bits = 16;

    const SoundFormat& f = sound.format;
    const bool changes = (o.rate > 0 && o.rate != f.iFrameRate) || (o.channels > 0 && o.channels != f.iNumChannels) ||
                         (o.bits > 0 && o.bits != f.iBitsPerSample);
    const bool wide = needsWidePath(linear, o);

    // Compressed data that must change for a file of its own type is encoded again in its own
    // compression. A compression without an encoder (the floating-point, companded and other
    // linear sample formats the codec pack reads, until an encoder is registered) is written as
    // linear samples instead.
    if (o.compress.empty() && changes && !zelIsNull(f.iCompressionType) && f.SampleType == target) {
        ZelRef<IZelSoundCompressor> encoder;
        const ZelResult made = host.create(f.iCompressionType, encoder);
        if (made == kResultNoSuchInterface)
            options->putId("PrefCompressor", kNullId);
        else if (wide && made >= 0)
            options->putId("PrefCompressor", f.iCompressionType);
    }

    // Data compressed in another way than --compress asks for is decoded here, so that the
    // module's chain encodes it rather than copying it as it is; so is everything the tool's
    // own path converts.
    const bool recompress =
        !zelIsNull(compressor) && !zelIsNull(f.iCompressionType) && f.iCompressionType != compressor;
    if (wide || recompress) {
        std::string why;
        if (!decodeInHost(host, sound, why)) {
            reportError(o.input + ": " + why);
            return kExitFailure;
        }
    }

    // What the tool's own path makes, and what the module's chain is then left to do.
    ConvertOptions left = o;
    WideTarget wideTarget;
    if (wide) {
        // 8- and 16-bit sound of one or two channels only changes its rate here; a depth or
        // channel change is left to the module's chain, as it was before hq went this way.
        const bool rateOnly = (linear.iBitsPerSample == 8 || linear.iBitsPerSample == 16) && !o.dither &&
                              o.bits <= linear.iBitsPerSample && linear.iNumChannels <= 2 && wideTarget.bits == 0;
        wideTarget.rate = o.rate;
        wideTarget.channels = rateOnly ? 0 : o.channels;
        wideTarget.bits = rateOnly ? 0 : o.bits;
        wideTarget.hq = o.resample == "hq";
        wideTarget.dither = o.dither;
        left.rate = 0;
        left.channels = rateOnly ? o.channels : 0;
        left.bits = rateOnly ? o.bits : 0;
    }
    if (o.rate > 0) options->putInt("PrefFrameRate", o.rate);
    if (left.channels > 0) options->putInt("PrefNumChannels", left.channels);
    if (left.bits > 0) options->putInt("PrefBitsSample", left.bits);

    // What the target or the encoder cannot hold is refused here, naming it, before anything
    // is written.
    const int32_t channelsOut = o.channels > 0 ? o.channels : linear.iNumChannels;
    if ((o.compress == "adpcm" || o.compress == "ima4") && channelsOut > 2) {
        reportError(o.output + ": " + compressionName(o.compress) + " holds one or two channels; this sound has " +
                    std::to_string(channelsOut) + " (--channels 1 or 2 mixes it down)");
        return kExitFailure;
    }
    if (target == zel::kClsAiff && channelsOut > 32767) {
        reportError(o.output + ": an AIFF file holds at most 32767 channels; this sound has " +
                    std::to_string(channelsOut));
        return kExitFailure;
    }
    // A WAVE file states its frame's size in 16 bits (its block align).
    if (target == zel::kClsWave && o.compress != "adpcm") {
        const int32_t bitsOut = o.compress == "fl64"                           ? 64
                                : o.compress == "fl32"                         ? 32
                                : o.compress == "alaw" || o.compress == "ulaw" ? 8
                                : o.bits > 0                                   ? o.bits
                                                                               : linear.iBitsPerSample;
        const int64_t frameBytes = int64_t{channelsOut} * ((bitsOut + 7) / 8);
        if (frameBytes > 65535) {
            reportError(o.output + ": a WAVE frame holds at most 65535 bytes; " + std::to_string(channelsOut) +
                        " channels of " + std::to_string(bitsOut) + "-bit samples take " + std::to_string(frameBytes) +
                        " (--channels 1 or 2 mixes them down)");
            return kExitFailure;
        }
    }

    uint64_t bytes = convertedDataBytes(sound.format, o, target);
    if (wide) {
        // What the tool's path makes, then what the module's chain makes of that.
        const SoundFormat made = wideFormat(sound.format, wideTarget);
        left.rate = 0;
        bytes = std::max(wideDataBytes(sound.format, wideTarget), convertedDataBytes(made, left, target));
    }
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

    // Precision given up is said, not left to be found.
    const int32_t bitsOut = o.bits > 0 ? o.bits : 0;
    const bool floating = importedCompression == zel::pack::kClsFl32 || importedCompression == zel::pack::kClsFl64;
    if (!o.quiet && bitsOut > 0 && (bitsOut < linear.iBitsPerSample || floating))
        reportError(o.output + ": " +
                    (floating ? std::string("float") : std::to_string(linear.iBitsPerSample) + "-bit") +
                    " samples reduced to " + std::to_string(bitsOut) + " bits (" +
                    (!wide || left.bits > 0 ? "by the module's conversion"
                     : o.dither             ? "with TPDF dither"
                                            : "rounded to the nearest step") +
                    ")");
    // Floats stay floats where the target holds them; a resource holds none, so there they
    // become 32-bit integers.
    if (!o.quiet && floating && bitsOut == 0 && o.compress.empty() && target == zel::kClsSndAgent)
        reportError(o.output +
                    ": float samples written as 32-bit linear samples (a 'snd ' resource holds no "
                    "floats; values beyond full scale are clipped)");

    // On the tool's own path the sound changes here, in the host, and the module's chain sees
    // no change but an encoding.
    if (wide) {
        std::string why;
        if (!convertWide(host, sound.format, sound.stream, wideTarget, why)) {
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
