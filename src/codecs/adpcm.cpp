// The IMA ADPCM decompressor class, not decoding yet.
#include "frame/class_table.h"
#include "frame/stubs.h"

namespace zel {
namespace {

class adpcm_IZelRegister final : public NotImplementedRegister<adpcm_IZelRegister> {};
class adpcm_IZelCompressionInfo final : public NotImplementedCompressionInfo<adpcm_IZelCompressionInfo> {};
class adpcm_IZelSoundDecompress final : public NotImplementedFilter<adpcm_IZelSoundDecompress, IZelSoundDecompress> {};

}  // namespace

namespace create {
ZelResult adpcm_IZelRegister(void* i, void** o) { return zel::adpcm_IZelRegister::create(i, o); }
ZelResult adpcm_IZelCompressionInfo(void* i, void** o) { return zel::adpcm_IZelCompressionInfo::create(i, o); }
ZelResult adpcm_IZelSoundDecompress(void* i, void** o) { return zel::adpcm_IZelSoundDecompress::create(i, o); }
}  // namespace create

}  // namespace zel
