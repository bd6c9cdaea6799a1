#include "dbf/production_index.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "base/text.h"
#include "dbf/cdx/index_builder.h"
#include "dbf/cdx/key_encoding.h"
#include "dbf/engine.h"
#include "dbf/os_file.h"
#include "dbf/table.h"
#include "platform/dos_attributes.h"
#include "platform/host_path.h"

namespace veldiag::dbf {

namespace {

// Records read per chunk while a rebuild scans the table.
constexpr size_t kScanBytes = 1 << 20;

cdx::KeyType keyTypeOf(const Expression& e) {
  switch (e.type()) {
    case ValueType::kNumeric:
      return e.isIntegerField() ? cdx::KeyType::kInteger : cdx::KeyType::kNumeric;
    case ValueType::kDate:
      return cdx::KeyType::kDate;
    case ValueType::kDateTime:
      return cdx::KeyType::kDateTime;
    case ValueType::kLogical:
      return cdx::KeyType::kLogical;
    case ValueType::kCharacter:
      break;
  }
  return cdx::KeyType::kCharacter;
}

std::string keyBytes(const Expression& e, const Value& v) {
  auto bytes = [](const auto& array) { return std::string(array.begin(), array.end()); };
  switch (keyTypeOf(e)) {
    case cdx::KeyType::kInteger: {
      double d = std::clamp(v.number, -2147483648.0, 2147483647.0);
      return bytes(cdx::encodeInteger(int32_t(d)));
    }
    case cdx::KeyType::kNumeric:
      return bytes(cdx::encodeNumeric(v.number));
    case cdx::KeyType::kDate:
      return bytes(cdx::encodeDate(v.julian));
    case cdx::KeyType::kDateTime: {
      double day = std::floor(v.number);
      auto ms = int64_t(std::llround((v.number - day) * 86400000.0));
      return bytes(cdx::encodeDateTime(int64_t(day), ms));
    }
    case cdx::KeyType::kLogical:
      return std::string(1, char(cdx::encodeLogical(v.logical)));
    case cdx::KeyType::kCharacter:
      break;
  }
  return cdx::encodeCharacter(v.text, uint32_t(e.keyLength()));
}

// Whether a name leads to something other than a folder (links followed): a folder of that
// name is not the index, and ProductionIndex::pathFor looks further.
bool isFileOnHost(platform::Env& env, const std::filesystem::path& path) {
  const platform::Env::PathKind kind = env.pathKind(path);
  return kind != platform::Env::PathKind::kMissing && kind != platform::Env::PathKind::kFolder;
}

int codeFor(const Status& st) {
  switch (st.code()) {
    case StatusCode::kBusy:
      return kErrLock;
    case StatusCode::kIoError:
      return kErrWrite;
    case StatusCode::kAccessDenied:
      return kNoAccess;
    default:
      return kErrIndexDamaged;
  }
}

}  // namespace

int scanTable(platform::Env& env, const std::filesystem::path& path, const HeaderInfo& head,
              const std::vector<FieldInfo>& fields,
              const std::function<int(const RecordView&)>& visit, std::string* why) {
  auto data = OsFile::open(env, path, OsFile::Mode::kRead);
  if (!data) {
    *why = data.status().message();
    return kErrRead;
  }
  uint32_t count = std::min(head.header.recordCount, head.recordsInFile);
  const size_t length = head.header.recordLength;
  const size_t per = std::max<size_t>(1, kScanBytes / length);
  std::vector<uint8_t> chunk(per * length);
  for (uint32_t first = 1; first <= count; first += uint32_t(per)) {
    uint32_t n = uint32_t(std::min<uint64_t>(per, uint64_t(count) - first + 1));
    size_t bytes = size_t(n) * length;
    auto got =
        data->readAt(head.header.headerLength + uint64_t(first - 1) * length, chunk.data(), bytes);
    if (!got || *got != bytes) {
      *why = "cannot read the records to index";
      return kErrRead;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* r = chunk.data() + size_t(i) * length;
      RecordView view{&fields, r, first + i, r[0] == '*'};
      if (int rc = visit(view); rc != kOk) return rc;
    }
  }
  return kOk;
}

const cdx::TagInfo& Tag::info() const { return m_owner->m_file->tags()[m_index]; }

// The marker byte before each value key of a nullable tag; a NULL key is all zero bytes.
constexpr char kValueMarker = char(0x80);

cdx::KeyType Tag::keyType() const { return keyTypeOf(m_key); }

unsigned ProductionIndex::indexWorkers() const {
  return m_table.m_engine ? m_table.m_engine->indexWorkers() : 1;
}

std::string Tag::keyOf(const RecordView& record) const {
  Value v = m_key.evaluate(record);
  if (!m_isNullable) return keyBytes(m_key, v);
  if (v.isNull) return std::string(size_t(m_key.keyLength()) + 1, '\0');
  return kValueMarker + keyBytes(m_key, v);
}

bool Tag::admits(const RecordView& record) const {
  if (!isUnderstood()) return false;
  if (!m_filter) return true;
  Value v = m_filter->evaluate(record);
  return v.type == ValueType::kLogical && v.logical && !v.isNull;
}

std::optional<std::string> Tag::seekKeyOf(std::string_view text) const {
  if (!isUnderstood()) return std::nullopt;
  std::string marker = m_isNullable ? std::string(1, kValueMarker) : std::string();
  switch (keyTypeOf(m_key)) {
    case cdx::KeyType::kCharacter:
      // A longer text can only match on the key's length.
      return marker + std::string(text.substr(0, std::min(text.size(), size_t(m_key.keyLength()))));
    case cdx::KeyType::kLogical: {
      if (text.size() != 1) return std::nullopt;
      char c = asciiUpper(text[0]);
      if (c != 'T' && c != 'F' && c != 'Y' && c != 'N') return std::nullopt;
      return marker + keyBytes(m_key, Value::boolean(c == 'T' || c == 'Y'));
    }
    case cdx::KeyType::kDate: {
      std::string t(trimBlanks(text));
      if (t.empty()) return marker + keyBytes(m_key, Value::date(0));
      if (t.size() != 8 ||
          !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      int y = std::stoi(t.substr(0, 4)), m = std::stoi(t.substr(4, 2)),
          d = std::stoi(t.substr(6, 2));
      if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
      return marker + keyBytes(m_key, Value::date(int32_t(cdx::julianDayNumber(y, m, d))));
    }
    default: {
      std::string t(trimBlanks(text));
      if (t.empty()) return std::nullopt;
      char* end = nullptr;
      double d = std::strtod(t.c_str(), &end);
      if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
      Value v =
          keyTypeOf(m_key) == cdx::KeyType::kDateTime ? Value::dateTime(d) : Value::numeric(d);
      return marker + keyBytes(m_key, v);
    }
  }
}

std::filesystem::path ProductionIndex::pathFor(platform::Env& env,
                                               const std::filesystem::path& tablePath) {
  auto folder = tablePath.parent_path();
  std::string stem = platform::hostPathText(tablePath.stem());
  std::string ext = platform::hostPathText(tablePath.extension());
  bool upper = !ext.empty() && ext == toUpper(ext);
  // The usual names are asked for directly (one look each, as for the memo file); the folder is
  // listed only when neither is there, since listing it on every open of a table in a folder of
  // many costs more than the rest of the index's open.
  for (const char* candidate : {upper ? ".CDX" : ".cdx", upper ? ".cdx" : ".CDX"}) {
    auto path = folder / platform::hostPathOf(stem + candidate);
    if (isFileOnHost(env, path)) return path;
  }
  auto dir = folder.empty() ? std::filesystem::path(".") : folder;
  if (auto entries = env.listHostFolder(dir)) {
    for (const platform::HostEntry& entry : *entries) {
      if (equalsIgnoreCase(entry.name, stem + ".cdx"))
        return folder / platform::hostPathOf(entry.name);
    }
  }
  return folder / platform::hostPathOf(stem + (upper ? ".CDX" : ".cdx"));
}

Result<cdx::TagDescription> ProductionIndex::describeTag(const std::vector<FieldInfo>& fields,
                                                         const TagLayout& tag, bool isVisual) {
  auto key = Expression::parse(fields, tag.expression, isVisual);
  if (!key) {
    return Status::invalidArgument(fmt::format("tag {}: {}", tag.name, key.status().message()));
  }
  if (!tag.filter.empty()) {
    auto filter = Expression::parse(fields, tag.filter);
    if (!filter) {
      return Status::invalidArgument(
          fmt::format("tag {} FOR: {}", tag.name, filter.status().message()));
    }
    if (filter->type() != ValueType::kLogical) {
      return Status::invalidArgument(
          fmt::format("tag {}: FOR is not a logical expression", tag.name));
    }
  }
  if (tag.uniqueCode != 0 && tag.uniqueCode != 15 && tag.uniqueCode != 25) {
    return Status::invalidArgument(
        fmt::format("tag {}: uniqueness code {} is not 0, 15 or 25", tag.name, tag.uniqueCode));
  }
  cdx::TagDescription description;
  description.name = tag.name;
  description.keyExpression = tag.expression;
  description.forExpression = tag.filter;
  description.isNullable = key->canBeNull();
  description.keyLength = uint16_t(key->keyLength() + (description.isNullable ? 1 : 0));
  description.keyType = keyTypeOf(*key);
  description.uniqueCode = tag.uniqueCode;
  description.isDescending = tag.isDescending;
  VELDIAG_RETURN_IF_ERROR(cdx::CdxFile::validateDescription(description));
  return description;
}

Status ProductionIndex::openFile() {
  auto file = cdx::CdxFile::open(m_table.env(), m_path, m_options);
  if (!file) return file.status();
  m_file = std::move(file).value();
  for (auto& t : m_tags) t->m_cursor = std::make_unique<cdx::TagCursor>(*m_file, t->m_index);
  return Status::ok();
}

CodeStatus ProductionIndex::open(Table& table, bool isReadOnly, bool isShared,
                                 std::unique_ptr<ProductionIndex>* out) {
  auto path = pathFor(table.env(), table.path());
  // Links followed, as the open below follows them.
  if (!table.env().fileIdentity(path)) {
    return CodeStatus::fail(
        kErrIndexMissing,
        fmt::format("the table has a production index but {} does not exist", path.string()));
  }
  cdx::OpenOptions options;
  options.mode = isReadOnly ? cdx::OpenMode::kReadOnly : cdx::OpenMode::kReadWrite;
  options.sharing = isShared ? cdx::Sharing::kShared : cdx::Sharing::kExclusive;
  std::unique_ptr<ProductionIndex> index(new ProductionIndex(table, path, options));
  if (Status st = index->openFile(); !st) {
    int code = st.code() == StatusCode::kAccessDenied ? kNoAccess : kErrIndexDamaged;
    // The index module's messages name the file already.
    std::string why = st.message();
    if (why.find(path.string()) == std::string::npos) why = path.string() + ": " + why;
    return CodeStatus::fail(code, why);
  }
  if (auto st = index->attachTags(); !st.isOk()) return st;
  *out = std::move(index);
  return {};
}

CodeStatus ProductionIndex::attachTags() {
  m_tags.clear();
  const auto& fields = m_table.fields();
  const bool isVisual = m_table.header().header.isVisualFoxPro();
  for (size_t i = 0; i < m_file->tags().size(); ++i) {
    const cdx::TagInfo& info = m_file->tags()[i];
    const bool isNullable = (info.options & cdx::kOptionNullable) != 0;
    // What we cannot evaluate is our limit: the tag stays, marked, and the table opens.
    std::string why;
    std::optional<Expression> key;
    if (auto k = Expression::parse(fields, info.keyExpression, isVisual); !k) {
      why = k.status().message();
    } else if (int bytes = k->keyLength() + (isNullable ? 1 : 0); bytes != info.keyLength) {
      why = fmt::format("the key expression gives {} bytes but the tag holds {}", bytes,
                        info.keyLength);
    } else {
      key = std::move(k).value();
    }
    std::optional<Expression> filter;
    if (why.empty() && !trimBlanks(info.forExpression).empty()) {
      auto f = Expression::parse(fields, info.forExpression, isVisual);
      if (!f) {
        why = "FOR: " + f.status().message();
      } else if (f->type() != ValueType::kLogical) {
        why = "FOR is not a logical expression";
      } else {
        filter = std::move(f).value();
      }
    }
    if (!why.empty()) {
      key = Expression::unevaluated(info.keyExpression);
      filter.reset();
    } else {
      m_file->setKeyType(i, keyTypeOf(*key));
    }
    std::unique_ptr<Tag> tag(new Tag(this, i, std::move(*key), std::move(filter)));
    tag->m_whyNotUnderstood = std::move(why);
    tag->m_isNullable = isNullable;
    tag->m_cursor = std::make_unique<cdx::TagCursor>(*m_file, i);
    m_tags.push_back(std::move(tag));
  }
  return {};
}

CodeStatus ProductionIndex::changeRefusal() {
  if (!m_file) return lostFile();
  for (auto& t : m_tags) {
    if (t->isUnderstood()) continue;
    return CodeStatus::fail(
        kErrTagNotUnderstood,
        fmt::format("{}: tag {} is not understood ({}); the table can be read but not changed, "
                    "as the tag could not be kept up",
                    m_path.string(), t->name(), t->whyNotUnderstood()));
  }
  return {};
}

int ProductionIndex::refuseTag(const Tag& tag) {
  return m_table.fail(kErrTagNotUnderstood,
                      fmt::format("{}: tag {} is not understood ({}); it cannot be walked or "
                                  "sought",
                                  m_path.string(), tag.name(), tag.whyNotUnderstood()));
}

int ProductionIndex::fail(const Status& st, const std::string& what) {
  return m_table.fail(codeFor(st), fmt::format("{}: {}: {}", m_path.string(), what, st.message()));
}

CodeStatus ProductionIndex::lostFile() const {
  return CodeStatus::fail(
      kErrIndexMissing, m_path.string() + ": the index could not be opened again after a rebuild");
}

Tag* ProductionIndex::tag(std::string_view name) {
  if (!m_file) return nullptr;
  auto i = m_file->findTag(name);
  return i ? m_tags[*i].get() : nullptr;
}

std::vector<Tag*> ProductionIndex::allTags() {
  std::vector<Tag*> out;
  if (!m_file) return out;
  for (auto& t : m_tags) out.push_back(t.get());
  return out;
}

int ProductionIndex::recordAppended(const RecordView& record) {
  if (CodeStatus refusal = changeRefusal(); !refusal.isOk()) return m_table.fail(refusal);
  if (Status st = m_file->lock(); !st) return fail(st, "lock");
  int rc = kOk;
  for (auto& t : m_tags) {
    if (!t->admits(record)) continue;
    if (Status st = m_file->insert(t->m_index, t->keyOf(record), record.recordNumber); !st) {
      rc = fail(st, "tag " + t->name());
      break;
    }
  }
  if (Status st = m_file->unlock(); !st && rc == kOk) rc = fail(st, "unlock");
  return rc;
}

int ProductionIndex::recordChanged(const RecordView& before, const RecordView& after) {
  if (CodeStatus refusal = changeRefusal(); !refusal.isOk()) return m_table.fail(refusal);
  if (Status st = m_file->lock(); !st) return fail(st, "lock");
  int rc = kOk;
  for (auto& t : m_tags) {
    bool wasIn = t->admits(before);
    bool isIn = t->admits(after);
    std::string oldKey = wasIn ? t->keyOf(before) : std::string();
    std::string newKey = isIn ? t->keyOf(after) : std::string();
    if (wasIn == isIn && oldKey == newKey) continue;
    if (wasIn) {
      // A unique tag may hold the key for another record: then there is nothing to remove. When
      // this record held it, the key goes and no other record holding it is promoted, as
      // FoxPro-family engines leave it (a reindex brings it back).
      Status st = m_file->remove(t->m_index, oldKey, before.recordNumber);
      if (!st && st.code() != StatusCode::kNotFound) {
        rc = fail(st, "tag " + t->name());
        break;
      }
    }
    if (isIn) {
      if (Status st = m_file->insert(t->m_index, newKey, after.recordNumber); !st) {
        rc = fail(st, "tag " + t->name());
        break;
      }
    }
  }
  if (Status st = m_file->unlock(); !st && rc == kOk) rc = fail(st, "unlock");
  return rc;
}

int ProductionIndex::scanRecords(const std::function<int(const RecordView&)>& visit) {
  std::string why;
  int rc =
      scanTable(m_table.env(), m_table.path(), m_table.header(), m_table.fields(), visit, &why);
  if (!why.empty()) return m_table.fail(kErrRead, why);
  return rc;
}

int ProductionIndex::rebuild() {
  if (m_options.mode == cdx::OpenMode::kReadOnly) {
    return m_table.fail(kErrReadOnly, m_path.string() + " is open read-only");
  }
  if (CodeStatus refusal = changeRefusal(); !refusal.isOk()) return m_table.fail(refusal);
  std::vector<cdx::TagDescription> descriptions;
  for (auto& t : m_tags) {
    const cdx::TagInfo& info = t->info();
    cdx::TagDescription description;
    description.name = info.name;
    description.keyExpression = info.keyExpression;
    description.forExpression = info.forExpression;
    description.keyLength = info.keyLength;
    description.keyType = keyTypeOf(t->m_key);
    description.uniqueCode = info.uniqueCode;
    description.keptOptions = info.options;
    description.isDescending = info.isDescending;
    description.isNullable = t->isNullable();
    descriptions.push_back(std::move(description));
  }
  cdx::SortOptions sort;
  sort.tempDir = m_path.parent_path().empty() ? std::filesystem::path(".") : m_path.parent_path();
  sort.expectedPairs = m_table.recCount();  // every record has a key in an unfiltered tag
  auto builder = cdx::IndexBuilder::create(m_table.env(), descriptions, sort);
  if (!builder) return fail(builder.status(), "rebuild");

  // A reopen that fails (another program removed or replaced the file meanwhile) leaves the
  // index without its file: no tag can be found and every change is refused.
  auto letGo = [this] {
    for (auto& t : m_tags) t->m_cursor.reset();
    m_file.reset();
  };
  auto reopen = [this, &letGo] {
    letGo();
    if (Status st = openFile(); !st) return fail(st, "reopen after rebuild");
    for (auto& t : m_tags) m_file->setKeyType(t->m_index, keyTypeOf(t->m_key));
    return kOk;
  };
  // The table's handles on the old file are let go before the new one takes its name (Windows
  // replaces no file that is held open); the table takes its flock handle back afterwards.
  builder->setReleaseTarget([this, &letGo] {
    letGo();
    m_table.m_indexHold.close();
  });
  // A failed rebuild leaves the old index, which is opened again when it was let go.
  auto failed = [&](const Status& st) {
    if (!m_file) (void)reopen();
    return fail(st, "rebuild");
  };
  const unsigned workers = unsigned(
      std::min<size_t>(m_table.m_engine ? m_table.m_engine->indexWorkers() : 1, m_tags.size()));
  if (workers > 1) {
    // Each worker scans the table for its own tags: the records are read once per tag (from
    // the page cache after the first), which costs far less than keying them.
    HeaderInfo head = m_table.header();
    const auto& fields = m_table.fields();
    std::vector<std::string> readFailures(m_tags.size());
    auto fill = [&](size_t i) -> Status {
      const Tag& t = *m_tags[i];
      Status added;
      int rc = scanTable(
          m_table.env(), m_table.path(), head, fields,
          [&](const RecordView& view) {
            if (!t.admits(view)) return kOk;
            added = builder->add(i, t.keyOf(view), view.recordNumber);
            return added.isOk() ? kOk : kErrIndexDamaged;
          },
          &readFailures[i]);
      if (rc == kErrRead) return Status::ioError(readFailures[i]);
      return added;
    };
    // The old index stays in place until the new one is complete.
    if (Status st = builder->buildParallel(m_path, workers, fill); !st) {
      if (!m_file) (void)reopen();
      for (const std::string& why : readFailures) {
        if (!why.empty()) return m_table.fail(kErrRead, why);
      }
      return fail(st, "rebuild");
    }
    return reopen();
  }

  int scanned = scanRecords([&](const RecordView& view) {
    for (auto& t : m_tags) {
      if (!t->admits(view)) continue;
      if (Status st = builder->add(t->m_index, t->keyOf(view), view.recordNumber); !st) {
        return fail(st, "rebuild");
      }
    }
    return kOk;
  });
  if (scanned != kOk) return scanned;
  // The old index stays in place until the new one is complete.
  if (Status st = builder->write(m_path); !st) return failed(st);
  return reopen();
}

int ProductionIndex::close() {
  if (!m_file) return kOk;
  int rc = kOk;
  if (m_options.mode == cdx::OpenMode::kReadWrite) {
    if (Status st = m_file->sync(); !st) rc = fail(st, "sync");
  }
  for (auto& t : m_tags) t->m_cursor.reset();
  m_file.reset();
  return rc;
}

int ProductionIndex::edge(Tag& tag, bool isBottom, uint32_t* recno) {
  if (!m_file) return m_table.fail(lostFile());
  if (!tag.isUnderstood()) return refuseTag(tag);
  Status st = isBottom ? tag.m_cursor->bottom() : tag.m_cursor->top();
  if (!st) return fail(st, "tag " + tag.name());
  if (!tag.m_cursor->isOnEntry()) return kEof;
  *recno = tag.m_cursor->recordNumber();
  return kOk;
}

int ProductionIndex::step(Tag& tag, const RecordView& current, bool isForward, uint32_t* recno) {
  if (!m_file) return m_table.fail(lostFile());
  if (!tag.isUnderstood()) return refuseTag(tag);
  cdx::TagCursor& c = *tag.m_cursor;
  if (!c.isOnEntry() || c.recordNumber() != current.recordNumber) {
    // Find the current record's place again (the cursor may have been moved by a seek of
    // another key, or the record's key changed).
    std::string key = tag.keyOf(current);
    if (Status st = c.seekEntry(key, current.recordNumber); !st)
      return fail(st, "tag " + tag.name());
    bool isOnCurrent = c.isOnEntry() && c.recordNumber() == current.recordNumber;
    if (!isOnCurrent && isForward) {
      // Already on the entry that follows the current record's place.
      if (!c.isOnEntry()) return kEof;
      *recno = c.recordNumber();
      return kOk;
    }
    if (!isOnCurrent && !c.isOnEntry()) {
      if (Status st2 = c.bottom(); !st2) return fail(st2, "tag " + tag.name());
      if (!c.isOnEntry()) return kEof;
      *recno = c.recordNumber();
      return kOk;
    }
  }
  Status st = isForward ? c.next() : c.prev();
  if (!st) return fail(st, "tag " + tag.name());
  if (!c.isOnEntry()) return kEof;
  *recno = c.recordNumber();
  return kOk;
}

int ProductionIndex::seek(Tag& tag, std::string_view text, uint32_t* recno) {
  if (!m_file) return m_table.fail(lostFile());
  if (!tag.isUnderstood()) return refuseTag(tag);
  auto key = tag.seekKeyOf(text);
  if (!key) {
    return m_table.fail(kErrExpression,
                        fmt::format("\"{}\" cannot be a key of tag {}", text, tag.name()));
  }
  auto found = tag.m_cursor->seek(*key);
  if (!found) return fail(found.status(), "tag " + tag.name());
  if (*found == cdx::SeekResult::kEndOfTag) return kEof;
  *recno = tag.m_cursor->recordNumber();
  return *found == cdx::SeekResult::kFound ? kOk : kAfter;
}

CodeStatus attachProductionIndex(Table& table, bool isReadOnly, bool isShared) {
  std::unique_ptr<ProductionIndex> index;
  if (auto st = ProductionIndex::open(table, isReadOnly, isShared, &index); !st.isOk()) return st;
  table.setIndexMaintainer(std::move(index));
  return {};
}

}  // namespace veldiag::dbf
