// Which stored sample formats each of the pack's decoders takes, and how their samples look:
// the judgement behind AcceptFormat, Begin and the format views, kept free of objects so that
// it can be tested on its own.
#pragma once

#include <cstdint>

#include "decoders/samples.h"
#include "zel/pack_ids.h"
#include "zel/results.h"
#include "zel/sound_format.h"

namespace zel::pack {

/// The decoders, one per compression type. Each serves the stored formats whose samples decode
/// alike in every container it serves, so that the record alone tells it the sample layout.
enum class Family : uint8_t {
    Fl32,          // 32-bit floats: WAVE format tag 3 with 32 bits, AIFF-C "fl32"
    Fl64,          // 64-bit floats: WAVE format tag 3 with 64 bits, AIFF-C "fl64"
    ALaw,          // WAVE format tag 6, AIFF-C "alaw"
    MuLaw,         // WAVE format tag 7, AIFF-C "ulaw"
    BigEndian,     // AIFF-C "NONE" and "twos"
    LittleEndian,  // AIFF-C "sowt"
    Extensible,    // WAVE format tag 0xFFFE with a PCM, float, A-law or mu-law sub-format
    WideLinear,    // WAVE format tag 1 with 33 to 64 bits, read as 32-bit
    Raw,           // AIFF-C "raw ": unsigned 8-bit
    In24,          // AIFF-C "in24": big-endian 24-bit
    In32,          // AIFF-C "in32": big-endian 32-bit
    In24Le,        // AIFF-C "42ni": little-endian 24-bit
    In32Le,        // AIFF-C "23ni": little-endian 32-bit
};

/// The class, which is also the compression type, of each family.
[[nodiscard]] inline constexpr const ZelId& classOfFamily(Family family) {
    switch (family) {
        case Family::Fl32:
            return kClsFl32;
        case Family::Fl64:
            return kClsFl64;
        case Family::ALaw:
            return kClsAlaw;
        case Family::MuLaw:
            return kClsUlaw;
        case Family::BigEndian:
            return kClsTwos;
        case Family::LittleEndian:
            return kClsSowt;
        case Family::Extensible:
            return kClsExtensible;
        case Family::WideLinear:
            return kClsWideLinear;
        case Family::Raw:
            return kClsRaw;
        case Family::In24:
            return kClsIn24;
        case Family::In32:
            return kClsIn32;
        case Family::In24Le:
            return kCls42ni;
        case Family::In32Le:
            break;
    }
    return kCls23ni;
}

enum class Container : uint8_t { Wave, Aiff, Other };

[[nodiscard]] Container containerOf(const ZelId& sampleType);

/// Whether `family` serves the codec key a reader of `container` found, for data of `bits`
/// bits per sample as the file header states them. A WAVE format tag 3 goes to Fl32 or Fl64 by
/// its bits; an AIFF-C code is taken in either case.
[[nodiscard]] bool servesKey(Family family, Container container, int32_t codecKey, int32_t bits);

enum class Judgement : uint8_t { Decodable, NotServed, Malformed };

/// The sample layout of a record whose data `family` serves, and the bits per sample the
/// stored data really has (a companded or float AIFF-C file may state another sample size).
/// NotServed: data of another kind (an extensible sub-format none of the decoders know);
/// Malformed: data of this kind that cannot be walked (no whole-byte sample width the decoder
/// has, a WAVE block alignment that is not one frame, no channels).
[[nodiscard]] Judgement judge(Family family, const SoundFormat& f, SampleLayout& layout, int32_t& storedBits);

/// Rewrites `f`, a record `family` judged decodable, as the record of the data it stores: the
/// stored bits, and for AIFF-C (whose common chunk gives frames that need not match the data)
/// frames, frame size, byte rate and loop bytes from the whole frames the data holds.
[[nodiscard]] bool describeStored(Family family, SoundFormat& f);

/// Rewrites `f` as the decoded record: whole frames only, linear data at its stored width (32
/// bits at most: wider samples keep their top 32 bits), floats as 32-bit and companded data as
/// 16-bit linear; byte rate and loop bytes follow the new frame size. False when
/// `f` is not decodable by `family` or a figure would not fit.
[[nodiscard]] bool describeDecoded(Family family, SoundFormat& f);

/// Whether `family` also encodes: floats, A-law and mu-law, which WAVE and AIFF-C both hold.
[[nodiscard]] constexpr bool encodes(Family family) {
    return family == Family::Fl32 || family == Family::Fl64 || family == Family::ALaw || family == Family::MuLaw;
}

/// How an encoder of `family` writes samples into files of `container`: WAVE (and a record of
/// no file type, which is the host's own) little-endian, AIFF-C big-endian. False where the
/// file type holds no such data ('snd ' resources) or the family does not encode.
[[nodiscard]] bool encodedLayout(Family family, Container container, SampleLayout& layout);

/// What an encoder of `family` takes from a record: linear samples of 1 to 4 bytes in the
/// host's conventions, or data of its own compression type stored in another file type, which
/// it restores as it is (`restoring`).
[[nodiscard]] bool encoderInput(Family family, const SoundFormat& f, SampleLayout& layout, bool& restoring);

/// Rewrites `f`, a record an encoder of `family` takes, as the encoded record for files of its
/// sample type: every frame of the data, byte rate and loop bytes of the new frame size, no
/// format extension. False when it takes no such record or a figure would not fit.
[[nodiscard]] bool describeEncoded(Family family, SoundFormat& f);

/// The file-format information of `family` for files of `container`: the codec key a writer
/// stores and the name AIFF-C keeps beside it. False for a container the family has no key in.
[[nodiscard]] bool fileFormatInfo(Family family, Container container, int32_t& codecKey, const char*& name);

// The format views as the sound services' rewrite takes them.
template <Family F>
ZelResult decodedView(SoundFormat& f) {
    return describeDecoded(F, f) ? kResultOk : kResultFormatNotSupported;
}
template <Family F>
ZelResult encodedView(SoundFormat& f) {
    return describeEncoded(F, f) ? kResultOk : kResultFormatNotSupported;
}

}  // namespace zel::pack
