// The pack's `ima4` class: the IMA 4:1 compressor for AIFF-C files and 'snd ' resources.
#include "codecs/compressors.h"
#include "frame/stubs.h"

namespace zel::pack {
namespace {

class ima4_IZelSoundCompressor final : public NotImplementedFilter<ima4_IZelSoundCompressor, IZelSoundCompressor> {};

ZelResult createCompressor(void* i, void** o) { return ima4_IZelSoundCompressor::create(i, o); }

constexpr PackInterface kInterfaces[] = {
    {&kIidSoundCompressor, createCompressor},
};

}  // namespace

constexpr PackClass kIma4CompressorClass = plainClass(kClsIma4, kInterfaces);

}  // namespace zel::pack
