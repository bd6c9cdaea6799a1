#!/usr/bin/env bash
# Renders veldiag-gui's windows to PNG files on a sample machine (the start-up notice, the picker,
# the main window's four tabs after a check of damaged tables, the upload form), under a virtual
# X server so it works on a machine with no screen.
# Usage: scripts/screenshots.sh [BUILD_DIR [OUT_DIR]]   (defaults: build/demo, build/screenshots)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/demo}"
out="${2:-$root/build/screenshots}"
shots="$build/src/gui/veldiag-gui-shots"
if [ ! -x "$shots" ]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVELDIAG_WERROR=OFF
fi
mkdir -p "$out"
# The window's own platform plugin (xcb) on the virtual screen; Qt's session and cache folders in
# a scratch folder so the run leaves nothing in the user's home.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
XDG_RUNTIME_DIR="$scratch" XDG_CACHE_HOME="$scratch" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$shots" "$out"
