#!/usr/bin/env bash
# Installs what the build and the tests need, where it is missing.
# As root it uses apt-get; otherwise it only reports what is missing.
set -euo pipefail

want_native=(cmake g++ make libgtest-dev googletest nlohmann-json3-dev pkg-config libsoxr-dev libgsm1-dev libmpg123-dev libavcodec-dev)
want_windows=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32 wine64)
want_interop=(sox ffmpeg sndfile-programs libimage-exiftool-perl macutils hfsutils unar)
# A terminal that rewraps its lines when it narrows, for the status line's tests.
want_terminal=(tmux)
# The plot's checks: a headless browser renders it (with a font for its text), xmllint parses it.
want_plot=(chromium-headless-shell fonts-dejavu-core libxml2-utils)
# The benchmarks: Google Benchmark for bench/micro_bench.cpp, hyperfine and GNU time for
# bench/compare.sh.
want_bench=(libbenchmark-dev hyperfine time)
# The checks, each tool at one version: another clang-format formats differently, and another
# clang-tidy brings other checks under the same globs in .clang-tidy.
want_checks=(clang-format=1:14.0-55.7~deb12u1 clang-tidy-14 clang libclang-rt-14-dev)

mode=${1:-all}
pkgs=("${want_native[@]}")
case "$mode" in
  main) ;;
  all) pkgs+=("${want_windows[@]}" "${want_interop[@]}" "${want_terminal[@]}" "${want_plot[@]}" "${want_bench[@]}" "${want_checks[@]}") ;;
  *) echo "usage: setup.sh [main|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if [[ $p == wine32 ]]; then
    dpkg-query -W -f='${Status}' "wine32:i386" 2>/dev/null | grep -q 'ok installed' || missing+=("wine32:i386")
  elif [[ $p == *=* ]]; then
    # A pinned package: installed, and at that version. Should a point release take the version
    # off the mirror, the same major version is the nearest thing (its output is the same).
    name=${p%%=*} version=${p#*=}
    if [[ $(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null) != "install ok installed $version" ]]; then
      if [[ $(id -u) -eq 0 ]] && ! apt-cache madison "$name" 2>/dev/null | grep -qF " $version "; then
        major=${version#*:}
        echo "setup: $p is no longer offered; taking $name-${major%%.*}" >&2
        missing+=("$name-${major%%.*}")
      else
        missing+=("$p")
      fi
    fi
  else
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':i386'; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
