// The stored formats of the pack's decoders.
#include "decoders/formats.h"

#include <cstring>
#include <iterator>

#include "zel/ids.h"
#include "zelcore/bytes.h"

namespace zel::pack {
namespace {

constexpr int32_t fourCC(const char (&c)[5]) { return int32_t(bytes::fourccBE(c)); }

constexpr int32_t kTagFloat = 3;
constexpr int32_t kTagALaw = 6;
constexpr int32_t kTagMuLaw = 7;
constexpr int32_t kTagExtensible = 0xFFFE;
constexpr int32_t kTagPcm = 1;

// The WAVE reader keeps the format extension in the record's platform data: its length as a
// 32-bit little-endian number, then the bytes. An extensible format's extension holds the valid
// bits (2 bytes), the channel mask (4) and the sub-format identifier (16), whose first two bytes
// are the format tag of the samples and whose other fourteen are always these.
constexpr uint32_t kSubFormatAt = 4 + 6;
constexpr uint32_t kExtensibleBytes = 22;
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

/// The sample format tag of an extensible format, or 0 when the extension does not name one.
int32_t subFormatTag(const SoundFormat& f) {
    if (bytes::loadLE32(f.uPlatformData) < kExtensibleBytes) return 0;
    const uint8_t* id = f.uPlatformData + kSubFormatAt;
    if (std::memcmp(id + 2, kSubFormatTail, sizeof(kSubFormatTail)) != 0) return 0;
    return int32_t(bytes::loadLE16(id));
}

bool fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

Container containerOf(const ZelId& sampleType) {
    if (sampleType == kClsWave) return Container::Wave;
    // Sun/NeXT audio stores these kinds of data in the same big-endian bytes as AIFF-C.
    if (sampleType == kClsAiff || sampleType == kClsSunAgent) return Container::Aiff;
    return Container::Other;
}

bool servesKey(Family family, Container container, int32_t codecKey, int32_t bits) {
    // Early AIFF-C writers used capitals for some of the codes; both spellings are taken.
    const bool aiff = container == Container::Aiff;
    const bool wave = container == Container::Wave;
    switch (family) {
        case Family::Fl32:
            return (wave && codecKey == kTagFloat && bits == 32) ||
                   (aiff && (codecKey == fourCC("fl32") || codecKey == fourCC("FL32")));
        case Family::Fl64:
            return (wave && codecKey == kTagFloat && bits == 64) ||
                   (aiff && (codecKey == fourCC("fl64") || codecKey == fourCC("FL64")));
        case Family::ALaw:
            return (wave && codecKey == kTagALaw) ||
                   (aiff && (codecKey == fourCC("alaw") || codecKey == fourCC("ALAW")));
        case Family::MuLaw:
            return (wave && codecKey == kTagMuLaw) ||
                   (aiff && (codecKey == fourCC("ulaw") || codecKey == fourCC("ULAW")));
        case Family::BigEndian:
            return aiff && (codecKey == fourCC("NONE") || codecKey == fourCC("twos"));
        case Family::LittleEndian:
            return aiff && codecKey == fourCC("sowt");
        case Family::Extensible:
            return wave && codecKey == kTagExtensible;
        case Family::WideLinear:
            // The main module reads linear samples of up to 32 bits itself. A big-endian WAVE
            // (RIFX) reaches the decoders as AIFF-C data, its bytes being in that order, under
            // its format tag, which is no AIFF-C code.
            return (wave || aiff) && codecKey == kTagPcm && bits > 32;
        case Family::Raw:
            return aiff && codecKey == fourCC("raw ");
        case Family::In24:
            return aiff && codecKey == fourCC("in24");
        case Family::In32:
            return aiff && codecKey == fourCC("in32");
        case Family::In24Le:
            return aiff && codecKey == fourCC("42ni");
        case Family::In32Le:
            return aiff && codecKey == fourCC("23ni");
    }
    return false;
}

Judgement judge(Family family, const SoundFormat& f, SampleLayout& layout, int32_t& storedBits) {
    const Container container = containerOf(f.SampleType);
    if (container == Container::Other) return Judgement::NotServed;
    layout = SampleLayout{};
    layout.bigEndian = container == Container::Aiff;
    layout.signed8 = container == Container::Aiff;
    storedBits = f.iBitsPerSample;
    switch (family) {
        case Family::Fl32:
        case Family::Fl64:
            layout.encoding = Encoding::Float;
            storedBits = family == Family::Fl32 ? 32 : 64;
            break;
        case Family::ALaw:
        case Family::MuLaw:
            layout.encoding = family == Family::ALaw ? Encoding::ALaw : Encoding::MuLaw;
            storedBits = 8;
            break;
        case Family::BigEndian:
        case Family::LittleEndian:
            layout.bigEndian = family == Family::BigEndian;
            break;
        case Family::WideLinear:
            // Narrower samples are the main module's.
            if (storedBits <= 32) return Judgement::NotServed;
            break;
        // These types name their width; the common chunk's sample size may say another.
        case Family::Raw:
            layout.signed8 = false;
            storedBits = 8;
            break;
        case Family::In24:
        case Family::In32:
        case Family::In24Le:
        case Family::In32Le:
            layout.bigEndian = family == Family::In24 || family == Family::In32;
            storedBits = family == Family::In24 || family == Family::In24Le ? 24 : 32;
            break;
        case Family::Extensible:
            switch (subFormatTag(f)) {
                case kTagPcm:
                    break;
                case kTagFloat:
                    layout.encoding = Encoding::Float;
                    break;
                case kTagALaw:
                    layout.encoding = Encoding::ALaw;
                    break;
                case kTagMuLaw:
                    layout.encoding = Encoding::MuLaw;
                    break;
                default:
                    return Judgement::NotServed;
            }
            break;
    }
    // WAVE gives the container size of a sample in whole bytes; an AIFF sample of, say, 12 bits
    // is stored left-justified in two.
    if (storedBits <= 0 || storedBits > 64 || f.iNumChannels <= 0) return Judgement::Malformed;
    // AIFF holds linear samples of at most 32 bits.
    if ((family == Family::BigEndian || family == Family::LittleEndian) && storedBits > 32) return Judgement::Malformed;
    layout.bytes = uint32_t(storedBits + 7) / 8;
    if (!decodable(layout)) return Judgement::Malformed;
    // WAVE states the width of float and companded samples truly (AIFF-C writers do not
    // always), and its block is one frame.
    if (container == Container::Wave &&
        (f.iBitsPerSample != storedBits || int64_t{f.iBytesPerBlock} != int64_t{f.iNumChannels} * layout.bytes))
        return Judgement::Malformed;
    return Judgement::Decodable;
}

bool describeStored(Family family, SoundFormat& f) {
    SampleLayout layout;
    int32_t bits = 0;
    if (judge(family, f, layout, bits) != Judgement::Decodable) return false;
    f.iBitsPerSample = bits;
    if (containerOf(f.SampleType) != Container::Aiff) return true;
    const int64_t frameBytes = int64_t{f.iNumChannels} * layout.bytes;
    int64_t frames = f.iNumFrames < 0 ? 0 : f.iNumFrames;
    const int64_t held = f.iSize < 0 ? 0 : f.iSize / frameBytes;
    if (frames > held) frames = held;
    const int64_t byteRate = frameBytes * f.iFrameRate;
    const int64_t loopStart = frameBytes * f.iLoopStartFrame;
    const int64_t loopEnd = frameBytes * f.iLoopEndFrame;
    if (!fits(frameBytes) || !fits(byteRate) || !fits(loopStart) || !fits(loopEnd)) return false;
    f.iBytesPerSample = int32_t(layout.bytes);
    f.iBytesPerFrame = int32_t(frameBytes);
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(frames);
    f.iPlaybackEnd = int32_t(frames * frameBytes);  // within iSize
    f.iByteRate = int32_t(byteRate);
    f.iLoopStart = int32_t(loopStart);
    f.iLoopEnd = int32_t(loopEnd);
    return true;
}

namespace {

/// Rewrites `f` as `frames` whole frames of samples of `bytes` bytes each (the data from its
/// start, playback over all of it), of the compression `compression`. False when a figure
/// would not fit.
bool reframe(SoundFormat& f, int64_t frames, int64_t bytes, const ZelId& compression) {
    const int64_t frameBytes = int64_t{f.iNumChannels} * bytes;
    const int64_t size = frames * frameBytes;
    const int64_t byteRate = frameBytes * f.iFrameRate;
    const int64_t loopStart = frameBytes * f.iLoopStartFrame;
    const int64_t loopEnd = frameBytes * f.iLoopEndFrame;
    if (!fits(size) || !fits(frameBytes) || !fits(byteRate) || !fits(loopStart) || !fits(loopEnd)) return false;
    f.iSize = f.iPlaybackEnd = int32_t(size);
    f.iNumFrames = f.iPlaybackEndFrame = int32_t(frames);
    f.iPlaybackStart = f.iPlaybackStartFrame = 0;
    f.iBitsPerSample = int32_t(8 * bytes);
    f.iBytesPerSample = int32_t(bytes);
    f.iBytesPerFrame = f.iBytesPerBlock = int32_t(frameBytes);
    f.iByteRate = int32_t(byteRate);
    f.iLoopStart = int32_t(loopStart);
    f.iLoopEnd = int32_t(loopEnd);
    f.iCompressionType = compression;
    return true;
}

}  // namespace

bool describeDecoded(Family family, SoundFormat& f) {
    SampleLayout layout;
    int32_t bits = 0;
    if (judge(family, f, layout, bits) != Judgement::Decodable) return false;
    const int64_t storedFrame = int64_t{f.iNumChannels} * layout.bytes;
    return reframe(f, f.iSize < 0 ? 0 : f.iSize / storedFrame, outputBytes(layout), kNullId);
}

bool fileFormatInfo(Family family, Container container, int32_t& codecKey, const char*& name) {
    struct Info {
        const char* waveName;
        const char* aiffName;
        int32_t waveTag;   // 0: no WAVE form
        int32_t aiffCode;  // 0: no AIFF-C form
    };
    // In the order of Family.
    static constexpr Info kInfo[] = {
        {"IEEE float", "32-bit floating point", kTagFloat, fourCC("fl32")},
        {"IEEE float", "64-bit floating point", kTagFloat, fourCC("fl64")},
        {"A-law", "A-law 2:1", kTagALaw, fourCC("alaw")},
        {"mu-law", "mu-law 2:1", kTagMuLaw, fourCC("ulaw")},
        {nullptr, "not compressed", 0, fourCC("NONE")},
        {nullptr, "little-endian", 0, fourCC("sowt")},
        {"extensible", nullptr, kTagExtensible, 0},
        {"PCM", nullptr, kTagPcm, 0},
        {nullptr, "unsigned", 0, fourCC("raw ")},
        {nullptr, "24-bit integer", 0, fourCC("in24")},
        {nullptr, "32-bit integer", 0, fourCC("in32")},
        {nullptr, "24-bit little-endian integer", 0, fourCC("42ni")},
        {nullptr, "32-bit little-endian integer", 0, fourCC("23ni")},
    };
    static_assert(std::size(kInfo) == static_cast<size_t>(Family::In32Le) + 1);
    const Info& info = kInfo[static_cast<int>(family)];
    if (container == Container::Wave && info.waveTag != 0) {
        codecKey = info.waveTag;
        name = info.waveName;
        return true;
    }
    if (container == Container::Aiff && info.aiffCode != 0) {
        codecKey = info.aiffCode;
        name = info.aiffName;
        return true;
    }
    return false;
}

bool encodedLayout(Family family, Container container, SampleLayout& layout) {
    if (!encodes(family) || container == Container::Other) return false;
    layout = SampleLayout{};
    layout.bigEndian = container == Container::Aiff;
    switch (family) {
        case Family::Fl32:
            layout.encoding = Encoding::Float;
            layout.bytes = 4;
            break;
        case Family::Fl64:
            layout.encoding = Encoding::Float;
            layout.bytes = 8;
            break;
        case Family::ALaw:
            layout.encoding = Encoding::ALaw;
            layout.bytes = 1;
            break;
        default:
            layout.encoding = Encoding::MuLaw;
            layout.bytes = 1;
            break;
    }
    return true;
}

namespace {

/// The container of a record an encoder writes for: a record of no file type is the host's.
bool encodedContainer(const ZelId& sampleType, Container& container) {
    if (sampleType == kClsSndAgent) return false;
    container = containerOf(sampleType);
    if (container == Container::Other) container = Container::Wave;
    return true;
}

}  // namespace

bool encoderInput(Family family, const SoundFormat& f, SampleLayout& layout, bool& restoring) {
    if (!encodes(family) || f.iNumChannels <= 0) return false;
    restoring = !zelIsNull(f.iCompressionType);
    if (restoring) {
        // Stored as this family stores it in the record's file type; the width is the family's.
        Container container = Container::Wave;
        return f.iCompressionType == classOfFamily(family) && encodedContainer(f.SampleType, container) &&
               encodedLayout(family, container, layout);
    }
    if (f.iBitsPerSample <= 0 || f.iBitsPerSample > 32) return false;
    layout = SampleLayout{};
    layout.bytes = uint32_t(f.iBitsPerSample + 7) / 8;
    return true;
}

bool describeEncoded(Family family, SoundFormat& f) {
    Container container = Container::Wave;
    SampleLayout in, out;
    bool restoring = false;
    if (f.iSize < 0 || !encodedContainer(f.SampleType, container) || !encodedLayout(family, container, out) ||
        !encoderInput(family, f, in, restoring))
        return false;
    if (!reframe(f, f.iSize / (int64_t{f.iNumChannels} * in.bytes), out.bytes, classOfFamily(family))) return false;
    // An extension of the source (an extensible format's, say) describes other data.
    std::memset(f.uPlatformData, 0, sizeof(f.uPlatformData));
    return true;
}

}  // namespace zel::pack
