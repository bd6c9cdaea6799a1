// Opening and closing the product's tables for the diagnosis: a missing table is first made from
// the product's blank template, a table the engine refuses as damaged is rebuilt on the spot
// (table_repair.h), and one the account may not open, or that another program holds locked, is
// left alone. Paths are Windows path text as the product builds them; the handle remembers the
// text it was opened under.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "tablestore/engine_session.h"

namespace veldiag::tablestore {

// The literal that makes CopyBlankTable look for the templates itself.
inline constexpr std::string_view kDefaultTemplates = ":DEFAULT:";

// The table, registered in the session, or nullptr when it could not be opened (the session's
// last engine result and its engine's lastFailure tell why). Before the open, a repair that a
// crash interrupted is recovered.
TableHandle OpenTable(StoreSession& session, std::string_view path);

// The table opened read-only through the session's engine (read-ahead on, as for every open of
// the store), and nothing else: no recovery, no template copy, no rebuild, nothing written. A
// repair another check runs in the table's folder is waited for (lockTableFolder). The session is a
// read-only one, whose engine opens every table read-only. nullptr when the path does not resolve
// or the engine refuses the table (then *failure holds the engine's code, kErrLock when the wait
// ran out).
TableHandle OpenTableReadOnly(StoreSession& session, std::string_view path, int* failure);

// Whether an engine refusal says nothing about the file's contents (no access, locked by another
// program, read-only), so that OpenTable leaves the table alone instead of rebuilding it.
bool RefusalIsNotDamage(int engineCode);

// Copies name.dbf, name.cdx and name.fpt from the template folder into folder (replacing what is
// there); templateFolder ":DEFAULT:" means DatabasesPath + "\Blank", else
// AppPath + "\Databases\Blank". Missing template files are skipped. kNotFound when no template
// folder exists; otherwise the first copy failure (the other copies still run).
Status CopyBlankTable(const fileaccess::Installation& installation, std::string_view folder,
                      std::string_view name, std::string_view templateFolder);

// Deletes every record and packs; the code of the pack (or of the first failed step).
int EmptyTable(TableHandle table);

// Closes a table of the session (its errors are dropped) and sets the caller's handle to nullptr.
void CloseTable(StoreSession& session, TableHandle& table);

// 0 when the table stands on record number n afterwards, -1 otherwise (n not above 0 or above
// the record count: without moving).
int GoToRecord(TableHandle table, int32_t n);

}  // namespace veldiag::tablestore
