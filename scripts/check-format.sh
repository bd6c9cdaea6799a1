#!/usr/bin/env bash
# Checks that C++ sources are formatted as the repository's .clang-format says, without changing
# them. Usage: scripts/check-format.sh [FILE...]; with no files it checks every tracked .cpp and
# .h file. Exits 0 when all are formatted, 1 with the list of those that are not (format them
# with `clang-format -i FILE...`), 2 when clang-format or the file list is not available.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
clang_format="${CLANG_FORMAT:-clang-format}"

if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check-format: $clang_format not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

files=()
if (($#)); then
  files=("$@")
elif ! cd "$root" || ! mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h') || ! wait $!; then
  echo "check-format: cannot list the tracked files (not a git work tree?); name the files" >&2
  exit 2
fi

if ((${#files[@]} == 0)); then
  echo "check-format: no files to check"
  exit 0
fi
for f in "${files[@]}"; do
  if [ ! -f "$f" ]; then
    echo "check-format: $f: no such file" >&2
    exit 2
  fi
done

# One clang-format run over all files; with --dry-run -Werror it names each file that differs
# ("FILE:LINE:COL: error: code should be clang-formatted") and fails.
rc=0
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 "$clang_format" --style=file --dry-run -Werror --ferror-limit=1 2>&1) || rc=$?
mapfile -t unformatted < <(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if ((rc != 0 && ${#unformatted[@]} == 0)); then
  printf '%s\n' "$report" >&2
  echo "check-format: clang-format failed (exit $rc)" >&2
  exit 2
fi

if ((${#unformatted[@]})); then
  echo "check-format: ${#unformatted[@]} of ${#files[@]} files are not formatted as .clang-format says:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "check-format: run clang-format -i on them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} file(s) checked, all formatted"
