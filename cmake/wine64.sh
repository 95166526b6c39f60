#!/usr/bin/env bash
# 64-bit Wine with the same address space layout at every start.
#
#   wine64.sh <program> [arguments...]
#
# The loader is $ZEL_WINE64, else Debian's /usr/lib/wine/wine64.
#
# Debian's 64-bit loader has no preloader to reserve Windows' part of the address space before
# anything else is mapped; the loader itself sits at 0x7d000000, and Linux puts its heap at a
# random place in the gigabyte above. Now and then the heap lands where Wine wants Windows' pages
# (the shared user data at 0x7ffe0000) and the process cannot start ("failed to map the shared
# user data"): the tool's suite, which starts a thousand programs, failed tests at random in two
# runs of four. Without address space randomization the heap starts right after the loader, far
# below those pages. (A 32-bit process has its heap placed within 32 MB of the loader, below
# them too.) Processes a Windows program starts inherit the setting.
set -euo pipefail
wine=${ZEL_WINE64:-/usr/lib/wine/wine64}
# Should setarch or the personality it sets be refused (some containers filter the system
# call), Wine runs as it would anyway.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  exec setarch "$(uname -m)" -R "$wine" "$@"
fi
exec "$wine" "$@"
