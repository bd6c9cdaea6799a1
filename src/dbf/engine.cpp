#include "dbf/engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "base/text.h"
#include "dbf/dbf_layout.h"
#include "dbf/memo_file.h"
#include "dbf/table_header.h"
#include "platform/host_path.h"

namespace veldiag::dbf {

namespace {

bool isValidFieldName(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  char first = name[0];
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) {
    return false;
  }
  for (char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

Status checkLayoutField(FieldInfo& f, bool visual) {
  f.type = asciiUpper(f.type);
  if (!isValidFieldName(f.name)) {
    return Status::invalidArgument(
        fmt::format("field name \"{}\" is not 1-10 letters, digits or "
                    "underscores starting with a letter",
                    f.name));
  }
  f.name = toUpper(f.name);
  if (isMemoType(f.type) && f.length == 0) f.length = visual ? 4 : 10;
  if (f.length == 0) f.length = fixedWidthOf(f.type);
  bool ok = true;
  switch (f.type) {
    case 'C':
      ok = f.length >= 1 && f.length <= 254 && f.decimals == 0;
      break;
    case 'N':
    case 'F':
      ok = f.length >= 1 && f.length <= 20 && f.decimals >= 0 &&
           (f.decimals == 0 || f.decimals <= f.length - 2);
      break;
    case 'L':
    case 'D':
      ok = f.length == fixedWidthOf(f.type);
      break;
    case 'M':
    case 'G':
      ok = f.length == 10 || (visual && f.length == 4);
      break;
    case 'I':
    case 'B':
    case 'Y':
    case 'T':
      ok = visual && f.length == fixedWidthOf(f.type);
      break;
    default:
      ok = false;
  }
  if (!ok) {
    return Status::invalidArgument(
        fmt::format("field {}: type {} width {} decimals {} is not "
                    "valid for this table format",
                    f.name, f.type, f.length, f.decimals));
  }
  if (f.type != 'N' && f.type != 'F' && f.type != 'B') f.decimals = 0;
  if (visual && (f.type == 'I' || f.type == 'B' || f.type == 'Y' || f.type == 'T' ||
                 f.type == 'G' || (f.type == 'M' && f.length == 4))) {
    f.flags |= 0x04;  // binary: never translated between code pages
  }
  return Status::ok();
}

// Writes bytes as a new file at path through a temporary file, so that the file appears
// complete or not at all.
Status writeNewFile(platform::Env& env, const std::filesystem::path& path,
                    const std::string& bytes) {
  std::filesystem::path tempPath;
  auto temp = env.createTemporaryBeside(path, &tempPath);
  if (!temp) return temp.status();
  // Temporary files are private; the table gets the usual mode for new files.
  (void)temp->setPermissions(env.creationPermissions(0666));
  Status st = temp->writeAt(0, bytes.data(), bytes.size());
  if (st) st = temp->sync();
  (void)temp->close();  // synced above; a failure to close loses nothing
  if (st) st = env.replaceFile(tempPath, path);
  if (!st) (void)env.removeHostFile(tempPath);
  return st;
}

// Whether a name leads to something, links followed (as an open would follow them); a name
// that cannot be asked counts as absent.
bool existsOnHost(platform::Env& env, const std::filesystem::path& path) {
  return env.fileIdentity(path).has_value();
}

}  // namespace

unsigned Engine::indexWorkers() const {
  if (m_indexWorkers > 0) return m_indexWorkers;
  return std::max(1u, std::thread::hardware_concurrency());
}

int Engine::errorCode(int newValue) {
  int code = m_errorCode;
  m_errorCode = newValue;
  return code;
}

void Engine::reportFailure(const CodeStatus& status) {
  m_errorCode = status.code;
  m_lastFailureCode = status;
  m_lastFailure = toStatus(status);
}

std::unique_ptr<Table> Engine::open(const std::filesystem::path& path) {
  std::unique_ptr<Table> table(new Table(this, path));
  CodeStatus st = table->openFiles();
  if (!st.isOk()) {
    // One mention of the file: reasons from the operating system name it already.
    if (st.reason.find(path.string()) == std::string::npos) {
      st.reason = path.string() + ": " + st.reason;
    }
    reportFailure(st);
    table->m_closed = true;
    return nullptr;
  }
  if (m_autoOpen && table->m_header.hasIndexFlag()) {
    CodeStatus ix = attachProductionIndex(*table, m_accessMode == AccessMode::kReadOnly,
                                          m_accessMode == AccessMode::kShared);
    if (!ix.isOk()) {
      reportFailure(ix);
      (void)table->close();
      return nullptr;
    }
  }
  return table;
}

Result<std::unique_ptr<Table>> Engine::create(const std::filesystem::path& path,
                                              const TableLayout& layout) {
  bool visual = layout.format == TableLayout::Format::kVisualFoxPro;
  TableHeader header;
  header.fields = layout.fields;
  if (header.fields.empty()) return Status::invalidArgument("a table needs at least one field");
  if (header.fields.size() > kMaxFields) return Status::invalidArgument("more than 255 fields");
  for (auto& f : header.fields) VELDIAG_RETURN_IF_ERROR(checkLayoutField(f, visual));
  for (size_t i = 0; i < header.fields.size(); ++i) {
    if (findField(header.fields, header.fields[i].name) != int(i)) {
      return Status::invalidArgument("field name " + header.fields[i].name + " appears twice");
    }
  }
  int recordLength = assignFieldOffsets(header.fields);
  if (recordLength > 65500) return Status::invalidArgument("record longer than 65500 bytes");
  std::vector<cdx::TagDescription> tagDescriptions;
  for (const auto& t : layout.tags) {
    auto description = ProductionIndex::describeTag(header.fields, t, visual);
    if (!description) return description.status();
    tagDescriptions.push_back(std::move(description).value());
  }
  bool hasMemo = header.hasMemoFields();
  header.version = visual ? kVersionVisual : (hasMemo ? kVersionFoxProMemo : kVersionFoxBase);
  header.flags = visual && hasMemo ? kFlagHasMemo : 0;
  if (!tagDescriptions.empty()) header.flags |= kFlagHasIndex;
  header.codePage = layout.codePage;
  header.recordCount = 0;
  if (visual) header.backlink.assign(kBacklinkSize, '\0');
  std::tm tm = m_env->localTime(m_env->now());
  header.year = tm.tm_year + 1900;
  header.month = tm.tm_mon + 1;
  header.day = tm.tm_mday;

  if (existsOnHost(*m_env, path)) {
    return Status::invalidArgument(path.string() + " already exists");
  }
  auto memoPath = memoPathFor(*m_env, path);
  auto indexPath = ProductionIndex::pathFor(*m_env, path);
  if (!tagDescriptions.empty()) {
    if (existsOnHost(*m_env, indexPath)) {
      return Status::invalidArgument(indexPath.string() + " already exists");
    }
  }
  if (hasMemo) {
    if (existsOnHost(*m_env, memoPath)) {
      return Status::invalidArgument(memoPath.string() + " already exists");
    }
    if (layout.memoBlockSize == 0) return Status::invalidArgument("memo block size 0");
    std::string memo(kMemoHeaderSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(memo.data());
    uint32_t first = (kMemoHeaderSize + layout.memoBlockSize - 1) / layout.memoBlockSize;
    p[0] = uint8_t(first >> 24);
    p[1] = uint8_t(first >> 16);
    p[2] = uint8_t(first >> 8);
    p[3] = uint8_t(first);
    p[6] = uint8_t(layout.memoBlockSize >> 8);
    p[7] = uint8_t(layout.memoBlockSize);
    VELDIAG_RETURN_IF_ERROR(writeNewFile(*m_env, memoPath, memo));
  }
  if (!tagDescriptions.empty()) {
    cdx::OpenOptions options;
    auto index = cdx::CdxFile::create(*m_env, indexPath, tagDescriptions, options);
    if (!index) {
      if (hasMemo) (void)m_env->removeHostFile(memoPath);
      return index.status();
    }
  }
  std::string bytes = encodeTableHeader(header);
  bytes.push_back(char(kEndOfFile));
  if (Status st = writeNewFile(*m_env, path, bytes); !st) {
    if (hasMemo) (void)m_env->removeHostFile(memoPath);
    if (!tagDescriptions.empty()) (void)m_env->removeHostFile(indexPath);
    return st;
  }
  auto table = open(path);
  if (!table) return m_lastFailure;
  if (!tagDescriptions.empty() && !m_autoOpen) {
    CodeStatus ix = attachProductionIndex(*table, m_accessMode == AccessMode::kReadOnly,
                                          m_accessMode == AccessMode::kShared);
    if (!ix.isOk()) {
      reportFailure(ix);
      return toStatus(ix);
    }
  }
  return table;
}

std::filesystem::path memoPathFor(platform::Env& env, const std::filesystem::path& tablePath) {
  auto folder = tablePath.parent_path();
  std::string stem = platform::hostPathText(tablePath.stem());
  for (const char* ext : {".fpt", ".FPT", ".Fpt"}) {
    auto candidate = folder / platform::hostPathOf(stem + ext);
    if (existsOnHost(env, candidate)) return candidate;
  }
  auto dir = folder.empty() ? std::filesystem::path(".") : folder;
  if (auto entries = env.listHostFolder(dir)) {
    for (const platform::HostEntry& entry : *entries) {
      if (equalsIgnoreCase(entry.name, stem + ".fpt"))
        return folder / platform::hostPathOf(entry.name);
    }
  }
  std::string ext = platform::hostPathText(tablePath.extension());
  bool upper = !ext.empty() && ext == toUpper(ext);
  return folder / platform::hostPathOf(stem + (upper ? ".FPT" : ".fpt"));
}

}  // namespace veldiag::dbf
