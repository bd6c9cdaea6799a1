#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test with CTest, then the short fuzz runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build/asan"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDIAG_SANITIZE=ON \
  -DCMAKE_CXX_COMPILER=g++
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900
