#!/usr/bin/env bash
# Runs one Windows program under Wine, headless, in a fresh prefix of its own
# that is removed afterwards; exits with the program's exit code (124 when it
# overran its time limit). ctest uses it as the cross-compiling emulator.
#   wine-run.sh PROGRAM.exe [ARGS...]
# CUTMON_WINE_TIMEOUT: seconds the program may run (default 300).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM.exe [ARGS...]" >&2; exit 2; }

# No window may open and nothing may wait for a user.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

work=$(mktemp -d "${TMPDIR:-/tmp}/cutmon-wine.XXXXXX")
export WINEPREFIX="$work/prefix"
# Menu entries and caches that the first boot writes stay in the scratch folder too.
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$WINEPREFIX"

cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# One server for the whole run, so the prefix is booted only once.
wineserver -p
timeout --kill-after=10 300 wineboot -i </dev/null >/dev/null 2>&1

status=0
timeout --kill-after=10 "${CUTMON_WINE_TIMEOUT:-300}" wine "$@" </dev/null || status=$?
exit "$status"
