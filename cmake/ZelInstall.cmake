# What `cmake --install` lays out for host developers:
#
#   share/man/man1/zelsound.1  the tool's manual page, from its --help texts
#   share/bash-completion/completions/zelsound   completion of its commands, options and values
#   bin/                       the zelsound tool, and the modules beside it, where the tool and the
#                              reference host look for them by default (libzelsound.so and
#                              libzelcodecs.so, zelsound.dll and zelcodecs.dll)
#   include/zel/               the module's binary interface (zelsound::headers)
#   include/zelsound/host/     the reference host's headers
#   lib/                       the reference host, a static library (zelsound::host)
#   lib/cmake/zelsound/        the CMake package: find_package(zelsound)
#   lib/pkgconfig/zelsound.pc  the headers for pkg-config
#
# A host loads the module at run time and never links it, so the package names its file
# (ZELSOUND_MODULE) instead of offering it as a target to link.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(ZEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelsound)

install(TARGETS zelsound zelcodecs zelsun
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE EXCLUDE_FROM_ALL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelsound/host
  FILES_MATCHING PATTERN "*.h")
install(TARGETS zelsound_headers zelhost EXPORT zelsoundTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET zelsound_tool)
  install(TARGETS zelsound_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/tools/zelsound/zelsound.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME zelsound)
  if(TARGET zelsound_manpage)
    install(FILES ${ZEL_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

if(WIN32)
  set(ZEL_MODULE_FILE_NAME zelsound.dll)
  set(ZEL_CODECS_FILE_NAME zelcodecs.dll)
else()
  set(ZEL_MODULE_FILE_NAME ${CMAKE_SHARED_LIBRARY_PREFIX}zelsound${CMAKE_SHARED_LIBRARY_SUFFIX})
  set(ZEL_CODECS_FILE_NAME ${CMAKE_SHARED_LIBRARY_PREFIX}zelcodecs${CMAKE_SHARED_LIBRARY_SUFFIX})
endif()
install(EXPORT zelsoundTargets NAMESPACE zelsound:: DESTINATION ${ZEL_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/zelsoundConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/zelsoundConfig.cmake
  INSTALL_DESTINATION ${ZEL_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_BINDIR)
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/zelsoundConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/zelsoundConfig.cmake ${CMAKE_BINARY_DIR}/package/zelsoundConfigVersion.cmake
  DESTINATION ${ZEL_INSTALL_CMAKEDIR})

# The prefix is found from the file's own place, so the tree may be installed with --prefix or
# moved afterwards.
file(RELATIVE_PATH ZEL_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZEL_PC_TO_PREFIX "${ZEL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/zelsound.pc.in ${CMAKE_BINARY_DIR}/package/zelsound.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/zelsound.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
