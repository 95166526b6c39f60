// The tool's plan and its own sample path on a random record and random options. The first
// bytes are the record and the options, the rest is the sample data:
//
//   0      bits 0-3 the samples (8, 16, 24, 32 bits; 12 and 20 bits in whole bytes, their frame
//          counted whole or truncated; 32- and 64-bit floats of WAVE and of AIFF-C, extensible
//          floats; any depth from 1 to 40); bits 4-5 the file type whose conventions they follow
//   1      the channels: 0 to 200 as they are, above that a few of up to 65535
//   2-5    the record's rate: byte 2 picks from a table, or takes bytes 3-5 as they are
//   6-9    --rate: byte 6 keeps it, picks from the table, or takes bytes 7-9
//   10     bits 0-1 --channels (keep, 1, 2); bits 2-4 --bits (keep, 8, 16, 24, 32); bits 5-7
//          --compress (keep, none, adpcm, ima4, fl32, fl64, alaw, ulaw)
//   11     bit 0 --resample hq; bit 1 --dither; bits 2-3 the target (WAVE, AIFF, 'snd '); bit 4 a
//          source that hands out few bytes per read; bit 5 one that stalls; bit 6 one that fails
//   12-14  the record's data size: byte 12 % 4 the data's size, less or more by bytes 13-14, or
//          bytes 13-14 on their own (from 2^31 - 1 down when byte 12 is 128 or more)
//   15     the loop and the playback points, in eighths of the sound; the depth of byte 0's
//          any depth
//   16-17  the seed of the sizes the streams are read in; byte 16 the source's bytes per read
//
// The plan is made as `convert` makes it, the source goes through the path the plan chooses
// (the tool's wide stream where it says so, then the module's chain to the target), and each
// stream is read to its end in reads of random sizes, with read-aheads and short steps back.
// Whatever the source does, a stream that does not fail must give exactly the bytes its record
// promises, the wide stream exactly what the plan predicted, and a step back the same bytes
// again; no read may hang, and nothing may be left alive.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "fuzz/fuzz_streams.h"
#include "tools/zelsound/plan.h"
#include "tools/zelsound/rate_stage.h"
#include "tools/zelsound/wide.h"
#include "zel/pack_ids.h"

namespace {

constexpr size_t kHeaderBytes = 18;
/// A source that never fails.
constexpr uint32_t kNever = 0xFFFFFFFF;
/// Output promised past this is not made: silence padded to a record of 2^31 bytes, or a rate
/// change from 1 Hz to 2^31 Hz, would take minutes without reaching anything new.
constexpr uint64_t kMostOutput = uint64_t{1} << 21;
/// The hq stage's cost grows with channels and ratio (and past a ratio of about 2^19 the library
/// never finishes); within these it stays a fraction of a second an input.
constexpr int32_t kHqMostChannels = 8;
constexpr int64_t kHqMostRatio = 16;

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
    return v;
}

/// A rate from byte `pick` and, when it says so, the three bytes after it. 0 stays 0 where
/// `keepable` (the option not given); the record's rate may be anything, 0 and negative included.
int32_t rate(const uint8_t* p, bool keepable) {
    static constexpr int32_t kRates[] = {1,     2,     3,     7,      100,    8000,    11025,      22050,
                                         44100, 48000, 96000, 192000, 384000, 1000000, 0x7FFFFFFF, 0x40000000};
    const uint8_t pick = p[0];
    if (keepable && pick < 64) return 0;
    const uint32_t raw = le(p + 1, 3) | uint32_t(pick & 0x3F) << 24;
    // --rate takes 1 Hz to 1 MHz, as the tool's parser holds it (and the plan relies on).
    if (keepable) return pick < 192 ? std::min(kRates[pick % 16], 1000000) : int32_t(1 + raw % 1000000);
    if (pick < 192) return kRates[pick % 16];
    return pick >= 0xF0 ? -int32_t(raw & 0xFFFF) : int32_t(raw);
}

int32_t channels(uint8_t v) {
    static constexpr int32_t kMany[] = {255, 256, 1000, 4096, 32767, 32768, 65534, 65535};
    return v <= 200 ? v : kMany[v % 8];
}

/// The record of the source: `data` bytes of samples as byte 0 says, at the header's rate.
SoundFormat sourceRecord(const uint8_t* h, size_t data) {
    static constexpr ZelId kTypes[4] = {zel::kClsWave, zel::kClsAiff, zel::kClsSndAgent, zel::kClsWave};
    SoundFormat f{};
    f.SampleType = kTypes[(h[0] >> 4) & 3];
    f.iNumChannels = channels(h[1]);
    f.iFrameRate = rate(h + 2, false);
    const int form = h[0] & 15;
    static constexpr int32_t kBits[] = {8, 16, 24, 32, 12, 12, 20, 32, 32, 64, 64, 32, 64, 0, 8, 16};
    f.iBitsPerSample = form == 13 ? 1 + h[15] % 40 : kBits[form];
    int32_t sampleBytes = (f.iBitsPerSample + 7) / 8;
    if (form >= 7 && form <= 10) {
        // Floats as a WAVE file (little-endian) or an AIFF-C file (big-endian) holds them.
        f.iCompressionType = form <= 8 ? zel::pack::kClsFl32 : zel::pack::kClsFl64;
        f.SampleType = form == 7 || form == 9 ? zel::kClsWave : zel::kClsAiff;
    } else if (form == 11 || form == 12) {
        // WAVE's extensible format with the float sub-format: length, valid bits, mask, id.
        f.iCompressionType = zel::pack::kClsExtensible;
        f.SampleType = zel::kClsWave;
        static constexpr uint8_t kExtension[26] = {22, 0, 0, 0,    0, 0,    0, 0, 0,    0, 3,    0,    0,
                                                   0,  0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        std::memcpy(f.uPlatformData, kExtension, sizeof(kExtension));
        f.uPlatformData[4] = uint8_t(f.iBitsPerSample);
    }
    // A 12- or 20-bit record may count its frame whole or truncated; both are read.
    const int64_t frame =
        form == 5 ? int64_t{f.iNumChannels} * f.iBitsPerSample / 8 : int64_t{f.iNumChannels} * sampleBytes;
    f.iBytesPerFrame = int32_t(std::min<int64_t>(frame, 0x7FFFFFFF));
    f.iBytesPerSample = f.iBitsPerSample / 8;
    f.iBytesPerBlock = f.iBytesPerFrame;

    const auto size = int64_t(data);
    const uint32_t by = le(h + 13, 2);
    int64_t bytes = size;
    switch (h[12] % 4) {
        case 1:
            bytes = size - by % (size + 1);
            break;
        case 2:
            bytes = size + by;
            break;
        case 3:
            bytes = h[12] >= 128 ? 0x7FFFFFFF - int64_t{by} : by;
            break;
        default:
            break;
    }
    f.iSize = int32_t(bytes);
    const int64_t wholeFrame = std::max<int64_t>(int64_t{f.iNumChannels} * sampleBytes, 1);
    f.iNumFrames = int32_t(bytes / wholeFrame);
    f.iByteRate = int32_t(std::clamp<int64_t>(int64_t{f.iFrameRate} * frame, INT32_MIN, INT32_MAX));
    // Loop and playback points in eighths of the sound; a loop end before its start included.
    auto at = [&](int eighths) { return int32_t(int64_t{f.iNumFrames} * eighths / 8); };
    f.iLoopStartFrame = at(h[15] & 7);
    f.iLoopEndFrame = at((h[15] >> 3) & 7);
    f.iPlaybackStartFrame = at(h[15] >> 6);
    f.iPlaybackEndFrame = f.iNumFrames;
    auto byteOf = [&](int32_t frames) {
        return int32_t(std::clamp<int64_t>(int64_t{frames} * frame, INT32_MIN, INT32_MAX));
    };
    f.iLoopStart = byteOf(f.iLoopStartFrame);
    f.iLoopEnd = byteOf(f.iLoopEndFrame);
    f.iPlaybackStart = byteOf(f.iPlaybackStartFrame);
    f.iPlaybackEnd = f.iSize;
    return f;
}

zelsound::ConvertOptions options(const uint8_t* h) {
    using zelsound::Compression;
    static constexpr Compression kCompress[8] = {Compression::Keep, Compression::None, Compression::Adpcm,
                                                 Compression::Ima4, Compression::Fl32, Compression::Fl64,
                                                 Compression::Alaw, Compression::Ulaw};
    static constexpr int kBits[8] = {0, 8, 16, 24, 32, 0, 16, 0};
    static constexpr const char* kTo[4] = {"wav", "aiff", "snd", "wav"};
    zelsound::ConvertOptions o;
    o.input = "in";
    o.output = "out";
    o.rate = rate(h + 6, true);
    o.channels = (h[10] & 3) == 3 ? 0 : h[10] & 3;
    o.bits = kBits[(h[10] >> 2) & 7];
    o.compress = kCompress[h[10] >> 5];
    o.hq = (h[11] & 1) != 0;
    o.dither = (h[11] & 2) != 0;
    o.to = kTo[(h[11] >> 2) & 3];
    return o;
}

/// The record as the module's chain and the tool's path take it: its linear form, as convert
/// asks the services for it.
SoundFormat linearOf(zelhost::Host& host, const SoundFormat& f) {
    SoundFormat linear = f;
    if (zelIsNull(f.iCompressionType)) return linear;
    ZelRef<IZelSoundServices> services;
    ZelResult r = host.create(zel::kClsSoundServices, services);
    if (r >= 0) r = services->GetDecompressedFormat(&f.iCompressionType, &f, &linear);
    if (r < 0) linear = f;
    return linear;
}

/// A small generator of read sizes, steps back and read-aheads.
class Reads {
public:
    explicit Reads(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    /// 1 to 64 KiB, mostly small, now and then exactly a few frames' worth.
    uint32_t size() {
        const uint32_t r = next();
        switch (r & 3) {
            case 0:
                return 1 + (r >> 8) % 16;
            case 1:
                return 1 + (r >> 8) % 4096;
            case 2:
                return 1 + (r >> 8) % 65536;
            default:
                return 1024u << ((r >> 8) % 6);
        }
    }

private:
    uint32_t state_;
};

/// Reads `stream` to its end in pieces `reads` chooses, now and then reading ahead first or
/// stepping back up to a kibibyte into what the last read gave, both of which must give the
/// bytes read before. Returns the bytes it read; `failed` says whether a read failed.
uint64_t readAll(IZelStream* stream, Reads& reads, uint64_t promised, bool& failed) {
    failed = false;
    std::vector<uint8_t> seen;
    std::vector<uint8_t> buffer;
    uint32_t position = 0;
    uint32_t last = 0;  // the bytes the last read gave
    // Every read but a step back moves on by a byte at least or ends the stream; a few more
    // than the bytes promised is the most a stream that keeps its promise can take.
    const uint64_t mostReads = 2 * promised + 64;
    for (uint64_t n = 0; n < mostReads; ++n) {
        const uint32_t count = reads.size();
        buffer.assign(count, 0);
        const uint32_t r = reads.next();
        uint32_t ahead = 0;
        // A read-ahead of up to 16 KiB: what the wide stream keeps behind its reader, and so
        // what it can give again (a longer one is packed straight into the caller's buffer and
        // only its last 16 KiB are kept; nothing in the module reads ahead of a sound's data).
        if ((r & 15) == 0 && stream->ReadAhead(buffer.data(), std::min<uint32_t>(count, 16384), &ahead) < 0) {
            failed = true;
            return position;
        }
        if (ahead > 0) {
            // What was read ahead is read again, and must be the same.
            const uint32_t got = ahead;
            std::vector<uint8_t> again(got);
            uint32_t gotAgain = 0;
            const ZelResult e = stream->Read(again.data(), got, &gotAgain);
            if (e < 0 && e != kResultEndOfStream) {
                failed = true;
                return position;
            }
            if (gotAgain != got || std::memcmp(again.data(), buffer.data(), got) != 0)
                zelfuzz::fail("a read after a read-ahead gave other bytes");
            seen.insert(seen.end(), again.begin(), again.end());
            position += got;
            last = got;
            if (seen.size() > promised) zelfuzz::fail("a stream gave more bytes than its record promised");
            continue;
        }
        // A step back stays inside the last read: what the module's views do when they give a
        // part sample back.
        if ((r & 15) == 1 && last > 0) {
            const uint32_t back = std::min<uint32_t>(1 + (r >> 4) % 1024, last);
            if (stream->SetPosition(position - back) < 0) zelfuzz::fail("a step back was refused");
            buffer.resize(std::max<size_t>(buffer.size(), back));
            uint32_t got = 0;
            const ZelResult e = stream->Read(buffer.data(), back, &got);
            if (e < 0) zelfuzz::fail("a step back found its bytes gone");
            if (got != back || std::memcmp(buffer.data(), seen.data() + (position - back), back) != 0)
                zelfuzz::fail("a step back gave other bytes");
            continue;
        }
        uint32_t got = 0;
        const ZelResult e = stream->Read(buffer.data(), count, &got);
        last = got;
        seen.insert(seen.end(), buffer.begin(), buffer.begin() + got);
        position += got;
        if (seen.size() > promised) zelfuzz::fail("a stream gave more bytes than its record promised");
        if (e == kResultEndOfStream || (e >= 0 && got == 0)) return position;
        if (e < 0) {
            failed = true;
            return position;
        }
    }
    zelfuzz::fail("a stream did not come to its end");
}

/// One input through the plan and the path it chooses.
void run(zelhost::Host& host, const uint8_t* h, const uint8_t* data, size_t size) {
    SoundFormat record = sourceRecord(h, size);
    zelsound::ConvertOptions asked = options(h);
    const ZelId target = zelsound::targetFor(asked);
    zelsound::ConvertPlan plan = zelsound::makePlan(asked, target, record, linearOf(host, record));
    // Only the samples the readers deliver as they are: the decoders have targets of their own.
    if (plan.decode || plan.o.moduleChain) return;
    plan.bytes = zelsound::predictDataBytes(plan, record);
    if (!zelsound::planRefusal(plan).empty()) return;
    if (plan.bytes > kMostOutput) return;
    if (plan.wide && plan.wideTarget.hq) {
        const int32_t out = plan.wideTarget.channels > 0 ? plan.wideTarget.channels : record.iNumChannels;
        const int64_t from = std::max(record.iFrameRate, 1);
        const int64_t to = std::max(plan.wideTarget.rate, 1);
        if (out > kHqMostChannels || std::max(from, to) > kHqMostRatio * std::min(from, to) ||
            !zelsound::hqResamplerAvailable())
            plan.wideTarget.hq = false;
    }

    const uint32_t chunk = h[11] & 16 ? 1 + le(h + 16, 1) % 97 : 0x7FFFFFFF;
    const bool stalls = (h[11] & 32) != 0;
    const uint32_t failAfter = h[11] & 64 ? uint32_t(size / 2) : kNever;
    auto source =
        ZelRef<IZelStream>::adopt(new zelfuzz::ChunkyInput(host.counts(), data, size, chunk, failAfter, stalls));
    const bool sourceFails = failAfter != kNever;
    Reads reads(le(h + 16, 2));

    SoundFormat format = record;
    ZelRef<IZelStream> stream = ZelRef<IZelStream>::retain(source.get());
    if (plan.wide) {
        std::string error;
        zelsound::WideCounts counts;
        if (!zelsound::convertWide(host, format, stream, plan.wideTarget, error, &counts)) return;
        // The sound as the writer is given it: exactly what the plan said would be written.
        const bool encodes = !zelIsNull(plan.compressor) && plan.compressor != format.iCompressionType;
        if (!encodes && uint64_t(std::max(format.iSize, 0)) != plan.bytes)
            zelfuzz::fail("the wide path's record is not the size the plan predicted");
        if (format.iSize < 0 || format.iNumChannels < 1 || format.iBytesPerFrame < 1 ||
            format.iSize % format.iBytesPerFrame != 0 || format.iNumFrames > format.iSize / format.iBytesPerFrame)
            zelfuzz::fail("the wide path's record is not whole frames");
        // Read whole, the wide stream gives what it promised, whatever its source did (a
        // failing source aside): a source that ends early is made up with silence.
        {
            ZelRef<IZelStream> probe = ZelRef<IZelStream>::retain(stream.get());
            Reads again(le(h + 16, 2) + 1);
            bool failed = false;
            const uint64_t got = readAll(probe.get(), again, uint64_t(format.iSize), failed);
            if (failed && !sourceFails) zelfuzz::fail("the wide stream failed on a source that does not");
            if (!failed && got != uint64_t(format.iSize))
                zelfuzz::fail("the wide stream did not give the bytes its record promised");
        }
        // The chain below reads it again from the start: a wide stream is made once, so it
        // is made again over a fresh source.
        source =
            ZelRef<IZelStream>::adopt(new zelfuzz::ChunkyInput(host.counts(), data, size, chunk, failAfter, stalls));
        stream = ZelRef<IZelStream>::retain(source.get());
        format = record;
        if (!zelsound::convertWide(host, format, stream, plan.wideTarget, error, &counts))
            zelfuzz::fail("the wide path refused a sound the second time");
    }

    // The module's chain writes it, encoding where the options say, as convert asks.
    auto dictionary = host.newDictionary();
    if (const zelsound::CompressionEntry* e = zelsound::compressionEntry(asked.compress); e != nullptr)
        (void)dictionary->putId("PrefCompressor", e->cls);
    if (plan.o.rate > 0) (void)dictionary->putInt("PrefFrameRate", plan.o.rate);
    if (plan.left.channels > 0) (void)dictionary->putInt("PrefNumChannels", plan.left.channels);
    if (plan.left.bits > 0) (void)dictionary->putInt("PrefBitsSample", plan.left.bits);
    ZelRef<IZelSoundServices> services;
    if (host.create(zel::kClsSoundServices, services) < 0) zelfuzz::fail("no sound services");
    SoundFormat written{};
    ZelRef<IZelStream> chain;
    if (services->BuildExportChain(&format, stream.get(), &target, dictionary.get(), &written, chain.put()) < 0) return;
    if (chain->Open(zelhost::kModeRead, 0) < 0) return;
    bool failed = false;
    const uint64_t got = readAll(chain.get(), reads, uint64_t(std::max(written.iSize, 0)), failed);
    (void)chain->Close();
    // Through the tool's path the chain's source never ends early, so the chain gives all.
    if (plan.wide && !failed && !sourceFails && got != uint64_t(std::max(written.iSize, 0)))
        zelfuzz::fail("the chain over the wide stream did not give the bytes its record promised");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    zelhost::Host& host = zelfuzz::host();
    const zelhost::LiveCounts before = host.counts();
    run(host, data, data + kHeaderBytes, size - kHeaderBytes);
    zelfuzz::expectBalanced(before);
    return 0;
}
