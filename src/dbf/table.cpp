// The Table: its state, failures, fields and tags. Opening and closing are in table_open.cpp,
// moving and reading in table_read.cpp, changing in table_write.cpp, pack and reindex in
// table_pack.cpp.
#include "dbf/table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/bytes.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/field_codec.h"
#include "dbf/file_holders.h"
#include "dbf/lock_layout.h"
#include "dbf/table_internal.h"

namespace veldiag::dbf {

using namespace detail;

Table::Table(Engine* engine, std::filesystem::path path)
    : m_engine(engine), m_path(std::move(path)) {}

Table::~Table() {
  if (!m_closed) (void)close();  // failures were reported to the engine's error code
}

platform::Env& Table::env() const { return m_engine->env(); }

bool Table::isReadOnly() const { return m_engine->accessMode() == AccessMode::kReadOnly; }

int Table::refuseChange() {
  if (isReadOnly()) return fail(kErrReadOnly, m_path.string() + " is open read-only");
  if (m_index) {
    if (CodeStatus refusal = m_index->changeRefusal(); !refusal.isOk()) {
      return fail(std::move(refusal));
    }
  }
  return kOk;
}
bool Table::isExclusive() const { return m_engine->accessMode() == AccessMode::kExclusive; }

int Table::fail(CodeStatus status) {
  int code = status.code;
  m_lastStatus = std::move(status);
  m_engine->reportFailure(m_lastStatus);
  return code;
}

std::string Table::fileName() const {
  std::error_code ec;
  auto full = std::filesystem::absolute(m_path, ec);
  return (ec ? m_path : full).string();
}

Field* Table::field(int position) {
  if (position < 1 || position > numFields()) return nullptr;
  return m_fields[size_t(position - 1)].get();
}

Field* Table::field(std::string_view name) {
  int i = findField(m_header.fields, name);
  return i < 0 ? nullptr : m_fields[size_t(i)].get();
}

Tag* Table::tag(std::string_view name) {
  Tag* t = m_index ? m_index->tag(name) : nullptr;
  if (!t && m_engine->errTagName()) {
    m_lastStatus = CodeStatus::fail(kErrIndexMissing, fmt::format("no tag named {}", name));
    m_engine->reportFailure(m_lastStatus);
  }
  return t;
}

int Table::tagSelect(Tag* tag) {
  // nullptr selects record order; a tag needs the production index open with the table.
  if (tag != nullptr && !m_index) return fail(kErrIndexMissing, "the table has no index");
  m_selectedTag = tag;
  return kOk;
}

HeaderInfo Table::header() const {
  HeaderInfo info;
  info.header = m_header;
  info.header.recordCount = m_recCount;
  if (auto size = m_file.size()) info.fileSize = *size;
  if (info.fileSize > m_header.headerLength) {
    info.recordsInFile = uint32_t((info.fileSize - m_header.headerLength) / m_header.recordLength);
  }
  uint8_t mark = 0;
  if (auto n = m_file.readAt(recordOffset(m_recCount + 1), &mark, 1); n && *n == 1) {
    info.hasEndOfFileMark = mark == kEndOfFile;
  }
  if (m_memo.isOpen()) {
    info.memoPath = m_memo.path().string();
    info.memoBlockSize = m_memo.blockSize();
    info.memoNextFree = m_memo.nextFreeBlock();
  }
  return info;
}

RecordView Table::recordView() const {
  return {&m_header.fields, m_record.data(), m_recNo, m_record[0] == kDeletedFlag};
}

void Table::setIndexMaintainer(std::unique_ptr<IndexMaintainer> index) {
  m_index = std::move(index);
  holdIndexFile();
}

}  // namespace veldiag::dbf
