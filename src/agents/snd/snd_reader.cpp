// Reading 'snd ' resources of format 1 and 2: the resource header and its command list, then
// one standard, extended or compressed sound header with the sample data right after it.
//
// The headers announce sizes the resource need not hold. Every size is worked out in 64 bits,
// no figure is divided by before it is known not to be 0, and the data is cut to the whole
// frames the stream really holds, so a truncated resource imports what it has.
#include <limits>

#include "agents/chunks.h"
#include "agents/extended.h"
#include "agents/instrument.h"
#include "agents/snd/snd_format.h"
#include "services/sound_services.h"

namespace zel::snd {
namespace {

using bytes::loadBE16;
using bytes::loadBE32;
using chunks::readExact;

[[nodiscard]] ZelResult readU16(IZelStream* stream, uint32_t& value) {
    uint8_t b[2];
    if (ZelResult r = readExact(stream, b, 2); r < 0) return r;
    value = loadBE16(b);
    return kResultOk;
}

/// Steps over `count` entries of `bytes` bytes each; a count below 1 means none.
[[nodiscard]] ZelResult skipEntries(IZelStream* stream, uint32_t storedCount, uint32_t bytes) {
    const int16_t count = static_cast<int16_t>(storedCount);
    uint8_t entry[kCommandBytes];
    for (int32_t i = 0; i < count; ++i) {
        if (ZelResult r = readExact(stream, entry, bytes); r < 0) return r;
    }
    return kResultOk;
}

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

using chunks::saturate;

/// The header's figures, as read.
struct Header {
    uint32_t countOrChannels = 0;  ///< standard: sample bytes; otherwise channels
    uint32_t rate = 0;             ///< 16.16
    double exactRate = 0;          ///< extended and compressed: the 80-bit rate; else 0
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint8_t encoding = 0;
    uint32_t frames = 0;
    uint32_t sampleSize = 0;   ///< extended: offset 48; compressed: offset 62
    uint32_t format = 0;       ///< compressed: the four-character code
    uint32_t compression = 0;  ///< compressed: the 16-bit identifier
};

/// The rate in whole Hz. The 16.16 field holds at most 65535 Hz, and writers store a faster
/// rate there modulo 65536 (96000 Hz as 30464) beside the exact rate in the 80-bit field of the
/// longer headers. That field is taken when the 16.16 field is its truncation, so both agree;
/// otherwise the 16.16 field is what the resource means.
int32_t frameRate(const Header& h) {
    const uint32_t whole = h.rate >> 16;
    if (h.exactRate >= 65536.0 && h.exactRate < 2147483648.0) {
        const auto exact = static_cast<uint32_t>(h.exactRate);
        if ((exact & 0xFFFF) == whole) return static_cast<int32_t>(exact);
    }
    return static_cast<int32_t>(whole);
}

/// The fields every header kind fills alike.
void fillCommon(SoundFormat* record, const Header& h, uint32_t dataStart) {
    record->iOffset = static_cast<int32_t>(dataStart);
    record->iPlaybackStart = 0;
    record->iPlaybackStartFrame = 0;
    record->iFrameRate = frameRate(h);
    record->iCompressionType = kNullId;
    record->SampleType = kClsSndAgent;
}

/// Linear samples of `frameBytes` bytes per frame (never 0): `frames` announced, cut to the
/// whole frames the stream holds. The loop points are frames, as the writer stores them.
void fillLinear(SoundFormat* record, const Header& h, uint32_t dataStart, uint64_t available, int32_t channels,
                int32_t bits, int32_t sampleBytes, int64_t frameBytes, uint64_t frames) {
    fillCommon(record, h, dataStart);
    const uint64_t held = available / static_cast<uint64_t>(frameBytes);
    if (frames > held) frames = held;
    const uint64_t size = frames * static_cast<uint64_t>(frameBytes);
    record->iSize = saturate(static_cast<int64_t>(size));
    record->iNumFrames = saturate(static_cast<int64_t>(frames));
    record->iPlaybackEnd = record->iSize;
    record->iPlaybackEndFrame = record->iNumFrames;
    record->iLoopStartFrame = static_cast<int32_t>(h.loopStart);
    record->iLoopEndFrame = static_cast<int32_t>(h.loopEnd);
    record->iLoopStart = saturate(int64_t{static_cast<int32_t>(h.loopStart)} * frameBytes);
    record->iLoopEnd = saturate(int64_t{static_cast<int32_t>(h.loopEnd)} * frameBytes);
    record->iByteRate = saturate(int64_t{record->iFrameRate} * frameBytes);
    record->iBitsPerSample = bits;
    record->iBytesPerSample = sampleBytes;
    record->iNumChannels = channels;
    record->iBytesPerFrame = static_cast<int32_t>(frameBytes);
}

/// A channel count the record can hold with frames that fit it too: at most 4 bytes per sample
/// point here, or 34 bytes of packets per channel.
bool usableChannels(uint32_t channels) { return channels >= 1 && channels <= 0xFFFF; }

/// Linear samples of 1 to 32 bits: wider ones have no sample stream that carries them, and
/// would come out as garbled data.
bool usableBits(int32_t bits) { return bits >= 1 && bits <= 32; }

/// The code the decompressors know the data by: the format field where the identifier leaves
/// the naming to it, else the identifier, MACE's standing for the AIFF-C types its decoders take.
uint32_t codecKey(const Header& h) {
    if (h.compression == kFormatNamesCodec) return h.format;
    if (h.compression == kMace3Id) return kMace3;
    if (h.compression == kMace6Id) return kMace6;
    return h.compression;
}

/// One channel's packet of the codec `key`.
uint32_t packetBytesOf(uint32_t key) {
    if (key == kMace3) return 2;
    if (key == kMace6) return 1;
    return kPacketBytes;
}

}  // namespace

ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record) {
    if (!self || !callback || !stream || !record) return kResultInvalidArgument;
    ZelRef<IZelStream> held = ZelRef<IZelStream>::retain(stream);

    uint32_t format = 0;
    if (ZelResult r = readU16(stream, format); r < 0) return r;
    if (format != 1 && format != 2) return kResultBadSoundFile;
    uint32_t count = 0;
    if (ZelResult r = readU16(stream, count); r < 0) return r;
    // Format 1 lists data types; format 2 has a reference count there, which means nothing here.
    if (format == 1) {
        if (ZelResult r = skipEntries(stream, count, kDataTypeEntryBytes); r < 0) return r;
    }
    // The commands are not followed: the sound header comes right after the last of them.
    if (ZelResult r = readU16(stream, count); r < 0) return r;
    if (ZelResult r = skipEntries(stream, count, kCommandBytes); r < 0) return r;

    uint8_t common[kCommonHeaderBytes];
    if (ZelResult r = readExact(stream, common, sizeof(common)); r < 0) return r;
    Header h;
    h.countOrChannels = loadBE32(common + 4);
    h.rate = loadBE32(common + 8);
    h.loopStart = loadBE32(common + 12);
    h.loopEnd = loadBE32(common + 16);
    h.encoding = common[20];
    if (h.encoding != kStandardHeader && h.encoding != kExtendedHeader && h.encoding != kCompressedHeader)
        return kResultBadSoundFile;
    if (h.encoding != kStandardHeader) {
        uint8_t tail[kLongHeaderBytes - kCommonHeaderBytes];
        if (ZelResult r = readExact(stream, tail, sizeof(tail)); r < 0) return r;
        h.frames = loadBE32(tail + (kFramesOffset - kCommonHeaderBytes));
        h.exactRate = extended::extendedToDouble(tail + (kExactRateOffset - kCommonHeaderBytes));
        if (h.encoding == kExtendedHeader) {
            h.sampleSize = loadBE16(tail + (kSampleSizeOffset - kCommonHeaderBytes));
        } else {
            h.format = loadBE32(tail + (kCodecFormatOffset - kCommonHeaderBytes));
            h.compression = loadBE16(tail + (kCompressionIdOffset - kCommonHeaderBytes));
            h.sampleSize = loadBE16(tail + (kCompressedSampleSizeOffset - kCommonHeaderBytes));
        }
    }
    uint32_t dataStart = 0, end = 0;
    if (ZelResult r = stream->GetPosition(&dataStart); r < 0) return r;
    if (ZelResult r = stream->GetEnd(&end); r < 0) return r;
    const uint64_t available = end > dataStart ? end - dataStart : 0;
    if (dataStart > kInt32Max) return kResultBadSoundFile;
    // A sound without a rate (the field below 1 Hz) cannot be played or converted, and no
    // writer takes it.
    if (frameRate(h) <= 0) return kResultBadSoundFile;
    // The base frequency is a MIDI note; 60 is what a resource without one says, and 0 no note.
    if (const uint8_t note = common[kBaseNoteOffset]; note != 0 && note != 60 && note <= 127) {
        instrument::Instrument instrument;
        instrument.note.put(note);
        if (ZelResult r = instrument::send(callback, anchorReceptor, instrument); r < 0) return r;
    }

    if (h.encoding == kStandardHeader) {
        // One channel of 8-bit samples; the first field counts the sample bytes.
        fillLinear(record, h, dataStart, available, 1, 8, 1, 1, h.countOrChannels);
        return kResultOk;
    }
    if (!usableChannels(h.countOrChannels)) return kResultBadSoundFile;
    const int32_t channels = static_cast<int32_t>(h.countOrChannels);
    if (h.encoding == kExtendedHeader) {
        const int32_t bits = static_cast<int32_t>(h.sampleSize);
        if (!usableBits(bits)) return kResultBadSoundFile;
        const int32_t sampleBytes = (bits + 7) / 8;
        fillLinear(record, h, dataStart, available, channels, bits, sampleBytes, int64_t{channels} * sampleBytes,
                   h.frames);
        return kResultOk;
    }

    // Compressed: the figures of the decoded data, the size in packets per channel and frame
    // (34 bytes of ima4, or MACE's), cut to the whole frames the stream holds.
    const uint32_t key = codecKey(h);
    const uint64_t frameBytes = uint64_t{packetBytesOf(key)} * static_cast<uint32_t>(channels);
    uint64_t frames = h.frames;
    if (frames > available / frameBytes) frames = available / frameBytes;
    const int64_t decodedFrame = 2 * int64_t{channels};
    fillCommon(record, h, dataStart);
    record->iSize = saturate(static_cast<int64_t>(frames * frameBytes));
    record->iNumFrames = saturate(static_cast<int64_t>(frames));
    record->iPlaybackEnd = record->iSize;
    record->iPlaybackEndFrame = saturate(record->iSize / decodedFrame);
    record->iLoopStartFrame = static_cast<int32_t>(h.loopStart);
    record->iLoopEndFrame = static_cast<int32_t>(h.loopEnd);
    record->iLoopStart = saturate(int64_t{static_cast<int32_t>(h.loopStart)} * decodedFrame);
    record->iLoopEnd = saturate(int64_t{static_cast<int32_t>(h.loopEnd)} * decodedFrame);
    record->iByteRate = saturate(int64_t{record->iFrameRate} * decodedFrame);
    record->iBitsPerSample = 16;
    record->iBytesPerSample = 2;
    record->iNumChannels = channels;
    record->iBytesPerFrame = static_cast<int32_t>(decodedFrame);

    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    const ZelResult found =
        services->FindDecompressor(nullptr, static_cast<int32_t>(key), record, &record->iCompressionType);
    if (found != kResultFormatNotSupported || key != kTwos) return found;

    // 'twos' with no decompressor that takes it: plain big-endian signed samples.
    const int32_t bits = static_cast<int32_t>(h.sampleSize);
    if (!usableBits(bits)) return kResultBadSoundFile;
    // Each sample point in the whole bytes its size needs, as in the extended header.
    const int32_t sampleBytes = (bits + 7) / 8;
    fillLinear(record, h, dataStart, available, channels, bits, sampleBytes, int64_t{channels} * sampleBytes, h.frames);
    // Signed samples, big-endian: the conventions AIFF files keep, 8-bit ones included.
    record->SampleType = kClsAiff;
    return kResultOk;
}

}  // namespace zel::snd
