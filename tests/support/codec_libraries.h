// Whether this build decodes through libgsm, libmpg123 and libavcodec (a test target that asks is built
// with zel_codec_libraries): a build without them (the Windows one) refuses GSM 6.10, MPEG
// Layer 3 and MACE data, and says why.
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
#if defined(ZEL_HAVE_LIBAVCODEC)
inline constexpr bool kHaveMace = true;
#else
inline constexpr bool kHaveMace = false;
#endif

}  // namespace zeltest
