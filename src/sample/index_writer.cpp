/*
 * Builds a table's .cdx production index from tag definitions in two phases. First the table is
 * opened read-only, each tag expression is parsed into a key type, key length and a disk-backed
 * key sorter, and one scan of the records feeds every sorter. After the table is closed, the index
 * file is created from the tag descriptions, and each tag is given its key type and bulk-built
 * from its finished sorter. The index is synced and closed, and only then is the has-index flag
 * set in the table header.
 */
#include "sample/index_writer.h"

#include <cstdio>
#include <memory>

#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/key_encoding.h"
#include "dbf/cdx/key_sorter.h"
#include "dbf/dbf_layout.h"
#include "dbf/engine.h"
#include "dbf/expression.h"

namespace veldiag::sample {
namespace {

namespace cdx = dbf::cdx;

// Each tag's sorter keeps this much in memory before it sorts runs on disk, so a table of
// millions of records is indexed in bounded memory.
constexpr size_t kSortBudgetPerTag = size_t{8} << 20;

// The integer-field test runs before the switch, so an integer field gets kInteger whatever value
// type it reports; any value type not listed falls to kCharacter.
cdx::KeyType keyTypeOf(const dbf::Expression& expression) {
  if (expression.isIntegerField()) return cdx::KeyType::kInteger;
  switch (expression.type()) {
    case dbf::ValueType::kNumeric:
      return cdx::KeyType::kNumeric;
    case dbf::ValueType::kDate:
      return cdx::KeyType::kDate;
    case dbf::ValueType::kDateTime:
      return cdx::KeyType::kDateTime;
    case dbf::ValueType::kLogical:
      return cdx::KeyType::kLogical;
    default:
      return cdx::KeyType::kCharacter;
  }
}

std::string keyBytes(const dbf::Expression& expression, cdx::KeyType type,
                     const dbf::RecordView& record) {
  // The value is evaluated once and only the member that matches the key type is read.
  const dbf::Value value = expression.evaluate(record);
  switch (type) {
    case cdx::KeyType::kNumeric: {
      const auto key = cdx::encodeNumeric(value.number);
      return std::string(key.begin(), key.end());
    }
    case cdx::KeyType::kDate: {
      const auto key = cdx::encodeDate(value.julian);
      return std::string(key.begin(), key.end());
    }
    case cdx::KeyType::kDateTime: {
      // The whole part is the day number and the fraction becomes milliseconds rounded to nearest,
      // e.g. 2451545.25 gives days 2451545 and ms 0.25 * 86400000 + 0.5 = 21600000.5, truncated to
      // 21600000.
      const auto days = int64_t(value.number);
      const auto ms = int64_t((value.number - double(days)) * 86400000.0 + 0.5);
      const auto key = cdx::encodeDateTime(days, ms);
      return std::string(key.begin(), key.end());
    }
    case cdx::KeyType::kLogical:
      return std::string(1, char(cdx::encodeLogical(value.logical)));
    case cdx::KeyType::kInteger: {
      const auto key = cdx::encodeInteger(int32_t(value.number));
      return std::string(key.begin(), key.end());
    }
    case cdx::KeyType::kCharacter:
      break;
  }
  // Character keys are encoded to the expression's key length, the same length the tag's sorter
  // was created with.
  return cdx::encodeCharacter(value.text, uint32_t(expression.keyLength()));
}

// Per-tag build state, kept in the same order as the descriptions vector so the two can be paired
// by index later.
struct TagBuild {
  dbf::Expression expression;
  cdx::KeyType type;
  std::unique_ptr<cdx::KeySorter> keys;
};

Status setIndexFlag(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) return Status::fromErrno(errno, path.string());
  // The flags byte is read, then the same offset is sought again because a read cannot be followed
  // directly by a write on a stdio stream without a seek.
  int flags =
      std::fseek(file, long(dbf::kTableFlagsOffset), SEEK_SET) == 0 ? std::fgetc(file) : EOF;
  bool ok = flags != EOF && std::fseek(file, long(dbf::kTableFlagsOffset), SEEK_SET) == 0 &&
            std::fputc(flags | dbf::kFlagHasIndex, file) != EOF;
  // The flush and close calls sit left of "&& ok" so they always run, and the file is always
  // closed even after a failed read or write.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) return Status::ioError(path.string() + ": cannot mark the table as indexed");
  return Status::ok();
}

}  // namespace

Result<cdx::KeyType> tagKeyType(const std::vector<dbf::FieldInfo>& fields,
                                std::string_view expression) {
  auto parsed = dbf::Expression::parse(fields, expression);
  if (!parsed) return parsed.status();
  return keyTypeOf(*parsed);
}

std::filesystem::path indexPathFor(const std::filesystem::path& tablePath) {
  return std::filesystem::path(tablePath).replace_extension(".cdx");
}

Status writeProductionIndex(const std::filesystem::path& tablePath,
                            const std::vector<schema::TagDefinition>& tags) {
  // With no tags, nothing is written: no .cdx file is created and the header flag is left
  // unchanged.
  if (tags.empty()) return Status::ok();
  std::vector<TagBuild> builds;
  std::vector<cdx::TagDescription> descriptions;
  {
    // The engine and table live only in this block, so the table is closed before the index file
    // is created and before its header is rewritten.
    dbf::Engine engine;
    engine.setAccessMode(dbf::AccessMode::kReadOnly);
    auto table = engine.open(tablePath);
    if (!table) return Status::ioError(engine.lastFailure().message());
    for (const auto& tag : tags) {
      auto expression = dbf::Expression::parse(table->fields(), tag.Expression);
      if (!expression) {
        return Status::invalidArgument(tablePath.string() + ": tag " + tag.Name + ": " +
                                       expression.status().message());
      }
      cdx::TagDescription description;
      description.name = tag.Name;
      description.keyExpression = tag.Expression;
      description.forExpression = tag.Filter;
      description.keyLength = uint16_t(expression->keyLength());
      description.keyType = keyTypeOf(*expression);
      description.uniqueCode = tag.Unique;
      description.isDescending = tag.Descending != 0;
      descriptions.push_back(description);
      cdx::SortOptions sortOptions;
      sortOptions.memoryBudget = kSortBudgetPerTag;
      // Sort runs that overflow the memory budget go to the table's own folder.
      sortOptions.tempDir = tablePath.parent_path().string();
      auto keys = std::make_unique<cdx::KeySorter>(description.keyLength, sortOptions);
      builds.push_back({std::move(*expression), description.keyType, std::move(keys)});
    }
    uint32_t visited = 0;
    // The scan stops at the first non-kOk result, whether that is the end of the table or a
    // failure; the count check below tells the two apart.
    for (int rc = table->top(); rc == dbf::kOk; rc = table->skip()) {
      const dbf::RecordView record = table->recordView();
      for (auto& build : builds) {
        VELDIAG_RETURN_IF_ERROR(
            build.keys->add(keyBytes(build.expression, build.type, record), record.recordNumber));
      }
      ++visited;
    }
    // Fewer records visited than the table's record count means the scan ended early on a read
    // error.
    if (visited != table->recCount()) {
      return Status::ioError(tablePath.string() + ": records cannot be read for the index: " +
                             table->lastStatus().reason);
    }
  }
  auto index = cdx::CdxFile::create(indexPathFor(tablePath).string(), descriptions);
  if (!index) return index.status();
  for (size_t i = 0; i < builds.size(); ++i) {
    // Tags are looked up by name because their positions in the created file need not match the
    // description order.
    const auto position = (*index)->findTag(descriptions[i].name);
    if (!position)
      return Status::ioError(tablePath.string() + ": tag " + descriptions[i].name + " lost");
    (*index)->setKeyType(*position, builds[i].type);
    // A sorter must be finished before its keys can be read back in order by buildTag.
    VELDIAG_RETURN_IF_ERROR(builds[i].keys->finish());
    VELDIAG_RETURN_IF_ERROR((*index)->buildTag(*position, *builds[i].keys));
  }
  VELDIAG_RETURN_IF_ERROR((*index)->sync());
  // Resetting the pointer closes the index file before the table header is modified.
  index->reset();
  return setIndexFlag(tablePath);
}

}  // namespace veldiag::sample
