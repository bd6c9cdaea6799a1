// The command-line front end. Each command lives in its own file with an options struct, a setup
// function declared here and a run function: setup adds the command and its options to the
// parser (the options owned by the command's callback) and run does the work once the command
// line is parsed. main() calls every setup function. A run function parses nothing: it calls
// the core, renders the result, and returns the exit code: 0 nothing wrong, 1 problems found,
// 2 usage or I/O error.
#pragma once

#include <CLI/CLI.hpp>

#include "platform/env.h"

namespace veldiag::cli {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitError = 2;

// Shared between main() and the commands: the run's Env, made once by main() from the run's
// settings, through which every command reaches the machine, and the exit code the chosen
// command settles on.
struct CommandContext {
  platform::Env& env;
  int exitCode = kExitOk;
};

// `veldiag table info|dump|verify|reindex FILE.dbf` (table_commands.cpp).
void setupTableCommand(CLI::App& app, CommandContext& context);

// `veldiag sample DIR [--rows N] [--seed S] [--damage] [--prefix]` (sample_command.cpp).
void setupSampleCommand(CLI::App& app, CommandContext& context);

// `veldiag check [--install DIR] [--repair] [--read-only] [--format text|csv|json]`
// (check_command.cpp).
void setupCheckCommand(CLI::App& app, CommandContext& context);

// `veldiag probe [--install DIR] [--format text|json] [--all]` (probe_command.cpp).
void setupProbeCommand(CLI::App& app, CommandContext& context);

// `veldiag package [--install DIR] [--check | --no-check] [-o ZIP] [--format text|json]`
// (package_command.cpp).
void setupPackageCommand(CLI::App& app, CommandContext& context);

// `veldiag upload [--install DIR] --first NAME --last NAME --email ADDR [--zip FILE]`
// (upload_command.cpp).
void setupUploadCommand(CLI::App& app, CommandContext& context);

}  // namespace veldiag::cli
