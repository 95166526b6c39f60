#!/usr/bin/env bash
# Measures the two ways `convert` changes the rate: linear (the module's own interpolation) and
# hq (the tool's very-high-quality resampler). Quality on a sine sweep at half full scale, a
# minute from 0 Hz to the input's Nyquist frequency, down from 44100 to 22050 Hz and up from
# 22050 to 44100 Hz (zelsound-sweep says what each figure is); time and peak memory on ten
# minutes of 44.1 kHz 16-bit stereo converted to 22.05 kHz 8-bit mono (the median of three
# runs). sox's own rate effect is measured beside them where sox is installed. Reports only; it
# asserts nothing.
#
# usage: bash bench/resample.sh [BUILD_DIR]   (default: build; needs /usr/bin/time)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
tool=$build/bin/zelsound
sweep=$build/bin/zelsound-sweep
for p in "$tool" "$sweep"; do [[ -x $p ]] || { echo "bench: build first (no $p)" >&2; exit 1; }; done
command -v /usr/bin/time >/dev/null || { echo "bench: /usr/bin/time is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== quality on a sine sweep (levels in dB against the sweep)"
"$sweep" make "$work/sweep-44100.wav" 44100 60
"$sweep" make "$work/sweep-22050.wav" 22050 60
for mode in linear hq; do
  "$tool" convert --resample "$mode" --rate 22050 "$work/sweep-44100.wav" "$work/down.wav"
  "$tool" convert --resample "$mode" --rate 44100 "$work/sweep-22050.wav" "$work/up.wav"
  printf '%-7s %s\n' "$mode" "$("$sweep" measure "$work/sweep-44100.wav" "$work/down.wav")"
  printf '%-7s %s\n' "$mode" "$("$sweep" measure "$work/sweep-22050.wav" "$work/up.wav")"
done
# The peer: sox's own very-high-quality rate effect, undithered as the tool's hq output is.
if command -v sox >/dev/null; then
  sox "$work/sweep-44100.wav" -D "$work/down.wav" rate -v 22050
  sox "$work/sweep-22050.wav" -D "$work/up.wav" rate -v 44100
  printf '%-7s %s\n' "sox -v" "$("$sweep" measure "$work/sweep-44100.wav" "$work/down.wav")"
  printf '%-7s %s\n' "sox -v" "$("$sweep" measure "$work/sweep-22050.wav" "$work/up.wav")"
fi

echo "== ten minutes of 44.1 kHz 16-bit stereo to 22.05 kHz 8-bit mono"
"$sweep" make "$work/long.wav" 44100 600 2
for mode in linear hq; do
  runs=()
  for _ in 1 2 3; do
    runs+=("$( { /usr/bin/time -f '%e %M' "$tool" convert --resample "$mode" --rate 22050 --bits 8 --channels 1 \
                  "$work/long.wav" "$work/long-out.wav" >/dev/null; } 2>&1 | tail -1)")
  done
  median=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)
  printf '%-7s %8s s %8s KB peak\n' "$mode" ${median}
done
