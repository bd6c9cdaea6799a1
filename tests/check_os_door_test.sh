#!/usr/bin/env bash
# scripts/check-os-door.sh on small files: each way of reaching the machine around the Env is
# found with its line, and what only looks like one (path arithmetic, a comment, a member of our
# own) is not.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$work/clean.cpp" <<'CPP'
#include <filesystem>
#include "platform/env.h"
// std::filesystem::remove(path) would go around the door; env.removeHostFile does not.
auto p = std::filesystem::path("a") / "b";
auto q = p.parent_path().lexically_normal();
Status s = env.removeHostFile(p);
bool exists = env.exists("C:\\x");
auto t = env.localTime(env.now());
CPP
out="$("$root/scripts/check-os-door.sh" "$work/clean.cpp" 2>&1)" || fail "a clean file fails: $out"

while IFS='|' read -r name line; do
  printf '#include <string>\n%s\n' "$line" >"$work/bad.cpp"
  rc=0
  out="$("$root/scripts/check-os-door.sh" "$work/bad.cpp" 2>&1)" || rc=$?
  [ "$rc" -eq 1 ] || fail "$name: exit $rc, expected 1: $out"
  grep -q "bad.cpp:2:" <<<"$out" || fail "$name: the line is not named: $out"
done <<'CASES'
a POSIX header|#include <unistd.h>
a sys header|#include <sys/stat.h>
fopen|FILE* f = fopen("x", "rb");
an input stream|std::ifstream in(path, std::ios::binary);
a stream without std|ofstream out(path);
a filesystem call|std::filesystem::remove(path, ec);
a filesystem call through fs|if (fs::exists(path)) return;
a folder walk|for (auto& e : fs::directory_iterator(folder)) {}
localtime_r|localtime_r(&now, &tm);
the C clock|std::time_t now = std::time(nullptr);
the system clock|auto now = std::chrono::system_clock::now();
CASES
echo "check-os-door: OK"
