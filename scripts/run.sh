#!/usr/bin/env bash
# Sets up, builds the module and the tool natively, and runs the main job: lists the module's
# classes, makes the bundled example sounds (a tone with labelled cue points and a loop, in
# linear PCM and in IMA ADPCM), shows what the module reads from them, converts them in several
# ways, to AIFF and to a 'snd ' resource and back among them, shows what it wrote, converts both
# in one batch, draws a plot of each example sound, and installs the build and runs examples/
# built against the installed tree.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh main

build=${ZEL_BUILD_DIR:-build}
# Build jobs: ZEL_JOBS, else CMake's own CMAKE_BUILD_PARALLEL_LEVEL, else every core.
jobs=${ZEL_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs  # for the builds a build starts (Windows, sanitizers, fuzz)
mkdir -p "$build"
log=$build/run-build.log
# Quiet on success so that the job's output stands alone; the whole log on failure.
if ! { cmake -S . -B "$build" -DZEL_BUILD_TOOL=ON -DZEL_BUILD_TESTS=OFF -DZEL_WINDOWS_SUITE=OFF &&
       cmake --build "$build" -j "$jobs"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run: the build failed (log: $log)" >&2
  exit 1
fi
tool=$build/bin/zelsound
examples=$build/examples
out=$build/converted
mkdir -p "$examples" "$out"

step() { printf '\n== %s\n' "$*"; }

step "the module's classes"
"$tool" classes

step "the example sounds"
"$build/bin/zelsound-make-examples" "$examples"

step "what the module reads from them"
"$tool" info "$examples/tone.wav" "$examples/tone-adpcm.wav"

step "converting"
convert() {
  echo "zelsound convert $*"
  "$tool" convert "$@"
}
convert "$examples/tone.wav" "$out/tone-copy.wav"
convert "$examples/tone-adpcm.wav" "$out/tone-adpcm-copy.wav"
convert --compress none "$examples/tone-adpcm.wav" "$out/tone-decoded.wav"
convert --rate 11025 --bits 8 "$examples/tone.wav" "$out/tone-11025-8bit.wav"
convert --rate 44100 --channels 2 --compress none "$examples/tone-adpcm.wav" "$out/tone-44100-stereo.wav"
convert --rate 11025 --resample hq "$examples/tone.wav" "$out/tone-11025-hq.wav"

step "WAVE to AIFF and back: the cue points become markers, the loop a sustain loop"
convert "$examples/tone.wav" "$out/tone.aiff"
"$tool" info "$out/tone.aiff"
convert "$out/tone.aiff" "$out/tone-from-aiff.wav"

step "WAVE to a 'snd ' resource and back: the loop travels in the sound header, the anchors stay behind"
convert "$examples/tone.wav" "$out/tone.snd_"
"$tool" info "$out/tone.snd_"
convert "$out/tone.snd_" "$out/tone-from-snd.wav"
"$build/bin/zelsound-compare-wave" "$examples/tone.wav" "$out/tone-from-snd.wav"

step "what it wrote"
"$tool" info "$out"/*.wav

step "plots of the example sounds: the waveform, the anchors as lines, the loop as a band"
plots=$build/plots
mkdir -p "$plots"
for sound in "$examples"/*.wav; do
  picture=$plots/$(basename "$sound" .wav).svg
  echo "zelsound plot $sound $picture"
  "$tool" plot "$sound" "$picture"
done

step "a batch: both examples to AIFF at once, each in a process of its own, into one folder"
convert --to aiff -o "$build/batch" "$examples/tone.wav" "$examples/tone-adpcm.wav"
"$tool" info --json "$build/batch"/*

step "installed for host developers, and examples/ built against that tree"
installed=$(cd "$build" && pwd)/installed
cmake --install "$build" --prefix "$installed" >/dev/null
cmake -S examples -B "$build/example-host" -DCMAKE_PREFIX_PATH="$installed" >/dev/null
cmake --build "$build/example-host" >/dev/null
"$build/example-host/import_sound" "$examples/tone.wav"
