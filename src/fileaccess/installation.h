// The installation a job works on: the installation folder as Windows path text, exactly as
// start-up builds it (AppPath), its database folder (AppPath + "\Databases"), VelDiag's settings
// and the Env (platform/env.h) through which every layer below reaches the machine. It is a value,
// made once by whoever starts a job (the command line from --install) and passed down; nothing in
// it changes during a run, so jobs on other threads may share one.
#pragma once

#include <string>
#include <string_view>

#include "base/settings.h"
#include "platform/env.h"

namespace veldiag::fileaccess {

struct Installation {
  // The installation folder as Windows path text ("C:\Quenvale").
  std::string appPath;
  // appPath + "\Databases".
  std::string databasesPath;
  // The run's settings: env's, read once where the Env was made.
  Settings settings;
  // The door to the machine; never null. Owned by whoever starts the jobs, and outlives them.
  platform::Env* env;

  // The installation at this Windows path text, reached through env.
  static Installation atAppPath(std::string_view appPath, platform::Env& env);

  // From the --install argument: Windows path text ("C:\Quenvale", "\\server\share\Quenvale") as
  // it is, else a host folder (relative to the current folder) turned into Windows text.
  static Installation fromArgument(std::string_view given, platform::Env& env);

  // databasesPath + "\Quenvale": the folder the database check walks.
  std::string productDatabasesPath() const { return databasesPath + "\\Quenvale"; }
};

}  // namespace veldiag::fileaccess
