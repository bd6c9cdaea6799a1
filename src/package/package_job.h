// The package job, as both front ends run it: the facts at the moment of the call, the optional
// database check with automatic repair, then the build. The window runs it on a worker thread
// (its progress and a stop request come back through the callbacks); the command line runs it
// in place. Each front end asks the question before it in its own way, with the one text here,
// when packageQuestionDue says so.
//
// A check that was cancelled is never packaged as a whole one: the question is asked again
// (Yes runs a whole check), and a partial check that goes in anyway is said to be partial in the
// package's manifest and in the result. A check cancelled during the job ends the job
// (kCancelled) after the front end has seen the partial report.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "base/result.h"
#include "diagnosis/check_installation.h"
#include "environment/probe.h"
#include "fileaccess/installation.h"
#include "package/package.h"

namespace veldiag::package {

// The question and its title; lines joined by CR LF (a front end turns them into its own).
inline constexpr std::string_view kCheckQuestionTitle = "Diagnostic";
inline constexpr std::string_view kCheckQuestion =
    "Would you like to analyze the database for errors before uploading the diagnostic data?\r\n"
    "\r\n"
    "This may take a few minutes, but it will produce more detailed information.";

// Whether to ask before packaging, given the check the front end shows (none when no check has
// finished): when its problem list is empty, or when the check was cancelled.
bool packageQuestionDue(const std::optional<diagnosis::CheckReport>& shown);

struct PackageJob {
  // The facts as shown now (the window's, after a Fix the fixed ones); none: probed by the job
  // after the check, so the package says what the machine says at that moment.
  std::optional<environment::ProbeFacts> facts;
  // The check the front end shows; it goes into the package unless a check runs.
  std::optional<diagnosis::CheckReport> shownCheck;
  // Run the database check with automatic repair first (the answer Yes).
  bool checkFirst = false;
  PackageOptions options;
};

struct PackageJobCallbacks {
  // Before each table of the check, with the share done (0 to 100).
  diagnosis::Progress checkProgress;
  // The check's report as soon as it ends, cancelled or not (the window fills its grid).
  std::function<void(const diagnosis::CheckReport&)> checkEnded;
  PackageProgress progress;
  // Ends the check after the table under way, or the build at its next step or read.
  std::stop_token stop;
};

struct PackageJobResult {
  Package package;
  PackageInputs inputs;  // what the package was made from (facts, check, why no check)
};

// Runs the job. Failures: kCancelled (a stop request; the earlier zip stays), or buildPackage's.
// A check that cannot run (no database folder) leaves the package without one, saying why.
Result<PackageJobResult> runPackageJob(const fileaccess::Installation& installation,
                                       const PackageJob& job,
                                       const PackageJobCallbacks& callbacks = {});

}  // namespace veldiag::package
