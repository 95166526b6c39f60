#!/usr/bin/env bash
# The installed tree as a host developer meets it: `cmake --install` into a fresh prefix, which
# is then moved (the package and the pkg-config file find their files from where they lie);
# the installed tool runs with the module beside it; examples/ is built as a project of its own
# with find_package(zelsound) and imports a bundled example sound through the installed module;
# a program compiled with pkg-config's flags for the headers runs.
#
#   install_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
src=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "install test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$work/staged" >"$work/install.log"
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

classes=$("$prefix/bin/zelsound" classes)
grep -qx '  WAVE ([0-9]* bytes)' <<<"$classes" || fail "the installed tool does not list the WAVE class"
grep -q '^libzelcodecs.so ' <<<"$classes" || fail "the installed tool does not load the codec pack beside it"

mkdir -p "$work/sounds"
"$build/bin/zelsound-make-examples" "$work/sounds" >/dev/null
# Built as strictly as the project's own code.
cmake -S "$src/examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" \
  "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wconversion -Wshadow -Werror" >"$work/example.log"
cmake --build "$work/example" >>"$work/example.log" || { cat "$work/example.log" >&2; fail "examples/ does not build"; }
out=$("$work/example/import_sound" "$work/sounds/tone.wav")
expected="$work/sounds/tone.wav: WAVE, 22050 Hz, 16 bits, 1 channels, 44100 frames
loop: frames 22050 to 33075
anchor at frame 0: start
anchor at frame 11025: half a second
anchor at frame 33075: one and a half seconds
88200 bytes of samples"
[[ $out == "$expected" ]] || fail "import_sound printed:"$'\n'"$out"$'\n'"instead of:"$'\n'"$expected"
# Compressed data arrives decoded.
"$work/example/import_sound" "$work/sounds/tone-adpcm.wav" | grep -qx '89496 bytes of samples' ||
  fail "the IMA ADPCM example did not arrive decoded"
if "$work/example/import_sound" "$work/sounds" 2>/dev/null; then fail "a folder imported as a sound"; fi

# The host headers stand on their own; the encoders that make test data are not among them.
hostdir=$prefix/include/zelsound/host
for h in adpcm_encoder.h ima4_encoder.h; do
  [[ ! -e $hostdir/$h ]] || fail "$h, an encoder for test data, is installed"
done
for h in "$hostdir"/*.h; do
  printf '#include "host/%s"\nint main() { return 0; }\n' "$(basename "$h")" >"$work/header.cpp"
  c++ -std=c++20 -fsyntax-only -I"$prefix/include" -I"$prefix/include/zelsound" "$work/header.cpp" ||
    fail "the installed $(basename "$h") does not compile on its own"
done

pc=$(find "$prefix" -name zelsound.pc)
[[ -n $pc ]] || fail "no zelsound.pc installed"
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags zelsound)
printf '#include "zel/zel.h"\nint main() { return zelIsNull(kNullId) && kResultOk == 0 ? 0 : 1; }\n' >"$work/headers.cpp"
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++20 -Wall -Wextra -Werror $flags "$work/headers.cpp" -o "$work/headers" || fail "the headers do not compile with $flags"
"$work/headers" || fail "the headers' program failed"
echo "install test: installed, moved, built against and run"
