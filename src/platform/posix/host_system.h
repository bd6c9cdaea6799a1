// What the host says about itself: the name of its distribution (os-release's PRETTY_NAME) and
// its kernel (uname's system name and release), for the facts a diagnosis reports beside the
// Windows version its Wine prefix claims.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace veldiag::platform {

// The value of PRETTY_NAME in os-release text (shell-style assignments, one per line; the value
// may be quoted in "..." or '...' with backslash escapes inside double quotes); "" when absent.
std::string prettyNameOf(std::string_view osReleaseText);

// PRETTY_NAME of /etc/os-release, else of /usr/lib/os-release; "" when neither names one.
std::string hostSystemName(Env& env);

// "<sysname> <release>" from uname ("Linux 6.1.0-18-amd64"); "" when uname fails.
std::string hostKernel();

}  // namespace veldiag::platform
