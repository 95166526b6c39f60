# Two more builds of this same tree that a native build can drive, as the Windows suite is
# driven, so that one `ctest` runs them too:
#
# - ZEL_SANITIZER_SUITE: the module, host, tool and suites built with AddressSanitizer and
#   UndefinedBehaviorSanitizer (in <build>/sanitizers); every suite runs again there as
#   sanitizers.<suite>, and any report fails it.
# - ZEL_FUZZ_SMOKE: the fuzz targets built with clang (in <build>/fuzz); each runs for
#   ZEL_FUZZ_SMOKE_SECONDS on the seeds the project writes, as fuzz.<target>.
# - ZEL_RELEASE_SUITE: the module, host, tool, examples, benchmarks and suites built as Release
#   (-O3, where the optimiser finds warnings the default build does not; in <build>/release);
#   a warning fails the build when ZEL_WERROR is on, and every suite runs there as release.<suite>.
# - ZEL_CLANG_SUITE: the same built with clang (in <build>/clang), whose -Wconversion also warns
#   of sign changes that GCC's leaves alone; a warning fails the build when ZEL_WERROR is on, and
#   every suite runs there as clang.<suite>.
include_guard(GLOBAL)

option(ZEL_SANITIZER_SUITE "Also build with ASan and UBSan and run every suite there" OFF)
option(ZEL_FUZZ_SMOKE "Also build the fuzz targets with clang and run each for a short while" OFF)
option(ZEL_RELEASE_SUITE "Also build everything as Release and run every suite there" OFF)
option(ZEL_CLANG_SUITE "Also build everything with clang and run every suite there" OFF)
set(ZEL_FUZZ_SMOKE_SECONDS 60 CACHE STRING "How long each fuzz target runs in the test run")

if(CMAKE_CROSSCOMPILING OR NOT ZEL_BUILD_TESTS)
  return()
endif()
include(ExternalProject)

# One more build of this tree in <build>/<dir>, with the suites and the tool, and CMAKE_ARGS of its own.
function(_zel_checked_build name dir)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${dir}
    PREFIX ${CMAKE_BINARY_DIR}/${dir}/steps
    CMAKE_ARGS
      ${ARGN}
      -DZEL_BUILD_TESTS=ON
      -DZEL_BUILD_TOOL=ON
      -DZEL_WERROR=${ZEL_WERROR}
      -DZEL_WINDOWS_SUITE=OFF
      -DZEL_CLANG_TIDY=OFF
      -DZEL_SANITIZER_SUITE=OFF
      -DZEL_RELEASE_SUITE=OFF
      -DZEL_CLANG_SUITE=OFF
      -DZEL_FUZZ_SMOKE=OFF
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/${dir}/bin/libzelsound.so)
endfunction()

# Every suite of such a build as the test <label>.<suite>, run against that build's modules.
function(_zel_checked_suites label dir timeout environment)
  set(bin ${CMAKE_BINARY_DIR}/${dir}/bin)
  foreach(suite IN LISTS ZEL_TEST_SUITES ITEMS zel_interop_tests)
    if(NOT TARGET ${suite} OR suite IN_LIST ARGN)
      continue()
    endif()
    set(env "ZEL_MODULE=${bin}/libzelsound.so" "ZEL_CODEC_MODULE=${bin}/libzelcodecs.so"
            "ZEL_SUN_MODULE=${bin}/libzelsun.so" ${environment})
    add_test(NAME ${label}.${suite} COMMAND ${bin}/${suite} WORKING_DIRECTORY ${bin})
    set_tests_properties(${label}.${suite} PROPERTIES
      ENVIRONMENT "${env}"
      LABELS ${label}
      TIMEOUT ${timeout})
  endforeach()
endfunction()

if(ZEL_SANITIZER_SUITE)
  # The dynamic type check stays off: the module is built without type information, so every
  # call the host makes on a module object would look like a call on a wrong type.
  set(_zel_sanitize "-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer")
  _zel_checked_build(zel_sanitizers sanitizers
    -DCMAKE_BUILD_TYPE=Debug
    "-DCMAKE_CXX_FLAGS=${_zel_sanitize}"
    "-DCMAKE_EXE_LINKER_FLAGS=${_zel_sanitize}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${_zel_sanitize}"
    -DZEL_BUILD_BENCH=OFF
    -DZEL_STATIC_CXX_RUNTIME=OFF)
  cmake_language(DEFER CALL _zel_checked_suites sanitizers sanitizers 1800
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

if(ZEL_RELEASE_SUITE)
  _zel_checked_build(zel_release release -DCMAKE_BUILD_TYPE=Release -DZEL_BUILD_BENCH=ON)
  # The suites take seconds each; the tool's start many processes and are left to the main build.
  cmake_language(DEFER CALL _zel_checked_suites release release 600 "" zel_tool_tests)
endif()

if(ZEL_FUZZ_SMOKE OR ZEL_CLANG_SUITE)
  find_program(ZEL_CLANG clang)
  find_program(ZEL_CLANGXX clang++)
  if(NOT ZEL_CLANG OR NOT ZEL_CLANGXX)
    message(FATAL_ERROR "ZEL_FUZZ_SMOKE and ZEL_CLANG_SUITE need clang; run `scripts/setup.sh all` as root to install it.")
  endif()
endif()

if(ZEL_CLANG_SUITE)
  _zel_checked_build(zel_clang clang -DCMAKE_C_COMPILER=${ZEL_CLANG} -DCMAKE_CXX_COMPILER=${ZEL_CLANGXX}
    -DZEL_BUILD_BENCH=ON)
  # As in the Release build, the tool's suite is left to the main build.
  cmake_language(DEFER CALL _zel_checked_suites clang clang 600 "" zel_tool_tests)
endif()

if(ZEL_FUZZ_SMOKE)
  set(ZEL_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)
  ExternalProject_Add(zel_fuzz
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${ZEL_FUZZ_BINARY_DIR}
    PREFIX ${ZEL_FUZZ_BINARY_DIR}/steps
    CMAKE_ARGS
      -DCMAKE_C_COMPILER=${ZEL_CLANG}
      -DCMAKE_CXX_COMPILER=${ZEL_CLANGXX}
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DZEL_BUILD_FUZZERS=ON
      -DZEL_BUILD_TESTS=OFF
      -DZEL_BUILD_TOOL=OFF
      -DZEL_BUILD_BENCH=OFF
      -DZEL_WINDOWS_SUITE=OFF
      -DZEL_CLANG_TIDY=OFF
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

  set(_zel_corpus ${ZEL_FUZZ_BINARY_DIR}/corpus)
  # Each reader target on its own seeds, the cross-format one on all of theirs (it reads the
  # first byte as the choice of reader, so other seeds serve it as they are), each decoder on
  # its inputs (the codec pack's decoders start from nothing: their headers are short enough to
  # be found within seconds), the compressors on the WAVE seeds (any bytes are samples to them),
  # the tool's sample path from nothing (its first bytes are a record and options);
  # -max_len, -rss_limit_mb and -malloc_limit_mb as in long runs, so a small file asking for a
  # large allocation is a finding here too.
  set(_zel_fuzz_runs
    wave:wave_reader_fuzz aiff:aiff_reader_fuzz snd:snd_reader_fuzz sun:sun_reader_fuzz adpcm:adpcm_decoder_fuzz
    ima4:ima4_decoder_fuzz wave:any_reader_fuzz wave:compressor_fuzz wave:sample_compressor_fuzz fl32:fl32_decoder_fuzz
    fl64:fl64_decoder_fuzz alaw:alaw_decoder_fuzz ulaw:ulaw_decoder_fuzz twos:twos_decoder_fuzz
    sowt:sowt_decoder_fuzz extensible:extensible_decoder_fuzz wide:wide_decoder_fuzz raw:raw_decoder_fuzz
    in24:in24_decoder_fuzz in32:in32_decoder_fuzz 42ni:42ni_decoder_fuzz 23ni:23ni_decoder_fuzz
    msadpcm:msadpcm_decoder_fuzz gsm:gsm_decoder_fuzz mp3:mp3_decoder_fuzz sample_path:sample_path_fuzz
    mace:mace_decoder_fuzz rsrc:resource_map_fuzz)
  # The targets run side by side, and libFuzzer adds what it finds to the first folder it is
  # given: each target grows a folder of its own (grown/<target>) and only reads the seeds, so
  # that no target reads a file another is writing.
  set(_zel_corpus_dirs wave adpcm ima4 aiff snd sun any)
  foreach(run IN LISTS _zel_fuzz_runs)
    string(REPLACE ":" ";" parts ${run})
    list(GET parts 0 corpus)
    list(GET parts 1 target)
    list(APPEND _zel_corpus_dirs ${corpus} grown/${target})
  endforeach()
  list(REMOVE_DUPLICATES _zel_corpus_dirs)
  list(TRANSFORM _zel_corpus_dirs PREPEND "'${_zel_corpus}/")
  list(TRANSFORM _zel_corpus_dirs APPEND "'")
  list(JOIN _zel_corpus_dirs " " _zel_mkdirs)
  add_test(NAME fuzz.seeds
    COMMAND bash -c "rm -rf '${_zel_corpus}' && mkdir -p ${_zel_mkdirs} && '${ZEL_FUZZ_BINARY_DIR}'/bin/zel_fuzz_seeds '${_zel_corpus}'/wave '${_zel_corpus}'/adpcm '${_zel_corpus}'/ima4 '${_zel_corpus}'/aiff '${_zel_corpus}'/snd")
  set_tests_properties(fuzz.seeds PROPERTIES FIXTURES_SETUP zel_fuzz_corpus LABELS fuzz)
  foreach(run IN LISTS _zel_fuzz_runs)
    string(REPLACE ":" ";" parts ${run})
    list(GET parts 0 corpus)
    list(GET parts 1 target)
    set(dict)
    if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/${corpus}.dict)
      set(dict -dict=${PROJECT_SOURCE_DIR}/fuzz/${corpus}.dict)
    endif()
    set(corpora ${_zel_corpus}/grown/${target} ${_zel_corpus}/${corpus})
    if(target STREQUAL "any_reader_fuzz")
      set(corpora ${_zel_corpus}/grown/${target} ${_zel_corpus}/any ${_zel_corpus}/wave ${_zel_corpus}/aiff
                  ${_zel_corpus}/snd ${_zel_corpus}/sun)
    endif()
    add_test(NAME fuzz.${target}
      COMMAND ${ZEL_FUZZ_BINARY_DIR}/bin/${target} -max_total_time=${ZEL_FUZZ_SMOKE_SECONDS} -timeout=10
              -rss_limit_mb=2048 -malloc_limit_mb=256 -max_len=4096 -print_final_stats=1 ${dict}
              -artifact_prefix=${ZEL_FUZZ_BINARY_DIR}/findings-${target}- ${corpora}
      WORKING_DIRECTORY ${ZEL_FUZZ_BINARY_DIR})
    set_tests_properties(fuzz.${target} PROPERTIES
      FIXTURES_REQUIRED zel_fuzz_corpus
      ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1"
      LABELS fuzz
      TIMEOUT 600)
  endforeach()
endif()
