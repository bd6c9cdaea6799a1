// For tests only: Envs (platform/env.h) for the code under test. systemEnv() is this machine as
// the command line would see it (the Wine prefix of WINEPREFIX, the settings of the process), made
// once for the test program; mappedEnv() maps the drives a test gives (temporary folders), with
// settings from text, so a test never depends on the machine it runs on.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/posix_env.h"

namespace veldiag::platform::testing {

PosixEnv& systemEnv();

// An Env whose drives and shares are config's (Z: stays unmapped unless config maps it), with
// the settings in settingsText (INI text; the process environment's VELDIAG_* over it).
std::unique_ptr<PosixEnv> mappedEnv(HostConfig config, const std::string& settingsText = "");

}  // namespace veldiag::platform::testing
