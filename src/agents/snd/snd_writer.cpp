// Writing one 'snd ' resource of format 2: a buffer command that points at the sound header,
// a standard header for 8-bit mono, an extended header for other linear sound and a compressed
// header for compressed data, then the samples copied through one buffer of host handle memory.
#include <limits>

#include "agents/export_io.h"
#include "agents/extended.h"
#include "agents/snd/snd_format.h"
#include "services/sound_services.h"

namespace zel::snd {
namespace {

using Piece = exportio::Piece<bytes::Order::Big>;

}  // namespace

ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary*, IZelStream* output) {
    if (!self || !callback || !soundStream || !formatDict || !output) return kResultInvalidArgument;
    ZelRef<IZelStream> heldOutput = ZelRef<IZelStream>::retain(output);
    exportio::ExportStart start;
    if (ZelResult r = exportio::startExport(self, callback, soundStream, formatDict, kClsSndAgent, start); r < 0)
        return r;
    const SoundFormat& record = start.record;

    const bool compressed = !zelIsNull(record.iCompressionType);
    uint32_t compression = 0;
    uint32_t codecFormat = kIma4;
    if (compressed) {
        // A compressor that names no code could only make a resource that names no codec.
        constexpr int32_t kNoCode = std::numeric_limits<int32_t>::min();
        int32_t code = kNoCode;
        if (ZelResult r = start.services->GetCompressorInfo(&record.iCompressionType, &kClsSndAgent, 0, nullptr, &code);
            r < 0)
            return r;
        if (code == kNoCode) return kResultFormatNotSupported;
        // A code wider than 16 bits is a four-character code ('ima4'): the identifier then says
        // that the format field names the codec, which is how the reader finds it again.
        const uint32_t reported = static_cast<uint32_t>(code);
        if (reported > 0xFFFF || reported == kFormatNamesCodec) {
            compression = kFormatNamesCodec;
            codecFormat = reported;
        } else {
            compression = reported;
        }
    }
    // The reader takes at most 65535 channels and linear samples of at most 32 bits, and no
    // sound without a rate.
    if (record.iSize < 0 || record.iFrameRate <= 0 || !exportio::headerHolds(record, 0xFFFF, 32))
        return kResultFormatNotSupported;
    const uint32_t dataSize = static_cast<uint32_t>(record.iSize);
    // The standard header has only the 16.16 rate, which holds at most 65535 Hz; the longer
    // headers hold the exact rate beside it.
    const bool standard =
        !compressed && record.iNumChannels == 1 && record.iBitsPerSample == 8 && record.iFrameRate <= 0xFFFF;

    IZelStream* out = heldOutput.get();
    uint32_t resourceStart = 0;
    if (ZelResult r = out->GetPosition(&resourceStart); r < 0) return r;
    if (ZelResult r = Piece().u16(2).u16(0).u16(1).u16(kBufferCommand).u16(0).writeTo(out); r < 0) return r;
    // The command's offset is where the sound header begins, counted from the resource's start.
    uint32_t here = 0;
    if (ZelResult r = out->GetPosition(&here); r < 0) return r;
    if (ZelResult r = Piece().u32(here + 4 - resourceStart).writeTo(out); r < 0) return r;

    // The fraction is 0. A rate above 65535 Hz keeps its low 16 bits here, which is how readers
    // know that the 80-bit field holds it exactly.
    const uint32_t rate = static_cast<uint32_t>(record.iFrameRate) << 16;
    Piece header;
    header.u32(0)
        .u32(standard ? dataSize : static_cast<uint32_t>(record.iNumChannels))
        .u32(rate)
        .u32(static_cast<uint32_t>(record.iLoopStartFrame))
        .u32(static_cast<uint32_t>(record.iLoopEndFrame))
        .u8(standard     ? kStandardHeader
            : compressed ? kCompressedHeader
                         : kExtendedHeader)
        .u8(60);  // base note: middle C
    if (!standard) {
        uint8_t rate80[extended::kExtendedBytes];
        extended::int32ToExtended(record.iFrameRate, rate80);
        header.u32(static_cast<uint32_t>(record.iNumFrames)).raw(rate80, sizeof(rate80)).u32(0);
        if (compressed) {
            // The sample size is that of the decoded samples.
            header.u32(codecFormat).u32(0).u32(0).u32(0).u16(compression).u16(0).u16(0).u16(16);
        } else {
            header.u32(0).u32(0).u16(static_cast<uint32_t>(record.iBitsPerSample)).u16(0).u32(0).u32(0).u32(0);
        }
    }
    if (ZelResult r = header.writeTo(out); r < 0) return r;

    exportio::CopyPlan plan;
    plan.size = dataSize;
    plan.compressed = compressed;
    // The resource holds big-endian samples; 8-bit ones are unsigned, as the host gives them.
    plan.conversion =
        compressed ? exportio::Conversion::None : exportio::bigEndianConversion(record.iBitsPerSample, false);
    plan.silence = !compressed && record.iBitsPerSample == 8 ? 0x80 : 0x00;
    exportio::HandleMemory memory(callback);
    return exportio::copySamples(start.chain.get(), out, plan, memory);
}

}  // namespace zel::snd
