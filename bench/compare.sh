#!/usr/bin/env bash
# Whole-process comparison of `zelsound` with sox, libsndfile's programs and ffmpeg, on workloads
# made from one 10-minute 44.1 kHz 16-bit stereo sound that sox generates and on a few more:
#
#   W1   IMA ADPCM WAVE (written by sox) -> 16-bit PCM WAVE
#   W2   AIFF-C ima4 (written by ffmpeg) -> 16-bit PCM WAVE
#   W3   44.1 kHz 16-bit stereo WAVE     -> 22.05 kHz 8-bit mono WAVE, the peers at their defaults
#   W3q  the same, the peers at their cheapest (sox -D ... rate -q, ffmpeg aresample=filter_size=1)
#   W3h  the same, zelsound --resample hq against sox rate -v
#   W4   16-bit PCM WAVE                 -> AIFF             (floor: cp of the same bytes)
#   W5jN 500 one-second WAVEs            -> AIFF into a folder, N (1, 4, 8) at once:
#        zelsound convert --to aiff -o DIR --jobs N against xargs -P N sox / sndfile-convert
#   W6   start-up: info of a 0.1-second WAVE (zelsound info, soxi, sndfile-info)
#   W7   44.1 kHz -> 48 kHz, 16-bit stereo (W7h: zelsound --resample hq against sox rate -v and
#        ffmpeg's soxr resampler at precision 28, the same recipe; its target is the ratio to
#        the libsoxr floor below, 1.1, with a peak memory target)
#   W8i  info of a WAVE with 160,000 labelled cue points (7 MB); W8c its conversion to WAVE
#        (sndfile-convert refuses that file, so sox and ffmpeg are the peers)
#   W9   the wide path: 44.1 kHz 24-bit stereo -> 48 kHz 16-bit, rounded without dither (sox -D);
#        W9h the same with --resample hq against sox rate -v
#   BNf, BNr, BNn  batches of N (500, 5,000, 20,000) 0.1-second WAVEs -> AIFF into a folder, four at
#        once: fresh (the folder empty), re-run (every output already there) and re-run with
#        --no-clobber, against xargs -P 4 sndfile-convert (which converts every file each time); each
#        row gives zelsound's time a file, which is to stay the same whatever N
#
# Floors, programs that do the same work and no more, built here and run beside the peers (they
# are not peers: the fastest peer is never one of them): for W9 a plain C++ loop over the mapped
# file (bench/wide_floor.cpp), for W7h and W9h a plain C program calling libsoxr with zelsound's
# recipe (bench/soxr_floor.c); each has a ratio of its own with a target, on a line of its own.
#
# The programs of one workload run in alternation: ROUNDS rounds of hyperfine, each running every
# program RUNS times (W6, which takes milliseconds, at least 200 times; the batches of the B rows,
# which take seconds, one round of at most two), each output removed before each run (but for the
# re-runs). The figure per program is the median of its round medians, and the ratio is
# zelsound's over the fastest peer's; W6's target is the ratio to soxi, the B re-runs' of 5,000
# and 20,000 files the ratio to sndfile-convert, each on a line of its own, and W7h's peak memory has a target too (6000 KB on both lengths). Where the
# conversion is lossless (W1, W2, W4, W5, W8c) zelsound's output is decoded to raw samples beside
# each peer's: it must equal at least one peer's, and the peers it differs from are named
# (ffmpeg's IMA ADPCM decoder computes each difference exactly where the standard one, which sox
# and libsndfile follow, adds shifted steps; libsndfile starts an ima4 channel from its header's
# predictor differently). The other outputs are checked for what they must be: the frame count
# of a rate change, the format in W6, all 160,000 cue points in W8. With BASELINE set to another
# zelsound program, every workload's output of the two must also be the same bytes: what an
# optimisation may not change. Peak memory (maximum resident set, /usr/bin/time) is taken for a
# 10-second and for the 10-minute sound (the workloads without a length take one input for both),
# and is also given above the floor of its runtimes: a one-line C program for the peers, a
# one-line C++ program for zelsound (its runtime linked as the tool's is), both built here. A
# short run of the microbenchmarks (build/bin/zel_bench) comes last.
#
# It reports; it asserts nothing about speed, and exits non-zero only when something could not
# run or an output is not what it must be.
#
# usage: bash bench/compare.sh [BUILD_DIR]   (default: build)
#        ROUNDS=5 RUNS=3 SECONDS_LONG=600 BASELINE=old/bin/zelsound WORKLOADS="W1 W6" bash bench/compare.sh ...
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$PWD
build=${1:-build}
tool=$(realpath "$build/bin/zelsound" 2>/dev/null || true)
[[ -x $tool ]] || { echo "compare: build first (no $build/bin/zelsound)" >&2; exit 1; }
for p in sox soxi ffmpeg sndfile-convert sndfile-info hyperfine /usr/bin/time cmp cc c++ python3 pkg-config; do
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
  sox -n -r 44100 -c 2 -b 24 "$2-pcm24.wav" synth "$1" sine 200-4000 pinknoise vol 0.7 2>/dev/null
}
make_inputs 10 short
make_inputs "$long" long
# Inputs of one size only, under both names.
both() {  # name: short-name and long-name are the same file
  ln -sf "$1" "short-$1"
  ln -sf "$1" "long-$1"
}
# 500 one-second sounds, and the scripts that convert them all into the folder $1, N at once.
mkdir batch
for i in $(seq -w 1 500); do sox -n -r 44100 -c 2 -b 16 "batch/$i.wav" synth 1 sine "$((200 + 10#$i))" 2>/dev/null; done
for n in 1 4 8; do
  for peer in sox sndfile-convert; do
    cat >"batch-$peer-$n.sh" <<SCRIPT
mkdir -p "\$1"
printf '%s\\0' batch/*.wav | xargs -0 -P $n -I{} sh -c '$peer "\$1" "\$2/\$(basename "\$1" .wav).aiff" >/dev/null' _ {} "\$1"
SCRIPT
  done
  echo "\"$tool\" convert -q --to aiff -o \"\$1\" --jobs $n batch/*.wav" >"batch-zelsound-$n.sh"
done
both batch
# The batches of the re-run rows: small files of their own (an input's identity is its file), made
# at once by one program rather than by a sox process each.
batch_sizes=(500 5000 20000)
python3 - "${batch_sizes[@]}" <<'PY'
import os, struct, sys
frames = 4410
for n in map(int, sys.argv[1:]):
    os.makedirs("b%d" % n, exist_ok=True)
    for i in range(n):
        data = struct.pack("<I", i * 2654435761 % 2**32) * frames  # a frame of its own in each file
        fmt = struct.pack("<HHIIHH", 1, 2, 44100, 176400, 4, 16)
        body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
        with open("b%d/%05d.wav" % (n, i), "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
for n in "${batch_sizes[@]}"; do
  for mode in f r n; do
    flag=
    [[ $mode == n ]] && flag=--no-clobber
    echo "\"$tool\" convert -q $flag --to aiff -o \"\$1\" --jobs 4 b$n/*.wav 2>/dev/null" >"b$n-zelsound-$mode.sh"
  done
  cat >"b$n-sndfile-convert.sh" <<SCRIPT
mkdir -p "\$1"
printf '%s\\0' b$n/*.wav | xargs -0 -P 4 -I{} sh -c 'sndfile-convert "\$1" "\$2/\$(basename "\$1" .wav).aiff" >/dev/null' _ {} "\$1"
SCRIPT
  ln -sf "b$n" "short-b$n"
  ln -sf "b$n" "long-b$n"
done
sox -n -r 44100 -c 2 -b 16 small.wav synth 0.1 sine 440 2>/dev/null
both small.wav
# 160,000 cue points, each with a label, over 160,000 frames of silence.
python3 - cues.wav <<'PY'
import struct, sys
n = 160000
def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
cue = struct.pack("<I", n) + b"".join(struct.pack("<II4sIII", i + 1, i, b"data", 0, 0, i) for i in range(n))
labels = []
for i in range(n):
    text = b"m%d\0" % i
    labels.append(chunk(b"labl", struct.pack("<I", i + 1) + text))
fmt = struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 16)
body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"cue ", cue) + chunk(b"LIST", b"adtl" + b"".join(labels))
body += chunk(b"data", bytes(2 * n))
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
both cues.wav
# The floors: what a program that links the same runtimes and prints one line takes.
printf '#include <stdio.h>\nint main(void) { puts("floor"); return 0; }\n' >floor.c
# The tool writes its text through the C library's streams, not the C++ ones.
printf '#include <cstdio>\n#include <string>\nint main() { std::string s("floor"); std::puts(s.c_str()); }\n' >floor.cpp
cc -O2 floor.c -o floor-c
# zelsound's floor links the C++ runtime as the tool does: into the program, or shared.
cxx_runtime=()
ldd "$tool" 2>/dev/null | grep -q 'libstdc++' || cxx_runtime=(-static-libstdc++ -static-libgcc)
c++ -O2 floor.cpp -o floor-cxx "${cxx_runtime[@]}"
# The floors of the sample path: the same work as zelsound's, and no more.
c++ -O3 "$repo/bench/wide_floor.cpp" -o wide-floor
# shellcheck disable=SC2046  # pkg-config gives words
cc -O2 "$repo/bench/soxr_floor.c" -o soxr-floor $(pkg-config --cflags --libs soxr) -lm
floor_kb() { /usr/bin/time -f '%M' -o peak.txt "./$1" >/dev/null 2>&1; tail -1 peak.txt; }
floor_c=$(floor_kb floor-c) floor_cxx=$(floor_kb floor-cxx)
echo "inputs: $(stat -c %s long-pcm.wav) bytes of PCM ($long s), 10 s for the memory figures"
echo "floors: $floor_c KB (C), $floor_cxx KB (C++)"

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
w3q=("pcm.wav" wav "zelsound|$tool convert --rate 22050 --bits 8 --channels 1 IN OUT"
     "sox|sox -D IN -r 22050 -b 8 -c 1 OUT rate -q" "ffmpeg|${ff[*]} IN -af aresample=filter_size=1 -ar 22050 -ac 1 -c:a pcm_u8 OUT")
w3h=("pcm.wav" wav "zelsound|$tool convert --resample hq --rate 22050 --bits 8 --channels 1 IN OUT"
     "sox|sox -D IN -r 22050 -b 8 -c 1 OUT rate -v")
w4=("pcm.wav" aiff "zelsound|$tool convert IN OUT" "sox|sox IN OUT" "sndfile-convert|sndfile-convert IN OUT"
    "cp|cp IN OUT")
for n in 1 4 8; do
  declare -a "w5j$n=(batch d 'zelsound|bash batch-zelsound-$n.sh OUT' 'sox|bash batch-sox-$n.sh OUT' 'sndfile-convert|bash batch-sndfile-convert-$n.sh OUT')"
done
w6=("small.wav" none "zelsound|$tool info IN" "soxi|soxi IN" "sndfile-info|sndfile-info IN")
w7=("pcm.wav" wav "zelsound|$tool convert --rate 48000 IN OUT" "sox|sox IN -r 48000 OUT" "ffmpeg|${ff[*]} IN -ar 48000 OUT")
w7h=("pcm.wav" wav "zelsound|$tool convert --resample hq --rate 48000 IN OUT" "sox|sox -D IN -r 48000 OUT rate -v"
     "ffmpeg-soxr|${ff[*]} IN -af aresample=resampler=soxr:precision=28 -ar 48000 OUT"
     "soxr-floor|./soxr-floor IN OUT 48000")
w8i=("cues.wav" none "zelsound|$tool info IN" "soxi|soxi IN" "sndfile-info|sndfile-info IN")
w8c=("cues.wav" wav "zelsound|$tool convert IN OUT" "sox|sox IN OUT" "ffmpeg|${ff[*]} IN -c:a pcm_s16le OUT")
w9=("pcm24.wav" wav "zelsound|$tool convert --rate 48000 --bits 16 IN OUT" "sox|sox -D IN -b 16 OUT rate 48000"
    "ffmpeg|${ff[*]} IN -ar 48000 -c:a pcm_s16le OUT" "loop-floor|./wide-floor IN OUT 48000")
w9h=("pcm24.wav" wav "zelsound|$tool convert --resample hq --rate 48000 --bits 16 IN OUT"
     "sox|sox -D IN -b 16 OUT rate -v 48000" "soxr-floor|./soxr-floor IN OUT 48000")
for n in "${batch_sizes[@]}"; do
  for mode in f r n; do
    declare -a "b$n$mode=(b$n d 'zelsound|bash b$n-zelsound-$mode.sh OUT' 'sndfile-convert|bash b$n-sndfile-convert.sh OUT')"
  done
done
workloads=(W1 W2 W3 W3q W3h W4 W5j1 W5j4 W5j8 W6 W7 W7h W8i W8c W9 W9h
           B500f B500r B500n B5000f B5000r B5000n B20000f B20000r B20000n)
# WORKLOADS="W6 W8i" runs only those.
if [[ -n ${WORKLOADS:-} ]]; then read -r -a workloads <<<"$WORKLOADS"; fi
# A build without the hq resampler says so; its rows are left out.
if ! "$tool" convert --resample hq --rate 48000 short-pcm.wav hq-probe.wav >/dev/null 2>&1; then
  echo "compare: $tool has no hq resampler; W3h, W7h and W9h are left out"
  workloads=("${workloads[@]/W3h/}") workloads=("${workloads[@]/W7h/}") workloads=("${workloads[@]/W9h/}")
  read -r -a workloads <<<"${workloads[*]}"
fi
rm -f hq-probe.wav
# Ratio targets where there are any.
declare -A target=([W1]=0.4 [W2]=0.3 [W3]=0.3 [W4]=0.5 [W5j1]=0.5 [W5j4]=0.5 [W5j8]=0.5)
# Ratios to one named peer, with their targets, beside the ratio to the fastest.
declare -A peer_target=([W6]="soxi 0.8" [B5000r]="sndfile-convert 0.5" [B20000r]="sndfile-convert 0.5"
                        [B5000n]="sndfile-convert 0.5" [B20000n]="sndfile-convert 0.5")
# Ratios to a floor program, with their targets.
declare -A floor_target=([W7h]="soxr-floor 1.1" [W9h]="soxr-floor 1.1" [W9]="loop-floor 0.75")
# Programs that are yardsticks, not peers.
not_peer=" cp soxr-floor loop-floor "
# Peak memory targets for zelsound, in KB, on both lengths.
declare -A memory_target=([W7h]=6000)
# A start-up takes milliseconds: it runs many times a round, so that a round's median means something.
declare -A least_runs=([W6]=200)
# A batch of thousands of files takes seconds a run: one round of a few runs.
declare -A most_rounds=() most_runs=()
for n in "${batch_sizes[@]}"; do for mode in f r n; do most_rounds[B$n$mode]=1 most_runs[B$n$mode]=2; done; done
# A re-run finds the outputs of the run before it (the warm-up's first); a fresh run an empty folder.
declare -A keep_outputs=()
for n in "${batch_sizes[@]}"; do keep_outputs[B${n}r]=1 keep_outputs[B${n}n]=1; done
lossless=(W1 W2 W4 W5j1 W5j4 W5j8 W8c)

command_for() {  # entry prefix out
  local cmd=${1#*|}
  cmd=${cmd//IN/$2-$in}
  echo "${cmd//OUT/$3}"
}
# What an output must be, beyond the same samples as a peer; a line on stdout says what is wrong.
check_output() {  # workload program output stdout-file
  local want got
  case $1 in
    W3* | W7* | W9*)
      want=$(soxi -s "out-sox.$ext") got=$(soxi -s "$3")
      [[ $got == "$want" ]] || echo "$3 has $got frames, sox's output $want" ;;
    W5*)
      got=$(find "$3" -name '*.aiff' | wc -l)
      [[ $got == 500 ]] || echo "$3 holds $got AIFF files, not 500" ;;
    B*)
      want=${1#B} want=${want%?}
      got=$(find "$3" -name '*.aiff' | wc -l)
      [[ $got == "$want" ]] || echo "$3 holds $got AIFF files, not $want" ;;
    W6)
      [[ $2 != zelsound ]] || grep -q '44100 Hz' "$4" || echo "zelsound info does not give the rate" ;;
    W8i)
      [[ $2 != zelsound ]] || grep -q 'anchors: 160000' "$4" || echo "zelsound info does not give 160000 anchors" ;;
    W8c)
      # Read whole first: grep -q would stop reading and the tool end on a broken pipe.
      [[ $2 != zelsound ]] || { "$tool" info "$3" >info.txt && grep -q 'anchors: 160000' info.txt; } ||
        echo "$3 lost cue points" ;;
  esac
}
# Decoded to raw 16-bit samples, a folder's files one after the other.
decode() {  # output raw
  if [[ -d $1 ]]; then
    sox "$1"/*.aiff -t raw -e signed-integer -b 16 -L "$2"
  else
    sox "$1" -t raw -e signed-integer -b 16 -L "$2"
  fi
}

median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

failed=0
declare -A time_ms mem_short mem_long same differ
for w in "${workloads[@]}"; do
  declare -n workload=${w,,}
  in=${workload[0]} ext=${workload[1]}
  entries=("${workload[@]:2}")
  # Alternation: every round runs every program, so a burst of load elsewhere falls on all.
  args=()
  for e in "${entries[@]}"; do args+=(-n "${e%%|*}" "$(command_for "$e" long "out.$ext")"); done
  wruns=$((runs > ${least_runs[$w]:-0} ? runs : ${least_runs[$w]:-0}))
  wrounds=$((rounds < ${most_rounds[$w]:-rounds} ? rounds : ${most_rounds[$w]:-rounds}))
  wruns=$((wruns < ${most_runs[$w]:-wruns} ? wruns : ${most_runs[$w]:-wruns}))
  prepare="rm -rf out.$ext"
  [[ -z ${keep_outputs[$w]:-} ]] || prepare=true
  rm -rf "out.$ext"
  for ((r = 1; r <= wrounds; r++)); do
    hyperfine -N --style none --warmup 1 --runs "$wruns" --prepare "$prepare" \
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
      # One input for both lengths: one figure for both.
      if [[ $len == long && -L short-$in ]]; then mem_long[$w,$name]=${mem_short[$w,$name]}; continue; fi
      rm -rf "out.$ext"
      read -r -a cmd <<<"$(command_for "$e" "$len" "out.$ext")"
      [[ -z ${keep_outputs[$w]:-} ]] || "${cmd[@]}" >/dev/null 2>&1
      /usr/bin/time -f '%M' -o peak.txt "${cmd[@]}" >/dev/null 2>&1
      kb=$(tail -1 peak.txt)
      if [[ $len == short ]]; then mem_short[$w,$name]=$kb; else mem_long[$w,$name]=$kb; fi
    done
    rm -rf "out.$ext"
  done
  # Every output once more, kept for the checks; sox's first, as the others are measured by it.
  checked=()
  for e in "${entries[@]}"; do [[ ${e%%|*} == sox ]] && checked+=("$e"); done
  for e in "${entries[@]}"; do [[ ${e%%|*} == sox || $not_peer == *" ${e%%|*} "* ]] || checked+=("$e"); done
  for e in "${checked[@]}"; do
    name=${e%%|*}
    rm -rf "out-$name.$ext"
    read -r -a cmd <<<"$(command_for "$e" long "out-$name.$ext")"
    "${cmd[@]}" >"stdout-$name.txt" 2>/dev/null || { echo "$w: $name failed"; failed=1; }
    wrong=$(check_output "$w" "$name" "out-$name.$ext" "stdout-$name.txt")
    [[ -z $wrong ]] || { echo "$w: $wrong"; failed=1; }
    if [[ " ${lossless[*]} " == *" $w "* ]]; then decode "out-$name.$ext" "samples-$name.raw"; fi
  done
  # Same samples where nothing is lost.
  if [[ " ${lossless[*]} " == *" $w "* ]]; then
    for e in "${workload[@]:3}"; do
      name=${e%%|*}
      [[ $name == cp ]] && continue
      if cmp -s samples-zelsound.raw "samples-$name.raw"; then
        same[$w]+=" $name"
      else
        differ[$w]+=" $name"
      fi
    done
  fi
  rm -rf samples-*.raw out-* stdout-*
done

# --- Report -----------------------------------------------------------------------------------
printf '\n%-5s %-16s %10s %12s %12s %12s\n' "" program "median ms" "peak KB 10s" "peak KB ${long}s" "above floor"
for w in "${workloads[@]}"; do
  declare -n workload=${w,,}
  for e in "${workload[@]:2}"; do
    name=${e%%|*}
    floor=$floor_c
    [[ $name == zelsound ]] && floor=$floor_cxx
    printf '%-5s %-16s %10.1f %12s %12s %12s\n' "$w" "$name" "${time_ms[$w,$name]}" "${mem_short[$w,$name]}" \
      "${mem_long[$w,$name]}" "$((mem_long[$w,$name] - floor))"
  done
done

printf '\n%-5s %-26s %8s %7s %-6s %-30s\n' "" "fastest peer (ms)" ratio target time "memory vs lowest peer (10s / ${long}s)"
for w in "${workloads[@]}"; do
  declare -n workload=${w,,}
  best="" best_ms="" low_short="" low_long=""
  for e in "${workload[@]:3}"; do
    name=${e%%|*}
    [[ $not_peer == *" $name "* ]] && continue
    ms=${time_ms[$w,$name]}
    if [[ -z $best_ms ]] || awk -v a="$ms" -v b="$best_ms" 'BEGIN {exit !(a < b)}'; then best=$name best_ms=$ms; fi
    [[ -z $low_short || ${mem_short[$w,$name]} -lt $low_short ]] && low_short=${mem_short[$w,$name]}
    [[ -z $low_long || ${mem_long[$w,$name]} -lt $low_long ]] && low_long=${mem_long[$w,$name]}
  done
  ratio=$(awk -v a="${time_ms[$w,zelsound]}" -v b="$best_ms" 'BEGIN {printf "%.2f", a / b}')
  goal=${target[$w]:--} verdict=-
  [[ $goal == - ]] || verdict=$(awk -v r="$ratio" -v t="$goal" 'BEGIN {print (r <= t) ? "met" : "over"}')
  mem="${mem_short[$w,zelsound]}/$low_short ${mem_long[$w,zelsound]}/$low_long KB"
  printf '%-5s %-26s %8s %7s %-6s %s\n' "$w" "$best ($(printf '%.1f' "$best_ms"))" "$ratio" "$goal" "$verdict" "$mem"
  if [[ -n ${peer_target[$w]:-} ]]; then
    read -r peer goal <<<"${peer_target[$w]}"
    ratio=$(awk -v a="${time_ms[$w,zelsound]}" -v b="${time_ms[$w,$peer]}" 'BEGIN {printf "%.2f", a / b}')
    printf '%-5s %-26s %8s %7s %-6s\n' "" "$peer ($(printf '%.1f' "${time_ms[$w,$peer]}"))" "$ratio" "$goal" \
      "$(awk -v r="$ratio" -v t="$goal" 'BEGIN {print (r <= t) ? "met" : "over"}')"
  fi
  if [[ -n ${floor_target[$w]:-} ]]; then
    read -r yardstick goal <<<"${floor_target[$w]}"
    ratio=$(awk -v a="${time_ms[$w,zelsound]}" -v b="${time_ms[$w,$yardstick]}" 'BEGIN {printf "%.2f", a / b}')
    printf '%-5s %-26s %8s %7s %-6s\n' "" "$yardstick ($(printf '%.1f' "${time_ms[$w,$yardstick]}"))" "$ratio" "$goal" \
      "$(awk -v r="$ratio" -v t="$goal" 'BEGIN {print (r <= t) ? "met" : "over"}')"
  fi
  if [[ $w == B* ]]; then
    files=${w#B} files=${files%?}
    printf '%-5s %-26s %8s\n' "" "zelsound µs a file" "$(awk -v a="${time_ms[$w,zelsound]}" -v n="$files" 'BEGIN {printf "%.0f", a * 1000 / n}')"
  fi
  if [[ -n ${memory_target[$w]:-} ]]; then
    goal=${memory_target[$w]} peak=${mem_short[$w,zelsound]}
    ((mem_long[$w,zelsound] > peak)) && peak=${mem_long[$w,zelsound]}
    printf '%-5s %-26s %8s %7s %-6s\n' "" "peak memory (KB)" "$peak" "$goal" "$( ((peak <= goal)) && echo met || echo over)"
  fi
  if [[ $w == W4 ]]; then
    floor=$(awk -v a="${time_ms[W4,zelsound]}" -v b="${time_ms[W4,cp]}" 'BEGIN {printf "%.2f", a / b}')
    printf '%-5s %-26s %8s %7s %-6s\n' "" "cp floor ($(printf '%.1f' "${time_ms[W4,cp]}"))" "$floor" 1.5 \
      "$(awk -v r="$floor" 'BEGIN {print (r <= 1.5) ? "met" : "over"}')"
  fi
done

echo
for w in "${lossless[@]}"; do
  [[ " ${workloads[*]} " == *" $w "* ]] || continue
  echo "$w same samples as:${same[$w]:- none}${differ[$w]:+; different from:${differ[$w]}}"
  [[ -z ${same[$w]:-} ]] && failed=1
done

# --- The same bytes as another build of zelsound ----------------------------------------------
if [[ -n ${BASELINE:-} ]]; then
  baseline=$(cd "$repo" && realpath "$BASELINE")
  for n in 1 4 8; do sed "s|$tool|$baseline|" "batch-zelsound-$n.sh" >"batch-baseline-$n.sh"; done
  for n in "${batch_sizes[@]}"; do
    for mode in f r n; do sed "s|$tool|$baseline|" "b$n-zelsound-$mode.sh" >"b$n-baseline-$mode.sh"; done
  done
  for w in "${workloads[@]}"; do
    declare -n workload=${w,,}
    in=${workload[0]} ext=${workload[1]}
    mine=${workload[2]}
    theirs=${mine/$tool/$baseline}
    theirs=${theirs/-zelsound-/-baseline-}
    for len in short long; do
      [[ $len == short && -L short-$in ]] && continue  # one input for both lengths
      rm -rf "new.$ext" "old.$ext"
      read -r -a cmd <<<"$(command_for "$mine" "$len" "new.$ext")"
      "${cmd[@]}" >new.txt
      read -r -a cmd <<<"$(command_for "$theirs" "$len" "old.$ext")"
      "${cmd[@]}" >old.txt
      if [[ $ext == none ]]; then
        cmp -s new.txt old.txt && ok=1 || ok=0
      elif [[ $ext == d ]]; then
        diff -rq new.d old.d >/dev/null && ok=1 || ok=0
      else
        cmp -s "new.$ext" "old.$ext" && ok=1 || ok=0
      fi
      if ((ok)); then
        echo "$w $len: the same bytes as $baseline"
      else
        echo "$w $len: NOT the same bytes as $baseline"
        failed=1
      fi
      rm -rf "new.$ext" "old.$ext" new.txt old.txt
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
