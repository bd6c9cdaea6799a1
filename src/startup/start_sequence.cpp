#include "startup/start_sequence.h"

namespace veldiag::startup {

std::vector<std::string> findInstallFolders() { return {}; }

StartOutcome startUp(const StartHooks&) { return {}; }

}  // namespace veldiag::startup
