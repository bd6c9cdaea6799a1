// The diagnostic package as the commands build it (`veldiag package`, and `veldiag upload`
// without --zip): the core's package job (package/package_job.h) with the product's question
// asked on a terminal, progress on stderr, and Ctrl-C ending the job cleanly (the earlier zip
// kept).
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "diagnosis/check_installation.h"
#include "fileaccess/installation.h"
#include "package/package_job.h"

namespace veldiag::cli {

// kAsk: the product's question when stdin and stdout are terminals, else no check.
enum class CheckChoice { kAsk, kCheck, kNoCheck };

// Whether the database is to be checked first; asks on a terminal for kAsk.
bool checkWanted(CheckChoice choice);

// command names the command in messages; zipPath empty: the installation's own package path.
// Progress (check percentages, package steps) goes to stderr when showProgress. A check that
// cannot run is said on stderr and the package goes on without one.
Result<package::PackageJobResult> buildPackageFor(const char* command,
                                                  const fileaccess::Installation& installation,
                                                  CheckChoice checkChoice,
                                                  const std::filesystem::path& zipPath,
                                                  bool showProgress);

}  // namespace veldiag::cli
