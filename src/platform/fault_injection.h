// Failing host operations on request, for tests of the layers above: "the 3rd write fails with
// ENOSPC" lets a repair test prove that a failed write leaves the original files as they were,
// and an I/O-error loop can fail each write in turn. Every operation of file.h (and so of the
// engine, the repair and the host's files) asks shouldFail() first; without an active
// ScopedFaultInjection nothing ever fails (one relaxed atomic load per operation).
//
// Apart from these single operations, a caller whose work must survive a crash at any point (the
// repair) marks each of its durable steps with fileOperationDone(); a test can have the process
// killed right after the nth step, or the nth step fail (see table_repair_crash_test.cpp).
#pragma once

#include <atomic>
#include <cerrno>

namespace veldiag::platform {

enum class FaultPoint {
  kOpen,          // File::open (and the temporary files), so HostFile::open
  kRead,          // File::readAt, so HostFile reads
  kWrite,         // File::writeAt, File::append, so HostFile::write
  kSync,          // File::sync
  kTruncate,      // File::truncate
  kLock,          // File::lock, File::flock
  kClose,         // HostFile::close (flush and, for kReplace, the move into place)
  kRename,        // renameFile, replaceFile, Host::rename
  kRemove,        // removeFile, Host::removeFile, Host::removeFolder
  kCreateFolder,  // createFolders, Host::createFolder
  kSyncFolder,    // syncFolder, syncFileSystem
  kAny,           // every kind above, counted together
};

// While alive, the nth operation of that kind (1-based, counted from construction; for kAny the
// nth operation of any kind) fails with err; with failFromThenOn also every later one. A test
// runs the table store on a failing host with
//   ScopedFaultInjection failing(FaultPoint::kWrite, n, ENOSPC, /*failFromThenOn=*/true);
// which fails every write from the nth on, the engine's included.
class ScopedFaultInjection {
 public:
  ScopedFaultInjection(FaultPoint point, int nth, int err = EIO, bool failFromThenOn = false);
  ~ScopedFaultInjection();
  ScopedFaultInjection(const ScopedFaultInjection&) = delete;
  ScopedFaultInjection& operator=(const ScopedFaultInjection&) = delete;

  // Operations of the injected kind seen so far, and how many were failed.
  int seen() const;
  int failed() const;
  // Operations of one kind seen so far (kAny: of every kind).
  int seen(FaultPoint kind) const;
};

// True when this operation is to fail; sets err to the errno to report.
bool shouldFail(FaultPoint point, int& err);

// A durable step of a caller done (a whole-file write, copy, move or remove of the repair, or an
// engine step between them).
void fileOperationDone();
// True when the test hook asks the step being tried now to fail (counts the try).
bool shouldFailFileOperation();
// Test hook: the nth step tried from now fails without touching anything; 0 = never.
void failFileOperation(int nth);
// Test hook: the process kills itself (SIGKILL) right after the nth step from now; 0 = never.
void killAfterFileOperation(int nth);
// Steps counted since the last killAfterFileOperation (or the start of the process).
int fileOperationsSeen();

}  // namespace veldiag::platform
