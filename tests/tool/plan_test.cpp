// The conversion plan as a table: a record and the options give the route, the tool's steps,
// the chain's preferences, the bytes written, the refusal and the losses. Hand-built sources read
// by the module, and the module's own chain asked for the record the writer is given.
#include <fstream>

#include "host/transfer.h"
#include "tests/agents/aiff_test_files.h"
#include "tests/agents/wave_test_files.h"
#include "tests/support/fixture.h"
#include "tests/support/temp_path.h"
#include "tools/zelsound/convert.h"
#include "zel/pack_ids.h"

namespace zeltest {
namespace {

namespace fs = std::filesystem;
namespace wf = wavefiles;
namespace af = aifffiles;
using zelsound::Compression;
using zelsound::ConvertOptions;
using zelsound::ConvertPlan;
using zelsound::Route;

/// A WAVE file of IMA ADPCM: two mono blocks of 65 frames, whose second block header gives
/// `stepIndex`.
std::vector<uint8_t> imaWave(uint8_t stepIndex) {
    // The block size in frames follows from its layout: 36 bytes are a 4-byte header, which
    // carries the first sample, and 32 bytes of codes at two samples a byte, so 1 + 64 = 65.
    const std::vector<uint8_t> perBlock = wf::Bytes().u16(65).b;
    // Two blocks of 36 bytes. The filler is overwritten wherever a block header lies, at bytes 0
    // to 3 and 36 to 39, and stays as the codes elsewhere.
    std::vector<uint8_t> data(72, 0x17);
    data[0] = data[1] = data[2] = data[3] = 0;
    data[36] = data[37] = data[39] = 0;
    data[38] = stepIndex;
    return wf::riff({wf::fmt(0x11, 1, 8000, 4, 36, &perBlock), {"data", data}});
}

// Holds the folder of source files that the table's rows name, and turns one row's options into a
// plan. The sources are written anew for each test and removed after it.
class PlanTest : public ModuleTest {
protected:
    bool loadsCodecPack() const override { return true; }
    bool loadsSunModule() const override { return true; }
    void SetUp() override {
        ModuleTest::SetUp();
        dir_ = tempFolder("plan");
        // The sizes are chosen so that the table's byte counts can be worked out by hand: this
        // file and the other linear and float sources hold 100 frames each, here 400 bytes at 4 a
        // frame. The IMA file holds 130.
        write("s16.wav", wf::riff({wf::fmt(1, 2, 8000, 16, 4), wf::data(400)}));
        write("s24.wav", wf::riff({wf::fmt(1, 1, 8000, 24, 3), wf::data(300)}));
        write("s12.wav", wf::riff({wf::fmt(1, 1, 8000, 12, 2), wf::data(200)}));
        write("f32.wav", wf::riff({wf::fmt(3, 1, 8000, 32, 4), {"data", std::vector<uint8_t>(400, 0)}}));
        write("ima.wav", imaWave(0));
        write("s16.aiff", af::form({af::comm(1, 100, 16, af::extended(8000)), af::ssnd(200)}));
    }
    void TearDown() override {
        // With an error code the removal does not throw, so the base class is torn down even when
        // the folder can't be deleted.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        ModuleTest::TearDown();
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before a plan reads it.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    /// The plan for `o` (its input a file of the folder) into the type `to` names.
    ConvertPlan plan(ConvertOptions o, const char* to) {
        // The options are a copy, so completing the path here leaves the table's row as it was.
        o.input = (dir_ / o.input).string();
        o.output = "out";
        o.to = to;
        zelhost::ImportedSound sound;
        ZelId agent{};
        // This function returns a value, so the fatal ASSERT macros can't be used in it. A failure
        // here is recorded and the calls below still run.
        EXPECT_EQ(zelhost::agentForFile(o.input, agent), kResultOk) << o.input;
        EXPECT_EQ(zelhost::importFile(*host, o.input, agent, zelhost::ImportMode::Plain, sound), kResultOk);
        return zelsound::planFor(*host, o, zelsound::targetFor(o), sound);
    }
    fs::path dir_;
};

// A zero, or Keep, asks for no change. The input is a bare file name, which the fixture's plan()
// completes with its folder.
ConvertOptions asked(const char* input, int rate = 0, int bits = 0, Compression compress = Compression::Keep,
                     int channels = 0) {
    ConvertOptions o;
    o.input = input;
    o.rate = rate;
    o.bits = bits;
    o.compress = compress;
    o.channels = channels;
    return o;
}

TEST_F(PlanTest, EachRecordAndRequestHasOnePlan) {
    ConvertOptions moduleBits = asked("s16.wav", 0, 8);
    moduleBits.moduleChain = true;
    struct Case {
        const char* what;
        ConvertOptions o;
        const char* to;
        Route route;
        // False does not mean that the data stays compressed: the IMA file going to AIFF has false
        // here and still gets a 16-bit record.
        bool decode;
        ZelId compressor;  ///< PrefCompressor; kNullId with `setsCompressor` false for none given
        // True with kNullId is an explicit request for linear samples, as in the IMA row with
        // Compression::None.
        bool setsCompressor;
        // Where a compressor is set this is the size before encoding: 400 bytes of 16-bit samples
        // stay 400 for ADPCM, and the 130 IMA frames at half the rate are 65 frames of 2 bytes,
        // 130.
        uint64_t bytes;
        int32_t recordBits;
        const char* refusal;  ///< a part of the refusal; empty for none
        const char* loss;     ///< a part of the only loss; empty for none
    };
    // The last row's numbers: 200 bytes at 8000 Hz become 200 * 70000 / 8000 = 1750, and 70000 -
    // 65536 = 4464 is the rate its loss names.
    const Case cases[] = {
        {"linear, as it is", asked("s16.wav"), "aiff", Route::Chain, false, kNullId, false, 400, 16, "", ""},
        {"a new rate, on the tool's path", asked("s16.wav", 16000), "wav", Route::Wide, false, kNullId, false, 800, 16,
         "", ""},
        {"fewer bits, rounded", asked("s24.wav", 0, 16), "wav", Route::Wide, false, kNullId, false, 200, 16, "",
         "24-bit samples reduced to 16 bits (rounded to the nearest step)"},
        {"encoded by the chain", asked("s16.wav", 0, 0, Compression::Adpcm), "wav", Route::Chain, false, zel::kClsAdpcm,
         true, 400, 4, "", ""},
        {"one channel only", asked("s16.wav", 0, 0, Compression::Gsm), "wav", Route::Chain, false, zel::pack::kClsGsm,
         true, 400, 0, "GSM 6.10 holds one channel; this sound has 2", ""},
        {"floats and integers at once", asked("s16.wav", 0, 24, Compression::Fl32), "wav", Route::Wide, false,
         zel::pack::kClsFl32, true, 800, 0, "--bits 24 asks for 24-bit integers (leave one out)", ""},
        {"floats where none are held", asked("f32.wav"), "snd", Route::Wide, false, kNullId, false, 400, 32, "",
         "float samples written as 32-bit linear samples (a 'snd ' resource holds no floats)"},
        {"floats kept", asked("f32.wav"), "wav", Route::Copy, false, kNullId, false, 400, 32, "", ""},
        {"compressed, copied", asked("ima.wav"), "wav", Route::Copy, false, kNullId, false, 72, 4, "", ""},
        {"compressed, decoded for another type", asked("ima.wav"), "aiff", Route::Chain, false, kNullId, false, 288, 16,
         "", ""},
        {"compressed, changed and encoded again", asked("ima.wav", 4000), "wav", Route::Wide, true, zel::kClsAdpcm,
         true, 130, 4, "", ""},
        {"compressed, to linear samples", asked("ima.wav", 0, 0, Compression::None), "wav", Route::Chain, true, kNullId,
         true, 260, 16, "", ""},
        {"the module's own conversion", moduleBits, "wav", Route::ModuleChain, false, kNullId, false, 200, 8, "",
         "16-bit samples reduced to 8 bits (by the module's conversion)"},
        {"12 bits in whole bytes", asked("s12.wav"), "au", Route::Chain, false, kNullId, false, 200, 16, "", ""},
        {"a rate the standard field wraps", asked("s16.aiff", 70000), "snd", Route::Wide, false, kNullId, false, 1750,
         16, "", "readers of the standard field will play it at 4464 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConvertPlan p = plan(c.o, c.to);
        EXPECT_EQ(p.route == c.route, true) << static_cast<int>(p.route);
        EXPECT_EQ(p.decode, c.decode);
        EXPECT_EQ(p.chain.setsCompressor, c.setsCompressor);
        EXPECT_TRUE(p.chain.compressor == c.compressor);
        EXPECT_EQ(p.bytes, c.bytes);
        // An empty expected text is found in any string, so this line checks only the rows that
        // expect a refusal. The next one catches a refusal where none is expected.
        EXPECT_EQ(p.refusal.find(c.refusal) != std::string::npos, true) << p.refusal;
        EXPECT_EQ(p.refusal.empty(), *c.refusal == '\0') << p.refusal;
        // Fatal, because losses[0] is read below. It also holds refused plans to an empty list of
        // losses.
        ASSERT_EQ(p.losses.size(), *c.loss == '\0' ? 0u : 1u);
        if (*c.loss != '\0') {
            EXPECT_NE(p.losses[0].find(c.loss), std::string::npos) << p.losses[0];
        }
        // The checks below are for plans that can run. The refused rows give 0 as their record
        // bits, which is not compared.
        if (!p.refusal.empty()) continue;
        EXPECT_EQ(p.chainResult, kResultOk);
        EXPECT_EQ(p.record.iBitsPerSample, c.recordBits);
        EXPECT_EQ(p.kept, c.route == Route::Copy);
        // The run reads compressed data through (a dry run too) unless it copies it.
        EXPECT_EQ(p.readsData, c.o.input == std::string("ima.wav") && !p.kept);
    }
}

}  // namespace
}  // namespace zeltest
