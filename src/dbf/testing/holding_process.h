// For tests: another program that has files open, started as a real process (/usr/bin/python3,
// so its name shows as "python3") and stopped when the object goes. It either only holds a
// descriptor on each file (no lock of any kind) or also takes a shared flock on the whole file,
// as independent engines mark a shared open. Also a one-shot probe: whether another process may
// take a flock on a file now (file_holders.h, formats.md "Locking").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/child_process.h"

namespace veldiag::dbf::testing {

class HoldingProcess {
 public:
  enum class How { kOpenOnly, kSharedFlock };
  HoldingProcess(const std::vector<std::filesystem::path>& files, How how);
  ~HoldingProcess();
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  bool holding() const { return m_holding; }  // it opened (and locked) every file
  int pid() const { return m_process.pid(); }
  // What a failure text names it by: "pid 4242 (python3)".
  std::string named() const;

 private:
  platform::ChildProcess m_process;  // closing its input lets it end
  bool m_holding = false;
};

// Whether a flock(LOCK_EX|LOCK_NB) (or LOCK_SH with exclusive false) on path from another
// process is refused; nullopt when the probe could not run.
std::optional<bool> flockRefusedToAnotherProcess(const std::filesystem::path& path,
                                                 bool exclusive = true);

}  // namespace veldiag::dbf::testing
