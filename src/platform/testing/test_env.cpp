// See test_env.h.
#include "platform/testing/test_env.h"

namespace veldiag::platform::testing {

PosixEnv& systemEnv() {
  // Built on the first call and kept for the test program. The run settings are loaded twice, once
  // for the host config and once for the Env.
  static PosixEnv env(HostConfig::fromEnvironment(loadRunSettings()), loadRunSettings());
  return env;
}

std::unique_ptr<PosixEnv> mappedEnv(HostConfig config, const std::string& settingsText) {
  // The settings come only from the given text.
  return std::make_unique<PosixEnv>(std::move(config), Settings(settingsText));
}

}  // namespace veldiag::platform::testing
