#include "platform/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/testing/test_folder.h"

namespace veldiag::platform {
namespace {

using std::chrono::milliseconds;

// Another process that tries for the flock on folder (waiting up to `wait`) and holds what it got
// until told to let go.
class OtherProcess {
 public:
  explicit OtherProcess(const std::filesystem::path& folder, milliseconds wait = milliseconds(0)) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // A fresh open of the folder, as another program's: nothing of this process's locks is
      // shared with it (a forked copy of FolderLock would count the parent's as its own).
      int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      auto deadline = std::chrono::steady_clock::now() + wait;
      bool locked = false;
      while (fd >= 0 && !(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0) &&
             std::chrono::steady_clock::now() < deadline) {
        ::usleep(1000);
      }
      char held = locked ? 'y' : 'n';
      (void)!::write(ready[1], &held, 1);
      char go;
      (void)!::read(release[0], &go, 1);
      ::_exit(0);  // the lock goes with the process
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char held = 'n';
    m_isHolding = ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
  }
  ~OtherProcess() { letGo(); }
  bool isHolding() const { return m_isHolding; }
  void letGo() {
    if (m_release >= 0) ::close(m_release);
    m_release = -1;
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
  bool m_isHolding = false;
};

TEST(FolderLockTest, AnotherProcessWaitsUntilTheHolderLetsGo) {
  testing::TestFolder tree;
  auto folder = tree.folder("Math");
  OtherProcess other(folder);
  ASSERT_TRUE(other.isHolding());

  auto refused = FolderLock::acquire(folder, milliseconds(50));
  ASSERT_FALSE(refused.isOk());
  EXPECT_EQ(refused.status().code(), StatusCode::kBusy);

  other.letGo();
  auto taken = FolderLock::acquire(folder, milliseconds(5000));
  ASSERT_TRUE(taken.isOk()) << taken.status().message();
  EXPECT_TRUE(taken->isHeld());
}

TEST(FolderLockTest, NestsInTheHoldingProcessAndGoesWithTheLastRelease) {
  testing::TestFolder tree;
  auto folder = tree.folder("Math");
  auto outer = FolderLock::acquire(folder, milliseconds(0));
  ASSERT_TRUE(outer.isOk() && outer->isHeld());
  {
    // The same folder by another name is the same lock.
    auto inner = FolderLock::acquire(folder / ".", milliseconds(0));
    ASSERT_TRUE(inner.isOk()) << inner.status().message();
    EXPECT_TRUE(inner->isHeld());
  }
  {
    OtherProcess other(folder, milliseconds(50));
    EXPECT_FALSE(other.isHolding()) << "released with the inner lock, not the outer";
  }
  outer->release();
  OtherProcess other(folder);
  EXPECT_TRUE(other.isHolding());
}

// Two runs in two threads of one process exclude each other as two processes do; only the
// holding thread nests.
TEST(FolderLockTest, AnotherThreadWaitsUntilTheHolderLetsGo) {
  testing::TestFolder tree;
  auto folder = tree.folder("Math");
  auto held = FolderLock::acquire(folder, milliseconds(0));
  ASSERT_TRUE(held.isOk() && held->isHeld());
  Status whileHeld;
  std::thread([&] { whileHeld = FolderLock::acquire(folder, milliseconds(50)).status(); }).join();
  EXPECT_EQ(whileHeld.code(), StatusCode::kBusy);
  bool taken = false;
  std::thread waiter([&] {
    auto lock = FolderLock::acquire(folder, milliseconds(5000));
    taken = lock.isOk() && lock->isHeld();
  });
  std::this_thread::sleep_for(milliseconds(20));
  held->release();
  waiter.join();
  EXPECT_TRUE(taken);
}

TEST(FolderLockTest, AMissingFolderIsNotFound) {
  testing::TestFolder tree;
  auto lock = FolderLock::acquire(tree.path() / "gone", milliseconds(0));
  ASSERT_FALSE(lock.isOk());
  EXPECT_EQ(lock.status().code(), StatusCode::kNotFound);
}

}  // namespace
}  // namespace veldiag::platform
