// The table engine's front door: the engine context holding the settings every open follows,
// and the entry points for opening and creating tables. Each method names the operation of the
// engine library the product was written against ("d4open", "f4assignNVB", ...) so callers can
// map the product's calls one to one, and keeps its return codes (codes.h: 0 success, 3 end of
// file, -60 no access, other negative codes for each kind of damage). Expected failures are
// codes and reasons, never exceptions. Formats: src/dbf/formats.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/result.h"
#include "dbf/codes.h"
#include "dbf/expression.h"
#include "dbf/field.h"
#include "dbf/field_info.h"
#include "dbf/production_index.h"
#include "dbf/table.h"
#include "platform/env.h"

namespace veldiag::dbf {

enum class AccessMode {
  kShared,     // others may read and write the table meanwhile (the default)
  kExclusive,  // no other program may change it; refused while another holds a lock
  kReadOnly,   // nothing is written
};

// What a new table holds. Field offsets are computed; memo fields take width 10 in the FoxPro
// 2.x form and 4 in the VFP form when their length is left 0.
struct TableLayout {
  enum class Format { kFoxPro2, kVisualFoxPro };
  Format format = Format::kFoxPro2;
  std::vector<FieldInfo> fields;
  uint8_t codePage = 0x03;  // Windows ANSI
  uint16_t memoBlockSize = 64;
  std::vector<TagLayout> tags = {};  // non-empty: the table gets a production index holding these
};

class Engine {  // d4init_v: one per process, but constructible in tests
 public:
  // Every file of the tables this engine opens is reached through env (platform/env.h), which
  // must outlive the engine and its tables.
  explicit Engine(platform::Env& env) : m_env(&env) {}
  platform::Env& env() const { return *m_env; }

  void setAutoOpen(bool on) { m_autoOpen = on; }                // code4autoOpen
  void setErrTagName(bool on) { m_errTagName = on; }            // code4errTagName
  void setErrOff(bool off) { m_errOff = off; }                  // code4errOff (no dialogs exist)
  void setOptimize(bool on) { m_optimize = on; }                // code4optimize
  void setAccessMode(AccessMode mode) { m_accessMode = mode; }  // code4accessMode
  // Threads a reindex or a rebuild builds the tags of one table on, at most one per tag;
  // 0 (the default) is the machine's cores, 1 builds the tags one after another on the
  // calling thread. The index is the same bytes with any count. Memory stays within the
  // build's budget, shared among the tags whatever the count.
  void setIndexWorkers(unsigned count) { m_indexWorkers = count; }
  unsigned indexWorkers() const;  // the count in effect (0 resolved to the cores), at least 1
  bool autoOpen() const { return m_autoOpen; }
  bool errTagName() const { return m_errTagName; }
  bool errOff() const { return m_errOff; }
  bool optimize() const { return m_optimize; }
  AccessMode accessMode() const { return m_accessMode; }
  // Whether pack and reindex look for other processes holding the table's files open (a walk of
  // /proc, file_holders.h) besides the locks they always ask. Off only for files this process
  // has just made itself and no other program knows of yet.
  void setScanForHolders(bool on) { m_scanForHolders = on; }
  bool scanForHolders() const { return m_scanForHolders; }

  // code4errorCode: returns the pending error code and replaces it with newValue.
  int errorCode(int newValue = 0);
  // The reason of the last failed open (and of later failures reported through errorCode).
  const Status& lastFailure() const { return m_lastFailure; }
  const CodeStatus& lastFailureCode() const { return m_lastFailureCode; }

  // d4open: the table, or nullptr with the error code pending (kNoAccess, kErrNotFound, or the
  // damage found, see src/dbf/formats.md "When a table is refused"). Nothing is written.
  std::unique_ptr<Table> open(const std::filesystem::path& path);

  // Creates a new table (and its memo file when it has memo fields, its production index when
  // it has tags) and opens it with its index. Fails when
  // the file exists or the layout is invalid. The files appear complete or not at all.
  Result<std::unique_ptr<Table>> create(const std::filesystem::path& path,
                                        const TableLayout& layout);

  // Records a failure as pending (used by tables and the index module).
  void reportFailure(const CodeStatus& status);

 private:
  platform::Env* m_env;
  bool m_autoOpen = true;
  bool m_errTagName = true;
  bool m_errOff = false;
  bool m_optimize = false;
  AccessMode m_accessMode = AccessMode::kShared;
  bool m_scanForHolders = true;
  unsigned m_indexWorkers = 0;
  int m_errorCode = 0;
  Status m_lastFailure;
  CodeStatus m_lastFailureCode;
};

// The memo file that belongs to a table file: same folder and base name, extension .fpt in
// any letter case (an existing file wins; otherwise the case follows the table's extension).
// Asked of the host through env.
std::filesystem::path memoPathFor(platform::Env& env, const std::filesystem::path& tablePath);

}  // namespace veldiag::dbf
