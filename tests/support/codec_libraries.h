// Whether this build decodes through libgsm and libmpg123 (a test target that asks is built
// with zel_codec_libraries): a build without them (the Windows one) refuses GSM 6.10 and MPEG
// Layer 3 data, and says why.
#pragma once

namespace zeltest {

#if defined(ZEL_HAVE_LIBGSM)
inline constexpr bool kHaveGsm = true;
#else
inline constexpr bool kHaveGsm = false;
#endif
#if defined(ZEL_HAVE_LIBMPG123)
inline constexpr bool kHaveMp3 = true;
#else
inline constexpr bool kHaveMp3 = false;
#endif

}  // namespace zeltest
