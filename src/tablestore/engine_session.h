// The process-wide engine context of the table store and the registry of the tables it hands
// out. Callers hold a TableHandle, a plain pointer to an engine table that this registry owns;
// nullptr plays the product's handle 0. The registry also keeps, per handle, the Windows path
// text the table was opened under, so that the checks see the path exactly as the walk listed it
// (the engine only knows the host path). One thread uses the store at a time, as the diagnosis
// does; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbf/engine.h"
#include "dbf/table.h"

namespace veldiag::tablestore {

using TableHandle = dbf::Table*;

// Makes the engine context (one per process; a second call while tables are open keeps the
// context and only re-applies the settings), switches automatic opening of the production index
// on and makes missing tag names no error.
void InitEngine();

// The context made by InitEngine; InitEngine runs first when nothing made one yet.
dbf::Engine& EngineContext();

// The last engine return code, or 1 / 0 for the handle an open gave.
int32_t LastEngineResult();
void setLastEngineResult(int32_t value);

// Takes ownership of an open table; windowsPath is the path text it was opened under.
TableHandle registerTable(std::unique_ptr<dbf::Table> table, std::string windowsPath);
// Gives the table back to the caller (nullptr when the handle is not registered).
std::unique_ptr<dbf::Table> releaseTable(TableHandle handle);
// The path text a registered table was opened under; nullptr for an unknown handle.
const std::string* registeredPath(TableHandle handle);
// Open tables in the registry (for tests and for leak checks at the end of a run).
size_t openTableCount();

// For tests: closes every registered table and drops the context.
void resetEngineForTesting();

}  // namespace veldiag::tablestore
