#!/usr/bin/env bash
# Runs the whole test suite: installs what is missing, checks the formatting of the sources and
# that product code reaches the machine only through the Env (scripts/check-os-door.sh), builds
# veldiag.exe for Windows (scripts/build-windows.sh) and runs its tests under Wine, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors), runs every test with
# CTest (those that run veldiag.exe beside the Linux build among them), then the short fuzz runs.
# Unformatted sources and calls around the Env fail the run at its end, so the tests still run
# and report. Each stage's time is printed as it ends, and all of them at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# shellcheck source=stages.sh
source "$root/scripts/stages.sh"

stage "packages"
"$root/scripts/install-deps.sh"

stage "format and os-door checks"
format_rc=0
"$root/scripts/check-format.sh" || format_rc=$?
door_rc=0
"$root/scripts/check-os-door.sh" || door_rc=$?

# The Windows build first: the Linux tests run its veldiag.exe beside their own build.
stage "Windows build (scripts/build-windows.sh)"
"$root/scripts/build-windows.sh"
stage "Windows tests under Wine"
ctest --test-dir "$root/build/win" --output-on-failure -j "$(nproc)" --timeout 900 |
  tee "$root/build/win/ctest-summary.log"
win_summary=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$root/build/win/ctest-summary.log" |
  tail -n 1)
win_failed=$(echo "$win_summary" | awk '{print $1}')
win_total=$(echo "$win_summary" | awk '{print $NF}')
# The tests that run veldiag.exe may not skip for want of it here.
export VELDIAG_REQUIRE_WINDOWS=1

stage "AddressSanitizer build"
build="$root/build/asan"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDIAG_SANITIZE=ON \
  -DVELDIAG_WERROR=ON -DCMAKE_CXX_COMPILER=g++
stage "tests (CTest)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900 | tee "$build/ctest-summary.log"
summary=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$build/ctest-summary.log" | tail -n 1)
failed=$(echo "$summary" | awk '{print $1}')
total=$(echo "$summary" | awk '{print $NF}')

# Short fuzz runs of every reader of outside bytes (about a minute and a half in all), each from
# a fresh scratch copy of the kept inputs, with a fixed seed and number of runs (the time limit
# only caps a slow machine). Longer runs belong on a developer's machine: see fuzz/README.md.
cd "$root"
fuzzers=(dbf_open dbf_expression dbf_table_index cdx_index_fuzz pe_version_fuzz pe_exports_fuzz
         registry_text_fuzz)
if command -v clang++ >/dev/null 2>&1; then
  stage "fuzz build"
  # Only the fuzz targets and what they link: no window, no command line.
  cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVELDIAG_FUZZ=ON \
    -DVELDIAG_WERROR=OFF -DBUILD_TESTING=OFF -DVELDIAG_GUI=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build/fuzz" -j "$(nproc)" --target "${fuzzers[@]}"
  stage "fuzz runs"
  # The open target writes its input to a temporary folder each run: keep that in memory.
  fuzz_tmp=/dev/shm
  [ -d "$fuzz_tmp" ] && [ -w "$fuzz_tmp" ] || fuzz_tmp="${TMPDIR:-/tmp}"
  for run in dbf_open:150000:60 dbf_expression:300000:20 dbf_table_index:150000:40 \
             cdx_index_fuzz:35000:30 pe_version_fuzz:500000:10 pe_exports_fuzz:500000:10 \
             registry_text_fuzz:100000:10; do
    IFS=: read -r name runs seconds <<<"$run"
    work="$root/build/fuzz/corpus-work/$name"
    rm -rf "$work"
    mkdir -p "$work"
    cp "$root/fuzz/corpus/$name/"* "$work/"
    TMPDIR="$fuzz_tmp" "$root/build/fuzz/fuzz/$name" -seed=1 -runs="$runs" -max_total_time="$seconds" \
      -max_len=16384 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$root/build/fuzz/$name-" \
      "$work" 2>&1 | tail -n 3
  done
else
  echo "clang++ not found: skipping the short fuzz runs" >&2
fi
end_stage

echo "stage times (total $((SECONDS / 60))m$((SECONDS % 60))s):"
printf '  %s\n' "${stage_times[@]}"
echo "Windows tests under Wine: $((win_total - win_failed)) passed, $win_failed failed"
echo "tests: $((total - failed)) passed, $failed failed"
if ((door_rc != 0)); then
  echo "os door: some product code reaches the machine around the Env (see check-os-door above)" >&2
  exit "$door_rc"
fi
if ((format_rc != 0)); then
  echo "formatting: some sources are not formatted (see check-format above)" >&2
  exit "$format_rc"
fi
