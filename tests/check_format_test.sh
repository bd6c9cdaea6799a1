#!/usr/bin/env bash
# scripts/check-format.sh against clang-format itself: a formatted file passes, an unformatted
# one is listed by name and fails the check, and the check changes no file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
command -v clang-format >/dev/null 2>&1 || { echo "clang-format not installed"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/.clang-format" "$work/"
printf 'int f() { return 1; }\n' >"$work/good.cpp"
printf 'int  g( ){return 2;}\n' >"$work/bad one.h"
before="$(cat "$work/bad one.h")"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

out="$("$root/scripts/check-format.sh" good.cpp 2>&1)" || fail "a formatted file fails: $out"

rc=0
out="$("$root/scripts/check-format.sh" good.cpp "bad one.h" 2>&1)" || rc=$?
[ "$rc" -eq 1 ] || fail "exit $rc for an unformatted file, expected 1: $out"
grep -qx '  bad one.h' <<<"$out" || fail "the unformatted file is not listed: $out"
! grep -q 'good.cpp' <<<"$out" || fail "the formatted file is listed: $out"
[ "$(cat "bad one.h")" = "$before" ] || fail "the check changed the file"

rc=0
out="$("$root/scripts/check-format.sh" missing.cpp 2>&1)" || rc=$?
[ "$rc" -eq 2 ] || fail "exit $rc for a missing file, expected 2: $out"
echo "check-format: OK"
