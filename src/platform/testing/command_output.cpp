/*
 * Runs a shell command line through popen and collects everything it writes to standard output
 * until the stream ends.
 */
#include "platform/testing/command_output.h"

#include <cstdio>

namespace veldiag::platform::testing {

std::string commandOutput(const std::string& commandLine) {
  std::string out;
  if (FILE* pipe = ::popen(commandLine.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace veldiag::platform::testing
