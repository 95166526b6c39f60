// The two IMA layouts as the modules name and describe them: IMA ADPCM blocks in WAVE files
// (format tag 17) and IMA 4:1 packets in AIFF-C files and 'snd ' resources (type "ima4"). The
// decoded views here are what the decoders deliver, so the compressors, which serve the same
// classes, describe decoded data the same way.
#pragma once

#include <cstdint>

#include "zelcore/format_views.h"
#include "zelcore/object.h"

namespace zel {

/// A registry object whose Register is `registerClass(registry, registration, Iid)`.
using RegisterFunction = ZelResult (*)(IZelRegistry* registry, void* registration, const ZelId& iid);
template <class Self, RegisterFunction registerClass, const ZelId& Iid>
class RegistryEntry : public ZelObject<Self, IZelRegister> {
public:
    ZelResult ZEL_CALL Register(IZelRegistry* registry, void* registration) override {
        return registerClass(registry, registration, Iid);
    }
};

}  // namespace zel

namespace zel::ima {

/// The WAVE format tag of IMA ADPCM, and the name its registry entries carry.
inline constexpr int32_t kWaveImaTag = 17;
inline constexpr char kWaveImaName[] = "IMA ADPCM";

/// IMA ADPCM blocks as 16-bit samples: whole blocks only, each 4B - 14C decoded bytes. The byte
/// rate is left as it was. kResultFormatNotSupported for a record that is not 4-bit data of a
/// valid block layout, or whose figures would pass 32 bits.
ZelResult decodedView(SoundFormat& f);

/// Sets what a view of block-coded data always sets: the data size, the frames (also the end
/// of playback), the loop in bytes, and playback over the whole sound.
inline void setBlockFigures(SoundFormat& f, int32_t size, int32_t frames, int32_t loopStart, int32_t loopEnd) {
    f.iSize = size;
    f.iNumFrames = f.iPlaybackEndFrame = frames;
    f.iLoopStart = loopStart;
    f.iLoopEnd = loopEnd;
    f.iPlaybackStart = f.iPlaybackStartFrame = 0;
    f.iPlaybackEnd = f.iSize;
}

/// Registers class `adpcm` under `iid` (a decompressor's or a compressor's interface) with the
/// keys it has in WAVE files, the one file type that holds it.
ZelResult registerClass(IZelRegistry* registry, void* registration, const ZelId& iid);

/// The registry object of class `adpcm`, registering it under `Iid`.
template <class Self, const ZelId& Iid>
using Registration = RegistryEntry<Self, registerClass, Iid>;

/// The compression information of class `adpcm`, with the module's view of decoded data as
/// blocks; the decoded view is the decoder's. The registry entries name the compression, so
/// there is nothing to add per sample type.
template <class Self, FormatView Compressed>
class CompressionInfo : public FormatViews<Self, Compressed, decodedView> {
public:
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId*, uint32_t, char*, int32_t*) override {
        return kResultNotImplemented;
    }
};

}  // namespace zel::ima

namespace zel::ima4 {

/// "ima4" as a big-endian four-character code, and the name its files give the compression.
inline constexpr int32_t kIma4Code = 0x696D6134;
inline constexpr char kIma4Name[] = "IMA 16 bit 4-to-1";
static_assert(kIma4Code == ('i' << 24 | 'm' << 16 | 'a' << 8 | '4'));

/// A packet: a 2-byte header, then the 4-bit codes of 64 samples of one channel.
inline constexpr uint32_t kPacketBytes = 34;
inline constexpr uint32_t kPacketSamples = 64;
inline constexpr uint32_t kHeaderBytes = 2;
/// The compressed samples' size, whatever size a file states for the decoded ones.
inline constexpr int32_t kSampleBits = 4;
/// The packet layout interleaves at most two channels.
inline constexpr int32_t kMaxChannels = 2;

[[nodiscard]] constexpr bool decodableChannels(int32_t channels) { return channels >= 1 && channels <= kMaxChannels; }

/// The file types that hold ima4 data.
[[nodiscard]] inline bool servedSampleType(const ZelId& sampleType) {
    return sampleType == kClsAiff || sampleType == kClsSndAgent;
}

/// Packets as 16-bit samples: each whole packet for every channel gives 128 bytes, and each
/// frame of the record (a packet per channel) 64 frames. The frame size and the loop's byte
/// positions are those of 16-bit frames whatever sample size the file header gave: some writers
/// put 4 there, which would leave a frame of less than a byte. The byte rate is left as it was.
/// kResultFormatNotSupported for a channel layout the packets do not have, a negative size or
/// a figure beyond 32 bits.
ZelResult decodedView(SoundFormat& f);

/// Registers class `ima4` under `iid`. The entry alone marks the class: its name and code are
/// not recorded, since the class serves two file types and fileFormatInfo gives them per type.
ZelResult registerClass(IZelRegistry* registry, void* registration, const ZelId& iid);

/// IZelCompressionInfo::GetFileFormatInfo of class `ima4`: the same name and code in AIFF-C and
/// 'snd ' files; other file types do not hold ima4. The name is copied as strncpy does:
/// zero-filled up to the capacity, and unterminated when the capacity leaves no room for the
/// terminator.
ZelResult fileFormatInfo(const ZelId* sampleType, uint32_t nameCapacity, char* nameOut, int32_t* idOut);

/// The registry object of class `ima4`, registering it under `Iid`.
template <class Self, const ZelId& Iid>
using Registration = RegistryEntry<Self, registerClass, Iid>;

/// The compression information of class `ima4`, with the module's view of decoded data as
/// packets; the decoded view is the decoder's.
template <class Self, FormatView Compressed>
class CompressionInfo : public FormatViews<Self, Compressed, decodedView> {
public:
    ZelResult ZEL_CALL GetFileFormatInfo(const ZelId* sampleType, uint32_t nameCapacity, char* nameOut,
                                         int32_t* idOut) override {
        return fileFormatInfo(sampleType, nameCapacity, nameOut, idOut);
    }
};

}  // namespace zel::ima4
