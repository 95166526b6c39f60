// The body of the pack's decoder targets: one decoder object on arbitrary samples. The first
// bytes choose the format and the streams, the rest is the stored data:
//
//   0      bit 0 an AIFF-C format rather than a WAVE one (for a decoder that serves both), bit 1
//          a 'snd ' one (which no pack decoder serves); bits 2 to 7 the streams, as in the IMA
//          targets: a chunky input, a partial output, failing input, failing output, Begin again,
//          a stalling input
//   1      budget: 0 the data size, 1 less, 2 more than there is, 3 the value as it stands
//   2-11   read size, output takes, fail and the budget's value, as in the IMA targets
//   12     bits per sample as the file header states them: one of 8, 16, 24, 32, 12, 20, 64, 0,
//          40, or byte 13 itself
//   13     channels: value % 9
//   14     bit 0 a WAVE block alignment of byte 15 rather than one frame; bits 1-3 the
//          extensible sub-format: PCM, float, A-law, mu-law, IMA ADPCM or none known; bit 7 an
//          extension of byte 15 % 22 bytes rather than 22
//   15     see byte 14
//
// Besides the sanitizers, AcceptFormat and Begin must agree with the layout the header
// describes, and the decoded bytes are checked: the same data decoded from a host memory stream
// into another is the reference, of exactly the size the whole samples give. Whatever the reads
// and writes, the output is the reference, or a beginning of it when a stream failed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/decoder_fuzz.h"

namespace zelfuzz {

/// What a target's decoder serves.
struct PackCodec {
    ZelId classId;
    int32_t waveKey;      // 0: no WAVE form
    int32_t aiffKey;      // 0: no AIFF-C form
    uint32_t fixedBytes;  // stored bytes per sample, which a WAVE header must state; 0: from the bits
};

inline constexpr size_t kPackHeaderBytes = 16;

struct PackChoices : StreamChoices {
    bool aiff = false, snd = false;
    int32_t bits = 0, channels = 0, blockAlign = 0;
    uint16_t subFormat = 1;
    uint32_t extension = 22;
};

inline PackChoices choosePack(const PackCodec& codec, const uint8_t* header, size_t dataBytes) {
    PackChoices c;
    static_cast<StreamChoices&>(c) = chooseStreams(header[0], header[1], header + 2, dataBytes);
    c.aiff = codec.aiffKey != 0 && (codec.waveKey == 0 || (header[0] & 1));
    c.snd = header[0] & 2;
    const int32_t bitsTable[] = {8, 16, 24, 32, 12, 20, 64, 0, 40, header[13]};
    c.bits = bitsTable[header[12] % 10];
    c.channels = header[13] % 9;
    const uint16_t subFormats[] = {1, 3, 6, 7, 17, 0x1234, 1, 3};
    c.subFormat = subFormats[(header[14] >> 1) & 7];
    c.extension = (header[14] & 0x80) ? header[15] % 22u : 22u;
    return c;
}

/// The stored bytes per sample of the format `c` describes, or 0 for one the decoder must
/// refuse.
inline uint32_t storedBytes(const PackCodec& codec, const PackChoices& c) {
    if (c.snd || c.channels == 0) return 0;
    if (codec.fixedBytes != 0) {
        if (!c.aiff && c.bits != int32_t(8 * codec.fixedBytes)) return 0;
        return codec.fixedBytes;
    }
    const uint32_t bytes = c.bits > 0 && c.bits <= 64 ? uint32_t(c.bits + 7) / 8 : 0;
    // Format tag 1 reaches a pack decoder only past 32 bits, in either byte order.
    if (codec.waveKey == 1) return c.bits > 32 ? bytes : 0;
    if (codec.waveKey != 0xFFFE) return bytes <= 4 ? bytes : 0;
    if (c.extension < 22) return 0;
    switch (c.subFormat) {
        case 1:
            return bytes;
        case 3:
            return bytes == 4 || bytes == 8 ? bytes : 0;
        case 6:
        case 7:
            return bytes == 1 ? 1 : 0;
        default:
            return 0;
    }
}

/// Bytes of one decoded sample: linear samples keep their width up to 32 bits (wider ones give
/// their top 32), floats become 32-bit samples and companded ones 16-bit.
inline uint32_t decodedBytes(const PackCodec& codec, const PackChoices& c, uint32_t bytes) {
    const int32_t tag = codec.waveKey == 0xFFFE ? c.subFormat : codec.waveKey;  // 0: AIFF-C linear
    if (tag == 3) return 4;
    if (tag == 6 || tag == 7) return 2;
    return bytes < 4 ? bytes : 4;
}

inline SoundFormat packFormat(const PackCodec& codec, const PackChoices& c, uint32_t bytes) {
    SoundFormat f{};
    f.iSize = f.iPlaybackEnd = c.budget;
    f.iFrameRate = 44100;
    f.iCompressionType = codec.classId;
    f.iBitsPerSample = c.bits;
    f.iNumChannels = c.channels;
    f.iBytesPerFrame = int32_t(bytes) * c.channels;
    f.iNumFrames = f.iPlaybackEndFrame = f.iBytesPerFrame > 0 ? c.budget / f.iBytesPerFrame : 0;
    f.SampleType = c.snd ? zel::kClsSndAgent : c.aiff ? zel::kClsAiff : zel::kClsWave;
    if (!c.aiff && !c.snd) {
        f.iBytesPerBlock = c.blockAlign;
        if (codec.waveKey == 0xFFFE) {
            const uint8_t ext[26] = {uint8_t(c.extension),
                                     0,
                                     0,
                                     0,
                                     uint8_t(c.bits),
                                     0,
                                     3,
                                     0,
                                     0,
                                     0,
                                     uint8_t(c.subFormat),
                                     uint8_t(c.subFormat >> 8),
                                     0,
                                     0,
                                     0,
                                     0,
                                     0x10,
                                     0,
                                     0x80,
                                     0,
                                     0,
                                     0xAA,
                                     0,
                                     0x38,
                                     0x9B,
                                     0x71};
            std::memcpy(f.uPlatformData, ext, sizeof(ext));
        }
    }
    return f;
}

inline ZelRef<IZelSoundDecompress> newPackDecoder(zelhost::Host& host, const PackCodec& codec) {
    ZelRef<IZelSoundDecompress> decoder;
    if (host.create(codec.classId, decoder) < 0) fail("no decoder");
    return decoder;
}

inline void decodePack(zelhost::Host& host, const PackCodec& codec, const uint8_t* header, const uint8_t* data,
                       size_t size) {
    PackChoices c = choosePack(codec, header, size);
    const uint32_t bytes = storedBytes(codec, c);
    // A WAVE block alignment is one frame as the stated bits give it, or byte 15 (0 standing for
    // 0xFFFF); one that is not a frame of the stored samples makes the format one to refuse.
    const bool wave = !c.aiff && !c.snd;
    if (wave) {
        const uint32_t statedFrame = uint32_t(c.channels) * (uint32_t(std::max(c.bits, 0)) + 7) / 8;
        c.blockAlign = (header[14] & 1) ? (header[15] == 0 ? 0xFFFF : header[15]) : int32_t(statedFrame);
    }
    const bool valid = bytes != 0 && (!wave || uint32_t(c.blockAlign) == uint32_t(c.channels) * bytes);
    const SoundFormat f = packFormat(codec, c, bytes);
    const int32_t key = c.aiff ? codec.aiffKey : codec.waveKey;

    const Formats d = formats(host, f, key);
    ZelRef<IZelSoundDecompress> decoder = newPackDecoder(host, codec);
    const ZelResult accepted = decoder->AcceptFormat(d.in.get());
    if ((accepted == kResultOk) != valid) fail("AcceptFormat disagrees with the layout");
    const Streams s = streams(host, c, data, size);
    if (!begins(decoder.get(), d, s, c, valid)) return;
    const uint32_t out = decodedBytes(codec, c, bytes);
    // A stored byte gives at most two decoded ones, and a call writes at most 8192 bytes.
    driveToEnd(decoder.get(), d, s, c, size, 2 * uint64_t(size) + 64, 8192, false);
    if (c.beginAgain) return;  // the second pass reads on from where the first stopped

    // The reference: one pass between two memory streams, whole samples of whole frames only.
    ZelRef<zelhost::MemoryStream> input = host.newMemoryStream(std::vector<uint8_t>(data, data + size));
    ZelRef<zelhost::MemoryStream> output = host.newMemoryStream();
    if (input->Open(zelhost::kModeRead, 0) < 0 || output->Open(zelhost::kModeCreate, 0) < 0)
        fail("a memory stream did not open");
    ZelRef<IZelSoundDecompress> again = newPackDecoder(host, codec);
    if (again->Begin(d.in.get(), input.get(), d.out.get(), output.get()) != kResultOk)
        fail("a decodable format did not begin");
    ZelResult r = kResultOk;
    for (uint64_t calls = 0; calls < 64 + size / 1024 && r == kResultOk; ++calls)
        r = again->Process(input.get(), output.get());
    if (r != kResultSourceExhausted) fail("the reference decoding did not come to its end");
    (void)again->End(input.get(), output.get());
    const uint64_t frame = uint64_t(bytes) * uint32_t(c.channels);
    const uint64_t read = std::min<uint64_t>(uint64_t(uint32_t(c.budget)) / frame * frame, size);
    if (output->bytes().size() != read / bytes * out) fail("decoded size is wrong");

    const std::vector<uint8_t>& got = s.written();
    const std::vector<uint8_t>& expected = output->bytes();
    expectSameDecode(c, got, expected);
}

}  // namespace zelfuzz

/// The entry point of a target whose decoder serves what `codec` says.
#define ZEL_PACK_DECODER_TARGET(codec)                                                                         \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                                  \
        return zelfuzz::decodeInput<zelfuzz::kPackHeaderBytes>(                                                \
            data, size, [](zelhost::Host& host, const uint8_t* header, const uint8_t* rest, size_t restSize) { \
                zelfuzz::decodePack(host, codec, header, rest, restSize);                                      \
            });                                                                                                \
    }
