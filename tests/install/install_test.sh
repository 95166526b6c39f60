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
grep -q '^libzelsun.so ' <<<"$classes" || fail "the installed tool does not load the Sun/NeXT audio module beside it"

# The manual page is the tool's --help texts: every command and every option of each is on it.
page="$prefix/share/man/man1/zelsound.1"
[[ -f $page ]] || fail "no manual page installed"
shown=$(MANWIDTH=100 man -l "$page" 2>"$work/man.log") || fail "man cannot show the page: $(cat "$work/man.log")"
[[ ! -s $work/man.log ]] || fail "man warns about the page: $(cat "$work/man.log")"
options_of() { "$prefix/bin/zelsound" "$@" --help | grep -oE -- '(^|[ ,])--[a-z-]+' | sed 's/^[ ,]//' | sort -u; }
# Each option heads a paragraph of its own (its name line, as the source has it).
tags=$(grep -A1 '^\.TP' "$page" | sed -n 's/^\\fB\(.*\)\\fR$/\1/p' | sed 's/\\-/-/g')
# A name line holds the name and its value, never the description run into it.
long=$(awk 'length > 45' <<<"$tags")
[[ -z $long ]] || fail "the manual page runs descriptions into option names: $long"
for command in classes info convert plot; do
  grep -q "zelsound $command" <<<"$shown" || fail "the manual page has no section for $command"
  for option in $(options_of "$command"); do
    [[ $option == --report-progress ]] && continue
    grep -qE -- "(^|,)$option( |$)" <<<"$tags" || fail "the manual page has no paragraph for $command $option"
  done
done
grep -q -- "--module PATH" <<<"$shown" || fail "the manual page does not show --module"
for section in EXAMPLES ENVIRONMENT "EXIT STATUS" "SEE ALSO"; do
  grep -q "^$section" <<<"$shown" || fail "the manual page has no $section section"
done
# Written for people: none of the parser's types or ranges.
if grep -qE 'TEXT|REQUIRED|INT:|UINT|\[[0-9]+ - [0-9]+\]' <<<"$shown"; then
  fail "the manual page shows the parser's jargon: $(grep -E 'TEXT|REQUIRED|INT:|UINT' <<<"$shown" | head -3)"
fi

# Completion: the commands, every option --help lists for each command (but the hidden one
# between a batch and its children), and the values of --to.
completion="$prefix/share/bash-completion/completions/zelsound"
[[ -f $completion ]] || fail "no bash completion installed"
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zelsound; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$@"
}
[[ $(complete_words zelsound c | sort | tr '\n' ' ') == "classes convert " ]] || fail "commands do not complete"
[[ $(complete_words zelsound convert --to "" | tr '\n' ' ') == "wav aiff snd au rsrc appledouble macbinary " ]] || fail "--to values do not complete"
for command in classes info convert plot; do
  offered=$(complete_words zelsound "$command" --)
  for option in $(options_of "$command"); do
    [[ $option == --report-progress ]] && continue
    grep -qx -- "$option" <<<"$offered" || fail "completion does not offer $command $option"
  done
done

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
# A host of its own compiles the module's headers in the standard it is built in, C++11 on, with
# GCC and clang, through pkg-config's flags and through find_package alike: every header it
# installs, since a host includes whichever it needs.
for h in "$prefix"/include/zel/*.h; do
  printf '#include "zel/%s"\n' "$(basename "$h")"
done >"$work/headers.cpp"
cat >>"$work/headers.cpp" <<'CPP'
int main() {
    ZelRef<IZelDictionary> none = zel::query<IZelDictionary>(nullptr);
    return zelIsNull(kNullId) && kResultOk == 0 && !none && zelResultName(kResultBadSoundFile) &&
                   !zelIsNull(zel::pack::kClsMp3)
               ? 0
               : 1;
}
CPP
compilers=(c++)
command -v clang++ >/dev/null && compilers+=(clang++)
for cxx in "${compilers[@]}"; do
  for std in 11 17 20; do
    # shellcheck disable=SC2086 # the flags are words
    "$cxx" -std=c++$std -Wall -Wextra -pedantic -Werror $flags "$work/headers.cpp" -o "$work/headers" ||
      fail "the headers do not compile as C++$std with $cxx and $flags"
    "$work/headers" || fail "the headers' program built as C++$std with $cxx failed"
  done
done
# A typed query of an interface without an identifier of its own does not compile in any of them.
printf '#include "zel/zel.h"\nint main() { return zel::query<IZelPullStream>(nullptr) ? 1 : 0; }\n' >"$work/untyped.cpp"
for std in 11 20; do
  # shellcheck disable=SC2086 # the flags are words
  if c++ -std=c++$std -fsyntax-only $flags "$work/untyped.cpp" 2>/dev/null; then
    fail "a typed query of an interface without an identifier compiles as C++$std"
  fi
done
mkdir -p "$work/host-project"
cp "$work/headers.cpp" "$work/host-project/main.cpp"
cat >"$work/host-project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(plain_host LANGUAGES CXX)
find_package(zelsound 0.1 REQUIRED)
add_executable(plain_host main.cpp)
target_link_libraries(plain_host PRIVATE zelsound::headers)
CMAKE
for std in 11 17 20; do
  cmake -S "$work/host-project" -B "$work/host-$std" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_STANDARD=$std \
    -DCMAKE_CXX_EXTENSIONS=OFF "-DCMAKE_CXX_FLAGS=-Wall -Wextra -pedantic -Werror" >"$work/host-$std.log" &&
    cmake --build "$work/host-$std" >>"$work/host-$std.log" ||
    { cat "$work/host-$std.log" >&2; fail "a C++$std project does not build against zelsound::headers"; }
  "$work/host-$std/plain_host" || fail "the C++$std project's program failed"
done
echo "install test: installed, moved, built against and run"
