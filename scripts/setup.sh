#!/usr/bin/env bash
# Installs what the build and the tests need, where it is missing.
# As root it uses apt-get; otherwise it only reports what is missing.
set -euo pipefail

want_native=(cmake g++ make libgtest-dev googletest libcli11-dev nlohmann-json3-dev pkg-config)
want_windows=(g++-mingw-w64-i686 wine wine32)
want_interop=(sox ffmpeg sndfile-programs)
# The versioned package, not the `clang-tidy` one that follows the release's default: the check
# globs in .clang-tidy take in every check a version has, so another version finds other things.
want_static=(clang-tidy-14)

mode=${1:-all}
pkgs=("${want_native[@]}")
case "$mode" in
  main) ;;
  all) pkgs+=("${want_windows[@]}" "${want_interop[@]}" "${want_static[@]}") ;;
  *) echo "usage: setup.sh [main|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if [[ $p == wine32 ]]; then
    dpkg-query -W -f='${Status}' "wine32:i386" 2>/dev/null | grep -q 'ok installed' || missing+=("wine32:i386")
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
