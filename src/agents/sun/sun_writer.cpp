// Writing Sun/NeXT audio: the six header words, the comment as the annotation, then the samples copied
// through one buffer of host handle memory. The data size is known before the first byte is
// written, so the header is never patched and the output need not seek.
//
// Linear samples are written signed and big-endian in the whole bytes their size needs; the
// compressed forms the format holds (mu-law, A-law, floats) come from the export chain in the
// big-endian order AIFF-C keeps them in, which is the format's own.
#include "agents/export_io.h"
#include "agents/sun/sun_format.h"
#include "agents/tags.h"
#include "services/sound_services.h"

namespace zel::sun {
namespace {

using Piece = exportio::Piece<bytes::Order::Big>;

/// The encoding of the record's data; kResultFormatNotSupported for data the format cannot
/// hold. Compressed data is known by the code its codec gives for this format, which is the
/// AIFF-C code of the same bytes.
[[nodiscard]] ZelResult encodingFor(const SoundFormat& record, IZelSoundServices* services, uint32_t& encoding) {
    if (zelIsNull(record.iCompressionType)) {
        if (record.iBitsPerSample < 1 || record.iBitsPerSample > 32) return kResultFormatNotSupported;
        // Samples between whole bytes (12 or 20 bits) go in the container their size needs.
        encoding = kLinear8 + static_cast<uint32_t>(record.iBitsPerSample - 1) / 8;
        return kResultOk;
    }
    int32_t code = 0;
    if (ZelResult r = services->GetCompressorInfo(&record.iCompressionType, &kClsSunAgent, 0, nullptr, &code); r < 0)
        return r;
    const struct {
        uint32_t code;
        uint32_t encoding;
    } kHeld[] = {{bytes::fourccBE("ulaw"), kMuLaw},
                 {bytes::fourccBE("alaw"), kALaw},
                 {bytes::fourccBE("fl32"), kFloat32},
                 {bytes::fourccBE("fl64"), kFloat64}};
    for (const auto& held : kHeld) {
        if (held.code == static_cast<uint32_t>(code)) {
            encoding = held.encoding;
            return kResultOk;
        }
    }
    return kResultFormatNotSupported;
}

/// The annotation's bytes: the comment and at least one NUL, to a whole number of words; four
/// NUL bytes for a sound without a comment, the least the format's writers put there.
uint32_t annotationBytes(const tags::Held& comment) {
    return comment.empty() ? kWrittenAnnotationBytes : (comment.size() + 4) / 4 * 4;
}

[[nodiscard]] ZelResult writeHeader(IZelStream* out, const SoundFormat& record, uint32_t encoding,
                                    const tags::Held& comment) {
    const uint32_t annotation = annotationBytes(comment);
    if (ZelResult r = Piece()
                          .u32(kMagic)
                          .u32(kHeaderBytes + annotation)
                          .u32(static_cast<uint32_t>(record.iSize))
                          .u32(encoding)
                          .u32(static_cast<uint32_t>(record.iFrameRate))
                          .u32(static_cast<uint32_t>(record.iNumChannels))
                          .writeTo(out);
        r < 0)
        return r;
    if (!comment.empty()) {
        if (ZelResult r = exportio::writeAll(out, comment.data(), comment.size()); r < 0) return r;
    }
    const uint8_t zeros[4] = {};
    return exportio::writeAll(out, zeros, annotation - comment.size());
}

}  // namespace

ZelResult writeFile(IZelWriter* self, IZelCallback* callback, IZelStream* soundStream, IZelDictionary* formatDict,
                    IZelDictionary*, IZelStream* output) {
    exportio::ExportStart start;
    if (ZelResult r = exportio::startExport(self, callback, soundStream, formatDict, output, kClsSunAgent, start);
        r < 0)
        return r;
    const SoundFormat& record = start.record;
    uint32_t encoding = 0;
    if (ZelResult r = encodingFor(record, start.services.get(), encoding); r < 0) return r;
    // The reader takes at most 65535 channels, and no sound without a rate.
    if (record.iSize < 0 || record.iFrameRate <= 0 || record.iNumChannels < 1 || record.iNumChannels > 0xFFFF)
        return kResultFormatNotSupported;

    exportio::HandleMemory memory(callback);
    tags::Held comment;
    if (ZelResult r = comment.load(formatDict, soundtags::kComment, kZelTypeString, memory); r < 0) return r;
    // The header's offset is a 32-bit word; the text is far shorter than anything near it.
    if (comment.size() > tags::kMostTextBytes) return kResultFormatNotSupported;
    IZelStream* out = start.output.get();
    if (ZelResult r = writeHeader(out, record, encoding, comment); r < 0) return r;
    exportio::CopyPlan plan;
    plan.size = static_cast<uint32_t>(record.iSize);
    plan.compressed = !zelIsNull(record.iCompressionType);
    plan.conversion =
        plan.compressed ? exportio::Conversion::None : exportio::bigEndianConversion(record.iBitsPerSample, true);
    plan.silence = 0;  // zero bytes are silence in signed samples of any size
    return exportio::copySamples(start.chain.get(), out, plan, memory);
}

}  // namespace zel::sun
