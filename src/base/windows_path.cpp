/*
 * Turns Windows path text into a WindowsPath in one pass. The long-path prefix is stripped first,
 * then the root form is chosen (UNC, drive, rooted or relative). The rest is split at either
 * separator and folded by addParts, which drops ".", applies "..", cuts trailing dots and blanks,
 * and refuses wildcard or control characters. formatWindowsPath writes the result back as text,
 * and appendComponents lays components onto an already normalised base.
 */
#include "base/windows_path.h"

#include <algorithm>

#include "base/text.h"

namespace veldiag {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Windows drops trailing dots and blanks of a component ("name. " is "name").
std::string_view cutTrailingDotsAndBlanks(std::string_view part) {
  while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
  return part;
}

// Empty pieces from doubled, leading or trailing separators are skipped, and running i up to
// size() flushes the last piece: "\a\\b\" gives "a" and "b".
std::vector<std::string_view> splitAtSeparators(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || isSeparator(text[i])) {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

Status checkComponent(std::string_view part) {
  for (char c : part) {
    // The cast keeps bytes above 127, which are negative in a signed char, from counting as
    // controls, so "caf\xE9" passes.
    auto u = static_cast<unsigned char>(c);
    if (u < 32) return Status::invalidArgument("path component holds a control character");
    if (c == '*' || c == '?') {
      return Status::invalidArgument("path component holds a wildcard: " + std::string(part));
    }
  }
  return Status::ok();
}

// Applies the components of parts to out. Returns the ".." steps left over above the start.
Result<size_t> addParts(const std::vector<std::string_view>& parts, std::vector<std::string>& out) {
  size_t leftOver = 0;
  for (std::string_view part : parts) {
    if (part == ".") continue;
    // ".." is compared before the trailing cut, so ".. " and "..." cut down to nothing and are
    // skipped rather than taken as a parent step. For example, "a\..\..\b" pops "a", counts one
    // step left over, then adds "b".
    if (part == "..") {
      if (!out.empty()) {
        out.pop_back();
      } else {
        ++leftOver;
      }
      continue;
    }
    std::string_view cut = cutTrailingDotsAndBlanks(part);
    if (cut.empty()) continue;  // "..." and the like name the folder itself
    VELDIAG_RETURN_IF_ERROR(checkComponent(cut));
    out.emplace_back(cut);
  }
  return leftOver;
}

}  // namespace

Status checkPathText(std::string_view text) {
  if (text.empty()) return Status::invalidArgument("empty path");
  if (text.find('\0') != std::string_view::npos) {
    return Status::invalidArgument("path holds a NUL character");
  }
  // Exactly kMaxWindowsPathLength characters still passes; one more fails.
  if (text.size() > kMaxWindowsPathLength) {
    return Status::invalidArgument("path longer than 32767 characters");
  }
  return Status::ok();
}

Result<WindowsPath> parseWindowsPath(std::string_view text) {
  VELDIAG_RETURN_IF_ERROR(checkPathText(text));
  WindowsPath path;
  std::string_view rest = text;

  // Only "\\?\" and "\\.\", with either separator, count as a prefix, and the device form is
  // refused before anything is removed.
  if (rest.size() >= 4 && isSeparator(rest[0]) && isSeparator(rest[1]) &&
      (rest[2] == '?' || rest[2] == '.') && isSeparator(rest[3])) {
    if (rest[2] == '.') return Status::unsupported("device path: " + std::string(text));
    rest.remove_prefix(4);
    if (startsWithIgnoreCase(rest, "UNC") && rest.size() > 3 && isSeparator(rest[3])) {
      rest.remove_prefix(3);  // "\\?\UNC\server\share" is "\\server\share"; keep one separator
      std::string unc(1, '\\');
      unc += rest;
      // The rebuilt "\\server\share\..." text is parsed again from the top, so it takes the UNC
      // branch below. It is shorter than text, so it passes the length check again.
      auto parsed = parseWindowsPath(unc);
      return parsed;
    }
  }

  // Because empty pieces are dropped, "\\server\" yields one part and fails, and the first two
  // parts are always server and share. ".." steps above the share are counted by addParts but left
  // unused.
  if (rest.size() >= 2 && isSeparator(rest[0]) && isSeparator(rest[1])) {
    auto parts = splitAtSeparators(rest);
    if (parts.size() < 2)
      return Status::invalidArgument("UNC path without a share: " + std::string(text));
    path.root = PathRoot::kUnc;
    path.server = std::string(parts[0]);
    path.share = std::string(parts[1]);
    if (path.server == "." || path.server == ".." || path.share == "." || path.share == "..") {
      return Status::invalidArgument("UNC path without a server or share name");
    }
    VELDIAG_RETURN_IF_ERROR(checkComponent(path.server));
    VELDIAG_RETURN_IF_ERROR(checkComponent(path.share));
    parts.erase(parts.begin(), parts.begin() + 2);
    auto leftOver = addParts(parts, path.components);
    if (!leftOver) return leftOver.status();
    return path;
  }

  if (rest.size() >= 2 && rest[1] == ':' && isDriveLetter(rest[0])) {
    // A bare "C:" is drive-relative with no components, and "c:\" is the root of drive C.
    path.drive = asciiUpper(rest[0]);
    rest.remove_prefix(2);
    path.root =
        (!rest.empty() && isSeparator(rest[0])) ? PathRoot::kDrive : PathRoot::kDriveRelative;
  } else if (!rest.empty() && isSeparator(rest[0])) {
    path.root = PathRoot::kRooted;
  } else {
    path.root = PathRoot::kRelative;
  }

  auto leftOver = addParts(splitAtSeparators(rest), path.components);
  if (!leftOver) return leftOver.status();
  // An absolute path stops at its root; a relative one keeps its steps above the current folder.
  if (path.root == PathRoot::kRelative || path.root == PathRoot::kDriveRelative) {
    path.parentSteps = *leftOver;
  }
  return path;
}

std::string formatWindowsPath(const WindowsPath& path) {
  std::string out;
  switch (path.root) {
    case PathRoot::kDrive:
      out = std::string(1, path.drive) + ":\\";
      break;
    case PathRoot::kDriveRelative:
      out = std::string(1, path.drive) + ":";
      break;
    case PathRoot::kUnc:
      out.assign(2, '\\');
      out += path.server;
      out += '\\';
      out += path.share;
      out += '\\';
      break;
    case PathRoot::kRooted:
      out.assign(1, '\\');
      break;
    case PathRoot::kRelative:
      break;
  }
  // Parent steps come before the components: one step and the component "b" give "..\b".
  for (size_t i = 0; i < path.parentSteps; ++i) out += "..\\";
  for (size_t i = 0; i < path.components.size(); ++i) {
    if (i > 0) out += '\\';
    out += path.components[i];
  }
  // The share root drops its trailing separator ("\\srv\share"), while a drive root keeps "C:\".
  if (path.root == PathRoot::kUnc && path.components.empty()) out.pop_back();
  return out;
}

void appendComponents(std::vector<std::string>& base, const std::vector<std::string>& more,
                      size_t parentSteps) {
  // Steps beyond the depth of base are dropped: {"a","b"} with 5 steps and {"x"} becomes {"x"}.
  // more is appended as it stands.
  for (size_t i = 0; i < parentSteps && !base.empty(); ++i) base.pop_back();
  base.insert(base.end(), more.begin(), more.end());
}

}  // namespace veldiag
