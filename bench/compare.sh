#!/usr/bin/env bash
# Whole-process comparison of `zelsound convert` with sox, libsndfile's sndfile-convert and ffmpeg
# on four workloads, made from one 10-minute 44.1 kHz 16-bit stereo sound that sox generates:
#
#   W1  IMA ADPCM WAVE (written by sox) -> 16-bit PCM WAVE
#   W2  AIFF-C ima4 (written by ffmpeg) -> 16-bit PCM WAVE
#   W3  44.1 kHz 16-bit stereo WAVE     -> 22.05 kHz 8-bit mono WAVE
#   W4  16-bit PCM WAVE                 -> AIFF             (floor: cp of the same bytes)
#
# The programs of one workload run in alternation: ROUNDS rounds of hyperfine, each running every
# program RUNS times, each output removed before each run. The figure per program is the median
# of its round medians, and the ratio is zelsound's over the fastest peer's. Where the
# conversion is lossless (W1, W2, W4) zelsound's output is decoded to raw samples beside each
# peer's: it must equal at least one peer's, and the peers it differs from are named (ffmpeg's
# IMA ADPCM decoder computes each difference exactly where the standard one, which sox and
# libsndfile follow, adds shifted steps; libsndfile starts an ima4 channel from its header's
# predictor differently). With BASELINE set to another zelsound program, every workload's
# output of the two must also be the same bytes: what an optimisation may not change. Peak
# memory (maximum resident set, /usr/bin/time) is taken for a 10-second and for the 10-minute
# sound. A short run of the microbenchmarks (build/bin/zel_bench) comes last.
#
# It reports; it asserts nothing about speed, and exits non-zero only when something could not
# run or an output is not what it must be.
#
# usage: bash bench/compare.sh [BUILD_DIR]   (default: build)
#        ROUNDS=5 RUNS=3 SECONDS_LONG=600 BASELINE=old/bin/zelsound bash bench/compare.sh ...
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$PWD
build=${1:-build}
tool=$(realpath "$build/bin/zelsound" 2>/dev/null || true)
[[ -x $tool ]] || { echo "compare: build first (no $build/bin/zelsound)" >&2; exit 1; }
for p in sox ffmpeg sndfile-convert hyperfine /usr/bin/time cmp; do
  command -v "$p" >/dev/null || { echo "compare: $p is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done
rounds=${ROUNDS:-5}
runs=${RUNS:-3}
long=${SECONDS_LONG:-600}

work=$(mktemp -d "${TMPDIR:-/tmp}/zel-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# --- Inputs -----------------------------------------------------------------------------------
make_inputs() {  # seconds prefix
  sox -n -r 44100 -c 2 -b 16 "$2-pcm.wav" synth "$1" sine 200-4000 pinknoise vol 0.7 2>/dev/null
  sox "$2-pcm.wav" -e ima-adpcm "$2-ima.wav"
  ffmpeg -nostdin -loglevel error -y -i "$2-pcm.wav" -c:a adpcm_ima_qt "$2-ima4.aifc"
}
make_inputs 10 short
make_inputs "$long" long
echo "inputs: $(stat -c %s long-pcm.wav) bytes of PCM ($long s), 10 s for the memory figures"

ff=(ffmpeg -nostdin -loglevel error -y -i)
# Per workload: its input, its output's extension, then "name|command" for zelsound and each
# peer, with IN and OUT standing for the files.
w1=("ima.wav" wav "zelsound|$tool convert --compress none IN OUT"
    "sox|sox IN -e signed-integer -b 16 OUT" "sndfile-convert|sndfile-convert -pcm16 IN OUT"
    "ffmpeg|${ff[*]} IN -c:a pcm_s16le OUT")
w2=("ima4.aifc" wav "zelsound|$tool convert --compress none IN OUT"
    "sndfile-convert|sndfile-convert -pcm16 IN OUT" "ffmpeg|${ff[*]} IN -c:a pcm_s16le OUT")
w3=("pcm.wav" wav "zelsound|$tool convert --rate 22050 --bits 8 --channels 1 IN OUT"
    "sox|sox IN -r 22050 -b 8 -c 1 OUT" "ffmpeg|${ff[*]} IN -ar 22050 -ac 1 -c:a pcm_u8 OUT")
w4=("pcm.wav" aiff "zelsound|$tool convert IN OUT" "sox|sox IN OUT" "sndfile-convert|sndfile-convert IN OUT"
    "cp|cp IN OUT")
targets=(W1:0.4 W2:0.3 W3:0.3 W4:0.5)
lossless=(W1 W2 W4)

command_for() {  # entry prefix out
  local cmd=${1#*|}
  cmd=${cmd//IN/$2-$in}
  echo "${cmd//OUT/$3}"
}

median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

failed=0
declare -A time_ms mem_short mem_long same differ
for w in W1 W2 W3 W4; do
  declare -n workload=${w,,}
  in=${workload[0]} ext=${workload[1]}
  entries=("${workload[@]:2}")
  # Alternation: every round runs every program, so a burst of load elsewhere falls on all.
  args=()
  for e in "${entries[@]}"; do args+=(-n "${e%%|*}" "$(command_for "$e" long "out.$ext")"); done
  for ((r = 1; r <= rounds; r++)); do
    hyperfine -N --style none --warmup 1 --runs "$runs" --prepare "rm -f out.$ext" \
      --export-csv "round-$w-$r.csv" "${args[@]}" >/dev/null 2>hyperfine.log ||
      { cat hyperfine.log >&2; exit 1; }
  done
  for e in "${entries[@]}"; do
    name=${e%%|*}
    time_ms[$w,$name]=$(for f in round-"$w"-*.csv; do
      awk -F, -v n="$name" 'NR > 1 && $1 == n {print $4 * 1000}' "$f"
    done | median)
    # Peak memory, one run per length (it does not vary from run to run as time does).
    for len in short long; do
      rm -f "out.$ext"
      read -r -a cmd <<<"$(command_for "$e" "$len" "out.$ext")"
      /usr/bin/time -f '%M' -o peak.txt "${cmd[@]}" >/dev/null 2>&1
      kb=$(tail -1 peak.txt)
      if [[ $len == short ]]; then mem_short[$w,$name]=$kb; else mem_long[$w,$name]=$kb; fi
    done
  done
  # Same samples where nothing is lost: every output decoded by sox to raw 16-bit samples.
  if [[ " ${lossless[*]} " == *" $w "* ]]; then
    for e in "${entries[@]}"; do
      name=${e%%|*}
      [[ $name == cp ]] && continue
      rm -f "out-$name.$ext"
      read -r -a cmd <<<"$(command_for "$e" long "out-$name.$ext")"
      "${cmd[@]}" >/dev/null 2>&1
      sox "out-$name.$ext" -t raw -e signed-integer -b 16 -L "samples-$name.raw"
    done
    for e in "${entries[@]:1}"; do
      name=${e%%|*}
      [[ $name == cp ]] && continue
      if cmp -s samples-zelsound.raw "samples-$name.raw"; then
        same[$w]+=" $name"
      else
        differ[$w]+=" $name"
      fi
    done
    rm -f samples-*.raw out-*
  fi
done

# --- Report -----------------------------------------------------------------------------------
printf '\n%-4s %-16s %10s %12s %12s\n' "" program "median ms" "peak KB 10s" "peak KB ${long}s"
for w in W1 W2 W3 W4; do
  declare -n workload=${w,,}
  for e in "${workload[@]:2}"; do
    name=${e%%|*}
    printf '%-4s %-16s %10.1f %12s %12s\n' "$w" "$name" "${time_ms[$w,$name]}" "${mem_short[$w,$name]}" \
      "${mem_long[$w,$name]}"
  done
done

printf '\n%-4s %-24s %8s %7s %-6s %-30s\n' "" "fastest peer (ms)" ratio target time "memory vs lowest peer (10s / ${long}s)"
for t in "${targets[@]}"; do
  w=${t%%:*} target=${t#*:}
  declare -n workload=${w,,}
  best="" best_ms="" low_short="" low_long=""
  for e in "${workload[@]:3}"; do
    name=${e%%|*}
    [[ $name == cp ]] && continue
    ms=${time_ms[$w,$name]}
    if [[ -z $best_ms ]] || awk -v a="$ms" -v b="$best_ms" 'BEGIN {exit !(a < b)}'; then best=$name best_ms=$ms; fi
    [[ -z $low_short || ${mem_short[$w,$name]} -lt $low_short ]] && low_short=${mem_short[$w,$name]}
    [[ -z $low_long || ${mem_long[$w,$name]} -lt $low_long ]] && low_long=${mem_long[$w,$name]}
  done
  ratio=$(awk -v a="${time_ms[$w,zelsound]}" -v b="$best_ms" 'BEGIN {printf "%.2f", a / b}')
  verdict=$(awk -v r="$ratio" -v t="$target" 'BEGIN {print (r <= t) ? "met" : "over"}')
  mem="${mem_short[$w,zelsound]}/$low_short ${mem_long[$w,zelsound]}/$low_long KB"
  mem_verdict=$( ((mem_short[$w,zelsound] <= low_short && mem_long[$w,zelsound] <= low_long)) && echo met || echo over)
  printf '%-4s %-24s %8s %7s %-6s %s %s\n' "$w" "$best ($(printf '%.1f' "$best_ms"))" "$ratio" "$target" \
    "$verdict" "$mem" "$mem_verdict"
  if [[ $w == W4 ]]; then
    floor=$(awk -v a="${time_ms[W4,zelsound]}" -v b="${time_ms[W4,cp]}" 'BEGIN {printf "%.2f", a / b}')
    printf '%-4s %-24s %8s %7s %-6s\n' "" "cp floor ($(printf '%.1f' "${time_ms[W4,cp]}"))" "$floor" 1.5 \
      "$(awk -v r="$floor" 'BEGIN {print (r <= 1.5) ? "met" : "over"}')"
  fi
done

echo
for w in "${lossless[@]}"; do
  echo "$w same samples as:${same[$w]:- none}${differ[$w]:+; different from:${differ[$w]}}"
  [[ -z ${same[$w]:-} ]] && failed=1
done

# --- The same bytes as another build of zelsound ----------------------------------------------
if [[ -n ${BASELINE:-} ]]; then
  baseline=$(cd "$repo" && realpath "$BASELINE")
  for w in W1 W2 W3 W4; do
    declare -n workload=${w,,}
    in=${workload[0]} ext=${workload[1]}
    for len in short long; do
      read -r -a cmd <<<"$(command_for "${workload[2]}" "$len" "new.$ext")"
      "${cmd[@]}" >/dev/null
      read -r -a cmd <<<"$(command_for "${workload[2]/$tool/$baseline}" "$len" "old.$ext")"
      "${cmd[@]}" >/dev/null
      if cmp -s "new.$ext" "old.$ext"; then
        echo "$w $len: the same bytes as $baseline"
      else
        echo "$w $len: NOT the same bytes as $baseline"
        failed=1
      fi
      rm -f "new.$ext" "old.$ext"
    done
  done
fi

# --- Microbenchmarks, briefly: that they run, not what they show -------------------------------
micro=$(cd "$repo" && realpath "$build/bin/zel_bench" 2>/dev/null || true)
if [[ -x $micro ]]; then
  if "$micro" --benchmark_min_time=0.001 >micro.txt 2>&1; then
    echo "microbenchmarks: $(grep -c '^BM_' micro.txt) ran ($micro for their figures)"
  else
    echo "microbenchmarks: failed"; tail -5 micro.txt; failed=1
  fi
fi
exit $failed
