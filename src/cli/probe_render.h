// What `veldiag probe` prints: the facts of the diagnostic window's General Information, Folders
// and System Files tabs, as text (one line per fact: the window's label, then its value, in the
// colour the window gives it) or as JSON (every fact with its text, colour and whether it flags
// its tab, the course rows, every system file row, the host facts and what discovery met).
// Pure functions of their arguments, so the command's output is tested without a machine.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/installation_choice.h"
#include "environment/probe.h"

namespace veldiag::cli {

struct ProbeTextOptions {
  bool colour = false;  // ANSI colours (a terminal, NO_COLOR unset or empty)
  bool all = false;     // every system file row as the grid shows it, not only the summaries
};

// The window's tab captions, by tab index.
inline constexpr const char* kProbeTabCaptions[4] = {"General Information", "Folders", "Databases",
                                                     "System Files"};

std::string probeText(const environment::ProbeFacts& facts, const ProbeTextOptions& options);

// installation: the Windows path text probed; discovery: what finding it met (candidates and
// shortcuts that could not be read; empty with --install).
nlohmann::ordered_json probeJson(const environment::ProbeFacts& facts,
                                 const std::string& installation,
                                 const std::vector<std::string>& candidates,
                                 const std::vector<UnreadableShortcut>& unreadableShortcuts);

}  // namespace veldiag::cli
