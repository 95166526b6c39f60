#!/usr/bin/env bash
# Checks that a built module exports its five entry points, undecorated, and nothing else.
#
#   check_exports.sh elf <nm> <libzelsound.so>
#   check_exports.sh pe32|pe64 <objdump> <zelsound.dll>
#
# For a DLL it also checks that it is 32-bit x86 (pe32) or x86-64 (pe64), since a host loads only
# a module of its own width, and that it imports system DLLs only: the host loads the module from
# wherever it sits, so a C++ or threading runtime DLL beside it would have to ship and be found
# too.
set -euo pipefail

expected=(DllCanUnloadNow DllGetClassForm DllGetClassInfo DllGetClassObject DllGetInterface)

# Windows system DLLs a module may import; compared case-insensitively.
system_dlls='^(kernel32|kernelbase|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|user32|gdi32|advapi32|ole32|oleaut32|shell32|shlwapi|version|winmm|ws2_32|bcrypt|crypt32)\.dll$'

usage() { echo "usage: $0 elf <nm> <library> | pe32|pe64 <objdump> <dll>" >&2; exit 2; }
(($# == 3)) || usage
kind=$1 tool=$2 file=$3
[[ -f $file ]] || { echo "FAIL: $file does not exist (not built?)" >&2; exit 1; }

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

compare_names() { # <what> <names...>
  local what=$1; shift
  local got want
  got=$( (($# == 0)) || printf '%s\n' "$@" | LC_ALL=C sort)
  want=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
  if [[ $got != "$want" ]]; then
    fail "$what differ from the five entry points"
    diff <(echo "$want") <([[ -z $got ]] || echo "$got") | sed -n 's/^< /  missing: /p; s/^> /  unexpected: /p' >&2 || true
  fi
}

case $kind in
  elf)
    # Third column of "address type name"; defined symbols only, so imports do not count.
    mapfile -t names < <("$tool" -D --defined-only "$file" | awk 'NF >= 3 { print $3 }')
    compare_names "dynamic symbols of $file" "${names[@]}"
    ;;
  pe32 | pe64)
    dump=$("$tool" -p "$file")
    header=$("$tool" -f "$file")
    if [[ $kind == pe32 ]]; then
      grep -q 'file format pei-i386$' <<<"$header" || fail "$file is not a 32-bit x86 PE image"
    else
      grep -q 'file format pei-x86-64$' <<<"$header" || fail "$file is not an x86-64 PE image"
    fi

    mapfile -t names < <(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                              on && NF == 0 { exit }
                              on { print $NF }' <<<"$dump")
    compare_names "named exports of $file" "${names[@]}"

    # Every address table slot must be one of the named exports, and none a forwarder.
    slots=$(awk '/^Export Address Table -- Ordinal Base/ { on = 1; next }
                 on && NF == 0 { exit }
                 on { n++ } END { print n + 0 }' <<<"$dump")
    ((slots == ${#expected[@]})) || fail "$file has $slots export slots, expected ${#expected[@]}"
    if grep -q 'Forwarder RVA' <<<"$dump"; then fail "$file forwards exports to another DLL"; fi

    mapfile -t imports < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
    for dll in "${imports[@]}"; do
      lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
      [[ $lower =~ $system_dlls ]] || fail "$file imports $dll, which is not a Windows system DLL"
    done
    echo "imports: ${imports[*]}"
    ;;
  *) usage ;;
esac

((failed == 0)) || exit 1
echo "exports: ${names[*]}"
