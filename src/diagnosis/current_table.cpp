/*
 * Keeps one process-wide table under test in a function-local static that is built on first use.
 * The getters return copies, while currentTableSlot and currentDefinitionRef hand out references
 * into that same state.
 */
#include "diagnosis/current_table.h"

namespace veldiag::diagnosis {
namespace {

struct CurrentTableState {
  schema::TableDefinition definition;
  tablestore::TableHandle table = nullptr;
  std::string path;
};

CurrentTableState& state() {
  static CurrentTableState s;
  return s;
}

}  // namespace

schema::TableDefinition GetCurrentDefinition() { return state().definition; }
tablestore::TableHandle GetCurrentTable() { return state().table; }
std::string GetCurrentTablePath() { return state().path; }

void setCurrentTable(schema::TableDefinition definition, tablestore::TableHandle table,
                     std::string path) {
  state().definition = std::move(definition);
  state().table = table;
  state().path = std::move(path);
}

// Writing through this reference changes what GetCurrentTable returns afterwards, since both read
// the same static; closing the handle to nullptr here is seen by every later reader.
tablestore::TableHandle& currentTableSlot() { return state().table; }
const schema::TableDefinition& currentDefinitionRef() { return state().definition; }

}  // namespace veldiag::diagnosis
