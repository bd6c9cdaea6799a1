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
ctest --output-on-failure -j "$(nproc)" --timeout 900 | tee "$build/ctest-summary.log"
summary=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$build/ctest-summary.log" | tail -n 1)
failed=$(echo "$summary" | awk '{print $1}')
total=$(echo "$summary" | awk '{print $NF}')

# Short fuzz runs of every reader of outside bytes (about a minute and a half in all), on a
# scratch copy of the kept inputs so the checked-in corpus stays small.
cd "$root"
if command -v clang++ >/dev/null 2>&1; then
  "$root/scripts/build.sh" "$root/build/fuzz" -DCMAKE_CXX_COMPILER=clang++ -DVELDIAG_FUZZ=ON \
    -DVELDIAG_WERROR=OFF -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  # The open target writes its input to a temporary folder each run: keep that in memory.
  fuzz_tmp=/dev/shm
  [ -d "$fuzz_tmp" ] && [ -w "$fuzz_tmp" ] || fuzz_tmp="${TMPDIR:-/tmp}"
  for run in dbf_open:30 dbf_expression:10 dbf_table_index:20 cdx_index_fuzz:15 pe_version_fuzz:5; do
    name="${run%%:*}"
    seconds="${run##*:}"
    work="$root/fuzz/corpus-work/$name"
    mkdir -p "$work"
    cp -n "$root/fuzz/corpus/$name/"* "$work/" 2>/dev/null || true
    TMPDIR="$fuzz_tmp" "$root/build/fuzz/fuzz/$name" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$root/build/fuzz/$name-" "$work" 2>&1 | tail -n 3
  done
else
  echo "clang++ not found: skipping the short fuzz runs" >&2
fi

echo "tests: $((total - failed)) passed, $failed failed"
