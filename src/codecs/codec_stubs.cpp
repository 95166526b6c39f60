// The codec classes' interfaces, not decoding yet.
#include "frame/class_table.h"
#include "frame/stubs.h"

namespace zel {
namespace {

// Each class hands itself to its base as a template argument and adds no members, so the static
// create that the functions below call is inherited.
class adpcm_IZelRegister final : public NotImplementedRegister<adpcm_IZelRegister> {};
class adpcm_IZelCompressionInfo final : public NotImplementedCompressionInfo<adpcm_IZelCompressionInfo> {};
// The filter base takes the interface to implement as a second argument; the register and
// compression-info bases need only the class.
class adpcm_IZelSoundDecompress final : public NotImplementedFilter<adpcm_IZelSoundDecompress, IZelSoundDecompress> {
};
class ima4_IZelRegister final : public NotImplementedRegister<ima4_IZelRegister> {};
class ima4_IZelCompressionInfo final : public NotImplementedCompressionInfo<ima4_IZelCompressionInfo> {};
class ima4_IZelSoundDecompress final : public NotImplementedFilter<ima4_IZelSoundDecompress, IZelSoundDecompress> {};

}  // namespace

namespace create {
// The classes sit in an unnamed namespace and have internal linkage, so other source files can
// reach them only through functions like these. Both pointers and the result pass through
// unchanged.
ZelResult adpcm_IZelRegister(void* i, void** o) { return zel::adpcm_IZelRegister::create(i, o); }
ZelResult adpcm_IZelCompressionInfo(void* i, void** o) { return zel::adpcm_IZelCompressionInfo::create(i, o); }
ZelResult adpcm_IZelSoundDecompress(void* i, void** o) { return zel::adpcm_IZelSoundDecompress::create(i, o); }
ZelResult ima4_IZelRegister(void* i, void** o) { return zel::ima4_IZelRegister::create(i, o); }
ZelResult ima4_IZelCompressionInfo(void* i, void** o) { return zel::ima4_IZelCompressionInfo::create(i, o); }
ZelResult ima4_IZelSoundDecompress(void* i, void** o) { return zel::ima4_IZelSoundDecompress::create(i, o); }
}  // namespace create

}  // namespace zel
