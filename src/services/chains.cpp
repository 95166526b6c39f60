#include "services/chains.h"

#include <utility>

namespace zel::chains {
namespace {

/// 32-bit products wrap as the stored formats' arithmetic does, without undefined behaviour.
int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

/// value × q truncated toward zero, held to the 32-bit range.
int32_t scale(int32_t value, double q) {
    const double v = static_cast<double>(value) * q;
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

/// The interpolation keeps its state per channel for two channels, works on samples of one or
/// two bytes only (wider ones are refused rather than taken as bytes), and a rate ratio needs a
/// rate to divide by.
bool canChangeRate(const SoundFormat& f) {
    const bool narrow = f.iBitsPerSample > 0 && f.iBitsPerSample <= 16;
    return narrow && f.iFrameRate > 0 && f.iNumChannels > 0 && f.iNumChannels <= 2;
}

/// The bits of the container a sample fills: 8 for 1 to 8 bits, 16 for 9 to 16 and so on; 0
/// for a size that has none.
int32_t containerBits(int32_t bits) { return bits > 0 && bits <= 32 ? (bits + 7) / 8 * 8 : 0; }

/// Makes a fresh pull stream of the services' own class instance and configures it. Each
/// request gives a new object: every pull stream has its own state.
ZelResult openPullStream(IZelSoundServices* services, IZelDictionary* inputDict, IZelStream* source,
                         IZelSoundFilter* filter, double ratio, int32_t bits, int32_t channels,
                         IZelDictionary* outputDict, ZelRef<IZelStream>& out) {
    ZelResult r = kResultOk;
    out = query<IZelStream>(services, &r);
    if (r < 0) return r;
    // The services' stream is their pull stream, whose operations follow the stream's.
    return static_cast<IZelPullStream*>(out.get())->Configure(inputDict, source, filter, ratio, bits, channels,
                                                              outputDict);
}

/// Hands the stream out, or on failure leaves `streamOut` null and the stream released.
ZelResult finish(ZelResult r, ZelRef<IZelStream>& stream, IZelStream** streamOut) {
    if (r < 0) {
        stream.reset();
        *streamOut = nullptr;
        return r;
    }
    *streamOut = stream.detach();
    return kResultOk;
}

}  // namespace

ZelResult openDecodedStream(IZelSoundServices* services, IZelCallback* callback, const ZelId* compressionType,
                            const SoundFormat* recordIn, IZelStream* source, int32_t frameRate, SoundFormat* recordOut,
                            IZelStream** streamOut) {
    if (!recordIn || !recordOut || !streamOut || !compressionType) return kResultInvalidArgument;
    *streamOut = nullptr;
    // The input record may be the output record: the input dictionary is made first.
    ZelRef<IZelDictionary> inputDict;
    if (ZelResult r = services->NewFormatDictionary(recordIn, inputDict.put()); r < 0) return r;
    const ZelId codec = *compressionType;
    ZelRef<IZelSoundDecompress> decoder;
    if (ZelResult r = newInstance(callback, codec, decoder); r < 0) return r;
    if (ZelResult r = services->GetDecompressedFormat(&codec, recordIn, recordOut); r < 0) return r;
    // A codec's view keeps the stored data's byte rate; the decoded stream delivers linear
    // samples, whose rate follows from the frame rate and frame size. Files written from the
    // record would otherwise announce the compressed rate.
    if (zelIsNull(recordOut->iCompressionType))
        recordOut->iByteRate = mul32(recordOut->iFrameRate, recordOut->iBytesPerFrame);

    double q = 1.0;
    if (frameRate == 0) frameRate = recordOut->iFrameRate;
    if (frameRate != recordOut->iFrameRate) {
        if (!canChangeRate(*recordOut) || frameRate < 0) return kResultFormatNotSupported;
        q = static_cast<double>(frameRate) / static_cast<double>(recordOut->iFrameRate);
        SoundFormat& f = *recordOut;
        f.iSize = scale(f.iSize, q);
        f.iPlaybackStart = scale(f.iPlaybackStart, q);
        f.iPlaybackStartFrame = scale(f.iPlaybackStartFrame, q);
        f.iPlaybackEndFrame = scale(f.iPlaybackEndFrame, q);
        f.iNumFrames = scale(f.iNumFrames, q);
        f.iByteRate = scale(f.iByteRate, q);
        f.iFrameRate = frameRate;
        // The loop frames are not rescaled here; only their byte positions follow them.
        f.iLoopStart = mul32(f.iLoopStartFrame, f.iBytesPerFrame);
        f.iLoopEnd = mul32(f.iLoopEndFrame, f.iBytesPerFrame);
        f.iPlaybackEnd = mul32(f.iPlaybackEndFrame, f.iBytesPerFrame);
    }
    ZelRef<IZelDictionary> outputDict;
    if (ZelResult r = services->NewFormatDictionary(recordOut, outputDict.put()); r < 0) return r;
    ZelRef<IZelStream> stream;
    ZelResult r = openPullStream(services, inputDict.get(), source, decoder.get(), q, recordOut->iBitsPerSample,
                                 recordOut->iNumChannels, outputDict.get(), stream);
    return finish(r, stream, streamOut);
}

ZelResult openResampledStream(IZelSoundServices* services, IZelCallback* callback, const SoundFormat* recordIn,
                              IZelStream* source, int32_t frameRate, SoundFormat* recordOut, IZelStream** streamOut) {
    if (!recordIn || !recordOut || !streamOut || !source) return kResultInvalidArgument;
    if (frameRate == 0) frameRate = recordIn->iFrameRate;
    if (frameRate == recordIn->iFrameRate) {
        source->AddRef();
        *streamOut = source;
        return kResultOk;
    }
    *streamOut = nullptr;
    if (!canChangeRate(*recordIn) || frameRate < 0) return kResultFormatNotSupported;
    const SoundFormat in = *recordIn;
    ZelRef<IZelDictionary> inputDict;
    if (ZelResult r = services->NewFormatDictionary(&in, inputDict.put()); r < 0) return r;
    if (ZelResult r = services->GetSoundFormat(inputDict.get(), recordOut); r < 0) return r;

    const double q = static_cast<double>(frameRate) / static_cast<double>(in.iFrameRate);
    // Rounds a byte count down to whole frames for frame sizes that are powers of two.
    const int32_t mask = recordOut->iBytesPerFrame == 0 ? -1 : ~(recordOut->iBytesPerFrame - 1);
    SoundFormat& f = *recordOut;
    f.iSize = scale(f.iSize, q) & mask;
    f.iPlaybackStart = scale(f.iPlaybackStart, q) & mask;
    f.iPlaybackStartFrame = scale(f.iPlaybackStartFrame, q);
    f.iLoopStart = scale(f.iLoopStart, q) & mask;
    f.iLoopStartFrame = scale(f.iLoopStartFrame, q);
    f.iLoopEnd = scale(f.iLoopEnd, q) & mask;
    f.iLoopEndFrame = scale(f.iLoopEndFrame, q);
    f.iPlaybackEnd = scale(f.iPlaybackEnd, q) & mask;
    f.iPlaybackEndFrame = scale(f.iPlaybackEndFrame, q);
    f.iNumFrames = scale(f.iNumFrames, q);
    f.iByteRate = scale(f.iByteRate, q);
    f.iFrameRate = frameRate;

    ZelRef<IZelDictionary> outputDict;
    if (ZelResult r = services->NewFormatDictionary(recordOut, outputDict.put()); r < 0) return r;
    // The resampler only carries the bytes across; the pull stream interpolates.
    ZelRef<IZelSoundResample> resampler;
    if (ZelResult r = newInstance(callback, kClsSoundServices, resampler); r < 0) return r;
    ZelRef<IZelStream> stream;
    ZelResult r = openPullStream(services, inputDict.get(), source, resampler.get(), q, in.iBitsPerSample,
                                 recordOut->iNumChannels, outputDict.get(), stream);
    return finish(r, stream, streamOut);
}

namespace {

/// A pull stream that runs `source`, of the format `recordIn`, through the compressor
/// `codec`; the encoded format is the codec's view of `viewIn`, which differs from `recordIn`
/// only where the data goes into another file type than it came from.
ZelResult openEncoder(IZelSoundServices* services, IZelCallback* callback, const ZelId& codec,
                      const SoundFormat& recordIn, const SoundFormat& viewIn, IZelStream* source,
                      SoundFormat* recordOut, IZelStream** streamOut) {
    *streamOut = nullptr;
    const SoundFormat in = recordIn;
    const SoundFormat view = viewIn;
    ZelRef<IZelDictionary> inputDict, outputDict;
    if (ZelResult r = services->NewFormatDictionary(&in, inputDict.put()); r < 0) return r;
    if (ZelResult r = services->GetCompressedFormat(&codec, &view, recordOut); r < 0) return r;
    if (ZelResult r = services->NewFormatDictionary(recordOut, outputDict.put()); r < 0) return r;
    ZelRef<IZelSoundCompressor> encoder;
    if (ZelResult r = newInstance(callback, codec, encoder); r < 0) return r;
    ZelRef<IZelStream> stream;
    ZelResult r = openPullStream(services, inputDict.get(), source, encoder.get(), 1.0, in.iBitsPerSample,
                                 recordOut->iNumChannels, outputDict.get(), stream);
    return finish(r, stream, streamOut);
}

}  // namespace

ZelResult openEncodedStream(IZelSoundServices* services, IZelCallback* callback, const ZelId* compressionType,
                            const SoundFormat* recordIn, IZelStream* source, SoundFormat* recordOut,
                            IZelStream** streamOut) {
    if (!recordIn || !recordOut || !streamOut || !compressionType) return kResultInvalidArgument;
    return openEncoder(services, callback, *compressionType, *recordIn, *recordIn, source, recordOut, streamOut);
}

ZelResult openFilteredStream(IZelSoundServices* services, IZelCallback*, const SoundFormat* recordIn,
                             IZelStream* source, IZelSoundFilter* filter, SoundFormat* recordOut,
                             IZelStream** streamOut) {
    if (!recordIn || !recordOut || !streamOut || !filter) return kResultInvalidArgument;
    *streamOut = nullptr;
    ZelRef<IZelDictionary> inputDict, outputDict;
    if (ZelResult r = services->NewFormatDictionary(recordIn, inputDict.put()); r < 0) return r;
    if (ZelResult r = services->NewFormatDictionary(recordIn, outputDict.put()); r < 0) return r;
    // The filter checks the format and rewrites the output dictionary to what it produces.
    if (ZelResult r = filter->AcceptFormat(outputDict.get()); r < 0) return r;
    if (ZelResult r = services->GetSoundFormat(outputDict.get(), recordOut); r < 0) return r;
    ZelRef<IZelStream> stream;
    ZelResult r = openPullStream(services, inputDict.get(), source, filter, 1.0, recordOut->iBitsPerSample,
                                 recordOut->iNumChannels, outputDict.get(), stream);
    return finish(r, stream, streamOut);
}

namespace {

/// Reads an optional preference; a missing key keeps `value`.
ZelResult preference(IZelDictionary* options, int32_t type, void* value, uint32_t size, const char* key) {
    ZelResult r = options->Get(type, value, size, key);
    return r == kResultKeyNotFound ? kResultOk : r;
}

/// The chain under construction: the current stream S and its format C.
struct Chain {
    Chain(IZelSoundServices* s, IZelCallback* c, SoundFormat* out) : services(s), callback(c), recordOut(out) {}

    IZelSoundServices* services;
    IZelCallback* callback;
    SoundFormat* recordOut;
    int32_t mode = 0;
    int32_t flags = 0;
    ZelRef<IZelStream> stream;
    SoundFormat current{};

    /// Puts `next` on top: it replaces the current stream, is opened, and its format becomes
    /// the current one.
    ZelResult push(ZelRef<IZelStream>& next) {
        stream = std::move(next);
        if (ZelResult r = stream->Open(mode, flags); r < 0) return r;
        current = *recordOut;
        return kResultOk;
    }

    template <class Filter>
    ZelResult filter() {
        ZelRef<Filter> f;
        if (ZelResult r = newInstance(callback, kClsSoundServices, f); r < 0) return r;
        ZelRef<IZelStream> next;
        if (ZelResult r =
                openFilteredStream(services, callback, &current, stream.get(), f.get(), recordOut, next.put());
            r < 0)
            return r;
        return push(next);
    }

    /// Brings the samples to `bits` bits. The depth filter turns bytes into words and words into
    /// bytes; a wider size in the same container (5 to 8 bits, 12 to 16) needs no conversion,
    /// only the record's word for it. Anything else would give another size than asked for, so
    /// it is refused: 24 bits asked of 16-bit samples, 16 of 24-bit ones, 12 of 16-bit ones.
    ZelResult depth(int32_t bits) {
        const int32_t have = containerBits(current.iBitsPerSample);
        const int32_t want = containerBits(bits);
        if (want == have && bits > current.iBitsPerSample) {
            current.iBitsPerSample = recordOut->iBitsPerSample = bits;
            return kResultOk;
        }
        if (bits != 8 && bits != 16) return kResultFormatNotSupported;
        return filter<IZelSoundDepth>();
    }

    /// Encodes the current stream with `codec` for files of `target`: the view is asked for the
    /// file type the data goes into.
    ZelResult encode(const ZelId& codec, const ZelId& target) {
        SoundFormat view = current;
        view.SampleType = target;
        ZelRef<IZelStream> next;
        if (ZelResult r = openEncoder(services, callback, codec, current, view, stream.get(), recordOut, next.put());
            r < 0)
            return r;
        return push(next);
    }

    ZelResult resample(int32_t rate) {
        ZelRef<IZelStream> next;
        if (ZelResult r = openResampledStream(services, callback, &current, stream.get(), rate, recordOut, next.put());
            r < 0)
            return r;
        return push(next);
    }
};

/// Whether compressed data of `f` can be stored as it is into files of `target` by its own
/// codec's compressor, which then only restores the bytes in that file type's order (a float
/// WAVE file going to AIFF-C, say): no decoding, so nothing is lost.
bool restorable(IZelSoundServices* services, IZelCallback* callback, const SoundFormat& f, const ZelId& target) {
    // The registry or the codec tells first whether the file type has a form of this data.
    if (services->CheckCompressorFormat(&f.iCompressionType, &target) < 0) return false;
    ZelRef<IZelSoundCompressor> encoder;
    if (newInstance(callback, f.iCompressionType, encoder) < 0) return false;
    SoundFormat view = f;
    view.SampleType = target;
    SoundFormat out{};
    return services->GetCompressedFormat(&f.iCompressionType, &view, &out) >= 0 &&
           out.iCompressionType == f.iCompressionType;
}

}  // namespace

ZelResult buildExportChain(IZelSoundServices* services, IZelCallback* callback, const SoundFormat* record,
                           IZelStream* source, const ZelId* sampleType, IZelDictionary* options, SoundFormat* recordOut,
                           IZelStream** streamOut) {
    if (!options || !streamOut || !source || !record || !recordOut || !sampleType) return kResultInvalidArgument;
    const SoundFormat in = *record;
    const ZelId target = *sampleType;
    Chain chain(services, callback, recordOut);
    chain.stream = ZelRef<IZelStream>::retain(source);
    *recordOut = in;
    chain.current = in;
    bool compressed = !zelIsNull(in.iCompressionType);

    // Data another file type holds in the same form stays in it: its own compressor restores it.
    const bool restores = compressed && in.SampleType != target && restorable(services, callback, in, target);
    ZelId compressor = compressed && (in.SampleType == target || restores) ? in.iCompressionType : kNullId;
    if (ZelResult r = preference(options, kZelTypeId, &compressor, sizeof(compressor), "PrefCompressor"); r < 0)
        return r;
    int32_t rate = in.iFrameRate;
    if (ZelResult r = preference(options, kZelTypeInt32, &rate, 4, "PrefFrameRate"); r < 0) return r;
    // Negative or 0: keep. There is no rate 0 to convert to, and a rate step that keeps the rate
    // would hand back the stream it was given, open already.
    if (rate <= 0) rate = in.iFrameRate;
    int32_t channels = in.iNumChannels;
    if (ZelResult r = preference(options, kZelTypeInt32, &channels, 4, "PrefNumChannels"); r < 0) return r;
    int32_t bits = in.iBitsPerSample;
    if (ZelResult r = preference(options, kZelTypeInt32, &bits, 4, "PrefBitsSample"); r < 0) return r;
    const bool changed = rate != in.iFrameRate || channels != in.iNumChannels || bits != in.iBitsPerSample;
    if (ZelResult r = source->GetModes(&chain.mode, &chain.flags); r < 0) return r;

    if (restores && !changed && compressor == in.iCompressionType) {
        if (ZelResult r = chain.encode(compressor, target); r < 0) return r;
        *streamOut = chain.stream.detach();
        return kResultOk;
    }
    // Decode, lower the rate, change the bit size, change the channel count, raise the rate,
    // encode: rate reductions come first and increases last, so filters see the fewest frames.
    // Data asked for in another compression is decoded first, or the preference would be lost.
    const bool recompress = !zelIsNull(compressor) && compressor != in.iCompressionType;
    if (compressed && (in.SampleType != target || changed || recompress)) {
        ZelRef<IZelStream> next;
        if (ZelResult r = openDecodedStream(services, callback, &in.iCompressionType, &in, chain.stream.get(),
                                            in.iFrameRate, recordOut, next.put());
            r < 0)
            return r;
        recordOut->iCompressionType = kNullId;
        if (ZelResult r = chain.push(next); r < 0) return r;
        compressed = false;
        bits = recordOut->iBitsPerSample;
        if (ZelResult r = preference(options, kZelTypeInt32, &bits, 4, "PrefBitsSample"); r < 0) return r;
    }
    // A compressed source the target holds as it is passes through unchanged.
    if (!compressed) {
        if (rate < chain.current.iFrameRate) {
            if (ZelResult r = chain.resample(rate); r < 0) return r;
        }
        if (bits != chain.current.iBitsPerSample) {
            if (ZelResult r = chain.depth(bits); r < 0) return r;
        }
        if (channels != chain.current.iNumChannels) {
            // Only stereo to mono and mono to stereo have filters.
            const bool mix = channels == 1 && chain.current.iNumChannels == 2;
            const bool split = channels == 2 && chain.current.iNumChannels == 1;
            if (!mix && !split) return kResultFormatNotSupported;
            if (ZelResult r = mix ? chain.filter<IZelSoundMix>() : chain.filter<IZelSoundSplit>(); r < 0) return r;
        }
        if (rate > chain.current.iFrameRate) {
            if (ZelResult r = chain.resample(rate); r < 0) return r;
        }
        if (!zelIsNull(compressor)) {
            if (ZelResult r = chain.encode(compressor, target); r < 0) return r;
        }
    }
    *streamOut = chain.stream.detach();
    return kResultOk;
}

}  // namespace zel::chains
