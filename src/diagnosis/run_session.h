// One diagnosis run's state, owned by whoever starts the run and passed to the driver and the
// checks: the table store's session (the installation, the file-access state with its
// tested-folder list, the engine, the open tables, the repair outcomes and the backups written),
// the checks with their per-run findings, the table under test, the problems found so far and the
// links the walk did not follow. Two runs share nothing, so two may go on at once in two
// threads; one run is used by one thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diagnosis/folder_walk.h"
#include "diagnosis/table_problem.h"
#include "diagnosis/table_validation.h"
#include "fileaccess/installation.h"
#include "tablestore/engine_session.h"

namespace veldiag::diagnosis {

class RunSession {
 public:
  // readOnly: nothing is written; tables open read-only through the store's own engine.
  explicit RunSession(fileaccess::Installation installation, bool readOnly = false);
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  const fileaccess::Installation& installation() const { return store.installation(); }
  bool readOnly() const { return store.readOnly(); }

  tablestore::StoreSession store;
  // One object of each check, in running order.
  std::vector<std::unique_ptr<TableValidation>> validators;
  TableUnderTest current;
  std::vector<TableProblem> problems;
  // Folders and table files the walk did not follow: second names of ones it walked.
  std::vector<SkippedFolder> linksNotFollowed;
};

}  // namespace veldiag::diagnosis
