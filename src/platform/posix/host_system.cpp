// See host_system.h.
#include "platform/posix/host_system.h"

#include <sys/utsname.h>

#include "platform/host_file.h"

namespace veldiag::platform {
namespace {

constexpr std::string_view kPrettyName = "PRETTY_NAME=";

// Spaces and tabs are removed at both ends, but a carriage return only at the end, so CR LF lines
// lose their CR.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A value as the shell reads it: unquoted, '...' taken literally, "..." with \" \\ \$ \`.
std::string unquoted(std::string_view value) {
  // Single quotes are taken literally: 'a\b' gives a\b.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped only before ", \, $ or `; any other backslash, including a last
      // one, is kept as written.
      if (value[i] == '\\' && i + 1 < value.size() &&
          std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos) {
        ++i;
      }
      out += value[i];
    }
    return out;
  }
  // Unquoted text or a value with mismatched quotes is returned unchanged.
  return std::string(value);
}

std::string prettyNameOfFile(Env& env, const char* path) {
  Result<std::string> text = env.readWholeFile(path);
  // An unreadable file gives "", like a file without PRETTY_NAME, so the caller moves on to the
  // next file.
  return text ? prettyNameOf(*text) : "";
}

}  // namespace

std::string prettyNameOf(std::string_view osReleaseText) {
  std::string found;
  size_t start = 0;
  while (start < osReleaseText.size()) {
    size_t end = osReleaseText.find('\n', start);
    // The last line may lack a newline.
    if (end == std::string_view::npos) end = osReleaseText.size();
    const std::string_view line = trimmed(osReleaseText.substr(start, end - start));
    // Later assignments win, as they would in the shell.
    if (line.starts_with(kPrettyName)) found = unquoted(trimmed(line.substr(kPrettyName.size())));
    start = end + 1;
  }
  return found;
}

std::string hostSystemName(Env& env) {
  std::string name = prettyNameOfFile(env, "/etc/os-release");
  return name.empty() ? prettyNameOfFile(env, "/usr/lib/os-release") : name;
}

std::string hostKernel() {
  struct utsname names {};
  if (::uname(&names) != 0) return "";
  // Example: "Linux" and "6.1.0" give "Linux 6.1.0".
  return std::string(names.sysname) + " " + names.release;
}

}  // namespace veldiag::platform
