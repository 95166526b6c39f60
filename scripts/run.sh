#!/usr/bin/env bash
# Sets up, builds the module and the tool natively (no tests, no Windows build), and runs the
# main job: `zelsound classes`, listing the module's classes and interfaces. Arguments are
# passed on, e.g. `bash scripts/run.sh --json`.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh main

if [[ ! -f tools/zelsound/CMakeLists.txt ]]; then
  echo "run: the zelsound tool is not in this tree yet (tools/zelsound/CMakeLists.txt)" >&2
  exit 1
fi

build=${ZEL_BUILD_DIR:-build}
mkdir -p "$build"
log=$build/run-build.log
# Quiet on success so that the job's output stands alone; the whole log on failure.
if ! { cmake -S . -B "$build" -DZEL_BUILD_TOOL=ON -DZEL_BUILD_TESTS=OFF -DZEL_WINDOWS_SUITE=OFF &&
       cmake --build "$build" -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run: the build failed (log: $log)" >&2
  exit 1
fi
tool=$build/bin/zelsound
[[ -x $tool ]] || { echo "run: the build made no $tool" >&2; exit 1; }
exec "$tool" classes "$@"
