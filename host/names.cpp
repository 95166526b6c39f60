#include "host/names.h"

#include <cstdio>

#include "host/host_ids.h"
#include "pack/pack_ids.h"
#include "zel/ids.h"
#include "zel/results.h"

namespace zelhost {

namespace {

struct Named {
    const ZelId* id;
    const char* name;
};

constexpr Named kClasses[] = {
    {&zel::kClsSoundServices, "CSoundServices"},
    {&zel::kClsSoundStream8Bit, "CSoundStream8Bit"},
    {&zel::kClsSoundStream8BitUnsigned, "CSoundStream8BitUnsigned"},
    {&zel::kClsSoundStream16Bit, "CSoundStream16Bit"},
    {&zel::kClsIma4, "ima4"},
    {&zel::kClsAiff, "AIFF"},
    {&zel::kClsSndAgent, "sndAgent"},
    {&zel::kClsWave, "WAVE"},
    {&zel::kClsAdpcm, "adpcm"},
    {&zel::pack::kClsFl32, "fl32"},
    {&zel::pack::kClsFl64, "fl64"},
    {&zel::pack::kClsAlaw, "alaw"},
    {&zel::pack::kClsUlaw, "ulaw"},
    {&zel::pack::kClsTwos, "twos"},
    {&zel::pack::kClsSowt, "sowt"},
    {&zel::pack::kClsExtensible, "extensible"},
    {&zel::pack::kClsGsm, "gsm"},
    {&zel::pack::kClsMp3, "mp3"},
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

template <size_t N>
std::string lookup(const Named (&table)[N], const ZelId& id) {
    for (const Named& n : table)
        if (*n.id == id) return n.name;
    return {};
}

}  // namespace

std::string className(const ZelId& classId) { return lookup(kClasses, classId); }

std::string interfaceName(const ZelId& iid) { return lookup(kInterfaces, iid); }

std::string idText(const ZelId& id) {
    char text[40];
    (void)std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%04X%08X}", id.w[0], id.w[1] >> 16, id.w[1] & 0xFFFF,
                        id.w[2] >> 16, id.w[2] & 0xFFFF, id.w[3]);
    return text;
}

std::string compressionText(uint32_t code) {
    static const struct {
        const char four[5];
        const char* name;
    } kKnown[] = {{"MAC3", "MACE 3:1"},
                  {"MAC6", "MACE 6:1"},
                  {"ima4", "IMA 4:1"},
                  {"ulaw", "mu-law"},
                  {"alaw", "A-law"},
                  {"fl32", "32-bit float"},
                  {"fl64", "64-bit float"},
                  {"in24", "24-bit integer"},
                  {"in32", "32-bit integer"},
                  {"GSM ", "GSM 06.10"},
                  {"NONE", "not compressed"},
                  {"twos", "signed big-endian"},
                  {"sowt", "signed little-endian"}};
    std::string four;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(code >> shift & 0xFF);
        if (c < 0x20 || c > 0x7E) return std::to_string(code);
        four += c;
    }
    for (const auto& k : kKnown) {
        if (four == k.four) return "'" + four + "' (" + k.name + ")";
    }
    return "'" + four + "'";
}

std::string resultText(ZelResult code) {
    char value[16];
    (void)std::snprintf(value, sizeof(value), "0x%08X", static_cast<unsigned>(code));
    const char* name = zelResultName(code);
    return name ? std::string(name) + " (" + value + ")" : std::string(value);
}

}  // namespace zelhost
