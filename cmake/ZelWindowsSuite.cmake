# Build-wide test wiring, included by the top-level CMakeLists.txt before its subdirectories.
#
# - zel_find_gtest() (cmake/ZelGTest.cmake) for tests/, native and cross alike.
# - ZEL_TEST_SUITES: the GoogleTest executables, named in tests/suites.cmake.
# - native.exports: the shared library exports the five entry points and nothing else.
# - With ZEL_WINDOWS_SUITE on a native build: this same tree is also built as the 32-bit Windows
#   DLLs, tool and tests (in <build>/windows) and as the 64-bit ones (in <build>/windows64), and
#   the native CTest run checks each DLL's export and import tables and runs every test suite
#   under 32-bit and 64-bit Wine (tests windows.* and windows64.*), so that one `ctest` covers
#   all three.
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

# The Windows trees, each named after its folder under the build tree, which is also the first
# part of its tests' names and their label. A host of either width loads the module of its own
# width, so both are built and tested; leaving one out of the list saves its build and its run.
set(ZEL_WINDOWS_TREES windows windows64 CACHE STRING
  "Windows trees a native build drives: windows (32-bit), windows64 (64-bit)")

# What sets a tree apart: its MinGW-w64 target, the Wine loader of its width and the prefix's
# architecture. _zel_wine is what runs a program of the tree: the 32-bit loader as it is, the
# 64-bit one through wine64.sh, which starts it with a fixed address space layout.
function(_zel_windows_describe tree)
  if(tree STREQUAL "windows")
    set(target i686-w64-mingw32)
    set(loader wine)
    set(arch win32)
    set(prefix wine-prefix)
  elseif(tree STREQUAL "windows64")
    set(target x86_64-w64-mingw32)
    set(loader wine64)
    set(arch win64)
    set(prefix wine-prefix64)
  else()
    message(FATAL_ERROR "ZEL_WINDOWS_TREES: no Windows tree is named ${tree} (windows, windows64)")
  endif()
  string(TOUPPER ${tree} var)
  # Debian keeps the 64-bit loader beside the libraries; `wine` picks the 32-bit one.
  find_program(ZEL_${var}_WINE ${loader} PATHS /usr/lib/wine)
  if(tree STREQUAL "windows64")
    set(_zel_wine ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine64.sh PARENT_SCOPE)
    set(wine_loader ZEL_WINE64=${ZEL_${var}_WINE})
  else()
    set(_zel_wine ${ZEL_${var}_WINE} PARENT_SCOPE)
    set(wine_loader)
  endif()
  set(_zel_target ${target} PARENT_SCOPE)
  set(_zel_loader ${loader} PARENT_SCOPE)
  set(_zel_arch ${arch} PARENT_SCOPE)
  set(_zel_var ZEL_${var} PARENT_SCOPE)
  set(_zel_bin ${CMAKE_BINARY_DIR}/${tree}/bin PARENT_SCOPE)
  # Wine in a prefix of its own under the build tree: nothing from the user's ~/.wine, no
  # display, no dialogs offering to install .NET or HTML runtimes, and no debug chatter in test
  # output. A prefix has one architecture, so each tree has its own.
  set(_zel_wine_environment
    WINEPREFIX=${CMAKE_BINARY_DIR}/${prefix}
    WINEARCH=${arch}
    WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml="
    DISPLAY=
    WAYLAND_DISPLAY=
    ${wine_loader}
    PARENT_SCOPE)
endfunction()

# The tree itself: a separate configure with the cross toolchain, rebuilt with every native
# build so that a source edit reaches every tree.
function(_zel_add_windows_tree tree)
  _zel_windows_describe(${tree})
  find_program(${_zel_var}_CXX NAMES ${_zel_target}-g++-win32 ${_zel_target}-g++)
  find_program(${_zel_var}_OBJDUMP ${_zel_target}-objdump)
  foreach(tool ${_zel_var}_CXX ${_zel_var}_OBJDUMP ${_zel_var}_WINE ZEL_WINESERVER)
    if(NOT ${tool})
      message(FATAL_ERROR "ZEL_WINDOWS_SUITE needs MinGW-w64 (${_zel_target}) and Wine (${_zel_loader}) "
                          "for the ${tree} tree; ${tool} was not found. Run `scripts/setup.sh all` as "
                          "root to install them.")
    endif()
  endforeach()
  set(objdump ${${_zel_var}_OBJDUMP})

  set(binary_dir ${CMAKE_BINARY_DIR}/${tree})
  set(args
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/${_zel_target}.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DZEL_BUILD_TESTS=${ZEL_BUILD_TESTS}
    -DZEL_BUILD_TOOL=${ZEL_BUILD_TOOL}
    -DZEL_WERROR=${ZEL_WERROR}
    -DZEL_WINDOWS_SUITE=OFF)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  ExternalProject_Add(zel_${tree}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    # Step stamps inside the tree they describe: removing build/<tree> starts it afresh.
    PREFIX ${binary_dir}/steps
    CMAKE_ARGS ${args}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${_zel_bin}/zelsound.dll ${_zel_bin}/zelcodecs.dll ${_zel_bin}/zelsun.dll)

  string(REPLACE "win" "pe" pe_kind ${_zel_arch})
  add_test(NAME ${tree}.exports
    COMMAND bash ${_zel_scripts}/check_exports.sh ${pe_kind} ${objdump} ${_zel_bin}/zelsound.dll)
  add_test(NAME ${tree}.exports_codecs
    COMMAND bash ${_zel_scripts}/check_exports.sh ${pe_kind} ${objdump} ${_zel_bin}/zelcodecs.dll)
  add_test(NAME ${tree}.exports_sun
    COMMAND bash ${_zel_scripts}/check_exports.sh ${pe_kind} ${objdump} ${_zel_bin}/zelsun.dll)
  set_tests_properties(${tree}.exports ${tree}.exports_codecs ${tree}.exports_sun PROPERTIES LABELS ${tree})

  if(NOT ZEL_BUILD_TESTS)
    return()
  endif()
  add_test(NAME ${tree}.wine_start
    COMMAND bash ${_zel_scripts}/wine_session.sh start ${_zel_wine} ${ZEL_WINESERVER})
  add_test(NAME ${tree}.wine_stop
    COMMAND bash ${_zel_scripts}/wine_session.sh stop ${_zel_wine} ${ZEL_WINESERVER})
  set_tests_properties(${tree}.wine_start PROPERTIES FIXTURES_SETUP zel_wine_${tree} TIMEOUT 300)
  set_tests_properties(${tree}.wine_stop PROPERTIES FIXTURES_CLEANUP zel_wine_${tree} TIMEOUT 60)
  set_tests_properties(${tree}.wine_start ${tree}.wine_stop PROPERTIES
    ENVIRONMENT "${_zel_wine_environment}"
    LABELS ${tree})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _zel_add_windows_suites [[${tree}]])")
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _zel_add_windows_same_answers [[${tree}]])")
endfunction()

# Registered once the whole tree is read: a suite runs under Wine when the native tree builds it
# too. Every tree reads the same sources with the same options, so a suite that is named but has
# no sources yet is skipped on every side alike.
function(_zel_add_windows_suites tree)
  _zel_windows_describe(${tree})
  foreach(suite IN LISTS ZEL_TEST_SUITES)
    if(NOT TARGET ${suite})
      message(STATUS "Windows suite ${suite}: not built natively either, not run under Wine (${tree})")
      continue()
    endif()
    add_test(NAME ${tree}.${suite}
      COMMAND ${_zel_wine} ${_zel_bin}/${suite}.exe
      WORKING_DIRECTORY ${_zel_bin})
    set_tests_properties(${tree}.${suite} PROPERTIES
      FIXTURES_REQUIRED zel_wine_${tree}
      ENVIRONMENT "${_zel_wine_environment}"
      LABELS ${tree}
      TIMEOUT 900)
  endforeach()
endfunction()

# The same conversions by the native build and a Windows one give the same files: rate changes
# on both of the tool's routes, compared byte for byte with the native tool's.
function(_zel_add_windows_same_answers tree)
  if(NOT TARGET zelsound_tool OR NOT TARGET zelsound_make_examples)
    return()
  endif()
  _zel_windows_describe(${tree})
  add_test(NAME ${tree}.same_answers
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/same_answers.sh $<TARGET_FILE:zelsound_tool>
            $<TARGET_FILE:zelsound_make_examples> ${_zel_bin}/zelsound.exe ${_zel_wine}
            ${CMAKE_BINARY_DIR}/${tree}-same-answers)
  set_tests_properties(${tree}.same_answers PROPERTIES
    FIXTURES_REQUIRED zel_wine_${tree}
    ENVIRONMENT "${_zel_wine_environment}"
    LABELS ${tree}
    TIMEOUT 600)
endfunction()

include(ExternalProject)
find_program(ZEL_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
foreach(tree IN LISTS ZEL_WINDOWS_TREES)
  _zel_add_windows_tree(${tree})
endforeach()
