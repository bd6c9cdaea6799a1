// The texts of the diagnostic package, made from the values the window shows (the probe's facts,
// the check's report), so the window and the command line write identical files: the report
// general.txt, and the grids that become database_issues.csv and system_files.csv. The texts are
// UTF-8 like every text of the program; package.h converts them for the files.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "diagnosis/check_installation.h"
#include "diagnosis/grid_csv.h"
#include "environment/probe.h"
#include "platform/env.h"

namespace veldiag::package {

// "mm/dd/yyyy hh:mm" of time on env's local clock (24-hour clock).
std::string reportDate(platform::Env& env, std::chrono::system_clock::time_point time);

// The report's sixteen lines joined by CR LF, without a line end after the last (the file write
// adds it): the title, the date of now (on env's local clock), the General Information labels,
// the Folders texts.
std::string buildGeneralReport(platform::Env& env, const environment::ProbeFacts& facts,
                               std::chrono::system_clock::time_point now);

// The system file grid: the header "File", "Registered", "File Size", then per file its name,
// "YES", "NO" or "N\A", and its size + " bytes".
std::vector<diagnosis::GridRow> systemFilesGrid(const environment::ProbeFacts& facts);

// The problem grid of a check's report; without a check, its header row only.
std::vector<diagnosis::GridRow> problemGrid(const diagnosis::CheckReport* report);

}  // namespace veldiag::package
