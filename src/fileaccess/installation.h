// The installation a job works on: the installation folder as Windows path text, exactly as
// start-up builds it (AppPath), its database folder (AppPath + "\Databases"), VelDiag's settings
// and the host that Windows path text resolves through. It is a value, made once by whoever
// starts a job (the command line from --install) and passed down; nothing in it changes during a
// run, so jobs on other threads may share one.
#pragma once

#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/settings.h"

namespace veldiag::fileaccess {

struct Installation {
  // The installation folder as Windows path text ("C:\Quenvale").
  std::string appPath;
  // appPath + "\Databases".
  std::string databasesPath;
  platform::Settings settings;
  // The host the installation was found through; never null. The layers below resolve through
  // platform::currentHost(), which is this host unless a test installs another.
  platform::Host* host;

  // The installation at this Windows path text, with the process's settings and host unless
  // others are given.
  static Installation atAppPath(std::string_view appPath);
  static Installation atAppPath(std::string_view appPath, platform::Settings settings,
                                platform::Host& host);

  // From the --install argument: Windows path text ("C:\Quenvale", "\\server\share\Quenvale") as
  // it is, else a host folder (relative to the current folder) turned into Windows text.
  static Installation fromArgument(std::string_view given);

  // databasesPath + "\Quenvale": the folder the database check walks.
  std::string productDatabasesPath() const { return databasesPath + "\\Quenvale"; }
};

}  // namespace veldiag::fileaccess
