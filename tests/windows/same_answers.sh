#!/usr/bin/env bash
# A Windows build gives the answers the native build gives: a table of rate changes, through
# the tool's own sample path and through the module's chain (--module-chain), converted by both
# builds from the same sources (with a loop and three anchors), must give files equal byte for
# byte: the same frame count, loop, anchors and samples. Two seconds at 44.1 kHz become 96000
# frames exactly, and the loop keeps its frames.
#
#   same_answers.sh NATIVE_TOOL MAKE_EXAMPLES WINDOWS_TOOL WINE WORK_DIR
#
# WINDOWS_TOOL is the 32-bit or the 64-bit build's zelsound.exe, WINE the Wine of its width.
set -euo pipefail
native=$1 make_examples=$2 windows=$3 wine=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
  echo "same answers: $*" >&2
  failed=1
}
failed=0

mkdir examples
"$make_examples" "$work/examples" >/dev/null
# The sources: the example tone (22050 Hz, a loop, three anchors) at each rate the table starts
# from, made by the native build.
for rate in 44100 48000 8000; do
  "$native" convert -q --rate "$rate" examples/tone.wav "src-$rate.wav"
done

cases=("44100 48000" "44100 96000" "44100 192000" "48000 44100" "8000 11025")
for route in "" --module-chain; do
  for c in "${cases[@]}"; do
    read -r from to <<<"$c"
    for ext in wav aiff; do
      name="${from}-${to}${route:+-module}.$ext"
      "$native" convert -q $route --rate "$to" "src-$from.wav" "native-$name" 2>native.err ||
        { fail "native $name: $(cat native.err)"; continue; }
      "$wine" "$windows" convert -q $route --rate "$to" "src-$from.wav" "windows-$name" 2>windows.err ||
        { fail "windows $name: $(cat windows.err)"; continue; }
      if ! cmp -s "native-$name" "windows-$name"; then
        fail "$name differs: native $("$native" info "native-$name" | tr '\n' ' ')" \
          "windows $("$native" info "windows-$name" | tr '\n' ' ')"
      fi
    done
  done
done

# Two seconds at 44.1 kHz are two seconds at 48 kHz, and the loop (at 1 s to 1.5 s) stays put.
for route in "" --module-chain; do
  "$wine" "$windows" convert -q $route --rate 48000 src-44100.wav "two-48k${route}.wav"
  shown=$("$native" info "two-48k${route}.wav")
  grep -q ' 96000 frames (2.000 s)' <<<"$shown" || fail "2 s at 44.1 kHz under Windows ${route:-(tool path)}: $shown"
  grep -q 'loop: frames 48000 to 72000' <<<"$shown" || fail "the loop under Windows ${route:-(tool path)}: $shown"
done

((failed == 0)) || exit 1
echo "same answers: ${#cases[@]} rate changes x 2 routes x 2 containers alike on both builds"
