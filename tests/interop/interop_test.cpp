// The module against the peers: files that sox and ffmpeg write decode through the module as
// they decode them, and files the module writes read back in sox and libsndfile.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>

#include "host/transfer.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/aiff_chunks.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"

namespace zeltest {
namespace {

using namespace zel;
using zelhost::ImportMode;

std::vector<uint8_t> asBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

/// An anchor as the round trips compare it; one without a label reads as an empty label.
struct AnchorView {
    int32_t id = 0;
    int32_t frame = 0;
    std::string label;
    bool operator==(const AnchorView&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const AnchorView& a) {
        return os << "{" << a.id << ", " << a.frame << ", \"" << a.label << "\"}";
    }
};

std::vector<AnchorView> viewOf(const std::vector<ZelRef<IZelDictionary>>& anchors) {
    std::vector<AnchorView> out;
    for (const auto& a : anchors) {
        AnchorView v;
        EXPECT_EQ(a->Get(kZelTypeInt32, &v.id, 4, "Anchor_Id"), kResultOk);
        EXPECT_EQ(a->Get(kZelTypeInt32, &v.frame, 4, "Anchor_FrameStart"), kResultOk);
        char label[256] = "";
        if (a->Get(kZelTypeString, label, sizeof(label), "Anchor_Label") >= 0) v.label = label;
        out.push_back(v);
    }
    return out;
}

class InteropTest : public ModuleTest {
protected:
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "sndfile-info"}) {
            if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        ModuleTest::SetUp();
    }

    std::string path(const std::string& name) { return tempPath(name); }

    /// Runs a peer; the test fails when it does.
    std::string peer(const std::string& command) {
        CommandRun run = runCommand(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
        return run.out;
    }

    std::vector<uint8_t> importBytes(const std::string& file, ImportMode mode, SoundFormat* format = nullptr,
                                     std::vector<ZelRef<IZelDictionary>>* anchors = nullptr) {
        ZelId agent{};
        EXPECT_EQ(zelhost::agentForFile(file, agent), kResultOk) << file;
        zelhost::ImportedSound sound;
        ZelResult r = zelhost::importFile(*host, file, agent, mode, sound);
        EXPECT_EQ(r, kResultOk) << file << ": " << zelhost::resultText(r);
        std::vector<uint8_t> out;
        if (r < 0) return out;
        if (format) *format = sound.format;
        if (anchors)
            for (auto& a : sound.anchors) anchors->push_back(ZelRef<IZelDictionary>::retain(a.get()));
        std::vector<uint8_t> buf(10000);
        for (;;) {
            uint32_t n = 0;
            r = sound.stream->Read(buf.data(), static_cast<uint32_t>(buf.size()), &n);
            out.insert(out.end(), buf.begin(), buf.begin() + n);
            if (r < 0 || n == 0) break;
        }
        return out;
    }

    /// The result of importing `file`, for files that must be refused.
    ZelResult importResult(const std::string& file, ImportMode mode) {
        ZelId agent{};
        EXPECT_EQ(zelhost::agentForFile(file, agent), kResultOk) << file;
        zelhost::ImportedSound sound;
        return zelhost::importFile(*host, file, agent, mode, sound);
    }

    /// A file's samples as sox decodes them, in the host's conventions: 8-bit unsigned,
    /// 16-bit signed little-endian.
    std::vector<uint8_t> soxSamples(const std::string& file, int bits) {
        const std::string encoding = bits == 8 ? " -e unsigned -b 8" : " -e signed -b 16 -L";
        return asBytes(peer("sox " + quoted(file) + " -t raw" + encoding + " -"));
    }

    /// Imports `from` as stored and exports it through `agent` into `to`, with its anchors and
    /// loop, as a host converting a file does.
    void convert(const std::string& from, const ZelId& agent, const std::string& to) {
        ZelId source{};
        ASSERT_EQ(zelhost::agentForFile(from, source), kResultOk) << from;
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, from, source, ImportMode::Plain, sound), kResultOk) << from;
        ZelResult r = zelhost::exportFile(*host, agent, sound.format, sound.stream.get(), sound.anchors, nullptr, to);
        ASSERT_EQ(r, kResultOk) << to << ": " << zelhost::resultText(r);
    }

    /// What the module reads from a file: record, samples as delivered, anchors.
    struct Reading {
        SoundFormat format{};
        std::vector<uint8_t> samples;
        std::vector<AnchorView> anchors;
    };
    Reading read(const std::string& file) {
        Reading out;
        std::vector<ZelRef<IZelDictionary>> anchors;
        out.samples = importBytes(file, ImportMode::Plain, &out.format, &anchors);
        out.anchors = viewOf(anchors);
        return out;
    }
};

TEST_F(InteropTest, LinearWaveFromSoxReadsAsSoxReadsIt) {
    for (int bits : {8, 16}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
            const std::string file = path("pcm.wav");
            peer("sox -n -r 22050 -c " + std::to_string(channels) + " -b " + std::to_string(bits) + " " + quoted(file) +
                 " synth 0.4 sine 440 sine 660 vol 0.9");
            SoundFormat f{};
            std::vector<uint8_t> ours = importBytes(file, ImportMode::Plain, &f);
            // Raw output keeps the file's encoding: unsigned bytes, little-endian words.
            std::vector<uint8_t> theirs = asBytes(peer("sox " + quoted(file) + " -t raw -"));
            EXPECT_EQ(f.iFrameRate, 22050);
            EXPECT_EQ(f.iNumChannels, channels);
            EXPECT_EQ(f.iBitsPerSample, bits);
            EXPECT_EQ(f.iNumFrames, static_cast<int32_t>(theirs.size() / size_t(channels * bits / 8)));
            EXPECT_TRUE(ours == theirs) << ours.size() << " bytes against " << theirs.size();
        }
    }
}

TEST_F(InteropTest, ImaAdpcmFromSoxAndFfmpegDecodesAsSoxDecodesIt) {
    struct Case {
        std::string maker;
        int channels;
        int blockSize;  // 0: the maker's default
    };
    const Case cases[] = {
        {"sox", 1, 0},       {"sox", 2, 0},       {"ffmpeg", 1, 256},  {"ffmpeg", 2, 512},  {"ffmpeg", 1, 1024},
        {"ffmpeg", 2, 2048}, {"ffmpeg", 1, 4096}, {"ffmpeg", 2, 4096}, {"ffmpeg", 1, 8192}, {"ffmpeg", 2, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maker + " " + std::to_string(c.channels) + " channels, block " + std::to_string(c.blockSize));
        const std::string linear = path("adpcm_source.wav");
        const std::string file = path("adpcm.wav");
        // 1.7 s of two tones: several 32 KB input refills and a short last block.
        peer("sox -n -r 22050 -c " + std::to_string(c.channels) + " -b 16 " + quoted(linear) +
             " synth 1.7 sine 300 sine 1200 vol 0.8");
        if (c.maker == "sox")
            peer("sox " + quoted(linear) + " -e ima-adpcm " + quoted(file));
        else
            peer("ffmpeg -hide_banner -loglevel error -y -i " + quoted(linear) + " -c:a adpcm_ima_wav -block_size " +
                 std::to_string(c.blockSize) + " " + quoted(file));
        SoundFormat plain{};
        std::vector<uint8_t> stored = importBytes(file, ImportMode::Plain, &plain);
        EXPECT_EQ(plain.iCompressionType, kClsAdpcm);
        EXPECT_EQ(plain.iBitsPerSample, 4);

        SoundFormat decoded{};
        std::vector<uint8_t> ours = importBytes(file, ImportMode::Decode, &decoded);
        std::vector<uint8_t> theirs = asBytes(peer("sox " + quoted(file) + " -t s16 -"));
        EXPECT_EQ(decoded.iBitsPerSample, 16);
        EXPECT_TRUE(zelIsNull(decoded.iCompressionType));
        ASSERT_EQ(ours.size(), theirs.size());
        size_t firstDifference = 0;
        while (firstDifference < ours.size() && ours[firstDifference] == theirs[firstDifference]) ++firstDifference;
        EXPECT_EQ(firstDifference, ours.size()) << "first difference at byte " << firstDifference;
    }
}

TEST_F(InteropTest, WaveWrittenByTheModuleReadsBackInSoxAndLibsndfile) {
    for (int bits : {8, 16}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
            const std::string source = path("written_source.wav");
            const std::string file = path("written.wav");
            peer("sox -n -r 11025 -c " + std::to_string(channels) + " -b " + std::to_string(bits) + " " +
                 quoted(source) + " synth 0.5 sine 500");
            zelhost::ImportedSound sound;
            ASSERT_EQ(zelhost::importFile(*host, source, kClsWave, ImportMode::Plain, sound), kResultOk);
            // Two labelled anchors and a loop, as a host would hand them over.
            std::vector<ZelRef<IZelDictionary>> anchors;
            for (int i = 0; i < 2; ++i) {
                auto a = host->newDictionary();
                a->putInt("Anchor_Id", 11 + i);
                a->putInt("Anchor_FrameStart", 1000 * (i + 1));
                a->putInt("Anchor_FrameCount", 100);
                a->putString("Anchor_Label", i == 0 ? "attack" : "tail");
                anchors.push_back(ZelRef<IZelDictionary>::adopt(static_cast<IZelDictionary*>(a.detach())));
            }
            SoundFormat f = sound.format;
            f.iLoopStartFrame = 2000;
            f.iLoopEndFrame = 4000;
            f.iLoopStart = 2000 * f.iBytesPerFrame;
            f.iLoopEnd = 4000 * f.iBytesPerFrame;
            ASSERT_EQ(zelhost::exportFile(*host, kClsWave, f, sound.stream.get(), anchors, nullptr, file), kResultOk);
            sound = zelhost::ImportedSound{};

            EXPECT_EQ(peer("sox " + quoted(file) + " -t raw -"), peer("sox " + quoted(source) + " -t raw -"));
            EXPECT_EQ(peer("soxi -r " + quoted(file)), "11025\n");
            EXPECT_EQ(peer("soxi -c " + quoted(file)), std::to_string(channels) + "\n");
            EXPECT_EQ(peer("soxi -b " + quoted(file)), std::to_string(bits) + "\n");

            const std::string info = peer("sndfile-info " + quoted(file));
            std::regex cueLine(R"(Cue ID :\s*(\d+)\s+Pos :\s*(\d+))");
            std::vector<std::pair<int, int>> cues;
            for (std::sregex_iterator it(info.begin(), info.end(), cueLine), end; it != end; ++it)
                cues.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
            // The cue points, then the loop's own line, which libsndfile also begins with "Cue ID".
            ASSERT_GE(cues.size(), 2u) << info;
            EXPECT_EQ(cues[0], std::make_pair(11, 1000));
            EXPECT_EQ(cues[1], std::make_pair(12, 2000));
            // The labels follow a region text chunk in "adtl", where the peers stop reading the
            // list; the module's own round trip checks them.
            std::smatch loop;
            ASSERT_TRUE(std::regex_search(info, loop, std::regex(R"(Start :\s*(\d+)\s+End :\s*(\d+))"))) << info;
            EXPECT_EQ(std::stoi(loop[1]), 2000);
            EXPECT_EQ(std::stoi(loop[2]), 4000);
        }
    }
}

namespace ac = aiffchunks;

std::string frameText(int bits, int channels) {
    return std::to_string(bits) + " bits, " + std::to_string(channels) + " channels";
}

TEST_F(InteropTest, LinearAiffFromSoxAndFfmpegReadsAsTheyReadIt) {
    for (const std::string maker : {"sox", "ffmpeg"}) {
        for (int bits : {8, 16}) {
            for (int channels : {1, 2}) {
                SCOPED_TRACE(maker + ", " + frameText(bits, channels));
                const std::string file = path("pcm.aiff");
                // An odd frame count: 8-bit mono sound data then has an odd size and a pad byte.
                const std::string synth = " synth 3307s sine 440 sine 660 vol 0.9";
                const std::string shape = " -c " + std::to_string(channels);
                if (maker == "sox") {
                    peer("sox -r 22050 -n" + shape + " -b " + std::to_string(bits) + " " + quoted(file) + synth);
                } else {
                    const std::string source = path("pcm_source.wav");
                    peer("sox -r 22050 -n" + shape + " -b 16 " + quoted(source) + synth);
                    // The title and author become text chunks before the common chunk, and an
                    // ID3 chunk of odd size follows the sound data.
                    peer("ffmpeg -hide_banner -loglevel error -y -i " + quoted(source) + " -c:a " +
                         (bits == 8 ? "pcm_s8" : "pcm_s16be") +
                         " -write_id3v2 1 -metadata title=Tone -metadata author=zel " + quoted(file));
                }
                SoundFormat f{};
                std::vector<uint8_t> ours = importBytes(file, ImportMode::Plain, &f);
                EXPECT_EQ(f.iFrameRate, 22050);
                EXPECT_EQ(f.iNumChannels, channels);
                EXPECT_EQ(f.iBitsPerSample, bits);
                EXPECT_EQ(f.iNumFrames, 3307);
                EXPECT_EQ(f.SampleType, kClsAiff);
                EXPECT_TRUE(zelIsNull(f.iCompressionType));
                std::vector<uint8_t> bySox = soxSamples(file, bits);
                std::vector<uint8_t> byFfmpeg = asBytes(peer("ffmpeg -hide_banner -loglevel error -i " + quoted(file) +
                                                             (bits == 8 ? " -f u8 -" : " -f s16le -")));
                EXPECT_EQ(bySox.size(), 3307u * uint32_t(channels * bits / 8));
                EXPECT_TRUE(ours == bySox) << ours.size() << " bytes against " << bySox.size() << " from sox";
                EXPECT_TRUE(ours == byFfmpeg) << ours.size() << " bytes against " << byFfmpeg.size() << " from ffmpeg";
            }
        }
    }
}

/// Chunks other programs add to AIFF files, none of which the reader knows: application data,
/// regions, peak values, comments and the text chunks, several of odd size.
namespace foreign {
ac::Chunk appl() { return {"APPL", ac::Bytes().text("zelX").text("abc").b}; }  // 7 bytes
ac::Chunk regions() {
    return {"rgn ", ac::Bytes().u16(2).u32(0).u32(1000).pstring("intro").u32(1000).u32(2307).pstring("body").b};
}
ac::Chunk peak(int channels) {
    ac::Bytes b;
    b.u32(1).u32(0);                                                                  // version, time stamp
    for (uint32_t c = 0; c < uint32_t(channels); ++c) b.u32(0x3F000000).u32(10 + c);  // 0.5 at frame 10 + c
    return {"PEAK", b.b};
}
ac::Chunk comments() { return {"COMT", ac::Bytes().u16(1).u32(0).u16(0).u16(5).text("hello").u8(0).b}; }
ac::Chunk name() { return {"NAME", ac::Bytes().text("Tonex").b}; }         // 5 bytes
ac::Chunk author() { return {"AUTH", ac::Bytes().text("Ann").b}; }         // 3 bytes
ac::Chunk copyright() { return {"(c) ", ac::Bytes().text("2024 me").b}; }  // 7 bytes
ac::Chunk annotation() { return {"ANNO", {}}; }
ac::Chunk version() { return {"FVER", ac::Bytes().u32(0xA2805140).b}; }
}  // namespace foreign

TEST_F(InteropTest, AiffWithChunksOfOtherProgramsReadsAsSoxReadsIt) {
    struct Layout {
        const char* what;
        const char* type;  // the form type written
        std::vector<ac::Chunk> beforeComm, beforeSsnd, afterSsnd;
    };
    for (int bits : {8, 16}) {
        const int channels = bits == 8 ? 1 : 2;
        using namespace foreign;
        const Layout layouts[] = {
            {"before the common chunk", "AIFF", {appl(), name(), author(), copyright()}, {}, {}},
            // The odd-sized name right before the sound data: its pad byte must be stepped over.
            {"between common and sound chunks", "AIFF", {}, {peak(channels), comments(), regions(), name()}, {}},
            {"after the sound data", "AIFF", {}, {}, {appl(), peak(channels), regions(), copyright(), annotation()}},
            {"everywhere, ending on an odd-sized chunk",
             "AIFF",
             {comments(), author()},
             {appl(), annotation()},
             {regions(), name(), peak(channels), copyright()}},
            // An AIFF-C form whose common chunk has the AIFF size holds uncompressed samples.
            {"AIFF-C with an 18-byte common chunk", "AIFC", {version(), appl()}, {}, {name()}},
        };
        const std::string base = path("base.aiff");
        // 3307 frames: the 8-bit mono sound data has an odd size, the pad byte is its own.
        peer("sox -r 11025 -n -c " + std::to_string(channels) + " -b " + std::to_string(bits) + " " + quoted(base) +
             " synth 3307s sine 440 sine 660 vol 0.9");
        const std::vector<uint8_t> expected = soxSamples(base, bits);
        ac::Form made;
        ASSERT_TRUE(ac::split(ac::readFile(base), made));
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(frameText(bits, channels) + ", chunks " + layout.what);
            std::vector<ac::Chunk> chunks;
            for (const ac::Chunk& c : made.chunks) {
                if (c.id == "COMM") chunks.insert(chunks.end(), layout.beforeComm.begin(), layout.beforeComm.end());
                if (c.id == "SSND") chunks.insert(chunks.end(), layout.beforeSsnd.begin(), layout.beforeSsnd.end());
                chunks.push_back(c);
                if (c.id == "SSND") chunks.insert(chunks.end(), layout.afterSsnd.begin(), layout.afterSsnd.end());
            }
            const std::string file = path("foreign.aiff");
            ASSERT_TRUE(ac::writeFile(file, ac::join(layout.type, chunks)));
            // The peers take the file as it was meant: the same samples as before.
            ASSERT_TRUE(soxSamples(file, bits) == expected);
            peer("sndfile-info " + quoted(file));

            SoundFormat f{};
            std::vector<uint8_t> ours = importBytes(file, ImportMode::Plain, &f);
            EXPECT_EQ(f.iFrameRate, 11025);
            EXPECT_EQ(f.iNumChannels, channels);
            EXPECT_EQ(f.iBitsPerSample, bits);
            EXPECT_EQ(f.iNumFrames, 3307);
            EXPECT_TRUE(zelIsNull(f.iCompressionType));
            EXPECT_TRUE(ours == expected) << ours.size() << " bytes against " << expected.size();
        }
    }
}

TEST_F(InteropTest, AifcNoneAndSowtFromSoxAndFfmpegAreRefused) {
    // Every AIFF-C compression type goes to the registered decompressors, and none of them takes
    // "NONE" or "sowt": such files are refused rather than read with the wrong byte order.
    // Pinned, so that a change of that choice is seen here.
    const std::string source = path("aifc_source.aiff");
    peer("sox -n -r 22050 -c 2 -b 16 " + quoted(source) + " synth 0.2 sine 440");
    struct Case {
        std::string compression;
        std::string command;
    };
    const std::string file = path("linear.aifc");
    const Case cases[] = {
        {"NONE", "sox " + quoted(source) + " " + quoted(file)},
        {"sowt", "ffmpeg -hide_banner -loglevel error -y -i " + quoted(source) + " -c:a pcm_s16le " + quoted(file)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        peer(c.command);
        ac::Form form;
        ASSERT_TRUE(ac::split(ac::readFile(file), form));
        const ac::Chunk* comm = form.find("COMM");
        ASSERT_TRUE(comm && comm->body.size() >= 22);
        ASSERT_EQ(std::string(comm->body.begin() + 18, comm->body.begin() + 22), c.compression);
        EXPECT_EQ(importResult(file, ImportMode::Plain), kResultFormatNotSupported);
        EXPECT_EQ(importResult(file, ImportMode::Decode), kResultFormatNotSupported);
    }
}

/// Signal-to-noise ratio in dB of `ours` against `reference`, both 16-bit little-endian.
double snrDecibels(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& ours) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i + 1 < reference.size() && i + 1 < ours.size(); i += 2) {
        const double r = static_cast<int16_t>(reference[i] | reference[i + 1] << 8);
        const double o = static_cast<int16_t>(ours[i] | ours[i + 1] << 8);
        signal += r * r;
        noise += (r - o) * (r - o);
    }
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

TEST_F(InteropTest, Ima4AifcFromFfmpegDecodesCloseToFfmpegsDecoding) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::string linear = path("ima4_source.wav");
        const std::string file = path("ima4.aifc");
        // 1.7 s of two tones: more packets than one decoder read takes, and a short last packet.
        // Without dither, so that the figure printed is the same from run to run.
        peer("sox -D -n -r 22050 -c " + std::to_string(channels) + " -b 16 " + quoted(linear) +
             " synth 1.7 sine 300 sine 1200 vol 0.8");
        peer("ffmpeg -hide_banner -loglevel error -y -i " + quoted(linear) + " -c:a adpcm_ima_qt " + quoted(file));
        ac::Form form;
        ASSERT_TRUE(ac::split(ac::readFile(file), form));
        const ac::Chunk* comm = form.find("COMM");
        const ac::Chunk* ssnd = form.find("SSND");
        ASSERT_TRUE(comm && ssnd && ssnd->body.size() >= 8);
        const int32_t packets = static_cast<int32_t>(ac::be32(comm->body, 2));  // per channel
        const std::vector<uint8_t> packetBytes(ssnd->body.begin() + 8, ssnd->body.end());
        ASSERT_EQ(packetBytes.size(), 34u * uint32_t(packets * channels));

        SoundFormat plain{};
        std::vector<uint8_t> stored = importBytes(file, ImportMode::Plain, &plain);
        EXPECT_EQ(plain.iCompressionType, kClsIma4);
        EXPECT_EQ(plain.iBitsPerSample, 4);
        EXPECT_EQ(plain.iNumFrames, packets);
        EXPECT_TRUE(stored == packetBytes) << stored.size() << " bytes against " << packetBytes.size();

        SoundFormat decoded{};
        std::vector<uint8_t> ours = importBytes(file, ImportMode::Decode, &decoded);
        std::vector<uint8_t> theirs =
            asBytes(peer("ffmpeg -hide_banner -loglevel error -i " + quoted(file) + " -f s16le -"));
        EXPECT_EQ(decoded.iBitsPerSample, 16);
        EXPECT_TRUE(zelIsNull(decoded.iCompressionType));
        EXPECT_EQ(decoded.iNumFrames, 64 * packets);
        ASSERT_EQ(theirs.size(), 128u * uint32_t(packets * channels));
        ASSERT_EQ(ours.size(), theirs.size());
        const double snr = snrDecibels(theirs, ours);
        std::cout << "ima4 from ffmpeg, " << channels << " channel(s): " << snr << " dB against ffmpeg's decoding\n";
        RecordProperty("snr_db_" + std::to_string(channels) + "ch", std::to_string(snr));
        EXPECT_GE(snr, 40.0);
    }
}

TEST_F(InteropTest, Ima4AifcCopiedByTheModuleDecodesInFfmpegAsTheOriginal) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::string linear = path("ima4_copy_source.wav");
        const std::string file = path("ima4_original.aifc");
        const std::string copy = path("ima4_copy.aiff");
        peer("sox -n -r 22050 -c " + std::to_string(channels) + " -b 16 " + quoted(linear) + " synth 0.5 sine 440");
        peer("ffmpeg -hide_banner -loglevel error -y -i " + quoted(linear) + " -c:a adpcm_ima_qt " + quoted(file));
        // The data stays compressed, so the writer makes an AIFF-C file whatever the name says.
        convert(file, kClsAiff, copy);
        ac::Form original, written;
        ASSERT_TRUE(ac::split(ac::readFile(file), original));
        ASSERT_TRUE(ac::split(ac::readFile(copy), written));
        EXPECT_EQ(written.type, "AIFC");
        EXPECT_EQ(written.ids(), (std::vector<std::string>{"FVER", "COMM", "SSND"}));
        ASSERT_TRUE(written.find("COMM") && written.find("SSND"));
        // The sample size is the record's, 4 bits, as ffmpeg also writes it.
        const uint32_t packets = ac::be32(original.find("COMM")->body, 2);
        EXPECT_EQ(written.find("COMM")->body,
                  ac::comm(uint32_t(channels), packets, 4, 22050, "ima4", "IMA 16 bit 4-to-1").body);
        EXPECT_TRUE(written.find("SSND")->body == original.find("SSND")->body);
        EXPECT_NE(peer("sndfile-info " + quoted(copy)).find("Encoding    : ima4"), std::string::npos);
        EXPECT_TRUE(asBytes(peer("ffmpeg -hide_banner -loglevel error -i " + quoted(copy) + " -f s16le -")) ==
                    asBytes(peer("ffmpeg -hide_banner -loglevel error -i " + quoted(file) + " -f s16le -")));
    }
}

TEST_F(InteropTest, Ima4AifcFromFfmpegConvertsToAWellFormedWave) {
    // ffmpeg states the sample size of ima4 data as 4 bits, where other writers state the 16
    // decoded bits; the decoded sound must still be described by its 16-bit frames.
    for (int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::string linear = path("ima4_wave_source.wav");
        const std::string file = path("ima4_wave.aifc");
        const std::string wave = path("ima4_decoded.wav");
        peer("sox -n -r 22050 -c " + std::to_string(channels) + " -b 16 " + quoted(linear) + " synth 0.5 sine 440");
        peer("ffmpeg -hide_banner -loglevel error -y -i " + quoted(linear) + " -c:a adpcm_ima_qt " + quoted(file));
        convert(file, kClsWave, wave);
        const std::string info = peer("sndfile-info " + quoted(wave));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Block Align\s*:\s*(\d+))"))) << info;
        EXPECT_EQ(std::stoi(m[1]), 2 * channels);
        ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Bytes/sec\s*:\s*(\d+))"))) << info;
        EXPECT_EQ(std::stoi(m[1]), 44100 * channels);
        EXPECT_EQ(asBytes(peer("ffmpeg -hide_banner -loglevel error -i " + quoted(wave) + " -f s16le -")).size(),
                  asBytes(peer("ffmpeg -hide_banner -loglevel error -i " + quoted(file) + " -f s16le -")).size());
    }
}

TEST_F(InteropTest, AiffWrittenByTheModuleReadsBackInSoxAndLibsndfile) {
    for (int bits : {8, 16}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(frameText(bits, channels));
            const std::string source = path("aiff_written_source.wav");
            const std::string file = path("written.aiff");
            // 5001 frames: 8-bit mono sound data of odd size.
            peer("sox -r 11025 -n -c " + std::to_string(channels) + " -b " + std::to_string(bits) + " " +
                 quoted(source) + " synth 5001s sine 500 vol 0.9");
            zelhost::ImportedSound sound;
            ASSERT_EQ(zelhost::importFile(*host, source, kClsWave, ImportMode::Plain, sound), kResultOk);
            // Two labelled anchors (points, one frame each), of even and odd label length, and
            // a loop.
            std::vector<ZelRef<IZelDictionary>> anchors;
            const std::pair<int32_t, const char*> given[] = {{1000, "attack"}, {2000, "decay"}};
            for (int i = 0; i < 2; ++i) {
                auto a = host->newDictionary();
                a->putInt("Anchor_Id", 11 + i);
                a->putInt("Anchor_FrameStart", given[i].first);
                a->putInt("Anchor_FrameCount", 1);
                a->putString("Anchor_Label", given[i].second);
                anchors.push_back(ZelRef<IZelDictionary>::adopt(static_cast<IZelDictionary*>(a.detach())));
            }
            SoundFormat f = sound.format;
            f.iLoopStartFrame = 2000;
            f.iLoopEndFrame = 4000;
            f.iLoopStart = 2000 * f.iBytesPerFrame;
            f.iLoopEnd = 4000 * f.iBytesPerFrame;
            ASSERT_EQ(zelhost::exportFile(*host, kClsAiff, f, sound.stream.get(), anchors, nullptr, file), kResultOk);
            sound = zelhost::ImportedSound{};

            const std::vector<uint8_t> expected = soxSamples(source, bits);
            EXPECT_TRUE(soxSamples(file, bits) == expected);
            EXPECT_EQ(peer("soxi -r " + quoted(file)), "11025\n");
            EXPECT_EQ(peer("soxi -c " + quoted(file)), std::to_string(channels) + "\n");
            EXPECT_EQ(peer("soxi -b " + quoted(file)), std::to_string(bits) + "\n");
            const std::string back = path("written_back.wav");
            peer("sndfile-convert " + std::string(bits == 8 ? "-pcmu8 " : "-pcm16 ") + quoted(file) + " " +
                 quoted(back));
            EXPECT_TRUE(soxSamples(back, bits) == expected);

            // libsndfile's view of the markers and the instrument: renumbered from 1, the loop
            // as two more markers named by a forward sustain loop.
            const std::string info = peer("sndfile-info " + quoted(file));
            std::regex markLine(R"(Mark ID\s*:\s*(\d+)\s+Position\s*:\s*(\d+)\s+Name\s*:\s*([^\n]*))");
            std::vector<ac::Marker> marks;
            for (std::sregex_iterator it(info.begin(), info.end(), markLine), end; it != end; ++it)
                marks.push_back(
                    {static_cast<int16_t>(std::stoi((*it)[1])), static_cast<uint32_t>(std::stoul((*it)[2])), (*it)[3]});
            const std::vector<ac::Marker> written = {
                {1, 1000, "attack"}, {2, 2000, "decay"}, {3, 2000, "beg loop"}, {4, 4000, "end loop"}};
            EXPECT_EQ(marks, written) << info;
            std::smatch sustain;
            ASSERT_TRUE(std::regex_search(
                info, sustain,
                std::regex(R"(Sustain\s+mode\s*:\s*\d+\s*=>\s*(\w+)\s+begin\s*:\s*(\d+)\s+end\s*:\s*(\d+))")))
                << info;
            EXPECT_EQ(sustain[1], "forward");
            EXPECT_EQ(sustain[2], "3");
            EXPECT_EQ(sustain[3], "4");

            // The chunks themselves, which the peers read leniently: sizes, order and contents.
            const std::vector<uint8_t> bytes = ac::readFile(file);
            ac::Form form;
            ASSERT_TRUE(ac::split(bytes, form));
            EXPECT_EQ(form.type, "AIFF");
            EXPECT_EQ(uint64_t{form.storedSize} + 8, bytes.size());
            EXPECT_EQ(form.ids(), (std::vector<std::string>{"COMM", "MARK", "INST", "SSND"}));
            ASSERT_EQ(form.chunks.size(), 4u);
            EXPECT_EQ(form.chunks[0].body, ac::comm(uint32_t(channels), 5001, uint32_t(bits), 11025).body);
            EXPECT_EQ(ac::markersIn(form.chunks[1]), written);
            EXPECT_EQ(form.chunks[1].body, ac::mark(written).body);
            EXPECT_EQ(form.chunks[2].body, ac::inst(3, 4).body);
            EXPECT_EQ(form.chunks[3].body.size(), 8u + 5001u * uint32_t(channels * bits / 8));
            EXPECT_EQ(ac::be32(form.chunks[3].body, 0), 0u);
            EXPECT_EQ(ac::be32(form.chunks[3].body, 4), 0u);
        }
    }
}

TEST_F(InteropTest, WaveCuePointsLabelsAndLoopSurviveAiffAndBack) {
    namespace wf = wavefiles;
    // Cue 4 has no label; cue 5 is the loop's own and is no anchor.
    const std::vector<uint8_t> wave =
        wf::riff({wf::fmt(1, 2, 22050, 16, 4), wf::data(4 * 3000),
                  wf::cue({{1, 100}, {2, 700}, {5, 1500}, {4, 2000}, {9, 2500}}),
                  wf::list("adtl", {wf::labl(1, "attack"), wf::labl(2, "odd"), wf::labl(9, "release end")}),
                  wf::smpl({{5, 1500, 2600}})});
    const std::string first = path("trip.wav");
    const std::string middle = path("trip.aiff");
    const std::string last = path("trip_back.wav");
    ASSERT_TRUE(ac::writeFile(first, wave));
    convert(first, kClsAiff, middle);
    convert(middle, kClsWave, last);

    const Reading w0 = read(first), a1 = read(middle), w2 = read(last);
    const std::vector<AnchorView> expected = {
        {1, 100, "attack"}, {2, 700, "odd"}, {4, 2000, ""}, {9, 2500, "release end"}};
    ASSERT_EQ(w0.anchors, expected);
    // AIFF numbers its markers from 1; WAVE keeps the numbers it is given.
    const std::vector<AnchorView> renumbered = {
        {1, 100, "attack"}, {2, 700, "odd"}, {3, 2000, ""}, {4, 2500, "release end"}};
    EXPECT_EQ(a1.anchors, renumbered);
    EXPECT_EQ(w2.anchors, renumbered);
    for (const Reading* r : {&w0, &a1, &w2}) {
        EXPECT_EQ(r->format.iLoopStartFrame, 1500);
        EXPECT_EQ(r->format.iLoopEndFrame, 2600);
        EXPECT_EQ(r->format.iLoopStart, 1500 * 4);
        EXPECT_EQ(r->format.iLoopEnd, 2600 * 4);
        EXPECT_EQ(r->format.iNumFrames, 3000);
        EXPECT_TRUE(r->samples == w0.samples);
    }
    EXPECT_TRUE(soxSamples(middle, 16) == soxSamples(first, 16));
    EXPECT_TRUE(soxSamples(last, 16) == soxSamples(first, 16));
}

TEST_F(InteropTest, AiffMarkersAndSustainLoopSurviveWaveAndBack) {
    const std::string base = path("marked_base.aiff");
    peer("sox -r 11025 -n -c 1 -b 16 " + quoted(base) + " synth 6000s sine 700 vol 0.7");
    ac::Form made;
    ASSERT_TRUE(ac::split(ac::readFile(base), made));
    // Ids out of order and not from 1, the loop's markers among the others, names of odd and
    // even length; the chunks after the sound data, where other programs also put them.
    const std::vector<ac::Marker> markers = {
        {7, 100, "in"}, {20, 1000, "beg"}, {3, 2000, "middle part"}, {21, 4000, "end"}, {12, 5000, "out!"}};
    std::vector<ac::Chunk> chunks = made.chunks;
    chunks.push_back(ac::mark(markers));
    chunks.push_back(ac::inst(20, 21));
    const std::string first = path("marked.aiff");
    const std::string middle = path("marked.wav");
    const std::string last = path("marked_back.aiff");
    ASSERT_TRUE(ac::writeFile(first, ac::join("AIFF", chunks)));
    // libsndfile reads the same markers from the fixture.
    EXPECT_NE(peer("sndfile-info " + quoted(first)).find("Name     : middle part"), std::string::npos);
    convert(first, kClsWave, middle);
    convert(middle, kClsAiff, last);

    const Reading a0 = read(first), w1 = read(middle), a2 = read(last);
    EXPECT_EQ(a0.anchors, (std::vector<AnchorView>{{7, 100, "in"}, {3, 2000, "middle part"}, {12, 5000, "out!"}}));
    EXPECT_EQ(w1.anchors, a0.anchors);
    EXPECT_EQ(a2.anchors, (std::vector<AnchorView>{{1, 100, "in"}, {2, 2000, "middle part"}, {3, 5000, "out!"}}));
    for (const Reading* r : {&a0, &w1, &a2}) {
        EXPECT_EQ(r->format.iLoopStartFrame, 1000);
        EXPECT_EQ(r->format.iLoopEndFrame, 4000);
        EXPECT_EQ(r->format.iNumFrames, 6000);
        EXPECT_TRUE(r->samples == a0.samples);
    }
    EXPECT_TRUE(soxSamples(last, 16) == soxSamples(base, 16));
    ac::Form back;
    ASSERT_TRUE(ac::split(ac::readFile(last), back));
    ASSERT_TRUE(back.find("MARK") && back.find("INST"));
    const std::vector<ac::Marker> renumbered = {
        {1, 100, "in"}, {2, 2000, "middle part"}, {3, 5000, "out!"}, {4, 1000, "beg loop"}, {5, 4000, "end loop"}};
    EXPECT_EQ(ac::markersIn(*back.find("MARK")), renumbered);
    EXPECT_EQ(back.find("INST")->body, ac::inst(4, 5).body);
}

/// The same peers, with the codec pack loaded beside the main module.
class PackInteropTest : public InteropTest {
protected:
    bool loadsCodecPack() const override { return true; }

    /// Imports `from` and exports it through `agent` into `to`, compressed with `codec`.
    void compress(const std::string& from, const ZelId& agent, const ZelId& codec, const std::string& to) {
        ZelId source{};
        ASSERT_EQ(zelhost::agentForFile(from, source), kResultOk) << from;
        zelhost::ImportedSound sound;
        ASSERT_EQ(zelhost::importFile(*host, from, source, ImportMode::Plain, sound), kResultOk) << from;
        auto options = host->newDictionary();
        options->putId("PrefCompressor", codec);
        ZelResult r =
            zelhost::exportFile(*host, agent, sound.format, sound.stream.get(), sound.anchors, options.get(), to);
        ASSERT_EQ(r, kResultOk) << to << ": " << zelhost::resultText(r);
    }

    /// Music-like material from sox: a plucked chord, each channel its own.
    std::string chord(int rate, int channels, const std::string& seconds) {
        const std::string file = path("chord.wav");
        peer("sox -n -r " + std::to_string(rate) + " -b 16 -c " + std::to_string(channels) + " " + quoted(file) +
             " synth " + seconds + " pluck C3 pluck E3 pluck G3 pluck C4 vol 0.8");
        return file;
    }
};

// IMA ADPCM WAVE files the pack writes decode in sox and in libsndfile to exactly the samples
// the main module decodes.
TEST_F(PackInteropTest, AdpcmWaveDecodesInSoxAndLibsndfileAsInTheModule) {
    if (!haveProgram("sndfile-convert")) GTEST_SKIP() << "sndfile-convert is not installed";
    for (int rate : {11025, 22050, 44100}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
            const std::string file = path("adpcm.wav");
            compress(chord(rate, channels, "0.77"), kClsWave, kClsAdpcm, file);
            const std::vector<uint8_t> ours = importBytes(file, ImportMode::Decode);
            ASSERT_FALSE(ours.empty());
            EXPECT_EQ(soxSamples(file, 16), ours) << "sox";
            const std::string linear = path("sndfile.wav");
            peer("sndfile-convert -pcm16 " + quoted(file) + " " + quoted(linear));
            EXPECT_EQ(soxSamples(linear, 16), ours) << "libsndfile";
        }
    }
}

// IMA 4:1 AIFF-C files the pack writes decode in ffmpeg to exactly the samples the main module
// decodes.
TEST_F(PackInteropTest, Ima4AiffcDecodesInFfmpegAsInTheModule) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::string file = path("ima4.aiff");
        compress(chord(22050, channels, "0.61"), kClsAiff, kClsIma4, file);
        const std::vector<uint8_t> ours = importBytes(file, ImportMode::Decode);
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(asBytes(peer("ffmpeg -loglevel error -i " + quoted(file) + " -f s16le -")), ours);
    }
}

}  // namespace
}  // namespace zeltest
