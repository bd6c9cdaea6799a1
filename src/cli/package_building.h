// The diagnostic package as the commands build it (`veldiag package`, and `veldiag upload`
// without --zip): the installation probed, the database checked with automatic repair when
// chosen (or when the user says yes to the product's question on a terminal), then the package.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "diagnosis/check_installation.h"
#include "fileaccess/installation.h"
#include "package/package.h"

namespace veldiag::cli {

// kAsk: the product's question when stdin and stdout are terminals, else no check.
enum class CheckChoice { kAsk, kCheck, kNoCheck };

struct BuiltPackage {
  package::Package package;
  std::optional<diagnosis::CheckReport> check;  // none: not checked
};

// command names the command in messages; zipPath empty: the installation's own package path.
// Progress (check percentages, package steps) goes to stderr when showProgress.
Result<BuiltPackage> buildPackageFor(const char* command,
                                     const fileaccess::Installation& installation,
                                     CheckChoice checkChoice, const std::filesystem::path& zipPath,
                                     bool showProgress);

}  // namespace veldiag::cli
