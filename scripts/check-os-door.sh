#!/usr/bin/env bash
# Keeps the one door to the machine: outside the Env's implementations (src/platform/), the code
# reaches files, folders and the clock only through a platform::Env, so that a second
# implementation (Windows) replaces one folder and a fault-injecting Env sees every operation.
# Lists each line of product code that reaches the operating system around the door: a POSIX
# header, fopen or a file stream, a std::filesystem call that touches the disk, or the C clock.
#
# Usage: scripts/check-os-door.sh [FILE...]; with no files it checks every tracked .cpp and .h
# file of src/ except the allowed ones: src/platform/ (the door itself and the libraries behind
# it), tests (*_test.cpp, *_test_fixture.*) and test helpers (testing/ folders). Benchmarks and
# fuzz targets are outside src/ and set up their files as tests do.
# Exits 0 when nothing is found, 1 with the lines found, 2 when the files cannot be listed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

files=()
if (($#)); then
  files=("$@")
else
  cd "$root"
  if ! mapfile -t files < <(git ls-files --cached --others --exclude-standard -- 'src/*.cpp' \
    'src/*.h' | grep -v -E '^src/platform/|_test\.cpp$|_test_fixture\.(cpp|h)$|/testing/' |
    while read -r f; do [ -f "$f" ] && echo "$f"; done); then
    echo "check-os-door: cannot list the tracked files (not a git work tree?); name the files" >&2
    exit 2
  fi
fi
if ((${#files[@]} == 0)); then
  echo "check-os-door: no files to check"
  exit 0
fi

headers='#[[:space:]]*include[[:space:]]*<(unistd|fcntl|dirent|pwd|grp|spawn|signal|poll|netdb|termios|dlfcn|utime|sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+)\.h>'
streams='(^|[^[:alnum:]_])(fopen|freopen|fdopen|std::[io]?fstream|[io]?fstream[[:space:]]+[[:alnum:]_]+[({])'
clock='(^|[^[:alnum:]_])(localtime|localtime_r|gmtime|gmtime_r|mktime|std::time[[:space:]]*\(|time[[:space:]]*\(nullptr\)|system_clock::now[[:space:]]*\()'
disk_calls='exists|remove|remove_all|create_directory|create_directories|create_symlink|create_directory_symlink|create_hard_link|directory_iterator|recursive_directory_iterator|file_size|rename|copy|copy_file|copy_symlink|status|symlink_status|is_regular_file|is_directory|is_symlink|is_empty|last_write_time|resize_file|canonical|weakly_canonical|temp_directory_path|current_path|read_symlink|space|permissions|equivalent|hard_link_count'
filesystem="(std::filesystem|[^[:alnum:]_]fs)::($disk_calls)([^[:alnum:]_]|$)"

rc=0
found=$(grep -n -H -E "$headers|$streams|$clock|$filesystem" "${files[@]}" |
  grep -v -E '^[^:]+:[0-9]+:[[:space:]]*//') || rc=$?
if ((rc > 1)); then
  echo "check-os-door: grep failed" >&2
  exit 2
fi
if [ -n "$found" ]; then
  echo "check-os-door: these lines reach the machine around platform::Env (src/platform/env.h):" >&2
  printf '%s\n' "$found" | sed 's/^/  /' >&2
  exit 1
fi
echo "check-os-door: ${#files[@]} file(s) checked, every machine call goes through the Env"
