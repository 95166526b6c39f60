/*
 * Turns identifiers and numeric codes into text for listings and messages. Class and interface
 * identifiers go through a linear search of a constant table, and an identifier found nowhere
 * gives an empty string, so a caller can tell that no name is known. Compression types, format
 * tags and result codes give text for unknown values too, with the raw characters or number
 * standing in for the name. Nothing here keeps state between calls.
 */
#include "host/names.h"

#include <cstdio>

#include "host/containers.h"
#include "host/host_ids.h"
#include "zel/ids.h"
#include "zel/pack_ids.h"
#include "zel/results.h"

namespace zelhost {

namespace {

// The identifier is held by address, so a row refers to the constant itself and the comparison
// reads it through the pointer. A row therefore needs an identifier that lives as long as the
// program.
struct Named {
    const ZelId* id;
    const char* name;
};

// A class that containerOf knows needs no row here: className asks that table first, so such a row
// would never be reached.
constexpr Named kClasses[] = {
    {&zel::kClsSoundServices, "CSoundServices"},
    {&zel::kClsSoundStream8Bit, "CSoundStream8Bit"},
    {&zel::kClsSoundStream8BitUnsigned, "CSoundStream8BitUnsigned"},
    {&zel::kClsSoundStream16Bit, "CSoundStream16Bit"},
    {&zel::kClsIma4, "ima4"},
    {&zel::kClsAdpcm, "adpcm"},
    {&zel::pack::kClsFl32, "fl32"},
    {&zel::pack::kClsFl64, "fl64"},
    {&zel::pack::kClsAlaw, "alaw"},
    {&zel::pack::kClsUlaw, "ulaw"},
    {&zel::pack::kClsTwos, "twos"},
    {&zel::pack::kClsSowt, "sowt"},
    {&zel::pack::kClsExtensible, "extensible"},
    {&zel::pack::kClsWideLinear, "wide"},
    {&zel::pack::kClsRaw, "raw"},
    {&zel::pack::kClsIn24, "in24"},
    {&zel::pack::kClsIn32, "in32"},
    {&zel::pack::kCls42ni, "42ni"},
    {&zel::pack::kCls23ni, "23ni"},
    {&zel::pack::kClsMsAdpcm, "msadpcm"},
    {&zel::pack::kClsGsm, "gsm"},
    {&zel::pack::kClsMp3, "mp3"},
    {&zel::pack::kClsMace3, "mace3"},
    {&zel::pack::kClsMace6, "mace6"},
    {&kClsStreamServices, "HostStreamServices"},
};

constexpr Named kInterfaces[] = {
    {&zel::kIidUnknown, "IZelUnknown"},
    {&zel::kIidVindoLoadControl, "IZelVindoLoadControl"},
    {&zel::kIidRegister, "IZelRegister"},
    {&zel::kIidSoundServices, "IZelSoundServices"},
    {&zel::kIidSoundResample, "IZelSoundResample"},
    {&zel::kIidSoundMix, "IZelSoundMix"},
    {&zel::kIidSoundSplit, "IZelSoundSplit"},
    {&zel::kIidSoundDepth, "IZelSoundDepth"},
    {&zel::kIidStream, "IZelStream"},
    {&zel::kIidCompressionInfo, "IZelCompressionInfo"},
    {&zel::kIidSoundDecompress, "IZelSoundDecompress"},
    {&zel::kIidAgent, "IZelAgent"},
    {&zel::kIidReader, "IZelReader"},
    {&zel::kIidStreamReader, "IZelStreamReader"},
    {&zel::kIidWriter, "IZelWriter"},
    {&zel::kIidReceptorSoundStream, "IZelReceptorSoundStream"},
    {&zel::kIidReceptorAnchor, "IZelReceptorAnchor"},
    {&zel::kIidSoundFilter, "IZelSoundFilter"},
    {&zel::kIidSoundCompressor, "IZelSoundCompressor"},
    {&zel::kIidReceptorSoundBuffer, "IZelReceptorSoundBuffer"},
    {&zel::kIidAllocator, "IZelAllocator"},
    {&zel::kIidCallback, "IZelCallback"},
    {&zel::kIidRegistryEnumerator, "IZelRegistryEnumerator"},
    {&zel::kIidRegistry, "IZelRegistry"},
    {&zel::kIidDictionary, "IZelDictionary"},
    {&zel::kIidStreamMaker, "IZelStreamMaker"},
    {&zel::kIidFormatCodes, "IZelFormatCodes"},
    {&zel::kIidHandleMemory, "IZelHandleMemory"},
    {&zel::kIidClock, "IZelClock"},
    {&zel::kIidClassFactory, "IClassFactory"},
};

// The table's length comes from its array type, so a new row needs no count changed elsewhere. The
// first matching row wins, which makes the order matter only if an identifier is listed twice.
template <size_t N>
std::string lookup(const Named (&table)[N], const ZelId& id) {
    for (const Named& n : table)
        if (*n.id == id) return n.name;
    return {};
}

}  // namespace

std::string className(const ZelId& classId) {
    // The agents are named by the table of containers.
    if (const ContainerEntry* c = containerOf(classId)) return c->className;
    return lookup(kClasses, classId);
}

std::string interfaceName(const ZelId& iid) { return lookup(kInterfaces, iid); }

std::string idText(const ZelId& id) {
    // The text is 38 characters: two braces, four hyphens and 32 hexadecimal digits, so 40 bytes
    // hold it with its terminator. The two middle words are each split into halves, so a second
    // word of 0x12345678 prints as 1234-5678.
    char text[40];
    (void)std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%04X%08X}", id.w[0], id.w[1] >> 16, id.w[1] & 0xFFFF,
                        id.w[2] >> 16, id.w[2] & 0xFFFF, id.w[3]);
    return text;
}

// The code is read as four characters from its highest byte down, so 0x4D414333 becomes MAC3. A
// code with any byte outside printable ASCII is shown as a decimal number instead.
std::string compressionText(uint32_t code) {
    // The comparison is exact, so upper and lower case spellings have rows of their own, and "raw
    // " and "GSM " carry their trailing space. 42ni and 23ni are in24 and in32 with the bytes
    // reversed.
    static const struct {
        // Five bytes leave room for the terminator that the string comparison relies on.
        const char four[5];
        const char* name;
    } kKnown[] = {{"MAC3", "MACE 3:1"},
                  {"MAC6", "MACE 6:1"},
                  {"ima4", "IMA 4:1"},
                  {"ulaw", "mu-law"},
                  {"ULAW", "mu-law"},
                  {"alaw", "A-law"},
                  {"ALAW", "A-law"},
                  {"fl32", "32-bit float"},
                  {"FL32", "32-bit float"},
                  {"fl64", "64-bit float"},
                  {"FL64", "64-bit float"},
                  {"in24", "24-bit integer"},
                  {"in32", "32-bit integer"},
                  {"42ni", "24-bit little-endian integer"},
                  {"23ni", "32-bit little-endian integer"},
                  {"raw ", "unsigned 8-bit"},
                  {"GSM ", "GSM 06.10"},
                  {"agsm", "GSM 06.10"},
                  {"QDM2", "QDesign Music 2"},
                  {"QDMC", "QDesign Music"},
                  {"Qclp", "Qualcomm PureVoice"},
                  {"qdm2", "QDesign Music 2"},
                  {"G722", "G.722"},
                  {"G726", "G.726"},
                  {"G728", "G.728"},
                  {"DWVW", "delta width variable word"},
                  {"ADP4", "4:1 ADPCM"},
                  {"SDX2", "square-root-delta 2:1"},
                  {"NONE", "not compressed"},
                  {"twos", "signed big-endian"},
                  {"sowt", "signed little-endian"}};
    std::string four;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(code >> shift & 0xFF);
        // Where char is signed, bytes from 0x80 up turn negative and fail the first test; where it
        // is unsigned they fail the second. Either way the whole code goes out as a number, so a
        // code of 1 gives "1".
        if (c < 0x20 || c > 0x7E) return std::to_string(code);
        four += c;
    }
    for (const auto& k : kKnown) {
        if (four == k.four) return "'" + four + "' (" + k.name + ")";
    }
    return "'" + four + "'";
}

std::string formatTagText(uint32_t tag) {
    static const struct {
        uint32_t tag;
        const char* name;
    } kKnown[] = {{0x0001, "PCM"},
                  {0x0002, "MS ADPCM"},
                  {0x0003, "IEEE float"},
                  {0x0005, "IBM CVSD"},
                  {0x0006, "A-law"},
                  {0x0007, "mu-law"},
                  {0x0008, "DTS"},
                  {0x0010, "OKI ADPCM"},
                  {0x0011, "IMA ADPCM"},
                  {0x0012, "MediaSpace ADPCM"},
                  {0x0013, "Sierra ADPCM"},
                  {0x0014, "G.723 ADPCM"},
                  {0x0015, "DigiSTD"},
                  {0x0016, "DigiFIX"},
                  {0x0017, "Dialogic OKI ADPCM"},
                  {0x0020, "Yamaha ADPCM"},
                  {0x0021, "Sonarc"},
                  {0x0022, "TrueSpeech"},
                  {0x0023, "EchoSC1"},
                  {0x0024, "AF36"},
                  {0x0025, "aptX"},
                  {0x0026, "AF10"},
                  {0x0030, "Dolby AC-2"},
                  {0x0031, "GSM 6.10"},
                  {0x0040, "G.721 ADPCM"},
                  {0x0041, "G.728 CELP"},
                  {0x0042, "G.723.1"},
                  {0x0050, "MPEG"},
                  {0x0055, "MPEG Layer 3"},
                  {0x0064, "G.726 ADPCM"},
                  {0x0065, "G.722 ADPCM"},
                  {0x0092, "Dolby AC-3 SPDIF"},
                  {0x00FF, "AAC"},
                  {0x0160, "Windows Media Audio 1"},
                  {0x0161, "Windows Media Audio 2"},
                  {0x0162, "Windows Media Audio Professional"},
                  {0x0163, "Windows Media Audio Lossless"},
                  {0x0200, "Creative ADPCM"},
                  {0x1600, "AAC ADTS"},
                  {0x1610, "HE-AAC"},
                  {0x2000, "Dolby AC-3"},
                  {0x2001, "DTS"},
                  {0xF1AC, "FLAC"},
                  {0xFFFE, "extensible"}};
    // Masking to 16 bits keeps the number at six characters, so it fits the buffer along with its
    // terminator.
    char number[16];
    (void)std::snprintf(number, sizeof(number), "0x%04X", static_cast<unsigned>(tag & 0xFFFF));
    for (const auto& k : kKnown) {
        if (k.tag == tag) return std::string(number) + " (" + k.name + ")";
    }
    return number;
}

std::string resultText(ZelResult code) {
    char value[16];
    (void)std::snprintf(value, sizeof(value), "0x%08X", static_cast<unsigned>(code));
    // A null name means the code is not known. It has to be tested before use, because building a
    // std::string from a null pointer is undefined.
    const char* name = zelResultName(code);
    return name ? std::string(name) + " (" + value + ")" : std::string(value);
}

}  // namespace zelhost
