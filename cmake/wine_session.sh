#!/usr/bin/env bash
# Starts and stops the Wine session the Windows tests run in.
#
#   wine_session.sh start|stop <wine> <wineserver>
#
# WINEPREFIX and the rest of the Wine environment come from the test's environment.
#
# start makes the private prefix if it is not there yet (once per build tree), then starts a
# wineserver that outlives each test, and Wine's own background processes with it. Otherwise
# every test would pay for starting them, and CTest would wait for them to exit because they
# hold on to the test's output.
#
# A prefix is only marked ready after wineserver has exited, which is when its registry is on
# disk; one left half-made by an interrupted run is thrown away and made again.
set -euo pipefail

(($# == 3)) || { echo "usage: $0 start|stop <wine> <wineserver>" >&2; exit 2; }
mode=$1 wine=$2 wineserver=$3
: "${WINEPREFIX:?WINEPREFIX must be set}"

# Idle this long, the session ends by itself, should the stop step never run.
idle_seconds=60

case $mode in
  start)
    ready=$WINEPREFIX/.zel-ready
    if [[ -f $ready && -f $WINEPREFIX/system.reg ]]; then
      echo "Wine prefix: $WINEPREFIX"
    else
      "$wineserver" -k >/dev/null 2>&1 || true
      rm -rf "$WINEPREFIX"
      mkdir -p "$(dirname "$WINEPREFIX")"
      echo "Creating Wine prefix $WINEPREFIX"
      started=$SECONDS
      "$wine" wineboot --init
      "$wineserver" --wait
      [[ -f $WINEPREFIX/system.reg ]] || { echo "FAIL: wineboot made no registry in $WINEPREFIX" >&2; exit 1; }
      touch "$ready"
      echo "Wine prefix created in $((SECONDS - started)) s"
    fi
    # Exits with 2 when a server for this prefix already runs, which is as good.
    "$wineserver" "-p$idle_seconds" </dev/null >/dev/null 2>&1 || true
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || { echo "FAIL: Wine cannot run a program" >&2; exit 1; }
    echo "Wine session started"
    ;;
  stop)
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" --wait
    echo "Wine session stopped"
    ;;
  *) echo "usage: $0 start|stop <wine> <wineserver>" >&2; exit 2 ;;
esac
