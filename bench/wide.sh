#!/usr/bin/env bash
# Times the tool's own sample path beside its peers on ten minutes of 44.1 kHz stereo: W1 16-bit
# to 48 kHz with hq (ffmpeg's soxr resampler at precision 28, the same recipe, and sox's rate -v
# beside it), W2 24-bit to 16 bits at 48 kHz with hq (sox -b 16 -D rate -v), W3 24-bit to 16 bits
# (sox -b 16 -D; the samples must be the same), W4 24-bit 5.1 to stereo. Each figure is the median
# of RUNS runs (default 3): wall seconds and peak resident KB. With BASELINE=other/bin/zelsound it
# also checks that both builds write the same bytes on every workload. Reports only; it asserts
# nothing.
#
# usage: bash bench/wide.sh [BUILD_DIR]   (default: build; needs sox, ffmpeg, /usr/bin/time)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
tool=$build/bin/zelsound
runs=${RUNS:-3}
[[ -x $tool ]] || { echo "bench: build first (no $tool)" >&2; exit 1; }
for p in sox ffmpeg /usr/bin/time; do command -v "$p" >/dev/null || { echo "bench: $p is missing" >&2; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -b 16 -r 44100 -c 2 "$work/s16.wav" synth 600 sine 440 sine 1000 gain -6
sox -n -b 24 -r 44100 -c 2 "$work/s24.wav" synth 600 sine 440 sine 1000 gain -6
sox -n -b 24 -r 44100 -c 6 "$work/s24-6.wav" synth 600 sine 440 sine 1000 sine 300 sine 60 sine 700 sine 900 gain -9

# The median "seconds KB" of a command run $runs times, its output removed before each run.
measure() {
  local out=$1
  shift
  local all=()
  for _ in $(seq "$runs"); do
    rm -f "$out"
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
    all+=("$(tail -1 "$work/time")")
  done
  printf '%s\n' "${all[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

row() {  # name, then the tool's arguments and the input, then "--", then each peer command
  local name=$1
  shift
  local args=()
  while [[ $1 != -- ]]; do args+=("$1"); shift; done
  shift
  local ours
  ours=$(measure "$work/z.wav" "$tool" convert --quiet "${args[@]}" "$work/z.wav")
  printf '%-28s zelsound %-16s' "$name" "$ours"
  local i=0
  for peer in "$@"; do
    i=$((i + 1))
    # shellcheck disable=SC2086  # a peer is a command line
    printf ' peer%d %-16s' "$i" "$(measure "$work/p$i.wav" bash -c "$peer")"
  done
  echo
  if [[ -n ${BASELINE:-} ]]; then
    "$BASELINE" convert --quiet "${args[@]}" "$work/b.wav"
    cmp -s "$work/z.wav" "$work/b.wav" && echo "  same bytes as $BASELINE" || echo "  DIFFERENT bytes from $BASELINE"
  fi
}

echo "== medians of $runs runs: seconds and peak KB (peer1, peer2 as listed in the script)"
row "W1 16-bit to 48 kHz hq" --resample hq --rate 48000 "$work/s16.wav" -- \
  "ffmpeg -v error -y -i $work/s16.wav -af aresample=resampler=soxr:precision=28 -ar 48000 $work/p1.wav" \
  "sox -D $work/s16.wav $work/p2.wav rate -v 48000"
row "W2 24-bit to 16/48 kHz hq" --bits 16 --resample hq --rate 48000 "$work/s24.wav" -- \
  "sox -D $work/s24.wav -b 16 $work/p1.wav rate -v 48000"
row "W3 24-bit to 16 bits" --bits 16 "$work/s24.wav" -- "sox -D $work/s24.wav -b 16 $work/p1.wav"
sox -D "$work/s24.wav" -b 16 -t raw "$work/ref.raw"
"$tool" convert --quiet --bits 16 "$work/s24.wav" "$work/z.wav"
sox "$work/z.wav" -t raw "$work/our.raw"
cmp -s "$work/ref.raw" "$work/our.raw" && echo "  W3 samples are sox's" || echo "  W3 samples DIFFER from sox's"
row "W4 24-bit 5.1 to stereo" --channels 2 "$work/s24-6.wav" -- \
  "ffmpeg -v error -y -i $work/s24-6.wav -ac 2 -c:a pcm_s24le $work/p1.wav"
