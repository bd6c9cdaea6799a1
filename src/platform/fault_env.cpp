// See fault_env.h.
#include "platform/fault_env.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <array>
#include <mutex>
#include <optional>
#include <set>

namespace veldiag::platform {

namespace {

// Sized so every FaultPoint up to kDurable, the last enumerator, has a slot: one counter per kind
// plus the kAny and kDurable aggregates.
constexpr size_t kKinds = size_t(FaultPoint::kDurable) + 1;

// The kinds that kDurable stands for; opens, reads, writes, locks, closes and the two aggregates
// are not durable steps.
bool isDurable(FaultPoint point) {
  switch (point) {
    case FaultPoint::kSync:
    case FaultPoint::kTruncate:
    case FaultPoint::kRename:
    case FaultPoint::kRemove:
    case FaultPoint::kCreateFolder:
    case FaultPoint::kSyncFolder:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Holds the one active plan and every counter behind a single mutex; FaultEnv and each FaultFile
// it makes share it by shared_ptr, so operations on files and on the Env feed the same counts.
class FaultEnv::Plan {
 public:
  // Installing a plan zeroes every counter and the failed tally, so nth counts from this call; the
  // open-file set and the rename refusal are left as they are.
  void set(FaultPoint point, int nth, int err, bool failFromThenOn, bool kill) {
    std::lock_guard lock(m_mutex);
    m_point = point;
    m_nth = nth;
    m_err = err;
    m_failFromThenOn = failFromThenOn;
    m_kill = kill;
    m_seen.fill(0);
    m_failed = 0;
  }

  // Before an operation of point: counts it; the errno it is to fail with, or 0 to go on.
  int before(FaultPoint point) {
    std::lock_guard lock(m_mutex);
    // Counted first, whatever the plan, so seen() stays right with no plan or with a kill plan,
    // which never fails anything.
    count(point);
    if (m_nth <= 0 || m_kill || !matches(point)) return 0;
    // The count compared is that of the planned kind, not of point: with kDurable planned, a
    // rename is checked against the durable count. Example: failAt(kWrite, 2) passes write 1,
    // fails write 2, and with failFromThenOn fails writes 3, 4 and on too; nth of 0 or less never
    // fails.
    int n = m_seen[size_t(m_point)];
    if (n != m_nth && !(m_failFromThenOn && n > m_nth)) return 0;
    ++m_failed;
    return m_err;
  }

  // After an operation of point was done (whatever it returned).
  void after(FaultPoint point) {
    std::lock_guard lock(m_mutex);
    // Runs once the operation is done, so its effect has reached the target Env before the kill.
    // before() already raised the count, so equality with nth means this operation was the nth of
    // the planned kind: killAfter(kDurable, 3) dies after the third durable step.
    if (m_nth > 0 && m_kill && matches(point) && m_seen[size_t(m_point)] == m_nth) {
#ifdef _WIN32
      // As abrupt as SIGKILL: no handler, no flush; 137 is the status a shell shows for it.
      TerminateProcess(GetCurrentProcess(), 137);
#else
      ::kill(::getpid(), SIGKILL);
#endif
    }
  }

  // Counts since the last set(); kAny and kDurable give the aggregate counts.
  int seen(FaultPoint point) const {
    std::lock_guard lock(m_mutex);
    return m_seen[size_t(point)];
  }

  // The files open through the Env, for a rename that refuses to replace one of them.
  void setRefuseOpenTargets(bool refuse) {
    // Kept apart from set(), so installing or resetting a plan leaves it unchanged.
    std::lock_guard lock(m_mutex);
    m_refuseOpenTargets = refuse;
  }
  bool refusesOpenTargets() const {
    std::lock_guard lock(m_mutex);
    return m_refuseOpenTargets;
  }
  // A multiset, so a file opened through two handles stays open until both are closed.
  void opened(const FileIdentity& id) {
    std::lock_guard lock(m_mutex);
    m_open.insert(id);
  }
  // Erases one entry only, matching one opened() call; an identity never recorded is ignored.
  void closed(const FileIdentity& id) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_open.find(id); it != m_open.end()) m_open.erase(it);
  }
  bool isOpen(const FileIdentity& id) const {
    std::lock_guard lock(m_mutex);
    return m_open.contains(id);
  }
  // Operations refused by before() since the last set(); kills are not counted here.
  int failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
  }

 private:
  // kAny matches every kind, kDurable only the kinds isDurable accepts.
  bool matches(FaultPoint point) const {
    return m_point == point || m_point == FaultPoint::kAny ||
           (m_point == FaultPoint::kDurable && isDurable(point));
  }
  // One operation raises its own counter and kAny, and kDurable as well when durable, so up to
  // three counters move.
  void count(FaultPoint point) {
    ++m_seen[size_t(point)];
    ++m_seen[size_t(FaultPoint::kAny)];
    if (isDurable(point)) ++m_seen[size_t(FaultPoint::kDurable)];
  }

  mutable std::mutex m_mutex;
  FaultPoint m_point = FaultPoint::kAny;
  // 0 means no plan: before() and after() then only count.
  int m_nth = 0;
  int m_err = EIO;
  bool m_failFromThenOn = false;
  bool m_kill = false;
  std::array<int, kKinds> m_seen{};
  int m_failed = 0;
  bool m_refuseOpenTargets = false;
  // Identities of named files now open through FaultFile wrappers sharing this plan.
  std::multiset<FileIdentity> m_open;
};

namespace {

using Plan = FaultEnv::Plan;

// Runs one operation under the plan: fails it before it starts, or kills after it.
template <class Operation>
auto guarded(Plan& plan, FaultPoint point, const std::string& what, Operation operation)
    -> decltype(operation()) {
  // A refused operation never calls operation() nor after(), so nothing reaches the disk and no
  // kill follows; the error text carries what.
  if (int err = plan.before(point); err != 0) return Status::fromErrno(err, what);
  auto result = operation();
  // after() runs whatever operation() returned, so a failed real operation can still be the step a
  // kill plan stops at.
  plan.after(point);
  return result;
}

// Wraps one File: counted calls go through guarded() with the shared plan, while size,
// permissions, unlock, unflock and the range query pass straight through uncounted.
class FaultFile final : public OpenFile {
 public:
  FaultFile(File file, std::shared_ptr<Plan> plan, std::optional<FileIdentity> identity)
      : m_file(std::move(file)), m_plan(std::move(plan)), m_identity(identity) {
    // Registers the identity as open, which the rename refusal in renameFile consults.
    if (m_identity) m_plan->opened(*m_identity);
  }
  // Drops the open registration when close() was never called.
  ~FaultFile() override { forget(); }
  FaultFile(const FaultFile&) = delete;
  FaultFile& operator=(const FaultFile&) = delete;

  Result<size_t> readAt(uint64_t offset, void* buffer, size_t size) const override {
    return guarded(*m_plan, FaultPoint::kRead, "read",
                   [&] { return m_file.readAt(offset, buffer, size); });
  }
  Status writeAt(uint64_t offset, const void* data, size_t size) override {
    return guarded(*m_plan, FaultPoint::kWrite, "write",
                   [&] { return m_file.writeAt(offset, data, size); });
  }
  Status append(const void* data, size_t size) override {
    return guarded(*m_plan, FaultPoint::kWrite, "write", [&] { return m_file.append(data, size); });
  }
  Result<uint64_t> size() const override { return m_file.size(); }
  Status sync() override {
    return guarded(*m_plan, FaultPoint::kSync, "fsync", [&] { return m_file.sync(); });
  }
  Status truncate(uint64_t size) override {
    return guarded(*m_plan, FaultPoint::kTruncate, "truncate",
                   [&] { return m_file.truncate(size); });
  }
  // Closing an already closed file does nothing and is not counted.
  Status close() override {
    if (!m_file.isOpen()) return Status::ok();
    // Unregistered before the close is tried, so even a failed close leaves the file counted as
    // not open.
    forget();
    if (int err = m_plan->before(FaultPoint::kClose); err != 0) {
      (void)m_file.close();  // the descriptor goes all the same, as after a failed close(2)
      return Status::fromErrno(err, "close");
    }
    Status closed = m_file.close();
    m_plan->after(FaultPoint::kClose);
    return closed;
  }
  Result<unsigned> permissions() const override { return m_file.permissions(); }
  Status setPermissions(unsigned permissions) override {
    return m_file.setPermissions(permissions);
  }
  Status lock(uint64_t offset, uint64_t length, LockKind kind, const LockWait& wait,
              const std::string& busyText) override {
    return guarded(*m_plan, FaultPoint::kLock, "lock",
                   [&] { return m_file.lock(offset, length, kind, wait, busyText); });
  }
  Status unlock(uint64_t offset, uint64_t length) override { return m_file.unlock(offset, length); }
  bool rangeLockedElsewhere(uint64_t offset, uint64_t length) const override {
    return m_file.rangeLockedElsewhere(offset, length);
  }
  Status flock(LockKind kind) override {
    return guarded(*m_plan, FaultPoint::kLock, "flock", [&] { return m_file.flock(kind); });
  }
  Status unflock() override { return m_file.unflock(); }
  bool isFlockSeparate() const override { return m_file.isFlockSeparate(); }

 private:
  // Reset after use, so a later close() or the destructor does not unregister a second time.
  void forget() {
    if (m_identity) m_plan->closed(*m_identity);
    m_identity.reset();
  }

  // mutable: the wrapped File's const reads stay const here.
  mutable File m_file;
  std::shared_ptr<Plan> m_plan;
  std::optional<FileIdentity> m_identity;  // while open, when the file has a name
};

// A failed open passes its status through unwrapped; a successful one is wrapped with the plan
// and, when known, the file's identity.
Result<File> wrapped(Result<File> file, const std::shared_ptr<Plan>& plan,
                     std::optional<FileIdentity> identity = std::nullopt) {
  if (!file) return file.status();
  return File(std::make_unique<FaultFile>(std::move(file).value(), plan, identity));
}

}  // namespace

// Starts with an empty plan: nothing fails and every count is zero.
FaultEnv::FaultEnv(Env& target) : EnvWrapper(target), m_plan(std::make_shared<Plan>()) {}

FaultEnv::~FaultEnv() = default;

void FaultEnv::failAt(FaultPoint point, int nth, int err, bool failFromThenOn) {
  m_plan->set(point, nth, err, failFromThenOn, false);
}

// err 0 is never returned, since before() lets every operation through under a kill plan.
void FaultEnv::killAfter(FaultPoint point, int nth) { m_plan->set(point, nth, 0, false, true); }

// The same state as a fresh Plan: kAny, nth 0, EIO.
void FaultEnv::reset() { m_plan->set(FaultPoint::kAny, 0, EIO, false, false); }

void FaultEnv::refuseReplacingOpenFiles(bool refuse) { m_plan->setRefuseOpenTargets(refuse); }

int FaultEnv::seen(FaultPoint point) const { return m_plan->seen(point); }

int FaultEnv::failed() const { return m_plan->failed(); }

// The identity is looked up by path only after a successful open, so a failed or refused open
// records nothing.
Result<File> FaultEnv::openHostFile(const std::filesystem::path& path, FileMode mode,
                                    unsigned permissions) {
  auto file = guarded(*m_plan, FaultPoint::kOpen, "open " + path.string(),
                      [&] { return target().openHostFile(path, mode, permissions); });
  return wrapped(std::move(file), m_plan, file ? target().fileIdentity(path) : std::nullopt);
}

Result<File> FaultEnv::openRegularBelow(const std::filesystem::path& root,
                                        const std::filesystem::path& relative) {
  auto file = guarded(*m_plan, FaultPoint::kOpen, "open " + (root / relative).string(),
                      [&] { return target().openRegularBelow(root, relative); });
  return wrapped(std::move(file), m_plan,
                 file ? target().fileIdentity(root / relative) : std::nullopt);
}

// The identity is known only when the caller asked for the temporary path.
Result<File> FaultEnv::createTemporaryBeside(const std::filesystem::path& path,
                                             std::filesystem::path* tempPath) {
  auto file = guarded(*m_plan, FaultPoint::kOpen, "create a temporary file beside " + path.string(),
                      [&] { return target().createTemporaryBeside(path, tempPath); });
  return wrapped(std::move(file), m_plan,
                 file && tempPath ? target().fileIdentity(*tempPath) : std::nullopt);
}

// No identity is recorded: an anonymous file has no path, so it never blocks a rename.
Result<File> FaultEnv::createAnonymous(const std::filesystem::path& folder) {
  return wrapped(
      guarded(*m_plan, FaultPoint::kOpen, "create a temporary file in " + folder.string(),
              [&] { return target().createAnonymous(folder); }),
      m_plan);
}

Status FaultEnv::renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string what = "rename " + from.string() + " to " + to.string();
  // The refusal runs inside guarded(), so it is counted as a kRename, can be the nth one itself,
  // and is followed by after().
  return guarded(*m_plan, FaultPoint::kRename, what, [&] {
    if (m_plan->refusesOpenTargets()) {
      // Only a target that exists and that a wrapper of this plan holds open is refused; otherwise
      // the real rename runs.
      if (auto held = target().fileIdentity(to); held && m_plan->isOpen(*held)) {
        return Status::fromErrno(EACCES, what);
      }
    }
    return target().renameFile(from, to);
  });
}

Status FaultEnv::removeHostFile(const std::filesystem::path& path) {
  return guarded(*m_plan, FaultPoint::kRemove, "remove " + path.string(),
                 [&] { return target().removeHostFile(path); });
}

Status FaultEnv::createHostFolder(const std::filesystem::path& folder) {
  return guarded(*m_plan, FaultPoint::kCreateFolder, "create folder " + folder.string(),
                 [&] { return target().createHostFolder(folder); });
}

Status FaultEnv::createFolders(const std::filesystem::path& folder) {
  return guarded(*m_plan, FaultPoint::kCreateFolder, "create folder " + folder.string(),
                 [&] { return target().createFolders(folder); });
}

Status FaultEnv::removeHostFolder(const std::filesystem::path& folder) {
  return guarded(*m_plan, FaultPoint::kRemove, "remove " + folder.string(),
                 [&] { return target().removeHostFolder(folder); });
}

Status FaultEnv::removeTree(const std::filesystem::path& folder) {
  return guarded(*m_plan, FaultPoint::kRemove, "remove " + folder.string(),
                 [&] { return target().removeTree(folder); });
}

Status FaultEnv::syncFolder(const std::filesystem::path& folder) {
  return guarded(*m_plan, FaultPoint::kSyncFolder, "fsync " + folder.string(),
                 [&] { return target().syncFolder(folder); });
}

Status FaultEnv::syncFileSystem(const std::filesystem::path& folder) {
  // Counted as kSyncFolder, the same kind as syncFolder, so it is a durable step.
  return guarded(*m_plan, FaultPoint::kSyncFolder, "sync " + folder.string(),
                 [&] { return target().syncFileSystem(folder); });
}

Result<std::filesystem::path> FaultEnv::createUniqueFolder(const std::filesystem::path& parent,
                                                           std::string_view prefix) {
  return guarded(*m_plan, FaultPoint::kCreateFolder, "create folder in " + parent.string(),
                 [&] { return target().createUniqueFolder(parent, prefix); });
}

Status FaultEnv::removeRegularFiles(const std::filesystem::path& folder) {
  return guarded(*m_plan, FaultPoint::kRemove, "remove the files of " + folder.string(),
                 [&] { return target().removeRegularFiles(folder); });
}

}  // namespace veldiag::platform
