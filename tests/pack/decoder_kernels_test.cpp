// The pack decoders' sample conversions and format judgement on their own, against values
// worked out by hand from the formats' definitions. The decoders as module objects, and their
// agreement with the peers' decoding, are tested through the loaded module.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <vector>

#include "decoders/formats.h"
#include "decoders/samples.h"
#include "zel/ids.h"

namespace {

using namespace zel::pack;

// Converts `in` as one run of samples and returns the output bytes. The division by `layout.bytes`
// needs a non-zero size, so callers establish `decodable(layout)` first.
std::vector<uint8_t> run(const SampleLayout& layout, const std::vector<uint8_t>& in) {
    // Only whole samples are counted: nine bytes of a three-byte layout give a count of 3, and a
    // trailing partial sample would be dropped by the integer division.
    const uint32_t count = uint32_t(in.size()) / layout.bytes;
    // The 0xEE fill makes an output byte that `convert` leaves unwritten show up in the
    // comparison. A zero fill would hide it, since many expected bytes are 0x00.
    std::vector<uint8_t> out(count * outputBytes(layout), 0xEE);
    convert(layout, in.data(), count, out.data());
    return out;
}

TEST(CompandedSamples, ExpandToTheStandardValues) {
    struct Case {
        uint8_t code;
        int16_t alaw, mulaw;
    };
    // mu-law: all bits inverted, sign set for negative; A-law: even bits inverted, sign set for
    // positive. The extremes are the ends of the top segment.
    const Case cases[] = {
        {0x00, -5504, -32124}, {0x80, 5504, 32124}, {0xFF, 848, 0},      {0x7F, -848, 0},       {0x7E, -880, -8},
        {0xD5, 8, 716},        {0x55, -8, -716},    {0xAA, 32256, 5372}, {0x2A, -32256, -5372}, {0xFE, 880, 8},
    };
    // Worked A-law example: 0xAA with its even bits inverted is 0xFF, so the sign is positive, the
    // segment 7 and the step 15, giving (15 * 16 + 8 + 256) * 64 = 32256. Mu-law 0xAA inverts to
    // 0x55, segment 5 and step 5, giving (5 * 8 + 132) * 32 - 132 = 5372.
    for (const Case& c : cases) {
        // The cast to int makes a failure print the code as a number; a `uint8_t` would be
        // streamed as a character.
        EXPECT_EQ(alawToLinear(c.code), c.alaw) << int(c.code);
        EXPECT_EQ(mulawToLinear(c.code), c.mulaw) << int(c.code);
    }
    // Both laws are odd functions of the sign bit, and A-law has no two codes alike.
    std::set<int16_t> alaw;
    // The counter is an int because a `uint8_t` could never reach 256 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        // XOR with 0x80 flips just the sign bit, so each code is compared with its partner of
        // opposite sign: 0xD5 gives 8 and 0x55 gives -8.
        EXPECT_EQ(alawToLinear(uint8_t(code)), -alawToLinear(uint8_t(code ^ 0x80))) << code;
        EXPECT_EQ(mulawToLinear(uint8_t(code)), -mulawToLinear(uint8_t(code ^ 0x80))) << code;
        alaw.insert(alawToLinear(uint8_t(code)));
    }
    // Mu-law has no such count because its codes 0x7F and 0xFF both expand to 0.
    EXPECT_EQ(alaw.size(), 256u);
}

TEST(FloatSamples, RoundToNearestWithTiesToEvenAndClip) {
    struct Case {
        double x;
        int16_t out;
    };
    // One step of a 16-bit sample. It is a power of two, so products such as 2.5 * lsb are exact
    // in a double and the ties in the table are real ties.
    const double lsb = 1.0 / 32768;
    // Ties go to the even neighbour: 1.5 and 2.5 steps both give 2, and 32766.5 gives 32766. Full
    // scale is not symmetric: 1.0 is 32768 steps and clips to 32767, while -1.0 fits exactly as
    // -32768. NaN and the infinities need defined results because converting them straight to an
    // integer is undefined in C++.
    const Case cases[] = {
        {0.0, 0},
        {0.5 * lsb, 0},
        {1.5 * lsb, 2},
        {2.5 * lsb, 2},
        {-0.5 * lsb, 0},
        {-1.5 * lsb, -2},
        {-2.5 * lsb, -2},
        {0.49 * lsb, 0},
        {0.51 * lsb, 1},
        {-0.51 * lsb, -1},
        {0.5, 16384},
        {-0.5, -16384},
        {1.0, 32767},
        {-1.0, -32768},
        {32766.5 * lsb, 32766},
        {-32767.5 * lsb, -32768},
        {3.0, 32767},
        {-3.0, -32768},
        {1e300, 32767},
        {-1e300, -32768},
        {1e-300, 0},
        {std::numeric_limits<double>::infinity(), 32767},
        {-std::numeric_limits<double>::infinity(), -32768},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    // The message shows the input in 16-bit steps, the unit in which the rounding is decided.
    for (const Case& c : cases) EXPECT_EQ(floatToLinear(c.x), c.out) << c.x * 32768;
}

TEST(SampleConversion, GivesHostSamplesForEveryLayout) {
    // Taking the bytes by shifts on the bit pattern keeps the test data independent of the host's
    // byte order: 0.25f is 0x3E800000 and becomes 3E 80 00 00.
    auto f32be = [](float v) {
        const uint32_t b = std::bit_cast<uint32_t>(v);
        return std::vector<uint8_t>{uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)};
    };
    // The least significant byte comes first: -1.0 is 0xBFF0000000000000 and becomes six zero
    // bytes, then F0, BF.
    auto f64le = [](double v) {
        const uint64_t b = std::bit_cast<uint64_t>(v);
        std::vector<uint8_t> out;
        for (int k = 0; k < 8; ++k) out.push_back(uint8_t(b >> (8 * k)));
        return out;
    };
    struct Case {
        const char* what;
        // In the initialisers below, the third member is true for big-endian data and the fourth
        // for signed data. Signedness changes the result for one-byte linear samples, where 0x80
        // becomes 0x00; the 24-bit little-endian row clears it and its bytes still pass unchanged.
        SampleLayout layout;
        std::vector<uint8_t> in, out;
    };
    // Some expected values in numbers: 0.25 of full scale is 0x20000000, stored as 00 00 00 20.
    // A-law 0xAA is 32256, or 0x7E00, stored as 00 7E. In the 40-bit row the lowest byte, 0xAA, is
    // dropped and the upper four remain.
    const Case cases[] = {
        {"8-bit unsigned passes", {Encoding::Linear, 1, false, false}, {0x00, 0x80, 0xFF}, {0x00, 0x80, 0xFF}},
        {"8-bit signed becomes unsigned", {Encoding::Linear, 1, true, true}, {0x00, 0x80, 0x7F}, {0x80, 0x00, 0xFF}},
        {"16-bit big-endian swaps",
         {Encoding::Linear, 2, true, true},
         {0x12, 0x34, 0x80, 0x00},
         {0x34, 0x12, 0x00, 0x80}},
        {"16-bit little-endian passes", {Encoding::Linear, 2, false, true}, {0x12, 0x34}, {0x12, 0x34}},
        // 24 and 32 bits keep every bit, little-endian.
        {"24-bit big-endian",
         {Encoding::Linear, 3, true, true},
         {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x01},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80}},
        {"24-bit little-endian",
         {Encoding::Linear, 3, false, false},
         {0x56, 0x34, 0x12, 0x00, 0x00, 0x80},
         {0x56, 0x34, 0x12, 0x00, 0x00, 0x80}},
        {"32-bit big-endian",
         {Encoding::Linear, 4, true, true},
         {0x12, 0x34, 0x56, 0x78, 0x80, 0x00, 0x00, 0x01},
         {0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 0x00, 0x80}},
        // Floats become 32-bit samples over the full scale.
        {"32-bit float big-endian", {Encoding::Float, 4, true, true}, f32be(0.25f), {0x00, 0x00, 0x00, 0x20}},
        {"64-bit float little-endian", {Encoding::Float, 8, false, false}, f64le(-1.0), {0x00, 0x00, 0x00, 0x80}},
        {"A-law", {Encoding::ALaw, 1, false, false}, {0xAA, 0xD5}, {0x00, 0x7E, 0x08, 0x00}},
        {"mu-law", {Encoding::MuLaw, 1, true, true}, {0x80, 0xFF}, {0x7C, 0x7D, 0x00, 0x00}},
        // Wider linear samples give their top 32 bits.
        {"64-bit little-endian",
         {Encoding::Linear, 8, false, false},
         {0xEF, 0xCD, 0xAB, 0x89, 0x78, 0x56, 0x34, 0x12},
         {0x78, 0x56, 0x34, 0x12}},
        {"64-bit big-endian",
         {Encoding::Linear, 8, true, false},
         {0x80, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},
         {0x01, 0x00, 0x00, 0x80}},
        {"40-bit little-endian",
         {Encoding::Linear, 5, false, false},
         {0xAA, 0x04, 0x03, 0x02, 0x81},
         {0x04, 0x03, 0x02, 0x81}},
    };
    for (const Case& c : cases) {
        // This has to be an assertion that ends the test, since `run` divides by the layout's byte
        // count.
        ASSERT_TRUE(decodable(c.layout)) << c.what;
        EXPECT_EQ(run(c.layout, c.in), c.out) << c.what;
    }
    // These sit just outside the accepted sizes: linear samples of 8 bytes convert above but 9 are
    // refused, and floats and A-law are refused at two bytes.
    for (const SampleLayout& bad : {SampleLayout{Encoding::Linear, 0}, SampleLayout{Encoding::Linear, 9},
                                    SampleLayout{Encoding::Float, 2}, SampleLayout{Encoding::ALaw, 2}})
        EXPECT_FALSE(decodable(bad));
}

SoundFormat record(const ZelId& sampleType, int32_t channels, int32_t bits, int32_t blockAlign, int32_t size) {
    // Fields not set below, such as the frame counts, loop points and platform data, keep their
    // empty initial values, so a test sets those it depends on itself.
    SoundFormat f{};
    f.SampleType = sampleType;
    f.iNumChannels = channels;
    f.iBitsPerSample = bits;
    f.iBytesPerBlock = blockAlign;
    f.iSize = size;
    f.iFrameRate = 8000;
    return f;
}

/// An extensible record whose sub-format identifier starts with `tag`.
SoundFormat extensible(uint16_t tag, int32_t channels, int32_t bits, int32_t blockAlign) {
    SoundFormat f = record(zel::kClsWave, channels, bits, blockAlign, 1000);
    // A 16-bit extension size of 22, two zero bytes, then the 22 bytes of the extension: valid
    // bits in two, channel mask in four, and the 16-byte identifier from offset 10. The
    // identifier's first two bytes hold `tag`, low byte first.
    const uint8_t ext[4 + 22] = {
        22, 0,    0, 0, uint8_t(bits), 0, 3,    0,    0,   0, uint8_t(tag), uint8_t(tag >> 8), 0, 0, 0, 0, 0x10,
        0,  0x80, 0, 0, 0xAA,          0, 0x38, 0x9B, 0x71};
    std::memcpy(f.uPlatformData, ext, sizeof(ext));
    return f;
}

TEST(DecoderFormats, EachDecoderTakesItsOwnKeysOnly) {
    // Four-character codes as integers with the first character in the top byte. `ulaw` and `ULAW`
    // are different numbers, so both spellings must be recognised.
    const int32_t fl32 = 0x666C3332, fl64 = 0x666C3634, ulaw = 0x756C6177, ULAW = 0x554C4157, alaw = 0x616C6177,
                  none = 0x4E4F4E45, twos = 0x74776F73, sowt = 0x736F7774;
    struct Case {
        Container container;
        // For WAVE tag 3 the bit depth separates the two float decoders: 32 and 64 have an owner,
        // 24 has none. In AIFF-C the code decides alone, so `fl64` is served with 0 bits stated
        // and `ulaw` with 16.
        int32_t key, bits;
        int family;  // -1: none of them
    };
    const Case cases[] = {
        {Container::Wave, 3, 32, int(Family::Fl32)},
        {Container::Wave, 3, 64, int(Family::Fl64)},
        {Container::Wave, 3, 24, -1},
        {Container::Wave, 6, 8, int(Family::ALaw)},
        {Container::Wave, 7, 8, int(Family::MuLaw)},
        {Container::Wave, 0xFFFE, 24, int(Family::Extensible)},
        {Container::Wave, 1, 16, -1},
        {Container::Wave, sowt, 16, -1},
        {Container::Aiff, fl32, 32, int(Family::Fl32)},
        {Container::Aiff, fl64, 0, int(Family::Fl64)},
        {Container::Aiff, ulaw, 16, int(Family::MuLaw)},
        {Container::Aiff, ULAW, 8, int(Family::MuLaw)},
        {Container::Aiff, alaw, 16, int(Family::ALaw)},
        {Container::Aiff, none, 24, int(Family::BigEndian)},
        {Container::Aiff, twos, 16, int(Family::BigEndian)},
        {Container::Aiff, sowt, 16, int(Family::LittleEndian)},
        {Container::Aiff, 3, 32, -1},
        {Container::Other, ulaw, 8, -1},
    };
    // Each row is put to the families from 0 up to Extensible, so it proves both that the owner
    // takes the key and that the others leave it. A family numbered after Extensible would not be
    // asked here.
    for (const Case& c : cases)
        for (int family = 0; family <= int(Family::Extensible); ++family)
            EXPECT_EQ(servesKey(Family(family), c.container, c.key, c.bits), family == c.family)
                << "key " << c.key << " family " << family;
}

TEST(DecoderFormats, JudgeLayoutsAndExtensibleSubFormats) {
    struct Case {
        const char* what;
        Family family;
        SoundFormat f;
        Judgement judgement;
        // Encoding and size are compared only for rows judged Decodable; in the other rows they
        // are placeholders.
        Encoding encoding;
        uint32_t bytes;
    };
    // A WAVE block must equal one frame: stereo 32-bit float needs 2 * 4 = 8, so 6 is malformed.
    // The AIFF rows pass 0 for the block and can still be decodable. Bits round up to whole bytes,
    // so 12 bits take two.
    const Case cases[] = {
        {"float stereo", Family::Fl32, record(zel::kClsWave, 2, 32, 8, 80), Judgement::Decodable, Encoding::Float, 4},
        {"float with a block of another size", Family::Fl32, record(zel::kClsWave, 2, 32, 6, 80), Judgement::Malformed,
         Encoding::Float, 4},
        {"mu-law AIFF-C stating 16 bits", Family::MuLaw, record(zel::kClsAiff, 1, 16, 0, 80), Judgement::Decodable,
         Encoding::MuLaw, 1},
        {"12-bit AIFF-C in two bytes", Family::BigEndian, record(zel::kClsAiff, 1, 12, 0, 80), Judgement::Decodable,
         Encoding::Linear, 2},
        {"40-bit linear", Family::LittleEndian, record(zel::kClsAiff, 1, 40, 0, 80), Judgement::Malformed,
         Encoding::Linear, 5},
        {"no channels", Family::BigEndian, record(zel::kClsAiff, 0, 16, 0, 80), Judgement::Malformed, Encoding::Linear,
         2},
        {"a 'snd ' record", Family::MuLaw, record(zel::kClsSndAgent, 1, 8, 0, 80), Judgement::NotServed,
         Encoding::Linear, 2},
        {"extensible PCM 24", Family::Extensible, extensible(1, 2, 24, 6), Judgement::Decodable, Encoding::Linear, 3},
        {"extensible float", Family::Extensible, extensible(3, 1, 32, 4), Judgement::Decodable, Encoding::Float, 4},
        {"extensible A-law", Family::Extensible, extensible(6, 1, 8, 1), Judgement::Decodable, Encoding::ALaw, 1},
        {"extensible mu-law", Family::Extensible, extensible(7, 1, 8, 1), Judgement::Decodable, Encoding::MuLaw, 1},
        {"extensible IMA ADPCM", Family::Extensible, extensible(17, 1, 4, 256), Judgement::NotServed, Encoding::Linear,
         2},
        {"extensible without its extension", Family::Extensible, record(zel::kClsWave, 1, 16, 2, 80),
         Judgement::NotServed, Encoding::Linear, 2},
    };
    for (const Case& c : cases) {
        SampleLayout layout;
        int32_t bits = 0;
        const Judgement j = judge(c.family, c.f, layout, bits);
        EXPECT_EQ(j, c.judgement) << c.what;
        if (j == Judgement::Decodable) {
            EXPECT_EQ(layout.encoding, c.encoding) << c.what;
            EXPECT_EQ(layout.bytes, c.bytes) << c.what;
        }
    }
    // An identifier that only starts like a sub-format is someone else's.
    SoundFormat other = extensible(1, 1, 16, 2);
    // Index 25 is the last byte of the identifier: 4 bytes before the extension, 6 before the
    // identifier, then 15. The tag at its start still says 1, so the rest of the identifier has to
    // be compared as well.
    other.uPlatformData[4 + 6 + 15] ^= 1;
    SampleLayout layout;
    int32_t bits = 0;
    EXPECT_EQ(judge(Family::Extensible, other, layout, bits), Judgement::NotServed);
}

TEST(DecoderFormats, StoredAndDecodedRecordsCountWholeFrames) {
    // A mu-law AIFF-C file whose common chunk states 16 bits and more frames than its 1001 bytes.
    SoundFormat f = record(zel::kClsAiff, 2, 16, 0, 1001);
    // Two channels of one byte make a two-byte frame, so 1001 bytes hold 500 whole frames. The
    // claim of 900 must be cut to that and the odd byte left out.
    f.iNumFrames = 900;
    f.iLoopStartFrame = 10;
    f.iLoopEndFrame = 20;
    // The record is rewritten in place. Loop points are given in frames and come out in bytes:
    // frame 10 at two bytes per frame is 20.
    ASSERT_TRUE(describeStored(Family::MuLaw, f));
    EXPECT_EQ(f.iBitsPerSample, 8);
    EXPECT_EQ(f.iBytesPerFrame, 2);
    EXPECT_EQ(f.iNumFrames, 500);
    EXPECT_EQ(f.iPlaybackEnd, 1000);
    EXPECT_EQ(f.iByteRate, 16000);
    EXPECT_EQ(f.iLoopStart, 20);
    // This continues from the stored description left in `f`. The 500 frames stay, but a frame now
    // takes 2 * 2 = 4 bytes, which doubles the size, byte rate and loop offsets.
    ASSERT_TRUE(describeDecoded(Family::MuLaw, f));
    EXPECT_EQ(f.iBitsPerSample, 16);
    EXPECT_EQ(f.iBytesPerSample, 2);
    EXPECT_EQ(f.iBytesPerFrame, 4);
    EXPECT_EQ(f.iSize, 2000);
    EXPECT_EQ(f.iPlaybackEnd, 2000);
    EXPECT_EQ(f.iNumFrames, 500);
    EXPECT_EQ(f.iByteRate, 32000);
    EXPECT_EQ(f.iLoopStart, 40);
    EXPECT_EQ(f.iLoopEnd, 80);
    EXPECT_TRUE(zelIsNull(f.iCompressionType));

    // 8-bit linear data stays 8-bit; 24-bit stays 24-bit.
    SoundFormat eight = record(zel::kClsAiff, 1, 8, 0, 7);
    // Called here without `describeStored` before it, so it must work out the frames from the
    // record itself.
    ASSERT_TRUE(describeDecoded(Family::BigEndian, eight));
    EXPECT_EQ(eight.iBitsPerSample, 8);
    EXPECT_EQ(eight.iSize, 7);
    SoundFormat wide = extensible(1, 2, 24, 6);
    // The five extra bytes are less than one six-byte frame and must not be counted in the decoded
    // size.
    wide.iSize = 6 * 1000 + 5;
    ASSERT_TRUE(describeDecoded(Family::Extensible, wide));
    EXPECT_EQ(wide.iSize, 6000);
    EXPECT_EQ(wide.iBitsPerSample, 24);
    EXPECT_EQ(wide.iNumFrames, 1000);
    // A decoded size beyond 32 bits is refused rather than cut.
    SoundFormat huge = record(zel::kClsWave, 1, 8, 1, 2000000000);
    // Each mu-law byte becomes two, so the result would be 4,000,000,000 bytes, above the
    // 2,147,483,647 that a signed 32-bit size can hold.
    EXPECT_FALSE(describeDecoded(Family::MuLaw, huge));
}

}  // namespace
