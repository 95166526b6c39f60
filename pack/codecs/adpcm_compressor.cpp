// The pack's `adpcm` class: the IMA ADPCM compressor for WAVE files.
#include "codecs/compressors.h"
#include "frame/stubs.h"

namespace zel::pack {
namespace {

class adpcm_IZelSoundCompressor final : public NotImplementedFilter<adpcm_IZelSoundCompressor, IZelSoundCompressor> {};

ZelResult createCompressor(void* i, void** o) { return adpcm_IZelSoundCompressor::create(i, o); }

constexpr PackInterface kInterfaces[] = {
    {&kIidSoundCompressor, createCompressor},
};

}  // namespace

constexpr PackClass kAdpcmCompressorClass = plainClass(kClsAdpcm, kInterfaces);

}  // namespace zel::pack
