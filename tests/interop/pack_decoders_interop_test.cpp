// The pack's decoders against the peers: files of every format the pack reads, written by sox,
// ffmpeg and libsndfile, decode through the modules to the samples each peer decodes them to;
// and the copies the module writes of them (the data kept as stored) decode in every peer to
// the module's samples.
//
// The peers decode to their widest form and the comparison applies the module's stated rules:
// linear and companded data exactly, 24- and 32-bit samples at their own width; floats are
// scaled by 2^31, rounded to nearest with ties to even and clipped to 32 bits.
//
// The pack's encoders against the peers too: A-law and mu-law made from 16-bit samples are
// sox's codes, and what the float and companding encoders write decodes in every peer to the
// samples they were made from; 24- and 32-bit files of the peers copy into the other file type
// with every bit.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/transfer.h"
#include "tests/agents/import_support.h"
#include "tests/pack/pack_files.h"
#include "tests/pack/pack_fixture.h"
#include "tests/support/process.h"
#include "zel/pack_ids.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::ImportMode;

enum class Kind { Linear16, Linear8, Wide, Companded, Float };
enum Peer : unsigned { kSox = 1, kFfmpeg = 2, kSndfile = 4, kAll = 7 };

struct Row {
    const char* name;     // also the file name
    const char* command;  // makes {out} from {16}, {24}, {8} or {f}, the sources
    Kind kind;
    unsigned readers = kAll;  // the peers that read this format
};

std::string replaced(std::string s, const std::string& what, const std::string& with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

std::vector<int16_t> s16(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t k = 0; k < out.size(); ++k) out[k] = int16_t(uint8_t(bytes[2 * k]) | uint8_t(bytes[2 * k + 1]) << 8);
    return out;
}

/// A peer's 32-bit samples cut to their top `bytes` bytes, little-endian.
std::vector<uint8_t> widest(const std::string& s32, int bytes) {
    std::vector<uint8_t> out;
    for (size_t k = 0; k + 4 <= s32.size(); k += 4)
        for (int b = 4 - bytes; b < 4; ++b) out.push_back(uint8_t(s32[k + size_t(b)]));
    return out;
}
std::vector<uint8_t> rounded(const std::string& f64) {
    std::vector<uint8_t> out;
    for (size_t k = 0; k + 8 <= f64.size(); k += 8) {
        double x = 0;
        std::memcpy(&x, f64.data() + k, 8);
        const double v = std::nearbyint(x * 2147483648.0);  // the default mode: nearest, ties to even
        const auto s = int32_t(v > 2147483647.0 ? 2147483647.0 : v < -2147483648.0 ? -2147483648.0 : v);
        packfiles::append(out, packfiles::le(uint32_t(s), 4));
    }
    return out;
}

class PackDecoderInteropTest : public PackTest {
protected:
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "sndfile-convert"})
            if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        PackTest::SetUp();
        if (HasFatalFailure()) return;
        // Music-like material: a tone in each channel, modulated by noise, with a fade in and out.
        for (const auto& [key, encoding] : std::vector<std::pair<std::string, std::string>>{
                 {"16", "-b 16"}, {"24", "-b 24"}, {"8", "-b 8"}, {"f", "-e floating-point -b 32"}}) {
            sources[key] = path("source" + key + ".wav");
            peer("sox -D -n -r 22050 -c 2 " + encoding + " " + zeltest::quoted(sources[key]) +
                 " synth 0.4 sine 220 sine 331 synth 0.4 pinknoise amod 0.7 fade q 0.05 0.4 0.1 gain -1");
        }
    }

    void TearDown() override {
        for (const auto& entry : sources) std::remove(entry.second.c_str());
        std::remove(path("sndfile.raw").c_str());
        PackTest::TearDown();
    }

    std::string path(const std::string& name) { return tempPath(name); }

    std::string peer(const std::string& command) {
        CommandRun run = runCommand(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
        return run.out;
    }

    /// `file` decoded by the peer in the form `kind` is compared in.
    std::string peerDecode(Peer who, const std::string& file, const std::string& form) {
        static const std::map<std::string, std::vector<std::string>> forms = {
            {"s16", {"-e signed -b 16 -L", "-f s16le", "-pcm16"}},
            {"u8", {"-e unsigned -b 8", "-f u8", "-pcmu8"}},
            {"s32", {"-e signed -b 32 -L", "-f s32le", "-pcm32"}},
            {"f64", {"-e floating-point -b 64 -L", "-f f64le", "-float64"}},
        };
        const auto& f = forms.at(form);
        if (who == kSox) return peer("sox -D " + zeltest::quoted(file) + " -t raw " + f[0] + " -");
        if (who == kFfmpeg) {
            return peer("ffmpeg -v error -i " + zeltest::quoted(file) + " " + f[1] + " -");
        }
        const std::string raw = path("sndfile.raw");
        std::remove(raw.c_str());
        peer("sndfile-convert -endian=little " + f[2] + " " + zeltest::quoted(file) + " " + zeltest::quoted(raw) +
             " 2>&1");
        const std::vector<uint8_t> bytes = aiffchunks::readFile(raw);
        return std::string(bytes.begin(), bytes.end());
    }

    /// What `who` makes of `file`, by the module's rules for `kind`, as bytes the module delivers
    /// (`bits` wide where the kind keeps the stored width).
    std::vector<uint8_t> expected(Peer who, const std::string& file, Kind kind, int32_t bits = 16) {
        std::vector<int16_t> samples;
        switch (kind) {
            case Kind::Linear8: {
                const std::string u8 = peerDecode(who, file, "u8");
                return std::vector<uint8_t>(u8.begin(), u8.end());
            }
            case Kind::Linear16:
            case Kind::Companded:
                samples = s16(peerDecode(who, file, "s16"));
                break;
            case Kind::Wide:
                return widest(peerDecode(who, file, "s32"), bits / 8);
            case Kind::Float:
                return rounded(peerDecode(who, file, "f64"));
        }
        return packfiles::pcm16(samples, false);
    }

    /// The module's decoding of `file`; its format in `format`.
    std::vector<uint8_t> moduleDecode(const std::string& file, SoundFormat& format) {
        ZelId agent{};
        EXPECT_EQ(zelhost::agentForFile(file, agent), kResultOk) << file;
        zelhost::ImportedSound sound;
        const ZelResult r = zelhost::importFile(*host, file, agent, ImportMode::Decode, sound);
        EXPECT_EQ(r, kResultOk) << file << ": " << zelhost::resultText(r);
        std::vector<uint8_t> out;
        if (r < 0) return out;
        format = sound.format;
        std::vector<uint8_t> buffer(10000);
        for (;;) {
            uint32_t n = 0;
            const ZelResult rr = sound.stream->Read(buffer.data(), uint32_t(buffer.size()), &n);
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            if (rr < 0 || n == 0) break;
        }
        return out;
    }

    /// The module's copy of `from`, of the same file type, with the data as stored.
    void copy(const std::string& from, const std::string& to) {
        ZelId agent{};
        ASSERT_EQ(zelhost::agentForFile(from, agent), kResultOk);
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, from, agent, ImportMode::Plain, sound), kResultOk);
        ASSERT_FALSE(zelIsNull(sound.format.iCompressionType)) << from;
        const ZelResult r =
            zelhost::exportFile(*host, agent, sound.format, sound.stream.get(), sound.anchors, nullptr, to);
        ASSERT_EQ(r, kResultOk) << to << ": " << zelhost::resultText(r);
    }

    void check(const Row& row, const std::string& file) {
        SoundFormat f{};
        const std::vector<uint8_t> decoded = moduleDecode(file, f);
        ASSERT_FALSE(decoded.empty()) << file;
        // Wide data keeps its stored width (24 or 32 bits), floats become 32-bit samples.
        const int32_t bits = row.kind == Kind::Linear8 ? 8
                             : row.kind == Kind::Float ? 32
                             : row.kind == Kind::Wide  ? f.iBitsPerSample
                                                       : 16;
        EXPECT_EQ(f.iBitsPerSample, bits) << file;
        EXPECT_TRUE(row.kind != Kind::Wide || bits == 24 || bits == 32) << file << ": " << bits;
        EXPECT_EQ(int64_t(f.iSize), int64_t(decoded.size())) << file;
        for (Peer who : {kSox, kFfmpeg, kSndfile}) {
            if (!(row.readers & who)) continue;
            const std::vector<uint8_t> theirs = expected(who, file, row.kind, bits);
            EXPECT_EQ(theirs.size(), decoded.size()) << file << " peer " << who;
            EXPECT_TRUE(theirs == decoded) << file << " peer " << who << ": the samples differ";
        }
        // The other direction: the module's copy, data as stored, read by every peer.
        const std::string copied = path(std::string("copy_") + row.name);
        copy(file, copied);
        for (Peer who : {kSox, kFfmpeg, kSndfile}) {
            if (!(row.readers & who)) continue;
            EXPECT_TRUE(expected(who, copied, row.kind, bits) == decoded) << copied << " peer " << who;
        }
        std::remove(copied.c_str());
    }

    /// The module's conversion of `from` into a file of `agent`, with `compressor` asked for
    /// (none: the null identifier).
    void convert(const std::string& from, const ZelId& agent, const std::string& to, const ZelId& compressor) {
        ZelId fromAgent{};
        ASSERT_EQ(zelhost::agentForFile(from, fromAgent), kResultOk);
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, from, fromAgent, ImportMode::Plain, sound), kResultOk);
        auto options = host->newDictionary();
        if (!zelIsNull(compressor)) {
            ASSERT_EQ(options->putId("PrefCompressor", compressor), kResultOk);
        }
        const ZelResult r =
            zelhost::exportFile(*host, agent, sound.format, sound.stream.get(), sound.anchors, options.get(), to);
        ASSERT_EQ(r, kResultOk) << to << ": " << zelhost::resultText(r);
    }

    /// The stored bytes of `file`'s sound, as the module imports them without decoding.
    std::vector<uint8_t> storedBytes(const std::string& file) {
        ZelId agent{};
        EXPECT_EQ(zelhost::agentForFile(file, agent), kResultOk);
        zelhost::ImportedSound sound;
        EXPECT_EQ(zelhost::importFile(*host, file, agent, ImportMode::Plain, sound), kResultOk);
        if (!sound.stream) return {};
        return readAll(sound.stream.get());
    }

    std::map<std::string, std::string> sources;
};

// What each peer writes of the formats the pack reads. sox reads no companded AIFF-C data.
const Row kRows[] = {
    {"sox_f32.wav", "sox -D {f} -e floating-point -b 32 {out}", Kind::Float},
    {"sox_f64.wav", "sox -D {f} -e floating-point -b 64 {out}", Kind::Float},
    {"sndfile_f32.wav", "sndfile-convert -float32 {f} {out}", Kind::Float},
    // Big-endian RIFX floats; ffmpeg reads none.
    {"sox_rifx_f32.wav", "sox -D {f} -B -e floating-point -b 32 {out}", Kind::Float, kSox | kSndfile},
    {"sox_rifx_f64.wav", "sox -D {f} -B -e floating-point -b 64 {out}", Kind::Float, kSox | kSndfile},
    // Big-endian RIFX A-law and mu-law, whose bytes have no order; ffmpeg reads neither.
    {"sox_rifx_alaw.wav", "sox -D {16} -B -e a-law {out}", Kind::Companded, kSox | kSndfile},
    {"sox_rifx_ulaw.wav", "sox -D {16} -B -e u-law {out}", Kind::Companded, kSox | kSndfile},
    // 64-bit linear samples, read as their top 32 bits as ffmpeg reads them into 32; sox and
    // libsndfile read none.
    {"ffmpeg_ext_s64.wav", "ffmpeg -v error -i {24} -c:a pcm_s64le {out}", Kind::Wide, kFfmpeg},
    // Unsigned 8-bit AIFF-C ('raw '), which sox does not read.
    {"ffmpeg_raw.aifc", "ffmpeg -v error -i {8} -c:a pcm_u8 {out}", Kind::Linear8, kFfmpeg | kSndfile},
    {"sox_alaw.wav", "sox -D {16} -e a-law {out}", Kind::Companded},
    {"sox_ulaw.wav", "sox -D {16} -e u-law {out}", Kind::Companded},
    {"ffmpeg_alaw.wav", "ffmpeg -v error -i {16} -c:a pcm_alaw {out}", Kind::Companded},
    {"ffmpeg_ulaw.wav", "ffmpeg -v error -i {16} -c:a pcm_mulaw {out}", Kind::Companded},
    {"sndfile_ulaw.wav", "sndfile-convert -ulaw {16} {out}", Kind::Companded},
    {"sox_ext_s24.wav", "sox -D {24} -b 24 {out}", Kind::Wide},
    {"sox_ext_s32.wav", "sox -D {24} -b 32 {out}", Kind::Wide},
    {"ffmpeg_ext_s24.wav", "ffmpeg -v error -i {24} -c:a pcm_s24le {out}", Kind::Wide},
    {"ffmpeg_ext_f32.wav", "ffmpeg -v error -i {f} -c:a pcm_f32le {out}", Kind::Float},
    {"ffmpeg_ext_f64.wav", "ffmpeg -v error -i {f} -c:a pcm_f64le {out}", Kind::Float},
    {"ffmpeg_ext_4ch.wav", "ffmpeg -v error -i {16} -ac 4 -c:a pcm_s16le {out}", Kind::Linear16},
    {"ffmpeg_ext_u8_3ch.wav", "ffmpeg -v error -i {8} -ac 3 -c:a pcm_u8 {out}", Kind::Linear8},
    {"sox_none16.aifc", "sox -D {16} {out}", Kind::Linear16},
    {"sox_none24.aifc", "sox -D {24} -b 24 {out}", Kind::Wide},
    {"sox_none8.aifc", "sox -D {8} -b 8 {out}", Kind::Linear8},
    {"sox_fl32.aifc", "sox -D {f} -e floating-point -b 32 {out}", Kind::Float},
    {"sox_fl64.aifc", "sox -D {f} -e floating-point -b 64 {out}", Kind::Float},
    {"ffmpeg_sowt.aifc", "ffmpeg -v error -i {16} -c:a pcm_s16le {out}", Kind::Linear16},
    {"ffmpeg_fl32.aifc", "ffmpeg -v error -i {f} -c:a pcm_f32be {out}", Kind::Float},
    {"ffmpeg_fl64.aifc", "ffmpeg -v error -i {f} -c:a pcm_f64be {out}", Kind::Float},
    {"ffmpeg_ulaw.aifc", "ffmpeg -v error -i {16} -c:a pcm_mulaw {out}", Kind::Companded, kFfmpeg | kSndfile},
    {"ffmpeg_alaw.aifc", "ffmpeg -v error -i {16} -c:a pcm_alaw {out}", Kind::Companded, kFfmpeg | kSndfile},
    {"sndfile_sowt.aifc", "sndfile-convert -endian=little -pcm16 {16} {out}", Kind::Linear16},
    {"sndfile_FL32.aifc", "sndfile-convert -float32 {f} {out}", Kind::Float},
    {"sndfile_FL64.aifc", "sndfile-convert -float64 {f} {out}", Kind::Float},
    {"sndfile_ulaw.aifc", "sndfile-convert -ulaw {16} {out}", Kind::Companded, kFfmpeg | kSndfile},
    {"sndfile_alaw.aifc", "sndfile-convert -alaw {16} {out}", Kind::Companded, kFfmpeg | kSndfile},
};

TEST_F(PackDecoderInteropTest, PeerFilesDecodeAsThePeersDecodeThem) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string out = path(row.name);
        std::remove(out.c_str());
        std::string command = replaced(row.command, "{out}", zeltest::quoted(out));
        for (const auto& [key, file] : sources) command = replaced(command, "{" + key + "}", zeltest::quoted(file));
        peer(command + " 2>&1");
        check(row, out);
        std::remove(out.c_str());
    }
}

// Big-endian RIFX in the extensible format, as sox writes it past 16 bits or 2 channels (of the
// peers only sox reads it): the samples of its little-endian twin.
TEST_F(PackDecoderInteropTest, RifxExtensibleDecodesAsItsLittleEndianTwin) {
    const struct {
        const char* name;
        const char* source;
        const char* options;
        Kind kind;
    } cases[] = {{"s24", "24", "-b 24", Kind::Wide},
                 {"s16_4ch", "16", "-c 4", Kind::Linear16},
                 {"u8_3ch", "8", "-b 8 -c 3", Kind::Linear8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string big = path(std::string("rifx_ext_") + c.name + ".wav");
        const std::string little = path(std::string("riff_ext_") + c.name + ".wav");
        for (const auto& [file, order] : {std::pair{big, "-B"}, std::pair{little, "-L"}})
            peer("sox -D " + zeltest::quoted(sources[c.source]) + " " + order + " " + c.options + " " +
                 zeltest::quoted(file) + " 2>&1");
        SoundFormat fromBig{}, fromLittle{};
        const std::vector<uint8_t> decoded = moduleDecode(big, fromBig);
        ASSERT_FALSE(decoded.empty());
        EXPECT_TRUE(decoded == moduleDecode(little, fromLittle));
        EXPECT_EQ(fromBig.iNumFrames, fromLittle.iNumFrames);
        EXPECT_EQ(fromBig.iBitsPerSample, fromLittle.iBitsPerSample);
        EXPECT_TRUE(expected(kSox, big, c.kind, fromBig.iBitsPerSample) == decoded);
        (void)std::remove(big.c_str());
        (void)std::remove(little.c_str());
    }

    // No peer writes big-endian floats in the extensible format: sox's 32-bit floats with
    // their format chunk made extensible read as the floats themselves.
    using packfiles::append;
    using packfiles::be;
    const std::string plain = path("rifx_f32.wav"), extensible = path("rifx_ext_f32.wav");
    peer("sox -D " + zeltest::quoted(sources["f"]) + " -B -e floating-point -b 32 " + zeltest::quoted(plain) + " 2>&1");
    const std::vector<uint8_t> sox = aiffchunks::readFile(plain);
    ASSERT_GT(sox.size(), 38u);
    ASSERT_EQ(std::string(sox.begin() + 12, sox.begin() + 20), std::string("fmt \0\0\0\x12", 8));
    std::vector<uint8_t> body(sox.begin() + 22, sox.begin() + 36);  // channels to bits
    append(body, be(22, 2));
    append(body, be(32, 2));  // valid bits
    append(body, be(3, 4));   // channel mask
    append(body, {0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    std::vector<uint8_t> file{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    append(file, be(2 + body.size(), 4));
    append(file, be(0xFFFE, 2));
    append(file, body);
    file.insert(file.end(), sox.begin() + 38, sox.end());
    std::vector<uint8_t> riff{'R', 'I', 'F', 'X'};
    append(riff, be(file.size(), 4));
    append(riff, file);
    std::ofstream(extensible, std::ios::binary)
        .write(reinterpret_cast<const char*>(riff.data()), static_cast<std::streamsize>(riff.size()));
    SoundFormat fromExtensible{}, fromPlain{};
    const std::vector<uint8_t> decoded = moduleDecode(extensible, fromExtensible);
    ASSERT_FALSE(decoded.empty());
    EXPECT_TRUE(decoded == moduleDecode(plain, fromPlain));
    EXPECT_EQ(fromExtensible.iNumFrames, fromPlain.iNumFrames);
    EXPECT_TRUE(expected(kSox, plain, Kind::Float) == decoded);
    (void)std::remove(plain.c_str());
    (void)std::remove(extensible.c_str());
}

/// 32-bit little-endian samples as 64-bit ones of `order` (true: big-endian) whose low half is a
/// pattern, which reading them as 32-bit leaves out.
std::vector<uint8_t> widened(const std::string& s32, bool bigEndian) {
    std::vector<uint8_t> out;
    for (size_t k = 0; k + 4 <= s32.size(); k += 4) {
        uint64_t v = 0x5A5AA5A5u + k;
        for (size_t b = 0; b < 4; ++b) v |= uint64_t(uint8_t(s32[k + b])) << (32 + 8 * b);
        packfiles::append(out, bigEndian ? packfiles::be(v, 8) : packfiles::le(v, 8));
    }
    return out;
}

// Formats no peer writes, built from a peer's samples: 'twos' (read as "NONE" is),
// WAVE_FORMAT_EXTENSIBLE holding A-law or mu-law, 64-bit linear WAVE of format tag 1, and the
// AIFF-C types 'in24' and 'in32'.
TEST_F(PackDecoderInteropTest, BuiltFilesOfFormatsNoPeerWritesDecodeAsThePeersDecodeThem) {
    const std::string raw16 = peer("sox -D " + zeltest::quoted(sources["16"]) + " -t raw -e signed -b 16 -B -");
    const std::string raw24 = peer("sox -D " + zeltest::quoted(sources["24"]) + " -t raw -e signed -b 24 -B -");
    const std::string raw32 = peer("sox -D " + zeltest::quoted(sources["24"]) + " -t raw -e signed -b 32 -B -");
    const std::string le32 = peer("sox -D " + zeltest::quoted(sources["24"]) + " -t raw -e signed -b 32 -L -");
    const std::string alaw = peer("sox -D " + zeltest::quoted(sources["16"]) + " -t raw -e a-law -");
    const std::string ulaw = peer("sox -D " + zeltest::quoted(sources["16"]) + " -t raw -e u-law -");
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    struct Built {
        Row row;
        std::vector<uint8_t> file;
    };
    const Built built[] = {
        {{"built_twos.aifc", "", Kind::Linear16},
         packfiles::aifc("twos", 2, 16, uint32_t(raw16.size() / 4), bytes(raw16))},
        {{"built_ext_alaw.wav", "", Kind::Companded}, packfiles::wave(0xFFFE, 2, 8, bytes(alaw), 6)},
        {{"built_ext_ulaw.wav", "", Kind::Companded}, packfiles::wave(0xFFFE, 2, 8, bytes(ulaw), 7)},
        {{"built_s64.wav", "", Kind::Wide, kFfmpeg}, packfiles::wave(1, 2, 64, widened(le32, false))},
        {{"built_in24.aifc", "", Kind::Wide, kFfmpeg | kSndfile},
         packfiles::aifc("in24", 2, 24, uint32_t(raw24.size() / 6), bytes(raw24))},
        {{"built_in32.aifc", "", Kind::Wide, kFfmpeg | kSndfile},
         packfiles::aifc("in32", 2, 32, uint32_t(raw32.size() / 8), bytes(raw32))},
    };
    for (const Built& b : built) {
        SCOPED_TRACE(b.row.name);
        const std::string out = path(b.row.name);
        ASSERT_TRUE(aiffchunks::writeFile(out, b.file));
        check(b.row, out);
        std::remove(out.c_str());
    }
}

// A-law and mu-law made from 16-bit samples are the codes sox makes of them, in WAVE and in
// AIFF-C; and every peer that reads the format decodes what the encoders wrote as it decodes
// sox's files of that format, and floats to the very samples they were made from.
TEST_F(PackDecoderInteropTest, EncodedFilesAreWhatThePeersWriteAndRead) {
    struct Case {
        const char* name;
        const ZelId* codec;
        const char* source;
        const char* form;       // the peers' decoding compared
        const char* reference;  // the peer's own file of the format, from the same source
        unsigned readers;
    };
    const Case cases[] = {
        {"enc_alaw.wav", &pack::kClsAlaw, "16", "s16", "sox -D {in} -e a-law {out}", kAll},
        {"enc_ulaw.wav", &pack::kClsUlaw, "16", "s16", "sox -D {in} -e u-law {out}", kAll},
        // sox reads no companded AIFF-C data; the others compare with sox's codes in WAVE.
        {"enc_alaw.aifc", &pack::kClsAlaw, "16", "s16", "sox -D {in} -e a-law {out}.wav", kFfmpeg | kSndfile},
        {"enc_ulaw.aifc", &pack::kClsUlaw, "16", "s16", "sox -D {in} -e u-law {out}.wav", kFfmpeg | kSndfile},
        // Floats compared as floats: 16- and 24-bit samples are exact in either width.
        {"enc_f32_16.wav", &pack::kClsFl32, "16", "f64", "", kAll},
        {"enc_f32_24.wav", &pack::kClsFl32, "24", "f64", "", kAll},
        {"enc_f64_24.wav", &pack::kClsFl64, "24", "f64", "", kAll},
        {"enc_f32_24.aifc", &pack::kClsFl32, "24", "f64", "", kAll},
        {"enc_f64_16.aifc", &pack::kClsFl64, "16", "f64", "", kAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = path(c.name);
        const std::string& in = sources[c.source];
        const bool wave = std::string(c.name).ends_with(".wav");
        convert(in, wave ? kClsWave : kClsAiff, out, *c.codec);
        std::string reference = in;
        if (*c.reference) {
            reference = path(std::string("ref_") + c.name);
            const std::string command = replaced(c.reference, "{in}", zeltest::quoted(in));
            if (command.find("{out}.wav") != std::string::npos) reference += ".wav";
            std::remove(reference.c_str());
            peer(replaced(replaced(command, "{out}.wav", "{out}"), "{out}", zeltest::quoted(reference)) + " 2>&1");
            if (wave) {
                const std::string codes = peer("sox -D " + zeltest::quoted(in) + " -t raw -e " +
                                               (*c.codec == pack::kClsAlaw ? "a-law" : "u-law") + " -");
                EXPECT_TRUE(storedBytes(out) == std::vector<uint8_t>(codes.begin(), codes.end()))
                    << "the codes differ from sox's";
            }
        }
        for (Peer who : {kSox, kFfmpeg, kSndfile}) {
            if (!(c.readers & who)) continue;
            // The source's samples as sox gives them (libsndfile scales integer data it turns into
            // floats), or the peer's own decoding of its own file.
            const std::string theirs = peerDecode(reference == in ? kSox : who, reference, c.form);
            EXPECT_FALSE(theirs.empty());
            EXPECT_TRUE(peerDecode(who, out, c.form) == theirs) << "peer " << who << ": the samples differ";
        }
        std::remove(out.c_str());
        if (reference != in) std::remove(reference.c_str());
    }
}

// 24- and 32-bit files of the peers, WAVE_FORMAT_EXTENSIBLE and AIFF-C "NONE", "twos" and
// "sowt", converted into either file type keep every bit: sox decodes the copy to the samples
// it decodes the original to.
TEST_F(PackDecoderInteropTest, WideFilesCopyIntoEitherFileTypeExactly) {
    // sox writes no "twos" and libsndfile no "sowt" of 24 bits: those are built from sox's samples.
    const std::string original = peerDecode(kSox, sources["24"], "s32");
    ASSERT_FALSE(original.empty());
    std::map<std::string, std::vector<uint8_t>> built;
    for (const char* order : {"-B", "-L"}) {
        const std::string raw =
            peer("sox -D " + zeltest::quoted(sources["24"]) + " -t raw -e signed -b 24 " + order + " -");
        built[order] = packfiles::aifc(order[1] == 'B' ? "twos" : "sowt", 2, 24, uint32_t(raw.size() / 6),
                                       std::vector<uint8_t>(raw.begin(), raw.end()));
    }
    const Row rows[] = {
        {"wide_sox_s24.wav", "sox -D {24} -b 24 {out}", Kind::Wide},
        {"wide_sox_s32.wav", "sox -D {24} -b 32 {out}", Kind::Wide},
        {"wide_ffmpeg_s24.wav", "ffmpeg -v error -i {24} -c:a pcm_s24le {out}", Kind::Wide},
        {"wide_ffmpeg_s32.wav", "ffmpeg -v error -i {24} -c:a pcm_s32le {out}", Kind::Wide},
        {"wide_sox_none24.aifc", "sox -D {24} -b 24 {out}", Kind::Wide},
        {"wide_sox_none32.aifc", "sox -D {24} -b 32 {out}", Kind::Wide},
        {"wide_ffmpeg_none24.aifc", "ffmpeg -v error -i {24} -c:a pcm_s24be {out}", Kind::Wide},
        {"wide_twos24.aifc", "-B", Kind::Wide},
        {"wide_sowt24.aifc", "-L", Kind::Wide},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = path(row.name);
        std::remove(file.c_str());
        if (row.command[0] == '-') {
            ASSERT_TRUE(aiffchunks::writeFile(file, built[row.command]));
        } else {
            std::string command = replaced(row.command, "{out}", zeltest::quoted(file));
            command = replaced(command, "{24}", zeltest::quoted(sources["24"]));
            peer(command + " 2>&1");
        }
        for (const ZelId* agent : {&kClsWave, &kClsAiff}) {
            const std::string copy = path(std::string("copy_") + row.name + (*agent == kClsWave ? ".wav" : ".aiff"));
            convert(file, *agent, copy, kNullId);
            EXPECT_TRUE(peerDecode(kSox, copy, "s32") == original)
                << (*agent == kClsWave ? "WAVE" : "AIFF") << ": the samples differ";
            std::remove(copy.c_str());
        }
        std::remove(file.c_str());
    }
}

}  // namespace
}  // namespace zeltest
