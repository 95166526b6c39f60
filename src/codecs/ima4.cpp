// The IMA 4:1 decompressor class, not decoding yet.
#include "frame/class_table.h"
#include "frame/stubs.h"

namespace zel {
namespace {

class ima4_IZelRegister final : public NotImplementedRegister<ima4_IZelRegister> {};
class ima4_IZelCompressionInfo final : public NotImplementedCompressionInfo<ima4_IZelCompressionInfo> {};
class ima4_IZelSoundDecompress final : public NotImplementedFilter<ima4_IZelSoundDecompress, IZelSoundDecompress> {};

}  // namespace

namespace create {
ZelResult ima4_IZelRegister(void* i, void** o) { return zel::ima4_IZelRegister::create(i, o); }
ZelResult ima4_IZelCompressionInfo(void* i, void** o) { return zel::ima4_IZelCompressionInfo::create(i, o); }
ZelResult ima4_IZelSoundDecompress(void* i, void** o) { return zel::ima4_IZelSoundDecompress::create(i, o); }
}  // namespace create

}  // namespace zel
