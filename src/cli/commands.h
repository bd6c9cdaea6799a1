// The command-line front end: each command lives in its own file and registers itself here.
// A command parses its options, calls the core, renders the result, and sets the exit code:
// 0 nothing wrong, 1 problems found, 2 usage or I/O error.
#pragma once

#include <CLI/CLI.hpp>

namespace veldiag::cli {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitError = 2;

// Shared between main() and the commands: the exit code the chosen command settles on.
struct CommandContext {
  int exitCode = kExitOk;
};

// `veldiag table info|dump FILE.dbf` (table_commands.cpp).
void addTableCommands(CLI::App& app, CommandContext& context);
// `veldiag sample DIR [--rows N] [--seed S] [--damage]` (sample_command.cpp).
void addSampleCommand(CLI::App& app, CommandContext& context);

// `veldiag check [--install DIR] [--repair] [--read-only] [--format text|csv|json]`.
void addCheckCommand(CLI::App& app, CommandContext& context);

}  // namespace veldiag::cli
