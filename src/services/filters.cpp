// The four sound filters of CSoundServices.
#include "frame/class_table.h"
#include "frame/stubs.h"

namespace zel {
namespace {

class CSoundServices_IZelSoundResample final
    : public NotImplementedFilter<CSoundServices_IZelSoundResample, IZelSoundResample> {};
class CSoundServices_IZelSoundMix final : public NotImplementedFilter<CSoundServices_IZelSoundMix, IZelSoundMix> {
};
class CSoundServices_IZelSoundSplit final
    : public NotImplementedFilter<CSoundServices_IZelSoundSplit, IZelSoundSplit> {};
class CSoundServices_IZelSoundDepth final
    : public NotImplementedFilter<CSoundServices_IZelSoundDepth, IZelSoundDepth> {};

}  // namespace

namespace create {
ZelResult CSoundServices_IZelSoundResample(void* i, void** o) {
    return zel::CSoundServices_IZelSoundResample::create(i, o);
}
ZelResult CSoundServices_IZelSoundMix(void* i, void** o) { return zel::CSoundServices_IZelSoundMix::create(i, o); }
ZelResult CSoundServices_IZelSoundSplit(void* i, void** o) {
    return zel::CSoundServices_IZelSoundSplit::create(i, o);
}
ZelResult CSoundServices_IZelSoundDepth(void* i, void** o) {
    return zel::CSoundServices_IZelSoundDepth::create(i, o);
}
}  // namespace create

}  // namespace zel
