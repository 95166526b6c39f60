# The libraries codecs of the pack decode through: libgsm (GSM 6.10), libmpg123 (MPEG Layer 3)
# and libavcodec (MACE 3:1 and 6:1). Only their headers are used at build time, for the functions' types; the pack loads
# each the first time its data is met, by the soname given here, and the tool names it when it
# explains a refusal. A build without a header (the Windows cross build has neither) keeps the
# codec recognised and refuses its data, which the tool says is for want of the library.
if(NOT CMAKE_CROSSCOMPILING)
  find_path(ZEL_GSM_INCLUDE_DIR gsm.h PATH_SUFFIXES gsm)
  find_path(ZEL_MPG123_INCLUDE_DIR mpg123.h)
  find_path(ZEL_AVCODEC_INCLUDE_DIR libavcodec/avcodec.h)
endif()
# libavcodec's soname follows its major version, which its headers give: the structures the pack
# fills are those of that version, so it loads that one and no other.
if(ZEL_AVCODEC_INCLUDE_DIR)
  file(STRINGS "${ZEL_AVCODEC_INCLUDE_DIR}/libavcodec/version_major.h" _zel_avcodec_major
       REGEX "^#define LIBAVCODEC_VERSION_MAJOR +[0-9]+")
  string(REGEX MATCH "[0-9]+$" ZEL_AVCODEC_MAJOR "${_zel_avcodec_major}")
  if(NOT ZEL_AVCODEC_MAJOR)
    unset(ZEL_AVCODEC_INCLUDE_DIR CACHE)
  endif()
endif()

function(zel_codec_libraries target)
  if(ZEL_GSM_INCLUDE_DIR)
    target_include_directories(${target} SYSTEM PRIVATE ${ZEL_GSM_INCLUDE_DIR})
    target_compile_definitions(${target} PRIVATE ZEL_HAVE_LIBGSM ZEL_GSM_SONAME="libgsm.so.1")
  endif()
  if(ZEL_MPG123_INCLUDE_DIR)
    target_include_directories(${target} SYSTEM PRIVATE ${ZEL_MPG123_INCLUDE_DIR})
    target_compile_definitions(${target} PRIVATE ZEL_HAVE_LIBMPG123 ZEL_MPG123_SONAME="libmpg123.so.0")
  endif()
  if(ZEL_AVCODEC_INCLUDE_DIR)
    target_include_directories(${target} SYSTEM PRIVATE ${ZEL_AVCODEC_INCLUDE_DIR})
    target_compile_definitions(${target} PRIVATE ZEL_HAVE_LIBAVCODEC
                               ZEL_AVCODEC_SONAME="libavcodec.so.${ZEL_AVCODEC_MAJOR}")
  endif()
  if(ZEL_GSM_INCLUDE_DIR OR ZEL_MPG123_INCLUDE_DIR OR ZEL_AVCODEC_INCLUDE_DIR)
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  endif()
endfunction()
