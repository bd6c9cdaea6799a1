#!/usr/bin/env bash
# VelDiag's main job on a machine with nothing installed: installs what is missing, builds the
# program, and runs it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build/release"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELDIAG_WERROR=OFF
"$build/src/cli/veldiag" --help
