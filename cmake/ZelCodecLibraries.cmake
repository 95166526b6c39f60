# The libraries two codecs of the pack decode through: libgsm (GSM 6.10) and libmpg123 (MPEG
# Layer 3). Only their headers are used at build time, for the functions' types; the pack loads
# each the first time its data is met, by the soname given here, and the tool names it when it
# explains a refusal. A build without a header (the Windows cross build has neither) keeps the
# codec recognised and refuses its data, which the tool says is for want of the library.
if(NOT CMAKE_CROSSCOMPILING)
  find_path(ZEL_GSM_INCLUDE_DIR gsm.h PATH_SUFFIXES gsm)
  find_path(ZEL_MPG123_INCLUDE_DIR mpg123.h)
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
  if(ZEL_GSM_INCLUDE_DIR OR ZEL_MPG123_INCLUDE_DIR)
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  endif()
endfunction()
