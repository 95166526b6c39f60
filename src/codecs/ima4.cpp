// The ima4 class: the IMA 4:1 decompressor for AIFF-C and 'snd ' data (compression type
// "ima4"), its registry entry and its views of a format before and after decoding.
#include <cstdint>
#include <cstring>

#include "codecs/ima4_packet.h"
#include "zelcore/buffered_decoder.h"
#include "zelcore/class_table.h"
#include "zelcore/format_views.h"

namespace zel {
namespace {

using ima4::decodableChannels;
using ima4::kIma4Code;
using ima4::servedSampleType;

// The entry alone marks the class as a decompressor.
class ima4_IZelRegister final : public ima4::Registration<ima4_IZelRegister, kIidSoundDecompress> {};

// The format views count whole packets for every channel, which is what the decoder delivers.
// A view that cannot be expressed (no channel layout the packets have, a negative size, a
// figure beyond 32 bits) is refused.

/// A decoded 16-bit format as packets: 128 decoded bytes become one 34-byte packet, in whole
/// packets for every channel. The frame count becomes packets per channel, as AIFF-C counts ima4
/// frames.
ZelResult compressedView(SoundFormat& f) {
    const int32_t channels = f.iNumChannels;
    if (!decodableChannels(channels) || f.iSize < 0) return kResultFormatNotSupported;
    const int64_t groups = f.iSize / (int64_t(2 * ima4::kPacketSamples) * channels);
    const int64_t size = groups * channels * ima4::kPacketBytes;  // below iSize: fits
    f.iSize = f.iPlaybackEnd = int32_t(size);
    f.iNumFrames = f.iPlaybackEndFrame = f.iNumFrames / int32_t(ima4::kPacketSamples);
    f.iBitsPerSample = 4;
    f.iBytesPerSample = 0;
    f.iCompressionType = kClsIma4;
    return kResultOk;
}

class ima4_IZelCompressionInfo final : public ima4::CompressionInfo<ima4_IZelCompressionInfo, compressedView> {};

/// The decoder. It works in groups: one packet for one channel, a left and a right packet for
/// two, and it decodes a group only once all of its bytes are in the input buffer; fewer bytes
/// left at the end of the buffer move to its start before the next read. What it produces
/// therefore does not depend on how the input sizes its reads. Each channel's predictor runs
/// on for the whole pass: only the first packet of each channel starts from its header. Both
/// buffers hold whole groups for one and for two channels.
class ima4_IZelSoundDecompress final
    : public BufferedDecoder<ima4_IZelSoundDecompress, 900 * ima4::kPacketBytes, 2048> {
public:
    // Container and codec key first: a format that is not ima4 data is someone else's to judge.
    // A channel count the packets cannot carry is refused as a bad file, so that an import
    // fails when the file is parsed rather than when it is decoded.
    ZelResult ZEL_CALL AcceptFormat(IZelDictionary* formatDict) override {
        if (!formatDict) return kResultInvalidArgument;
        if (ZelResult r = acceptCodecKey(formatDict, servedSampleType, kIma4Code); r != kResultOk) return r;
        int32_t channels = 0;
        if (ZelResult r = formatDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (!decodableChannels(channels)) return kResultBadSoundFile;
        // The file header gives the decoded 16 bits; what is stored has 4 bits a sample.
        const int32_t bits = 4;
        return formatDict->Put(kZelTypeInt32, &bits, 4, "SoundFormat_iBitsPerSample");
    }

    // The class's own operations, after FlushOutput.

    /// Decodes groups until the budget, the input or the room for output runs out. Returns
    /// kResultEndOfStream when no whole group is left in the budget or the input, 0 when the
    /// input has nothing for now or the output still holds samples. `byteStep` is the distance
    /// between code bytes; packets are contiguous, so only 1 is meaningful.
    virtual ZelResult ZEL_CALL DecodePackets(IZelStream* input, int32_t byteStep) {
        if (!ready() || !input || byteStep != 1) return kResultInvalidArgument;
        const uint32_t groupSamples = ima4::kPacketSamples * channels_;
        for (;;) {
            if (groupsLeft_ == 0) return kResultEndOfStream;
            if (ZelResult r = makeRoom(groupSamples); r != kResultOk) return settle(r);
            if (ZelResult r = need(input, groupBytes_); r != kResultOk) return settle(r);
            const uint8_t* group = consume(groupBytes_);
            int16_t* out = outputEnd();
            if (channels_ == 2) {
                const bool fromHeader[2] = {!started_[0], !started_[1]};
                ima4::decodePacketPair(group, group + ima4::kPacketBytes, state_, fromHeader, out);
                started_[0] = started_[1] = true;
            } else {
                ima4::decodePacket(group, state_[0], !started_[0], out, 1);
                started_[0] = true;
            }
            --groupsLeft_;
            commit(groupSamples);
        }
    }

private:
    friend BufferedDecoder;

    /// The channel count comes from the output format, which keeps it. The budget is the data
    /// window in whole packets for every channel.
    ZelResult setUp(IZelDictionary* inputDict, IZelDictionary* outputDict, uint32_t& budget) {
        int32_t size = 0;
        if (ZelResult r = inputDict->Get(kZelTypeInt32, &size, 4, "SoundFormat_iSize"); r < 0) return r;
        int32_t channels = 0;
        if (ZelResult r = outputDict->Get(kZelTypeInt32, &channels, 4, "SoundFormat_iNumChannels"); r < 0) return r;
        if (size < 0 || !decodableChannels(channels)) return kResultBadSoundFile;
        channels_ = uint32_t(channels);
        groupBytes_ = ima4::kPacketBytes * channels_;
        groupsLeft_ = uint32_t(size) / groupBytes_;
        budget = groupsLeft_ * groupBytes_;
        for (bool& s : started_) s = false;
        return kResultOk;
    }

    ZelResult decode(IZelStream* input) { return DecodePackets(input, 1); }

    uint32_t channels_ = 1;
    uint32_t groupBytes_ = ima4::kPacketBytes;
    uint32_t groupsLeft_ = 0;  // groups of the budget not yet decoded
    ima::Channel state_[ima4::kMaxChannels];
    bool started_[ima4::kMaxChannels] = {};  // the channel's first packet of the pass is done
};

constexpr InterfaceEntry kIma4Interfaces[] = {
    {&kIidRegister, ima4_IZelRegister::create},
    {&kIidCompressionInfo, ima4_IZelCompressionInfo::create},
    {&kIidSoundDecompress, ima4_IZelSoundDecompress::create},
};

}  // namespace

extern const ClassEntry kIma4Class;
constexpr ClassEntry kIma4Class = plainClass(kClsIma4, kIma4Interfaces);

#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit Windows host allocates instances of these sizes; they are fixed.
static_assert(kIma4Class.instanceSize == 24);
#elif defined(_WIN64)
// A 64-bit Windows host allocates them at its own width: the header is six 8-byte words.
static_assert(kIma4Class.instanceSize == 48);
#endif

}  // namespace zel
