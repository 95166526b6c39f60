#!/usr/bin/env bash
# Measures what conversions cost in time and in peak memory for a second of sound and for an
# hour of it. The module streams through fixed buffers, so the peak should not grow with the
# length of the sound. Reports only; it asserts nothing.
#
# usage: bash bench/streaming_memory.sh [BUILD_DIR]   (default: build; needs sox and /usr/bin/time)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
tool=$build/bin/zelsound
[[ -x $tool ]] || { echo "bench: build first (no $tool)" >&2; exit 1; }
for p in sox /usr/bin/time; do command -v "$p" >/dev/null || { echo "bench: $p is missing" >&2; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_inputs() {  # seconds name
  sox -n -r 22050 -c 1 -b 16 "$work/$2.wav" synth "$1" sine 300-3000 vol 0.8
  sox "$work/$2.wav" -e ima-adpcm "$work/$2-adpcm.wav"
}
make_inputs 1 second
make_inputs 3600 hour

measure() {  # label input output args...
  local label=$1 in=$2 out=$3 command=convert
  shift 3
  # A plot reads the sound once, as a conversion does.
  [[ $out == *.svg ]] && command=plot
  local stats
  stats=$( { /usr/bin/time -f '%e %M' "$tool" "$command" "$@" "$in" "$out" >/dev/null; } 2>&1 | tail -1)
  printf '%-20s %-13s %8s s %8s KB\n' "$label" "$(basename "$in" .wav)" ${stats}
}

printf '%-20s %-13s %10s %11s\n' conversion input time "peak memory"
for length in second hour; do
  measure "copy" "$work/$length.wav" "$work/out.wav"
  measure "decode IMA ADPCM" "$work/$length-adpcm.wav" "$work/out.wav" --compress none
  measure "44100 Hz stereo" "$work/$length.wav" "$work/out.wav" --rate 44100 --channels 2
  measure "11025 Hz 8-bit" "$work/$length.wav" "$work/out.wav" --rate 11025 --bits 8
  measure "11025 Hz, hq" "$work/$length.wav" "$work/out.wav" --rate 11025 --resample hq
  measure "plot" "$work/$length.wav" "$work/out.svg"
  measure "plot IMA ADPCM" "$work/$length-adpcm.wav" "$work/out.svg"
done
