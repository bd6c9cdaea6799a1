#!/usr/bin/env bash
# Runs a Windows program built by the mingw-w64 toolchain (cmake/mingw-w64-x86_64.cmake) under
# Debian's 64-bit Wine loader, headless, in a Wine prefix of its own:
#
#   cmake/wine-run.sh WINE_PREFIX WINE_LOADER PROGRAM.exe [ARGUMENTS...]
#
# The toolchain makes this CMake's CROSSCOMPILING_EMULATOR, so CTest runs the Windows tests
# through it. The prefix is made with wineboot on first use (CTest may start several tests at
# once: the first makes it while the others wait on a lock). The program's exit code is this
# script's.
set -euo pipefail
prefix="${1:?usage: wine-run.sh WINE_PREFIX WINE_LOADER PROGRAM [ARGUMENTS...]}"
loader="${2:?usage: wine-run.sh WINE_PREFIX WINE_LOADER PROGRAM [ARGUMENTS...]}"
shift 2
(($#)) || { echo "wine-run.sh: no program to run" >&2; exit 2; }

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No display: a console program needs none, and without one Wine opens no window and never waits
# on a dialog (its graphics driver fails to load and stays unloaded), so the run is the same on a
# desktop, over ssh or in a build job.
unset DISPLAY WAYLAND_DISPLAY
# The Wine server is the one beside the loader (Debian does not put it on the search path).
if [ -z "${WINESERVER:-}" ] && [ -x "$(dirname "$loader")/wineserver" ]; then
  WINESERVER="$(dirname "$loader")/wineserver"
  export WINESERVER
fi

ready="$prefix/.veldiag-prefix-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$ready" ]; then
    echo "wine-run.sh: making the Wine prefix $prefix" >&2
    # mscoree and mshtml off: wineboot would otherwise try to install Mono and Gecko.
    if ! WINEDLLOVERRIDES="mscoree,mshtml=" "$loader" wineboot -i >"$prefix.wineboot.log" 2>&1; then
      echo "wine-run.sh: wineboot failed (see $prefix.wineboot.log)" >&2
      exit 2
    fi
    # The registry is written out when the Wine server stops: wait for it, so the prefix is
    # whole before any program runs in it.
    "${WINESERVER:-wineserver}" -w || true
    touch "$ready"
  fi
  flock -u 9
  exec 9>&-
fi

exec "$loader" "$@"
