// Start-up: finding the installation as the product's start-up finds it, letting the user pick
// one when several are found, and probing it. The front ends supply the notice and the picker.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment/probe.h"
#include "fileaccess/installation.h"

namespace veldiag::startup {

struct StartHooks {
  // The start-up notice's text ("Please wait . . .", then the probe's stages).
  std::function<void(std::string_view)> notify;
  // Asked only with two or more candidates; returns the chosen entry's text.
  std::function<std::string(const std::vector<std::string>&)> pick;
};

struct StartOutcome {
  std::vector<std::string> candidates;                   // in discovery order
  std::optional<fileaccess::Installation> installation;  // none: nothing found or nothing picked
  std::optional<environment::ProbeFacts> facts;          // when an installation was probed
};

// The candidate installation folders, as Windows path text, in discovery order.
std::vector<std::string> findInstallFolders();

// The whole start sequence: find, pick, probe.
StartOutcome startUp(const StartHooks& hooks);

}  // namespace veldiag::startup
