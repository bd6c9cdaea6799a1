#!/usr/bin/env bash
# VelDiag's main job on a machine with nothing installed: installs what is missing, builds the
# program, writes a sample installation with one case of every kind of damage the checks and the
# repair handle, then checks it, checks it again with automatic repair, and checks once more to
# show what is left.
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
