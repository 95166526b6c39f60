// Writing one 'snd ' resource of format 2: a buffer command that points at the sound header,
// a standard header for 8-bit mono, an extended header for other linear sound and a compressed
// header for compressed data, then the samples copied through one buffer of host handle memory.
#include <limits>

#include "agents/container_bytes.h"
#include "agents/export_io.h"
#include "agents/extended.h"
#include "agents/instrument.h"
#include "agents/snd/snd_format.h"
#include "services/sound_services.h"

namespace zel::snd {
namespace {

using Piece = exportio::Piece<bytes::Order::Big>;

/// The sound header's kind and the compressed header's codec fields.
struct Layout {
    bool compressed = false;
    bool standard = false;
    uint32_t compression = 0;      ///< the 16-bit compression identifier
    uint32_t codecFormat = kIma4;  ///< the format field, naming the codec when the identifier says so
    uint32_t dataSize = 0;
    uint32_t baseNote = 60;  ///< middle C
};

[[nodiscard]] ZelResult planCompression(const SoundFormat& record, IZelSoundServices* services, Layout& layout) {
    layout.compressed = !zelIsNull(record.iCompressionType);
    if (!layout.compressed) return kResultOk;
    // A compressor that names no code could only make a resource that names no codec.
    constexpr int32_t kNoCode = std::numeric_limits<int32_t>::min();
    int32_t code = kNoCode;
    if (ZelResult r = services->GetCompressorInfo(&record.iCompressionType, &kClsSndAgent, 0, nullptr, &code); r < 0)
        return r;
    if (code == kNoCode) return kResultFormatNotSupported;
    // A code wider than 16 bits is a four-character code ('ima4'): the identifier then says
    // that the format field names the codec, which is how the reader finds it again.
    const uint32_t reported = static_cast<uint32_t>(code);
    if (reported > 0xFFFF || reported == kFormatNamesCodec) {
        layout.compression = kFormatNamesCodec;
        layout.codecFormat = reported;
    } else {
        layout.compression = reported;
    }
    return kResultOk;
}

/// The resource header and its one buffer command, whose offset is where the sound header
/// begins, counted from the resource's start.
[[nodiscard]] ZelResult writeResourceHeader(IZelStream* out) {
    uint32_t resourceStart = 0;
    if (ZelResult r = out->GetPosition(&resourceStart); r < 0) return r;
    if (ZelResult r = Piece().u16(2).u16(0).u16(1).u16(kBufferCommand).u16(0).writeTo(out); r < 0) return r;
    uint32_t here = 0;
    if (ZelResult r = out->GetPosition(&here); r < 0) return r;
    return Piece().u32(here + kCommandOffsetBytes - resourceStart).writeTo(out);
}

[[nodiscard]] ZelResult writeSoundHeader(IZelStream* out, const SoundFormat& record, const Layout& layout) {
    // The fraction is 0. A rate above 65535 Hz keeps its low 16 bits here, which is how readers
    // know that the 80-bit field holds it exactly.
    const uint32_t rate = static_cast<uint32_t>(record.iFrameRate) << 16;
    Piece header;
    header.u32(0)
        .u32(layout.standard ? layout.dataSize : static_cast<uint32_t>(record.iNumChannels))
        .u32(rate)
        .u32(static_cast<uint32_t>(record.iLoopStartFrame))
        .u32(static_cast<uint32_t>(record.iLoopEndFrame))
        .u8(layout.standard     ? kStandardHeader
            : layout.compressed ? kCompressedHeader
                                : kExtendedHeader)
        .u8(layout.baseNote);
    if (!layout.standard) {
        uint8_t rate80[extended::kExtendedBytes];
        extended::int32ToExtended(record.iFrameRate, rate80);
        header.u32(static_cast<uint32_t>(record.iNumFrames)).raw(rate80, sizeof(rate80)).u32(0);
        if (layout.compressed) {
            // The sample size is that of the decoded samples.
            header.u32(layout.codecFormat).u32(0).u32(0).u32(0).u16(layout.compression).u16(0).u16(0).u16(16);
        } else {
            header.u32(0).u32(0).u16(static_cast<uint32_t>(record.iBitsPerSample)).u16(0).u32(0).u32(0).u32(0);
        }
    }
    return header.writeTo(out);
}

[[nodiscard]] ZelResult writeSamples(IZelStream* out, IZelStream* chain, const SoundFormat& record,
                                     exportio::HandleMemory& memory, const Layout& layout) {
    exportio::CopyPlan plan;
    plan.size = layout.dataSize;
    plan.compressed = layout.compressed;
    // The resource holds big-endian samples; those in a byte (1 to 8 bits) are unsigned, as the
    // host gives them.
    plan.conversion =
        layout.compressed ? exportio::Conversion::None : exportio::bigEndianConversion(record.iBitsPerSample, false);
    plan.silence =
        !layout.compressed && container::inByteContainer(static_cast<uint32_t>(record.iBitsPerSample)) ? 0x80 : 0x00;
    return exportio::copySamples(chain, out, plan, memory);
}

}  // namespace

ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary*, IZelStream* output) {
    exportio::ExportStart start;
    if (ZelResult r = exportio::startExport(self, callback, soundStream, formatDict, output, kClsSndAgent, start);
        r < 0)
        return r;
    const SoundFormat& record = start.record;

    Layout layout;
    if (ZelResult r = planCompression(record, start.services.get(), layout); r < 0) return r;
    // The reader takes at most 65535 channels and linear samples of at most 32 bits, and no
    // sound without a rate.
    if (record.iSize < 0 || record.iFrameRate <= 0 || !exportio::headerHolds(record, 0xFFFF, 32))
        return kResultFormatNotSupported;
    layout.dataSize = static_cast<uint32_t>(record.iSize);
    // The base frequency is the instrument's note, middle C when it has none.
    instrument::Instrument instrument;
    if (ZelResult r = instrument::read(formatDict, instrument); r < 0) return r;
    if (instrument.note.set && instrument.note.value >= 0 && instrument.note.value <= 127)
        layout.baseNote = static_cast<uint32_t>(instrument.note.value);
    // The standard header has only the 16.16 rate, which holds at most 65535 Hz; the longer
    // headers hold the exact rate beside it. Its samples are bytes, which samples of fewer
    // bits fill as 8-bit ones do.
    layout.standard = !layout.compressed && record.iNumChannels == 1 &&
                      container::inByteContainer(static_cast<uint32_t>(record.iBitsPerSample)) &&
                      record.iFrameRate <= 0xFFFF;

    IZelStream* out = start.output.get();
    if (ZelResult r = writeResourceHeader(out); r < 0) return r;
    if (ZelResult r = writeSoundHeader(out, record, layout); r < 0) return r;
    exportio::HandleMemory memory(callback);
    return writeSamples(out, start.chain.get(), record, memory, layout);
}

}  // namespace zel::snd
