// The table under test during a diagnosis run: its definition, its open handle (nullptr when it
// could not be opened, or once a fix closed it) and the path the folder walk listed. The checks
// read it only through the three accessors; the driver sets it table by table.
#pragma once

#include <string>

#include "schema/table_definition.h"
#include "tablestore/engine_session.h"

namespace veldiag::diagnosis {

// A copy of the current definition.
schema::TableDefinition GetCurrentDefinition();
tablestore::TableHandle GetCurrentTable();
std::string GetCurrentTablePath();

// The driver's (and the tests') way to set the table under test.
void setCurrentTable(schema::TableDefinition definition, tablestore::TableHandle table,
                     std::string path);
// The handle slot itself, so that closing through it leaves the current table at nullptr.
tablestore::TableHandle& currentTableSlot();
const schema::TableDefinition& currentDefinitionRef();

}  // namespace veldiag::diagnosis
