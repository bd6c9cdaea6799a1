#!/usr/bin/env bash
# Configures and builds VelDiag. Usage: scripts/build.sh BUILD_DIR [extra cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?build folder}"
shift
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
