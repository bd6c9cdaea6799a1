/*
 * Parses a Wine registry text into a two-level map of lower-cased key paths and value names. parse
 * first joins continued lines with logicalLines and checks the header. It then walks the lines,
 * holding a pointer to the current key's map, which each section line replaces; unescape decodes
 * bracketed paths, quoted names and string values. Every lookup goes through find, which lowers
 * both of its arguments so case never matters. read only fetches the file through a HostFile and
 * hands its text to parse.
 */
#include "platform/posix/registry_text.h"

#include <vector>

#include "platform/host_file.h"

namespace veldiag::platform {
namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
constexpr std::string_view kWin64Option = "#arch=win64";

// Only ASCII letters are lowered; other bytes, UTF-8 sequences included, pass unchanged, so
// non-ASCII names must match exactly.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// -1 marks a non-hex character, and callers check for it before using the value.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes a code point of at most 0xFFFF (the largest four hex digits can give) in one to three
// bytes; for example 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads an escaped text from text[pos] up to the closing `end` (not included); pos ends just
// past the closing character. Nothing when the text does not close.
std::optional<std::string> unescape(std::string_view text, size_t& pos, char end) {
  std::string out;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c == end) return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the very last character means the text never closes.
    if (pos >= text.size()) return std::nullopt;
    const char e = text[pos++];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'e':
        out += '\x1b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      // Reads up to four hex digits and stops early at a non-hex character, so \x41z gives "Az". A
      // bare \x with no digits yields a literal x.
      case 'x': {
        uint32_t code = 0;
        int digits = 0;
        while (digits < 4 && pos < text.size() && hexDigit(text[pos]) >= 0) {
          code = code * 16 + uint32_t(hexDigit(text[pos++]));
          ++digits;
        }
        if (digits == 0) {
          out += 'x';
        } else {
          appendUtf8(out, code);
        }
        break;
      }
      default:
        // An octal escape takes one to three digits: \0 gives a NUL byte, and \101 gives "A" (1*64
        // + 0*8 + 1 = 65).
        if (e >= '0' && e <= '7') {
          uint32_t code = uint32_t(e - '0');
          for (int i = 0; i < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++i) {
            code = code * 8 + uint32_t(text[pos++] - '0');
          }
          appendUtf8(out, code);
        } else {
          out += e;  // \\ \" \[ \] and any other character stand for themselves
        }
    }
  }
  return std::nullopt;
}

// The file's logical lines: a line ending in "\" continues on the next (its leading blanks
// dropped), as the hex forms are written.
std::vector<std::string> logicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool continuing = false;
  size_t start = 0;
  // Because of the <=, the piece after a final newline is visited too; text ending in "\n" yields
  // a trailing empty line, which parse skips as blank.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CRLF line ending loses its carriage return, so a trailing backslash is still seen.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (continuing) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    }
    current += line;
    // The backslash is tested on the joined text: "01,02,\" followed by "  03" becomes "01,02,03".
    continuing = !current.empty() && current.back() == '\\';
    if (continuing) {
      current.pop_back();
    } else {
      lines.push_back(std::move(current));
      current.clear();
    }
    start = end + 1;
  }
  // Text that ends in a continued line without a newline still keeps that last line, with the
  // backslash removed.
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

}  // namespace

Result<RegistryText> RegistryText::parse(std::string_view text) {
  std::vector<std::string> lines = logicalLines(text);
  // Only the start of the first line is compared, so anything after "Version 2" on that line is
  // accepted.
  if (lines.empty() || lines[0].substr(0, kHeader.size()) != kHeader) {
    return Status::unsupported("not a registry text file (no \"WINE REGISTRY Version 2\" line)");
  }
  RegistryText registry;
  // Points into registry.m_keys, whose nodes never move when later keys are inserted. It is null
  // before the first section and after a section that fails to close, so values below it are
  // dropped.
  std::map<std::string, Value>* key = nullptr;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '#') {
      // Of the options (the file's "#arch=", the keys' "#time=" and "#link") only the
      // architecture matters here.
      if (line == kWin64Option) registry.m_win64 = true;
      continue;
    }
    // pos starts just past the opening bracket or quote, which is where unescape expects to begin.
    size_t pos = 1;
    if (line[0] == '[') {
      std::optional<std::string> path = unescape(line, pos, ']');
      // Text after the closing bracket, such as the time, is ignored, and "\\" decodes to a single
      // backslash to match the keyPath form. A repeated section reopens the same map.
      key = path ? &registry.m_keys[lowered(*path)] : nullptr;
      continue;
    }
    if (key == nullptr) continue;
    std::string name;
    // @ marks the default value, which is stored under the empty name.
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      std::optional<std::string> quoted = unescape(line, pos, '"');
      if (!quoted) continue;
      name = std::move(*quoted);
    } else {
      continue;
    }
    while (pos < line.size() && line[pos] == ' ') ++pos;
    // A line with no '=' after its name is skipped.
    if (pos >= line.size() || line[pos] != '=') continue;
    ++pos;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::string_view data = line.substr(pos);
    Value value;
    // The str(N): prefix is dropped whatever N is, so the quoted text after it is read as a plain
    // string.
    if (data.starts_with("str(")) {
      const size_t close = data.find("):");
      if (close == std::string_view::npos) continue;
      data.remove_prefix(close + 2);
    }
    if (data.starts_with("\"")) {
      size_t at = 1;
      std::optional<std::string> string = unescape(data, at, '"');
      if (!string) continue;
      value.isString = true;
      value.text = std::move(*string);
    } else if (data.starts_with("dword:")) {
      data.remove_prefix(6);
      // Eight hex digits fill 32 bits, so a line with none or with more than eight is skipped;
      // dword:0000000a gives 10. A bad digit adds 0 and marks the whole line for skipping.
      if (data.empty() || data.size() > 8) continue;
      uint32_t number = 0;
      bool good = true;
      for (char c : data) {
        const int digit = hexDigit(c);
        if (digit < 0) good = false;
        number = number * 16 + uint32_t(digit < 0 ? 0 : digit);
      }
      if (!good) continue;
      value.isDword = true;
      value.dword = number;
    }
    // hex: and hex(N): values are kept as present but neither string nor number.
    (*key)[lowered(name)] = std::move(value);
  }
  return registry;
}

Result<RegistryText> RegistryText::read(Env& env, const std::filesystem::path& path) {
  Result<HostFile> file = HostFile::open(env, path, OpenMode::kRead);
  if (!file) return file.status();
  Result<std::string> text = file->readAll();
  if (!text) return text.status();
  return parse(*text);
}

const RegistryText::Value* RegistryText::find(std::string_view keyPath,
                                              std::string_view name) const {
  // Both parts are lowered, matching how parse stored them.
  const auto key = m_keys.find(lowered(keyPath));
  if (key == m_keys.end()) return nullptr;
  const auto value = key->second.find(lowered(name));
  return value == key->second.end() ? nullptr : &value->second;
}

std::optional<std::string> RegistryText::stringValue(std::string_view keyPath,
                                                     std::string_view name) const {
  const Value* value = find(keyPath, name);
  if (value == nullptr || !value->isString) return std::nullopt;
  return value->text;
}

std::optional<uint32_t> RegistryText::dwordValue(std::string_view keyPath,
                                                 std::string_view name) const {
  const Value* value = find(keyPath, name);
  if (value == nullptr || !value->isDword) return std::nullopt;
  return value->dword;
}

std::optional<std::string> RegistryText::valueText(std::string_view keyPath,
                                                   std::string_view name) const {
  const Value* value = find(keyPath, name);
  if (value == nullptr) return std::nullopt;
  if (value->isString) return value->text;
  // A dword is returned in decimal, so dword:0000000a gives "10".
  if (value->isDword) return std::to_string(value->dword);
  return std::nullopt;
}

}  // namespace veldiag::platform
