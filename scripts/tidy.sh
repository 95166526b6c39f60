#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the modules, the host and the tools, with the
# compile commands of a configured native build, one process per source file in parallel.
# Exits non-zero on any finding, printing each file's findings once.
#
# Usage: tidy.sh [BUILD_DIR]   (default: $ZEL_BUILD_DIR, else build)
# Environment: ZEL_CLANG_TIDY (default clang-tidy-14: the check globs in .clang-tidy take in
# whatever checks a version has, so another version finds other things), ZEL_TIDY_JOBS
# (default: the number of processors).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-${ZEL_BUILD_DIR:-$root/build}}" && pwd)
tidy=${ZEL_CLANG_TIDY:-clang-tidy-14}
jobs=${ZEL_TIDY_JOBS:-$(nproc)}

if ! command -v "$tidy" >/dev/null; then
  echo "tidy: $tidy not found (scripts/setup.sh installs it, as root)" >&2
  exit 1
fi
database=$build/compile_commands.json
if [[ ! -f $database ]]; then
  echo "tidy: $database is missing; configure the native build first" >&2
  exit 1
fi

# The sources the build compiles, from the compile commands CMake writes one field a line.
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" |
                     grep -E "^$root/(core|src|pack|host|tools)/" | sort -u)
if ((${#files[@]} == 0)); then
  echo "tidy: no module, host or tool sources in $database" >&2
  exit 1
fi

# Findings in the project's own headers count too; those of the system and third-party headers
# (reached through the build tree) do not.
escaped=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

start=$SECONDS
# Each file's output goes to a log of its own, so that parallel runs do not interleave; a file
# with findings leaves a .failed mark beside its log.
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} bash -c '
  log=$1/$(printf "%s" "$2" | tr / _).log
  "$3" -p "$4" --quiet --header-filter="$5" --extra-arg=-Wno-unknown-warning-option "$2" >"$log" 2>&1 ||
    touch "$log.failed"
' tidy "$logs" {} "$tidy" "$build" "^$escaped/(core|src|pack|host|tools|include)/" || true

failed=("$logs"/*.failed)
if [[ -e ${failed[0]} ]]; then
  # A header's findings show up once per source file that includes it: shown once each.
  for mark in "${failed[@]}"; do
    grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' \
      "${mark%.failed}" || true
  done | awk '/^\/.*: (warning|error): / { seen_now = seen[$0]++ } !seen_now'
  count=$(cat "${failed[@]%.failed}" | grep -E '^/.*: (warning|error): ' | sort -u | wc -l)
  echo "tidy: $count finding(s) in ${#failed[@]} of ${#files[@]} files ($((SECONDS - start)) s, $jobs jobs)" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files, no findings ($((SECONDS - start)) s, $jobs jobs)"
