#!/usr/bin/env bash
# VelDiag's main job on a machine with nothing installed: installs what is missing, builds the
# program, writes a sample installation with one case of every kind of damage the checks and the
# repair handle, then checks it, checks it again with automatic repair, and checks once more to
# show what is left. Then it writes two whole sample machines shaped as Wine prefixes, a sound one
# and a damaged one, and probes them as the product's start-up does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build/demo"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELDIAG_WERROR=OFF
veldiag="$build/src/cli/veldiag"

sample="$root/build/demo-install"
rm -rf "$sample"
echo "== veldiag sample $sample --damage"
"$veldiag" sample "$sample" --damage

# check exits 1 when it lists problems; only 2 (usage or I/O error) stops the demo.
run_check() {
  echo
  echo "== veldiag check --install $sample $*"
  local rc=0
  "$veldiag" check --install "$sample" "$@" || rc=$?
  if [ "$rc" -ge 2 ]; then
    echo "veldiag check failed (exit $rc)" >&2
    exit "$rc"
  fi
}
run_check
run_check --repair
run_check

# probe exits 1 when a tab would blink; only 2 stops the demo, unless 2 is what the step shows.
run_probe() {
  local prefix="$1" expected="$2"
  shift 2
  echo
  echo "== WINEPREFIX=$prefix veldiag probe $*"
  local rc=0
  WINEPREFIX="$prefix" "$veldiag" probe "$@" || rc=$?
  if [ "$rc" -ge 2 ] && [ "$rc" != "$expected" ]; then
    echo "veldiag probe failed (exit $rc)" >&2
    exit "$rc"
  fi
}

machine="$root/build/demo-machine"
damaged="$root/build/demo-machine-damaged"
rm -rf "$machine" "$damaged"
echo
echo "== veldiag sample $machine --prefix"
"$veldiag" sample "$machine" --prefix
run_probe "$machine" 1
echo
echo "== veldiag sample $damaged --prefix --damage"
"$veldiag" sample "$damaged" --prefix --damage
run_probe "$damaged" 1 --install 'C:\Quenvale'
# Two installations and no terminal to pick one on: exit 2, naming both and --install.
run_probe "$damaged" 2 </dev/null 2>&1 | cat

# The window on a machine with no screen: each window rendered to PNG under a virtual X server.
echo
echo "== scripts/screenshots.sh: the window's screenshots in $root/build/demo-screenshots"
"$root/scripts/screenshots.sh" "$build" "$root/build/demo-screenshots"
