#!/usr/bin/env bash
# Sets everything up, builds natively, for 32-bit and 64-bit Windows, with the sanitizers, as
# Release, with clang and the fuzz targets, and runs every test: the native ones directly, the
# Windows ones under 32-bit and 64-bit Wine, the suites again with ASan and UBSan, as the Release
# build and as the clang build, each fuzz target for a minute, and the checks of the sources (formatting, clang-tidy), in one
# CTest run with one summary.
#
# Environment: ZEL_BUILD_DIR (default build), ZEL_JOBS (build jobs; default CMake's own
# CMAKE_BUILD_PARALLEL_LEVEL, else every core), CTEST_PARALLEL_LEVEL (CTest's own, default one
# test a core: every test keeps to paths of its own, so they run side by side).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh all

build=${ZEL_BUILD_DIR:-build}
jobs=${ZEL_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs  # for the builds a build starts (Windows, sanitizers, fuzz)
# Warnings fail the build here, so a new one cannot land.
# The suites also run once more built with ASan and UBSan, once more built as Release (whose
# -O3 finds warnings of its own), once more built with clang (whose warnings are others again),
# and each fuzz target for a minute.
options=(-DZEL_WINDOWS_SUITE=ON -DZEL_WERROR=ON -DZEL_SANITIZER_SUITE=ON -DZEL_RELEASE_SUITE=ON -DZEL_CLANG_SUITE=ON
         -DZEL_FUZZ_SMOKE=ON)
# A part whose CMakeLists.txt is not there yet is left out, so that the rest still builds and the
# checks that need only the module still run.
for part in tests:ZEL_BUILD_TESTS tools/zelsound:ZEL_BUILD_TOOL; do
  dir=${part%%:*} option=${part#*:}
  if [[ -f $dir/CMakeLists.txt ]]; then
    options+=("-D$option=ON")
  else
    echo "test: $dir/CMakeLists.txt is missing; building without it" >&2
    options+=("-D$option=OFF")
  fi
done

export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

cmake -S . -B "$build" "${options[@]}"
cmake --build "$build" -j "$jobs"
exec ctest --test-dir "$build" --output-on-failure
