#!/usr/bin/env bash
# Builds the fuzz targets with clang, writes their seed inputs and runs each target, then says
# per target how many inputs ran, the coverage its corpus reaches and what it found.
#
#   bash fuzz/run.sh [--seconds S | --runs N] [--jobs J] [TARGET...]
#
# --seconds S (default 60) runs each target for S seconds; --runs N runs it for N inputs in all,
# split over J processes (--jobs, default the number of cores). TARGET names some of the targets
# (wave_reader_fuzz, ...); the default is all of them. The build, the corpora (kept between
# runs, so long runs build on each other), the logs and the inputs of any findings are in
# build-fuzz/, or in $ZEL_FUZZ_BUILD. The limits are those of the test run's fuzz smoke.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source=$PWD

seconds=60
runs=
jobs=$(nproc)
targets=()
while (($#)); do
  case $1 in
    --seconds) seconds=$2; runs=; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz/run.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
all=(wave_reader_fuzz aiff_reader_fuzz snd_reader_fuzz sun_reader_fuzz any_reader_fuzz adpcm_decoder_fuzz ima4_decoder_fuzz
     compressor_fuzz sample_compressor_fuzz)
# The codec pack's decoders, each on a corpus of its own that starts empty.
for codec in fl32 fl64 alaw ulaw twos sowt extensible wide raw in24 in32 42ni 23ni msadpcm gsm mp3 mace; do all+=("${codec}_decoder_fuzz"); done
# The tool's plan and sample path, on a corpus that starts empty too.
all+=(sample_path_fuzz)
# The host's resource file reader, on a corpus that starts empty.
all+=(resource_map_fuzz)
((${#targets[@]})) || targets=("${all[@]}")

build=$(realpath -m "${ZEL_FUZZ_BUILD:-build-fuzz}")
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
mkdir -p "$corpus"/{wave,adpcm,ima4,aiff,snd,sun,any,compressor} "$findings"
"$build/bin/zel_fuzz_seeds" "$corpus/wave" "$corpus/adpcm" "$corpus/ima4" "$corpus/aiff" "$corpus/snd"

# The corpus each target grows, and the ones it also reads: the cross-format target takes the
# readers' inputs as they are, since its first byte only chooses the reader.
corpus_of() {
  case $1 in
    wave_reader_fuzz) echo wave ;; aiff_reader_fuzz) echo aiff ;; snd_reader_fuzz) echo snd ;;
    sun_reader_fuzz) echo sun ;;
    adpcm_decoder_fuzz) echo adpcm ;; ima4_decoder_fuzz) echo ima4 ;; any_reader_fuzz) echo any ;;
    compressor_fuzz) echo compressor ;; sample_compressor_fuzz) echo sample_compressor ;;
    sample_path_fuzz) echo sample_path ;;
    resource_map_fuzz) echo rsrc ;;
    *_decoder_fuzz) echo "${1%_decoder_fuzz}" ;;
    *) echo "fuzz/run.sh: no target $1" >&2; exit 2 ;;
  esac
}
dict_of() {
  case $1 in
    wave_reader_fuzz) echo "-dict=$source/fuzz/wave.dict" ;;
    aiff_reader_fuzz) echo "-dict=$source/fuzz/aiff.dict" ;;
    snd_reader_fuzz) echo "-dict=$source/fuzz/snd.dict" ;;
    sun_reader_fuzz) echo "-dict=$source/fuzz/sun.dict" ;;
  esac
}

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -max_len=4096)
status=0
report=()
for target in "${targets[@]}"; do
  name=$(corpus_of "$target")
  mkdir -p "$corpus/$name"
  dirs=("$corpus/$name")
  [[ $target == any_reader_fuzz ]] && dirs+=("$corpus/wave" "$corpus/aiff" "$corpus/snd" "$corpus/sun")
  # Any bytes are samples to a compressor: the WAVE seeds serve it as they are.
  [[ $target == *compressor_fuzz ]] && dirs+=("$corpus/wave")
  read -r -a dict <<<"$(dict_of "$target")"
  logs=$build/logs/$target
  rm -rf "$logs" && mkdir -p "$logs" && touch "$logs/.start"
  if [[ -n $runs ]]; then
    echo "== $target: $runs inputs over $jobs processes"
    # Each process runs its share; -jobs starts them and keeps their logs in the working folder.
    (cd "$logs" && "$build/bin/$target" -runs=$(((runs + jobs - 1) / jobs)) -jobs="$jobs" -workers="$jobs" \
      "${limits[@]}" -print_final_stats=1 "${dict[@]}" -artifact_prefix="$findings/$target-" "${dirs[@]}" \
      >"$logs/driver.log" 2>&1) || status=1
  else
    echo "== $target for ${seconds}s"
    (cd "$logs" && "$build/bin/$target" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 \
      "${dict[@]}" -artifact_prefix="$findings/$target-" "${dirs[@]}" >"$logs/fuzz-0.log" 2>&1) || status=1
  fi
  executed=$(cat "$logs"/fuzz-*.log | awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }')
  # Coverage of the corpus as it now stands, read back in one process.
  coverage=$(cd "$logs" && "$build/bin/$target" -runs=0 "${limits[@]}" "${dirs[@]}" 2>&1 |
               sed -n 's/.*INITED cov: \([0-9]*\) ft: \([0-9]*\).*/\1 edges, \2 features/p' | tail -1)
  found=$(find "$findings" -name "$target-*" -newer "$logs/.start" | wc -l)
  inputs=$(find "$corpus/$name" -type f | wc -l)
  report+=("$(printf '%-20s %12s inputs run   %-28s corpus %6s files   findings %s' \
    "$target" "${executed:-0}" "${coverage:-coverage unknown}" "$inputs" "$found")")
  ((found == 0)) || status=1
done
echo
printf '%s\n' "${report[@]}"
exit $status
