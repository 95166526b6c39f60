// Reading Sun/NeXT audio: the six header words, the annotation (text for people, carried as the
// sound's comment), and the data from the offset the header gives.
//
// The header's sizes need not be what the file holds. The data size may say "unknown" (all
// ones, as a writer to a pipe leaves it) or run past the end; either way the data is what the
// file holds from the offset on, cut to whole frames. Every figure is worked out in 64 bits.
//
// The samples are big-endian, as AIFF-C's are: linear ones go out as AIFF's signed big-endian
// samples, and the others (mu-law, A-law, floats) to the decompressors that serve AIFF-C's data
// of those kinds, found by AIFF-C's codes.
#include <limits>

#include "agents/chunks.h"
#include "agents/sun/sun_format.h"
#include "agents/tags.h"
#include "services/sound_services.h"

namespace zel::sun {
namespace {

using bytes::fourccBE;
using bytes::loadBE32;
using chunks::readExact;
using chunks::saturate;

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

/// How an encoding's samples are stored: their bits, and the AIFF-C code of the decompressor
/// that reads them (0 for linear samples, which need none).
struct Encoding {
    int32_t bits = 0;
    uint32_t code = 0;
};

/// False for an encoding this reader does not read (G.721, G.723, the DSP forms and so on).
bool encodingOf(uint32_t number, Encoding& e) {
    switch (number) {
        case kMuLaw:
            e = {8, fourccBE("ulaw")};
            return true;
        case kALaw:
            e = {8, fourccBE("alaw")};
            return true;
        case kLinear8:
        case kLinear16:
        case kLinear24:
        case kLinear32:
            e = {static_cast<int32_t>(8 * (number - kLinear8 + 1)), 0};
            return true;
        case kFloat32:
            e = {32, fourccBE("fl32")};
            return true;
        case kFloat64:
            e = {64, fourccBE("fl64")};
            return true;
        default:
            return false;
    }
}

/// The header's words, as read.
struct Header {
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t encoding = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
};

/// The record of `frames` frames of `e`'s samples, `channels` of them, at the header's rate.
void fill(SoundFormat* record, const Header& h, const Encoding& e, int64_t frames) {
    const int32_t sampleBytes = (e.bits + 7) / 8;
    const int64_t frameBytes = int64_t{sampleBytes} * h.channels;
    record->iOffset = static_cast<int32_t>(h.offset);  // from the file's start, as the delivery counts it
    record->iSize = saturate(frames * frameBytes);
    record->iNumFrames = saturate(frames);
    record->iFrameRate = static_cast<int32_t>(h.rate);
    record->iBitsPerSample = e.bits;
    record->iBytesPerSample = sampleBytes;
    record->iNumChannels = static_cast<int32_t>(h.channels);
    record->iBytesPerFrame = static_cast<int32_t>(frameBytes);
    record->iBytesPerBlock = 0;
    record->iByteRate = saturate(frameBytes * h.rate);
    record->iPlaybackStart = record->iPlaybackStartFrame = 0;
    record->iPlaybackEnd = record->iSize;
    record->iPlaybackEndFrame = record->iNumFrames;
    record->iLoopStart = record->iLoopStartFrame = 0;
    record->iLoopEnd = record->iLoopEndFrame = 0;
    record->iCompressionType = kNullId;
    // Signed big-endian samples, 8-bit ones included: the conventions AIFF files keep, which
    // the AIFF-C decompressors take too.
    record->SampleType = kClsAiff;
}

/// The annotation, up to its first NUL, as the sound's comment; the stream stands after the header.
[[nodiscard]] ZelResult sendAnnotation(IZelCallback* callback, IZelStream* stream, const Header& h,
                                       IZelReceptorAnchor* anchorReceptor) {
    if (!anchorReceptor || h.offset <= kHeaderBytes) return kResultOk;
    tags::Found found(callback);
    if (ZelResult r = found.readText(stream, h.offset - kHeaderBytes, soundtags::kComment, false); r < 0) return r;
    return found.send(anchorReceptor);
}

}  // namespace

ZelResult parse(IZelStreamReader* self, IZelCallback* callback, IZelStream* stream, IZelReceptorAnchor* anchorReceptor,
                SoundFormat* record) {
    if (!self || !callback || !stream || !record) return kResultInvalidArgument;
    ZelRef<IZelStream> held = ZelRef<IZelStream>::retain(stream);

    uint32_t start = 0, end = 0;
    if (ZelResult r = stream->GetPosition(&start); r < 0) return r;
    if (ZelResult r = stream->GetEnd(&end); r < 0) return r;
    uint8_t b[kHeaderBytes];
    if (ZelResult r = readExact(stream, b, sizeof(b)); r < 0) return r;
    if (loadBE32(b) != kMagic) return kResultBadSoundFile;
    Header h{loadBE32(b + 4), loadBE32(b + 8), loadBE32(b + 12), loadBE32(b + 16), loadBE32(b + 20)};
    // The offset counts the header itself; one inside it, or past the end of the file, puts
    // the data nowhere.
    const uint64_t fileBytes = end > start ? end - start : 0;
    if (h.offset < kHeaderBytes || h.offset > fileBytes || int64_t{start} + h.offset > kInt32Max)
        return kResultBadSoundFile;
    // A sound without channels or a rate cannot be played, and no writer takes it.
    if (h.channels == 0 || h.channels > 0xFFFF || h.rate == 0 || h.rate > kInt32Max) return kResultBadSoundFile;
    Encoding e;
    if (!encodingOf(h.encoding, e)) return kResultFormatNotSupported;

    // The data the file holds from the offset on, which a stated size may only cut shorter.
    uint64_t dataBytes = fileBytes - h.offset;
    if (h.size != kSizeUnknown && h.size < dataBytes) dataBytes = h.size;
    const int64_t frameBytes = int64_t{(e.bits + 7) / 8} * h.channels;
    int64_t frames = static_cast<int64_t>(dataBytes) / frameBytes;
    // The record's sizes are signed 32-bit: a sound is at most the whole frames below 2^31.
    if (frames * frameBytes > kInt32Max) frames = kInt32Max / frameBytes;
    fill(record, h, e, frames);
    if (ZelResult r = sendAnnotation(callback, stream, h, anchorReceptor); r < 0) return r;
    if (e.code == 0) return kResultOk;
    ZelRef<IZelSoundServices> services;
    if (ZelResult r = getSoundServices(callback, services); r < 0) return r;
    return services->FindDecompressor(nullptr, static_cast<int32_t>(e.code), record, &record->iCompressionType);
}

}  // namespace zel::sun
