// The production index of a table: the .cdx beside the .dbf with the same base name, whose tags
// the table keeps up as records are appended, changed, deleted and packed. This is where the
// table engine meets the compound-index module: each tag's key and FOR expressions are parsed
// against the table's fields, evaluated per record and encoded into the tag's key bytes. Deleted
// records keep their keys, as FoxPro-family engines keep them. A rebuild (pack, reindex) writes a
// whole new index from the records and swaps it in only once it is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/cdx/cdx_file.h"
#include "dbf/cdx/tag_cursor.h"
#include "dbf/cdx/tag_description.h"
#include "dbf/codes.h"
#include "dbf/expression.h"
#include "dbf/index_hooks.h"
#include "dbf/record_view.h"
#include "platform/env.h"

namespace veldiag::dbf {

class ProductionIndex;
class Table;
struct HeaderInfo;

// What a new table's tag is made of (Engine::create).
struct TagLayout {
  std::string name;        // at most 10 characters are stored
  std::string expression;  // key expression over the table's fields
  std::string filter;      // FOR expression; empty = every record
  int uniqueCode = 0;      // 0 duplicates allowed, 25 unique, 15 unique candidate
  bool isDescending = false;
};

class Tag {
 public:
  const std::string& name() const { return info().name; }  // as the index stores it
  const cdx::TagInfo& info() const;
  const Expression& expression() const { return m_key; }
  const Expression* filter() const { return m_filter ? &*m_filter : nullptr; }
  ProductionIndex& owner() const { return *m_owner; }

  // False when this engine cannot evaluate the tag's key or FOR expression (an unknown
  // function, a form that depends on session settings, a key length that does not agree): the
  // table then opens for reading, the tag cannot be walked or sought, and the table cannot be
  // changed (kErrTagNotUnderstood), since the tag could not be kept up. Our limit, not damage.
  bool isUnderstood() const { return m_whyNotUnderstood.empty(); }
  const std::string& whyNotUnderstood() const { return m_whyNotUnderstood; }
  // True when the options byte has 0x02: every key starts with 0x80 (a value) and a NULL key
  // is all zero bytes, one byte longer than the expression's key.
  bool isNullable() const { return m_isNullable; }

  // The key bytes the tag holds for a record, and whether its FOR admits the record (a FOR that
  // gives NULL does not). A tag that is not understood admits no record.
  std::string keyOf(const RecordView& record) const;
  bool admits(const RecordView& record) const;
  // The key bytes a seek looks for: character tags take the text as given (a shorter text finds
  // the first key starting with it); numeric tags a number, date tags "YYYYMMDD", logical
  // tags T/F/Y/N. nullopt when the text cannot be such a key.
  std::optional<std::string> seekKeyOf(std::string_view text) const;
  // What the key holds, as the index's trailing compression needs it.
  cdx::KeyType keyType() const;

 private:
  friend class ProductionIndex;
  Tag(ProductionIndex* owner, size_t index, Expression key, std::optional<Expression> filter)
      : m_owner(owner), m_index(index), m_key(std::move(key)), m_filter(std::move(filter)) {}

  ProductionIndex* m_owner;
  size_t m_index;
  Expression m_key;
  std::optional<Expression> m_filter;
  std::string m_whyNotUnderstood;
  bool m_isNullable = false;
  std::unique_ptr<cdx::TagCursor> m_cursor;
};

class ProductionIndex final : public IndexMaintainer {
 public:
  // The .cdx that belongs to a table: same folder and base name, extension in any letter case
  // (".cdx" and ".CDX" first, the one in the table's extension's case before the other; then
  // any other case, by a listing of the folder). Asked of the host through env.
  static std::filesystem::path pathFor(platform::Env& env, const std::filesystem::path& tablePath);
  // The definition a new tag gets from its layout, parsed against the fields. In a Visual
  // FoxPro table (isVisual) a key a nullable field feeds makes a nullable tag (options 0x02).
  static Result<cdx::TagDescription> describeTag(const std::vector<FieldInfo>& fields,
                                                 const TagLayout& tag, bool isVisual = false);

  // Opens the table's production index. kErrIndexMissing when the file is absent,
  // kErrIndexDamaged when it cannot be read. A tag whose expressions this engine cannot
  // evaluate opens as not understood (Tag::isUnderstood), never as damage.
  static CodeStatus open(Table& table, bool isReadOnly, bool isShared,
                         std::unique_ptr<ProductionIndex>* out);

  const std::vector<std::unique_ptr<Tag>>& tagList() const { return m_tags; }
  cdx::CdxFile& file() { return *m_file; }
  // Threads the engine allows for work on the tags (Engine::indexWorkers), at least 1.
  unsigned indexWorkers() const;

  // Tag-order navigation for the table. Each gives kOk with *recno set, or kEof (or, for seek,
  // kAfter with *recno on the following record), or an error code reported through the table.
  int edge(Tag& tag, bool isBottom, uint32_t* recno);
  int step(Tag& tag, const RecordView& current, bool isForward, uint32_t* recno);
  int seek(Tag& tag, std::string_view key, uint32_t* recno);

  // IndexMaintainer.
  CodeStatus changeRefusal() override;
  int recordAppended(const RecordView& record) override;
  int recordChanged(const RecordView& before, const RecordView& after) override;
  int rebuild() override;
  Tag* tag(std::string_view name) override;
  std::vector<Tag*> allTags() override;
  int close() override;
  std::filesystem::path filePath() const override { return m_path; }

 private:
  friend class Tag;
  ProductionIndex(Table& table, std::filesystem::path path, cdx::OpenOptions options)
      : m_table(table), m_path(std::move(path)), m_options(options) {}
  CodeStatus attachTags();
  int fail(const Status& st, const std::string& what);
  // Refuses a walk or seek on a tag that is not understood (kErrTagNotUnderstood).
  int refuseTag(const Tag& tag);
  // Why the index refuses everything once a rebuild could not open its file again.
  CodeStatus lostFile() const;
  Status openFile();
  // Reads every record of the table file (through its own descriptor, in large chunks).
  int scanRecords(const std::function<int(const RecordView&)>& visit);

  Table& m_table;
  std::filesystem::path m_path;
  cdx::OpenOptions m_options;
  std::unique_ptr<cdx::CdxFile> m_file;
  std::vector<std::unique_ptr<Tag>> m_tags;
};

// Reads every record of the table file through a descriptor of its own (opened through env), in
// large chunks, and hands each to visit: kOk goes on, any other code ends the scan with that
// code. A failed read gives kErrRead with *why set. Touches nothing of the table, so several
// scans may run at once.
int scanTable(platform::Env& env, const std::filesystem::path& path, const HeaderInfo& head,
              const std::vector<FieldInfo>& fields,
              const std::function<int(const RecordView&)>& visit, std::string* why);

// Opens the production index of a just-opened table when its header says it has one; the
// engine calls this when automatic opening is on.
CodeStatus attachProductionIndex(Table& table, bool isReadOnly, bool isShared);

}  // namespace veldiag::dbf
