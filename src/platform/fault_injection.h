// Failing host operations on request, for tests of the layers above: "the 3rd write fails with
// ENOSPC" lets a repair test prove that a failed write leaves the original files as they were,
// and an I/O-error loop can fail each write in turn. The host layer asks shouldFail() before each
// operation of a kind; without an active ScopedFaultInjection nothing ever fails (one relaxed
// atomic load per operation).
#pragma once

#include <atomic>
#include <cerrno>

namespace veldiag::platform {

enum class FaultPoint {
  kOpen,          // HostFile::open
  kRead,          // HostFile reads
  kWrite,         // HostFile::write
  kClose,         // HostFile::close (flush and, for kReplace, the move into place)
  kRename,        // Host::rename
  kRemove,        // Host::removeFile, Host::removeFolder
  kCreateFolder,  // Host::createFolder
};

// While alive, the nth operation of that kind (1-based, counted from construction) fails with
// err; with failFromThenOn also every later one.
class ScopedFaultInjection {
 public:
  ScopedFaultInjection(FaultPoint point, int nth, int err = EIO, bool failFromThenOn = false);
  ~ScopedFaultInjection();
  ScopedFaultInjection(const ScopedFaultInjection&) = delete;
  ScopedFaultInjection& operator=(const ScopedFaultInjection&) = delete;

  // Operations of the kind seen so far, and how many were failed.
  int seen() const;
  int failed() const;
};

// True when this operation is to fail; sets err to the errno to report.
bool shouldFail(FaultPoint point, int& err);

}  // namespace veldiag::platform
