// Microbenchmarks of the hot paths, each through the built module loaded by the reference host as
// an authoring host drives it: the two decoders per block size and channel count, the four
// filters, the pull stream with and without a rate change, the sample streams and the host's file
// streams. Bytes per second count the bytes each path delivers.
//
//   build/bin/zel_bench [--benchmark_filter=REGEX] [--benchmark_min_time=SECONDS]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support/adpcm_encoder.h"
#include "tests/support/ima4_encoder.h"

namespace {

using namespace zel;

/// One host with the module loaded, for the whole run.
zelhost::Host& theHost() {
    // The lambda runs on the first call only, so the module is loaded when something first asks
    // for the host, and later calls return the same object. A failed load ends the process here,
    // so callers never get a host without its module.
    static std::unique_ptr<zelhost::Host> host = [] {
        auto h = std::make_unique<zelhost::Host>();
        const char* env = std::getenv("ZEL_MODULE");
        // An empty ZEL_MODULE counts as unset and gives the default path.
        const std::string path = env && *env ? env : zelhost::defaultModulePath();
        std::string error;
        if (!h->loadModule(path, error) || h->buildRegistry() < 0) {
            std::fprintf(stderr, "zel_bench: cannot load %s: %s\n", path.c_str(), error.c_str());
            std::exit(1);
        }
        return h;
    }();
    return *host;
}

// Creates an object of `classId` and asks it for `iid`. Nothing ties T to `iid`: the caller must
// pass an identifier whose object can be driven as T. A failure ends the process, so the result is
// used without a test.
template <class T>
ZelRef<T> made(const ZelId& classId, const ZelId& iid) {
    ZelRef<T> out;
    // The filters are asked for by their own identifiers and driven as IZelSoundFilter.
    if (theHost().createInstance(classId, iid, out.putVoid()) < 0 || !out) {
        std::fprintf(stderr, "zel_bench: cannot create a module object\n");
        std::exit(1);
    }
    return out;
}

// Each call asks the host for an instance again, so the benchmarks call it before their timed
// loops.
ZelRef<IZelSoundServices> services() { return made<IZelSoundServices>(kClsSoundServices, kIidSoundServices); }

// The filters' Begin takes its formats as dictionaries, so the flat structure is turned into one
// through the sound services.
ZelRef<IZelDictionary> dictOf(const SoundFormat& f) {
    ZelRef<IZelDictionary> d;
    (void)services()->NewFormatDictionary(&f, d.put());
    return d;
}

/// A sound that keeps every code of the decoders busy: a sweep with noise on it.
int sample(int channel, uint32_t frame) {
    // One noise state serves all channels and calls, so the values depend on the order of calls:
    // two buffers made one after the other differ, while the same sequence of calls gives the same
    // data in every run.
    static uint32_t noise = 1;
    // A linear congruential generator that relies on unsigned 32-bit wraparound. Its low bits
    // repeat after short periods, which is why only the top twelve are used below.
    noise = noise * 1664525u + 1013904223u;
    const double t = frame / 44100.0;
    // The factor climbs from 200 to 2000 within each second and then falls back. As it also
    // multiplies t, the frequency heard in the first second runs from 200 to 3800 Hz. Adding
    // `channel` shifts each channel by one radian, so the channels are not copies of each other.
    const double sweep = std::sin(2 * 3.14159265358979 * (200 + 1800 * std::fmod(t, 1.0)) * t + channel);
    // The noise term is 0..4095 less 2048, so the sum stays within -22048..22047 and fits 16 bits
    // without clipping.
    return static_cast<int>(20000 * sweep) + static_cast<int>(noise >> 20) - 2048;
}

// Interleaves the channels frame by frame. Any width other than 8 is written as 16 bits, so `bits`
// must be 8 or 16 to match the format that `linear` describes.
std::vector<uint8_t> linearBytes(uint32_t frames, int channels, int bits) {
    std::vector<uint8_t> b;
    b.reserve(size_t{frames} * size_t(channels) * size_t(bits / 8));
    for (uint32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const int v = sample(c, f);
            if (bits == 8) {
                // Eight-bit samples are unsigned around 128: the extremes -22048 and 22047 shift
                // to -87 and 86 and are stored as 41 and 214.
                b.push_back(static_cast<uint8_t>((v >> 8) + 128));
            } else {
                // Low byte first: -2 is stored as FE FF.
                b.push_back(static_cast<uint8_t>(v));
                b.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
    }
    return b;
}

// Derives every size from four numbers, and sets the playback end to the end of the sound. For
// 44100 Hz, 16 bits, 2 channels and 88200 frames a frame is 4 bytes, the sound 352800 bytes and
// the rate 176400 bytes a second.
SoundFormat linear(int32_t rate, int32_t bits, int32_t channels, int32_t frames) {
    SoundFormat f{};
    f.iFrameRate = rate;
    f.iBitsPerSample = bits;
    f.iBytesPerSample = bits / 8;
    f.iNumChannels = channels;
    f.iBytesPerFrame = channels * bits / 8;
    f.iNumFrames = f.iPlaybackEndFrame = frames;
    f.iSize = f.iPlaybackEnd = frames * f.iBytesPerFrame;
    f.iByteRate = rate * f.iBytesPerFrame;
    f.SampleType = kClsWave;
    return f;
}

/// An output that takes everything and keeps nothing, so that only the path itself is timed.
class Sink final : public zelhost::HostObject<IZelStream> {
public:
    explicit Sink(zelhost::LiveCounts& counts) : HostObject(counts, kIidStream) {}
    ZelResult ZEL_CALL Open(int32_t, int32_t) override { return kResultOk; }
    ZelResult ZEL_CALL Close() override { return kResultOk; }
    ZelResult ZEL_CALL Read(void*, uint32_t, uint32_t* actualOut) override { return none(actualOut); }
    ZelResult ZEL_CALL ReadAhead(void*, uint32_t, uint32_t* actualOut) override { return none(actualOut); }
    // Accepts the full count each time, so a filter never has a partial write to handle. The data
    // is not read; DoNotOptimize keeps the compiler from treating the buffer as unused.
    ZelResult ZEL_CALL Write(const void* buffer, uint32_t count, uint32_t* acceptedOut) override {
        benchmark::DoNotOptimize(buffer);
        bytes += count;
        if (acceptedOut) *acceptedOut = count;
        return kResultOk;
    }
    // The position is the running total of bytes written, cut to 32 bits. SetPosition leaves it
    // alone, so it goes on growing from one iteration to the next.
    ZelResult ZEL_CALL GetPosition(uint32_t* positionOut) override {
        if (positionOut) *positionOut = static_cast<uint32_t>(bytes);
        return kResultOk;
    }
    ZelResult ZEL_CALL SetPosition(uint32_t) override { return kResultOk; }
    ZelResult ZEL_CALL GetEnd(uint32_t* endOut) override { return GetPosition(endOut); }
    ZelResult ZEL_CALL Flush() override { return kResultOk; }
    ZelResult ZEL_CALL GetModes(int32_t* modeOut, int32_t* flagsOut) override {
        if (modeOut) *modeOut = zelhost::kModeCreate;
        if (flagsOut) *flagsOut = 0;
        return kResultOk;
    }
    // Never reset; `drain` takes the difference around its loop.
    uint64_t bytes = 0;

private:
    // Reading gives the end of the stream at once, with a count of zero where the caller asked for
    // one.
    static ZelResult none(uint32_t* countOut) {
        if (countOut) *countOut = 0;
        return kResultEndOfStream;
    }
};

ZelRef<zelhost::MemoryStream> input(std::vector<uint8_t> bytes) {
    auto s = theHost().newMemoryStream(std::move(bytes));
    (void)s->Open(zelhost::kModeRead, 0);
    return s;
}

ZelRef<Sink> sink() { return zelhost::makeHostObject<Sink>(theHost().counts()); }

/// Calls Process until the filter reports the end or a failure; the bytes it wrote.
uint64_t drain(IZelSoundFilter* filter, IZelStream* in, Sink* out) {
    const uint64_t before = out->bytes;
    // The bound stops a filter that never reports its end. The end and a failure both leave the
    // loop the same way, so a failure shows only as fewer bytes.
    for (int calls = 0; calls < 10000000; ++calls)
        if (filter->Process(in, out) != kResultOk) break;
    return out->bytes - before;
}

/// A filter begun on `inFormat` to `outFormat` over `in`, run to its end once per iteration.
void runFilter(benchmark::State& state, IZelSoundFilter* filter, const SoundFormat& inFormat,
               const SoundFormat& outFormat, std::vector<uint8_t> data) {
    // Streams and dictionaries are made before the loop and stay out of the timing; Begin,
    // Process, End and the rewind of the input are inside it.
    auto in = input(std::move(data));
    auto out = sink();
    ZelRef<IZelDictionary> inDict = dictOf(inFormat), outDict = dictOf(outFormat);
    uint64_t bytes = 0;
    for (auto _ : state) {
        (void)in->SetPosition(0);
        if (filter->Begin(inDict.get(), in.get(), outDict.get(), out.get()) < 0) {
            state.SkipWithError("Begin failed");
            return;
        }
        bytes += drain(filter, in.get(), out.get());
        (void)filter->End(in.get(), out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// --- Decoders ------------------------------------------------------------------------------

void BM_AdpcmDecode(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const auto blockBytes = static_cast<uint32_t>(state.range(1));
    // Whole blocks only, so the length falls a little short of two seconds when the division
    // leaves a remainder.
    const uint32_t blocks = 44100 * 2 / zeltest::adpcm::framesPerBlock(channels, blockBytes);  // about 2 s
    zeltest::adpcm::Encoded e = zeltest::adpcm::encodeBlocks(channels, blockBytes, blocks, sample);
    SoundFormat f{};
    f.iSize = f.iPlaybackEnd = static_cast<int32_t>(e.bytes.size());
    f.iFrameRate = 44100;
    f.iCompressionType = kClsAdpcm;
    f.iBitsPerSample = 4;
    f.iNumChannels = channels;
    // At four bits a sample a stereo frame takes one byte; a mono frame takes half a byte, which
    // integer division turns into 0.
    f.iBytesPerFrame = channels / 2;
    f.SampleType = kClsWave;
    f.iBytesPerBlock = static_cast<int32_t>(blockBytes);
    auto decoder = made<IZelSoundDecompress>(kClsAdpcm, kIidSoundDecompress);
    runFilter(state, decoder.get(), f, f, std::move(e.bytes));
}
BENCHMARK(BM_AdpcmDecode)
    ->ArgNames({"channels", "block"})
    ->ArgsProduct({{1, 2}, {256, 512, 1024, 2048}})
    ->Unit(benchmark::kMicrosecond);

void BM_Ima4Decode(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const uint32_t groups = 44100 * 2 / zeltest::ima4::kPacketSamples;  // about 2 s
    zeltest::adpcm::Encoded e = zeltest::ima4::encodePackets(channels, groups, sample);
    SoundFormat f{};
    f.iSize = static_cast<int32_t>(e.bytes.size());
    // These count packet groups, not sample frames.
    f.iNumFrames = f.iPlaybackEndFrame = static_cast<int32_t>(groups);
    f.iFrameRate = 44100;
    f.iBytesPerFrame = 2 * channels;
    f.iCompressionType = kClsIma4;
    f.iBitsPerSample = 4;
    f.iBytesPerSample = 2;
    f.iNumChannels = channels;
    f.SampleType = kClsAiff;
    auto decoder = made<IZelSoundDecompress>(kClsIma4, kIidSoundDecompress);
    runFilter(state, decoder.get(), f, f, std::move(e.bytes));
}
BENCHMARK(BM_Ima4Decode)->ArgName("channels")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// --- Filters -------------------------------------------------------------------------------

constexpr int32_t kFrames = 44100 * 2;

// The identifier is held by address and read only when a case runs. It alone selects the filter,
// since all cases share one class.
struct FilterCase {
    const ZelId* iid;
    int32_t bits, channels, outBits, outChannels;
};
// resample (bytes pass through; the rate is the pull stream's), mix, split, depth both ways.
const FilterCase kFilterCases[] = {
    {&kIidSoundResample, 16, 2, 16, 2}, {&kIidSoundMix, 16, 2, 16, 1}, {&kIidSoundMix, 8, 2, 8, 1},
    {&kIidSoundSplit, 16, 1, 16, 2},    {&kIidSoundSplit, 8, 1, 8, 2}, {&kIidSoundDepth, 16, 2, 8, 2},
    {&kIidSoundDepth, 8, 2, 16, 2},
};

void BM_Filter(benchmark::State& state) {
    const FilterCase& c = kFilterCases[state.range(0)];
    auto filter = made<IZelSoundFilter>(kClsSoundServices, *c.iid);
    // Rate and frame count are equal on both sides, so only width and channels change: case 1
    // reads 352800 bytes an iteration and should deliver half as many.
    runFilter(state, filter.get(), linear(44100, c.bits, c.channels, kFrames),
              linear(44100, c.outBits, c.outChannels, kFrames), linearBytes(kFrames, c.channels, c.bits));
}
// DenseRange includes its upper end, hence the -1. A row added to the table is run without a
// change here.
BENCHMARK(BM_Filter)
    ->ArgName("case")
    ->DenseRange(0, static_cast<int>(std::size(kFilterCases)) - 1)
    ->Unit(benchmark::kMicrosecond);
// case: 0 resample 16-bit stereo, 1 mix 16, 2 mix 8, 3 split 16, 4 split 8, 5 depth 16 to 8,
// 6 depth 8 to 16.

// --- Pull stream ---------------------------------------------------------------------------

/// Reads `stream` to its end in reads of the writers' copy buffer; the bytes read.
uint64_t readAll(IZelStream* stream, std::vector<uint8_t>& buffer) {
    uint64_t total = 0;
    for (int reads = 0; reads < 1000000; ++reads) {
        uint32_t got = 0;
        const ZelResult r = stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
        // Counted before the result is tested, so a last short read that also reports the end is
        // included. `got` starts at zero for each read.
        total += got;
        if (r != kResultOk || got == 0) break;
    }
    return total;
}

void BM_PullStream(benchmark::State& state) {
    const auto rate = static_cast<int32_t>(state.range(0));
    auto s = services();
    const SoundFormat in = linear(44100, 16, 2, kFrames);
    auto src = input(linearBytes(kFrames, 2, 16));
    // Larger than the whole sound of 352800 bytes, so the first read already asks for everything.
    std::vector<uint8_t> buffer(1048576);
    uint64_t bytes = 0;
    for (auto _ : state) {
        (void)src->SetPosition(0);
        SoundFormat out{};
        ZelRef<IZelStream> stream;
        ZelResult r;
        if (rate == 44100) {
            // No rate change: the resampling filter behind a pull stream at ratio 1.0 copies.
            auto filter = made<IZelSoundFilter>(kClsSoundServices, kIidSoundResample);
            r = s->OpenFilteredStream(&in, src.get(), filter.get(), &out, stream.put());
        } else {
            r = s->OpenResampledStream(&in, src.get(), rate, &out, stream.put());
        }
        // The order matters: the stream is tested for null before Open is called through it.
        if (r < 0 || !stream || stream->Open(0, 0) < 0) {
            state.SkipWithError("cannot open the pull stream");
            return;
        }
        bytes += readAll(stream.get(), buffer);
        (void)stream->Close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PullStream)->ArgName("rate")->Arg(44100)->Arg(22050)->Arg(48000)->Unit(benchmark::kMicrosecond);

// --- Sample streams ------------------------------------------------------------------------

void BM_SampleStream(benchmark::State& state) {
    // 0: 16-bit words swapped (AIFF), 1: 8-bit signed to unsigned, 2: bytes as they are.
    const auto kind = state.range(0);
    const int bits = kind == 1 ? 8 : 16;
    SoundFormat f = linear(44100, bits, 2, kFrames);
    auto s = services();
    auto under = input(linearBytes(kFrames, 2, bits));
    std::vector<uint8_t> buffer(1048576);
    uint64_t bytes = 0;
    for (auto _ : state) {
        ZelRef<IZelStream> samples;
        // Kind 2 sets neither flag and so shows the cost of the stream without a conversion.
        if (s->OpenSampleStream(&f, under.get(), kind == 0 ? 1 : 0, kind == 1 ? 1 : 0, samples.put()) < 0 ||
            samples->Open(0, 0) < 0) {
            state.SkipWithError("cannot open the sample stream");
            return;
        }
        (void)samples->SetPosition(0);
        bytes += readAll(samples.get(), buffer);
        (void)samples->Close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SampleStream)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// --- Host file streams ---------------------------------------------------------------------

std::string scratchPath() {
    // The process id keeps simultaneous runs apart. Both file benchmarks use this one path, one
    // after the other, and remove the file when done.
    return (std::filesystem::temp_directory_path() / ("zel_bench_" + std::to_string(::getpid()) + ".tmp")).string();
}

// Must stay a multiple of the piece sizes: the write loop sends whole pieces, 8192 of 2048 bytes
// or 16 of 1048576, and the throughput is computed from this constant.
constexpr uint32_t kFileBytes = 16u << 20;

void BM_FileStreamWrite(benchmark::State& state) {
    // The piece size of the writers' byte exchange, and of the copy buffer.
    const auto piece = static_cast<uint32_t>(state.range(0));
    const std::string path = scratchPath();
    std::vector<uint8_t> data(piece, 0x5A);
    for (auto _ : state) {
        auto file = theHost().newFileStream(path);
        if (file->Open(zelhost::kModeCreate, 0) < 0) {
            state.SkipWithError("cannot create the scratch file");
            // Leaves the loop instead of returning, so the scratch file is still removed below.
            break;
        }
        for (uint32_t done = 0; done < kFileBytes; done += piece) (void)file->Write(data.data(), piece, nullptr);
        (void)file->Close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
    zelhost::removeFile(path);
}
BENCHMARK(BM_FileStreamWrite)->ArgName("piece")->Arg(2048)->Arg(1048576)->Unit(benchmark::kMicrosecond);

void BM_FileStreamRead(benchmark::State& state) {
    // The filters' input reads, and the copy buffer's.
    const auto piece = static_cast<uint32_t>(state.range(0));
    const std::string path = scratchPath();
    {
        // The inner scope releases the writing stream and its 16 MiB buffer before the timed reads
        // begin.
        auto file = theHost().newFileStream(path);
        std::vector<uint8_t> data(kFileBytes, 0x5A);
        if (file->Open(zelhost::kModeCreate, 0) < 0 || file->Write(data.data(), kFileBytes, nullptr) < 0) {
            state.SkipWithError("cannot write the scratch file");
            return;
        }
        (void)file->Close();
    }
    std::vector<uint8_t> buffer(piece);
    for (auto _ : state) {
        auto file = theHost().newFileStream(path);
        if (file->Open(zelhost::kModeRead, 0) < 0) {
            state.SkipWithError("cannot open the scratch file");
            break;
        }
        // Starts at `piece` to enter the loop, which ends on the first read that gives less. The
        // file holds exactly 512 pieces of 32768 bytes, so the end is found by one further read.
        uint32_t got = piece;
        while (got == piece) (void)file->Read(buffer.data(), piece, &got);
        (void)file->Close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
    zelhost::removeFile(path);
}
BENCHMARK(BM_FileStreamRead)->ArgName("piece")->Arg(32768)->Arg(1048576)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines `main`, which has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
