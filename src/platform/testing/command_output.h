// For tests only: what an independent tool prints, for tests that hold our files against other
// readers (file, fc-query, lnkinfo, ...).
#pragma once

#include <string>

namespace veldiag::platform::testing {

// The standard output of a shell command line ("" when it cannot be started). The caller builds
// the line only from fixed text and its own temporary paths; nothing is quoted here.
std::string commandOutput(const std::string& commandLine);

}  // namespace veldiag::platform::testing
