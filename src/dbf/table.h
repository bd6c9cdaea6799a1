// An open table: the .dbf file, its .fpt memo file and, later, its production index, with one
// record buffer. Positioning reads records through a read-ahead window (open and scan never
// read the whole file); field changes mark the buffer and are written when the table moves off
// the record, appends or closes. In shared mode every write takes the byte-range locks other
// FoxPro-compatible programs take (formats.md "Locking"); a record is re-read under its lock
// and only the changed fields are applied, so two programs changing one table lose nothing.
// While open, the table holds a flock on its files (shared; exclusive in exclusive mode), so
// that other engines see it; pack and reindex run only when no other program has them open.
// Every file is reached through the engine's Env.
// Created by Engine::open/create; REQUIRES: the Engine outlives its tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/codes.h"
#include "dbf/field.h"
#include "dbf/index_hooks.h"
#include "dbf/lock_layout.h"
#include "dbf/memo_file.h"
#include "dbf/os_file.h"
#include "dbf/record_view.h"
#include "dbf/table_header.h"
#include "platform/env.h"

namespace veldiag::dbf {

class Engine;

// What `table info` shows about a table.
struct HeaderInfo {
  TableHeader header;
  uint64_t fileSize = 0;
  uint32_t recordsInFile = 0;     // whole records the file size holds
  bool hasEndOfFileMark = false;  // 0x1A right after the last counted record
  std::string memoPath;           // empty when the table has no memo file
  uint16_t memoBlockSize = 0;
  uint32_t memoNextFree = 0;
};

class Table {
 public:
  ~Table();  // closes (changes are written; failures are dropped: call close() to see them)
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  std::string fileName() const;  // d4fileNameVB: full host path of the .dbf
  platform::Env& env() const;    // the engine's, through which the table reaches its files
  const std::filesystem::path& path() const { return m_path; }
  int numFields() const { return int(m_fields.size()); }  // d4numFields
  Field* field(int position);                             // d4fieldJVB: 1-based; nullptr = none
  Field* field(std::string_view name);                    // d4field: any case; nullptr = none
  const std::vector<FieldInfo>& fields() const { return m_header.fields; }
  // True for versions 0x30-0x32, whose descriptor flags mean system, nullable and binary.
  bool isVisualFoxPro() const { return m_header.isVisualFoxPro(); }

  Tag* tag(std::string_view name);  // d4tag: nullptr when there is no such tag
  int tagSelect(Tag* tag);          // d4tagSelect: nullptr = record order
  Tag* selectedTag() const { return m_selectedTag; }
  std::vector<Tag*> tags();  // every tag of the production index, in its order
  // d4seek in the selected tag: kOk on the first record whose key equals the text (or, for
  // character keys, starts with it), kAfter on the record that follows the key in tag order,
  // kEof with no current record when nothing follows. Numeric, date (YYYYMMDD) and logical
  // tags take the value as text. kErrNoRecord when no tag is selected.
  int seek(std::string_view key);

  // d4top, d4bottom, d4skip, d4go: kOk when on a record. top/bottom of an empty table and a
  // skip past the last record give kEof with no current record; a skip before the first record
  // gives kEof and stays on record 1. go() to a record that does not exist gives
  // kErrRecordNumber and does not move. A write failure of the record being left is returned.
  int top();
  int bottom();
  int skip(long n = 1);
  int go(uint32_t recordNumber);
  uint32_t recNo() const { return m_recNo; }  // d4recNo: 0 = no current record
  uint32_t recCount();                        // d4recCountDo: re-reads the header count

  // d4appendStartVB: the record buffer becomes a new record (a copy of the current one; memo
  // fields cleared unless useMemoEntries, in which case their texts are copied on append).
  int appendStart(bool useMemoEntries);
  void blank();        // d4blank: every field of the buffer blank
  int append();        // d4append: writes the new record at the end; it becomes current
  int deleteRecord();  // d4delete
  int recall();        // d4recall
  bool isDeleted() const { return m_record[0] == '*'; }  // d4deleted

  int flush();    // d4flush: writes a changed record buffer now
  int pack();     // d4pack: removes deleted records (rewrites the file; memo blocks are kept)
  int reindex();  // d4reindex: kOk when the table has no index
  // kOk when nothing but this handle has the table's files open: no other program (by its flock,
  // its byte-range locks or an open descriptor, file_holders.h) and no other handle of this
  // process (by its locks). kErrLock naming the holder otherwise. Changes nothing; pack and
  // reindex ask it themselves, a caller asks first when it would change records before a pack.
  // operation names what needs the table alone in the reason ("pack").
  int checkAlone(const char* operation = "the change");
  int close();  // d4close: writes changes; the table is unusable afterwards

  HeaderInfo header() const;
  // The outcome of the last failed operation, with its reason.
  const CodeStatus& lastStatus() const { return m_lastStatus; }

  // The current record as the expression evaluator sees it.
  RecordView recordView() const;

  // The index module wires itself in here.
  void setIndexMaintainer(std::unique_ptr<IndexMaintainer> index);

 private:
  friend class Engine;
  friend class Field;
  friend class ProductionIndex;
  Table(Engine* engine, std::filesystem::path path);

  CodeStatus openFiles();
  CodeStatus readHeaderAndSize(uint64_t* fileSize);
  int fail(CodeStatus status);
  int fail(int code, std::string reason) { return fail(CodeStatus::fail(code, std::move(reason))); }
  bool isReadOnly() const;
  // kErrReadOnly for a read-only open, the index's refusal (kErrTagNotUnderstood) when a tag
  // could not be kept up; kOk when the table may be changed.
  int refuseChange();
  bool isExclusive() const;
  uint64_t recordOffset(uint32_t recordNumber) const;
  int load(uint32_t recordNumber, bool sequential);
  int readRecordInto(uint32_t recordNumber, uint8_t* out);
  int refreshCount();
  void leaveRecord();
  int writeChanges();
  int writeMemos(uint8_t* record);
  int appendNow();
  int lockOrFail(const LockRange& range);
  void unlock(const LockRange& range) { m_file.unlock(range.offset, range.length); }
  void markChanged(int fieldIndex);
  int readMemoOf(int fieldIndex, std::string* text);
  int assignMemo(int fieldIndex, std::string_view text);
  int writeDate();
  // Every sign that another program has the table's files open, this handle's own flocks made
  // exclusive meanwhile; on kOk they stay exclusive until restoreFlocks().
  int holdAlone(const char* operation);
  void restoreFlocks();
  void holdIndexFile();  // opens the index file for its flock (again, after a rebuild)
  std::vector<std::filesystem::path> filePaths() const;  // .dbf, and .fpt and .cdx when open
  bool otherHandleLocks();  // our open marker or whole-table lock held by another open
  void invalidateWindow() { m_windowCount = 0; }
  // Moves in the selected tag's order (table_tag_order.cpp).
  int tagEdge(bool isBottom);
  int tagSkip(long n);
  // Pack's steps (table_pack.cpp).
  struct PackLocks {
    LockRange whole;
    LockRange head;
    bool lockedHere = false;  // taken by pack (a shared open), so pack releases them
  };
  int lockForPack(PackLocks& locks);
  void unlockPack(const PackLocks& locks);
  CodeStatus copyLiveRecords(OsFile& temp, const TableHeader& packed, uint32_t* kept);
  CodeStatus swapInPacked(OsFile& temp, const std::filesystem::path& tempPath,
                          const PackLocks& locks);

  Engine* m_engine;
  std::filesystem::path m_path;
  OsFile m_file;
  TableHeader m_header;
  MemoFile m_memo;
  std::vector<std::unique_ptr<Field>> m_fields;
  std::unique_ptr<IndexMaintainer> m_index;
  OsFile m_indexHold;  // the index file, opened only to hold its flock
  Tag* m_selectedTag = nullptr;

  std::vector<uint8_t> m_record;  // the record buffer
  std::vector<bool> m_changedFields;
  bool m_flagChanged = false;
  bool m_changed = false;
  bool m_appending = false;
  bool m_atEof = false;
  uint32_t m_recNo = 0;
  uint32_t m_recCount = 0;
  bool m_wroteAnything = false;
  bool m_closed = false;
  bool m_exclusiveLocks = false;  // exclusive mode holds the file and header locks

  // Memo texts assigned to the buffer, written with the record.
  struct PendingMemo {
    bool set = false;
    std::string text;
  };
  std::vector<PendingMemo> m_pendingMemos;
  // The last memo read (memoLen then memoText reads it once).
  int m_memoCacheField = -1;
  uint32_t m_memoCacheBlock = 0;
  std::string m_memoCache;

  // Read-ahead window of whole records for sequential moves.
  std::vector<uint8_t> m_window;
  uint32_t m_windowFirst = 0;
  uint32_t m_windowCount = 0;

  CodeStatus m_lastStatus;
};

}  // namespace veldiag::dbf
