# Build-wide test wiring, included by the top-level CMakeLists.txt before its subdirectories.
#
# - zel_find_gtest() (cmake/ZelGTest.cmake) for tests/, native and cross alike.
# - ZEL_TEST_SUITES: the GoogleTest executables, named in tests/suites.cmake.
# - native.exports: the shared library exports the five entry points and nothing else.
# - With ZEL_WINDOWS_SUITE on a native build: this same tree is also built as the 32-bit Windows
#   DLL, tool and tests (in <build>/windows), and the native CTest run checks the DLL's export
#   and import tables and runs every test suite under Wine, so that one `ctest` covers both.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/ZelGTest.cmake)

if(EXISTS ${PROJECT_SOURCE_DIR}/tests/suites.cmake)
  include(${PROJECT_SOURCE_DIR}/tests/suites.cmake)
endif()
if(NOT DEFINED ZEL_TEST_SUITES)
  set(ZEL_TEST_SUITES zel_frame_tests)
endif()

# A cross build's tests are run by the native build that drives it.
if(CMAKE_CROSSCOMPILING OR NOT (ZEL_BUILD_TESTS OR ZEL_WINDOWS_SUITE))
  return()
endif()

enable_testing()
set(_zel_scripts ${CMAKE_CURRENT_LIST_DIR})

if(NOT CMAKE_NM)
  find_program(CMAKE_NM nm REQUIRED)
endif()
add_test(NAME native.exports
  COMMAND bash ${_zel_scripts}/check_exports.sh elf ${CMAKE_NM} $<TARGET_FILE:zelsound>)
set_tests_properties(native.exports PROPERTIES LABELS native)
if(TARGET zelcodecs OR EXISTS ${PROJECT_SOURCE_DIR}/pack/CMakeLists.txt)
  add_test(NAME native.exports_codecs
    COMMAND bash ${_zel_scripts}/check_exports.sh elf ${CMAKE_NM} $<TARGET_FILE:zelcodecs>)
  set_tests_properties(native.exports_codecs PROPERTIES LABELS native)
endif()
if(TARGET zelsun)
  add_test(NAME native.exports_sun
    COMMAND bash ${_zel_scripts}/check_exports.sh elf ${CMAKE_NM} $<TARGET_FILE:zelsun>)
  set_tests_properties(native.exports_sun PROPERTIES LABELS native)
endif()

if(NOT ZEL_WINDOWS_SUITE)
  return()
endif()

set(ZEL_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Target prefix of the MinGW-w64 tools")
find_program(ZEL_MINGW_CXX NAMES ${ZEL_MINGW_PREFIX}-g++-win32 ${ZEL_MINGW_PREFIX}-g++)
find_program(ZEL_MINGW_OBJDUMP ${ZEL_MINGW_PREFIX}-objdump)
find_program(ZEL_WINE wine)
find_program(ZEL_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
foreach(tool ZEL_MINGW_CXX ZEL_MINGW_OBJDUMP ZEL_WINE ZEL_WINESERVER)
  if(NOT ${tool})
    message(FATAL_ERROR "ZEL_WINDOWS_SUITE needs MinGW-w64 (${ZEL_MINGW_PREFIX}) and Wine; "
                        "${tool} was not found. Run `scripts/setup.sh all` as root to install them.")
  endif()
endforeach()

# The Windows tree: a separate configure with the cross toolchain, rebuilt with every native
# build so that a source edit reaches both.
include(ExternalProject)
set(ZEL_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
set(ZEL_WINDOWS_BIN_DIR ${ZEL_WINDOWS_BINARY_DIR}/bin)
set(_zel_windows_args
  -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/${ZEL_MINGW_PREFIX}.cmake
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  -DZEL_BUILD_TESTS=${ZEL_BUILD_TESTS}
  -DZEL_BUILD_TOOL=${ZEL_BUILD_TOOL}
  -DZEL_WERROR=${ZEL_WERROR}
  -DZEL_WINDOWS_SUITE=OFF)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  list(APPEND _zel_windows_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
ExternalProject_Add(zel_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ZEL_WINDOWS_BINARY_DIR}
  # Step stamps inside the tree they describe: removing build/windows starts it afresh.
  PREFIX ${ZEL_WINDOWS_BINARY_DIR}/steps
  CMAKE_ARGS ${_zel_windows_args}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${ZEL_WINDOWS_BIN_DIR}/zelsound.dll ${ZEL_WINDOWS_BIN_DIR}/zelcodecs.dll
                   ${ZEL_WINDOWS_BIN_DIR}/zelsun.dll)

add_test(NAME windows.exports
  COMMAND bash ${_zel_scripts}/check_exports.sh pe ${ZEL_MINGW_OBJDUMP} ${ZEL_WINDOWS_BIN_DIR}/zelsound.dll)
add_test(NAME windows.exports_codecs
  COMMAND bash ${_zel_scripts}/check_exports.sh pe ${ZEL_MINGW_OBJDUMP} ${ZEL_WINDOWS_BIN_DIR}/zelcodecs.dll)
add_test(NAME windows.exports_sun
  COMMAND bash ${_zel_scripts}/check_exports.sh pe ${ZEL_MINGW_OBJDUMP} ${ZEL_WINDOWS_BIN_DIR}/zelsun.dll)
set_tests_properties(windows.exports windows.exports_codecs windows.exports_sun PROPERTIES LABELS windows)

if(NOT ZEL_BUILD_TESTS)
  return()
endif()

# Wine in a prefix of its own under the build tree: nothing from the user's ~/.wine, no display,
# no dialogs offering to install .NET or HTML runtimes, and no debug chatter in test output.
set(ZEL_WINE_ENVIRONMENT
  WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
  WINEARCH=win32
  WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml="
  DISPLAY=
  WAYLAND_DISPLAY=)

add_test(NAME windows.wine_start
  COMMAND bash ${_zel_scripts}/wine_session.sh start ${ZEL_WINE} ${ZEL_WINESERVER})
add_test(NAME windows.wine_stop
  COMMAND bash ${_zel_scripts}/wine_session.sh stop ${ZEL_WINE} ${ZEL_WINESERVER})
set_tests_properties(windows.wine_start PROPERTIES FIXTURES_SETUP zel_wine TIMEOUT 300)
set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP zel_wine TIMEOUT 60)
set_tests_properties(windows.wine_start windows.wine_stop PROPERTIES
  ENVIRONMENT "${ZEL_WINE_ENVIRONMENT}"
  LABELS windows)

# Registered once the whole tree is read: a suite runs under Wine when the native tree builds it
# too. Both trees read the same sources with the same options, so a suite that is named but has
# no sources yet is skipped on both sides alike.
function(_zel_add_windows_suites)
  foreach(suite IN LISTS ZEL_TEST_SUITES)
    if(NOT TARGET ${suite})
      message(STATUS "Windows suite ${suite}: not built natively either, not run under Wine")
      continue()
    endif()
    add_test(NAME windows.${suite}
      COMMAND ${ZEL_WINE} ${ZEL_WINDOWS_BIN_DIR}/${suite}.exe
      WORKING_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
    set_tests_properties(windows.${suite} PROPERTIES
      FIXTURES_REQUIRED zel_wine
      ENVIRONMENT "${ZEL_WINE_ENVIRONMENT}"
      LABELS windows
      TIMEOUT 900)
  endforeach()
endfunction()
cmake_language(DEFER CALL _zel_add_windows_suites)

# The same conversions by both builds give the same files: rate changes on both of the tool's
# routes, compared byte for byte with the native tool's.
function(_zel_add_windows_same_answers)
  if(NOT TARGET zelsound_tool OR NOT TARGET zelsound_make_examples)
    return()
  endif()
  add_test(NAME windows.same_answers
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/same_answers.sh $<TARGET_FILE:zelsound_tool>
            $<TARGET_FILE:zelsound_make_examples> ${ZEL_WINDOWS_BIN_DIR}/zelsound.exe ${ZEL_WINE}
            ${CMAKE_BINARY_DIR}/windows-same-answers)
  set_tests_properties(windows.same_answers PROPERTIES
    FIXTURES_REQUIRED zel_wine
    ENVIRONMENT "${ZEL_WINE_ENVIRONMENT}"
    LABELS windows
    TIMEOUT 600)
endfunction()
cmake_language(DEFER CALL _zel_add_windows_same_answers)
