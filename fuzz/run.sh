#!/usr/bin/env bash
# Builds the fuzz targets with clang, writes their seed inputs and runs each for SECONDS
# (default 60): bash fuzz/run.sh [SECONDS]. The build, the corpora (kept between runs) and the
# inputs of any findings are in build-fuzz/, or in $ZEL_FUZZ_BUILD.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-60}
build=${ZEL_FUZZ_BUILD:-build-fuzz}
mkdir -p "$build"
log=$build/fuzz-build.log
if ! { CC=clang CXX=clang++ cmake -S . -B "$build" -DZEL_BUILD_FUZZERS=ON -DZEL_BUILD_TESTS=OFF \
         -DZEL_BUILD_TOOL=OFF -DZEL_WINDOWS_SUITE=OFF &&
       cmake --build "$build" -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "fuzz: the build failed (log: $log)" >&2
  exit 1
fi

corpus=$build/corpus
findings=$build/findings
mkdir -p "$corpus/wave" "$corpus/adpcm" "$corpus/ima4" "$corpus/aiff" "$corpus/snd" "$findings"
"$build/bin/zel_fuzz_seeds" "$corpus/wave" "$corpus/adpcm" "$corpus/ima4" "$corpus/aiff" "$corpus/snd"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
runs=(wave:wave_reader_fuzz aiff:aiff_reader_fuzz snd:snd_reader_fuzz adpcm:adpcm_decoder_fuzz ima4:ima4_decoder_fuzz
      wave:compressor_fuzz)
for codec in fl32 fl64 alaw ulaw twos sowt extensible; do
  mkdir -p "$corpus/$codec"
  runs+=("$codec:${codec}_decoder_fuzz")
done
for run in "${runs[@]}"; do
  echo "== ${run#*:} for ${seconds}s"
  dict=()
  [[ -f fuzz/${run%%:*}.dict ]] && dict=(-dict="fuzz/${run%%:*}.dict")
  "$build/bin/${run#*:}" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$findings/${run#*:}-" "$corpus/${run%%:*}" || status=1
done
exit $status
