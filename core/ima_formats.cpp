/*
 * Rewrites sound format records so that they describe IMA data as the 16-bit samples it decodes
 * to, and registers the two IMA classes. Each view checks the layout, works out the new figures in
 * 64 bits and stores them in the record only once they all fit 32 bits. rewriteFormat runs a view
 * between reading a dictionary and writing it back. Nothing is kept between calls.
 */
#include "zelcore/ima_formats.h"

#include <cstring>

#include "zelcore/format_views.h"
#include "zelcore/ima_adpcm.h"

namespace zel {

ZelResult ima::decodedView(SoundFormat& f) {
    if (f.iBitsPerSample != 4) return kResultFormatNotSupported;
    const int32_t blockBytes = f.iBytesPerBlock;
    const int32_t channels = f.iNumChannels;
    // A valid layout has at least 4 bytes per block, so the division by blockBytes below never
    // meets zero.
    if (!ima::validLayout(blockBytes, channels) || f.iSize < 0) return kResultFormatNotSupported;
    // Each channel's 4 header bytes give one 2-byte sample and each code byte gives two: 2C + 4(B
    // - 4C) = 4B - 14C. A mono block of 512 bytes gives 2034 bytes, 1017 samples.
    const int64_t decodedBlock = 4 * int64_t{blockBytes} - 14 * int64_t{channels};
    const int64_t frameBytes = 2 * int64_t{channels};
    const int64_t size = decodedBlock * (f.iSize / blockBytes);
    const int64_t loopStart = f.iLoopStartFrame * frameBytes;
    const int64_t loopEnd = f.iLoopEndFrame * frameBytes;
    if (!fitsInt32(size) || !fitsInt32(loopStart) || !fitsInt32(loopEnd)) return kResultFormatNotSupported;
    setBlockFigures(f, int32_t(size), int32_t(size / frameBytes), int32_t(loopStart), int32_t(loopEnd));
    f.iCompressionType = kNullId;
    f.iBitsPerSample = 16;
    f.iBytesPerSample = 2;
    f.iBytesPerFrame = int32_t(frameBytes);
    return kResultOk;
}

ZelResult ima::registerClass(IZelRegistry* registry, void* registration, const ZelId& iid) {
    if (!registry) return kResultInvalidArgument;
    IZelDictionary* entry = nullptr;  // borrowed
    if (ZelResult r = registry->GetEntryDictionary(registration, &kClsAdpcm, &iid, &entry); r < 0) return r;
    if (!entry) return kResultInvalidArgument;
    // The keys go in one by one; when a Put fails, those before it are not taken back.
    if (ZelResult r = entry->Put(kZelTypeId, &kClsWave, sizeof(ZelId), "CompressorFormat"); r < 0) return r;
    if (ZelResult r = entry->Put(kZelTypeString, kWaveImaName, 0, "CompressorName"); r < 0) return r;
    const int32_t id = kWaveImaTag;
    return entry->Put(kZelTypeInt32, &id, 4, "CompressorID");
}

ZelResult ima4::registerClass(IZelRegistry* registry, void* registration, const ZelId& iid) {
    if (!registry) return kResultInvalidArgument;
    IZelDictionary* entry = nullptr;  // borrowed
    return registry->GetEntryDictionary(registration, &kClsIma4, &iid, &entry);
}

ZelResult ima4::fileFormatInfo(const ZelId* sampleType, uint32_t nameCapacity, char* nameOut, int32_t* idOut) {
    if (!sampleType) return kResultInvalidArgument;
    // Judged before either output is written, so a refused type leaves both untouched.
    if (!servedSampleType(*sampleType)) return kResultFormatNotSupported;
    if (nameOut) std::strncpy(nameOut, kIma4Name, nameCapacity);
    if (idOut) *idOut = kIma4Code;
    return kResultOk;
}

ZelResult ima4::decodedView(SoundFormat& f) {
    const int32_t channels = f.iNumChannels;
    if (!decodableChannels(channels) || f.iSize < 0) return kResultFormatNotSupported;
    // The division drops an incomplete last group. In stereo, 6800 bytes make 100 groups of 68,
    // hence 25600 decoded bytes.
    const int64_t groups = f.iSize / (int64_t{kPacketBytes} * channels);
    const int64_t size = groups * channels * 2 * kPacketSamples;
    // Taken from the record's own count, not from the size: 100 packet frames become 6400.
    const int64_t frames = int64_t{f.iNumFrames} * int64_t{kPacketSamples};
    const int64_t frameBytes = 2 * int64_t{channels};
    const int64_t loopStart = f.iLoopStartFrame * frameBytes;
    const int64_t loopEnd = f.iLoopEndFrame * frameBytes;
    if (!fitsInt32(size) || !fitsInt32(frames) || !fitsInt32(loopStart) || !fitsInt32(loopEnd))
        return kResultFormatNotSupported;
    f.iSize = f.iPlaybackEnd = int32_t(size);
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(frames);
    f.iBytesPerFrame = int32_t(frameBytes);
    f.iLoopStart = int32_t(loopStart);
    f.iLoopEnd = int32_t(loopEnd);
    f.iBitsPerSample = 16;
    f.iBytesPerSample = 2;
    f.iCompressionType = kNullId;
    return kResultOk;
}

}  // namespace zel
