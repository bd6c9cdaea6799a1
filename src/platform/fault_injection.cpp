/*
 * Process-wide fault injection with two separate mechanisms. A ScopedFaultInjection installs one
 * plan for its lifetime, and shouldFail, asked before an operation, counts it by kind and says
 * whether to fail it and with which errno, by the same nth and fail-from-then-on rule as FaultEnv.
 * Apart from it, atomic counters track durable steps: failFileOperation and killAfterFileOperation
 * set a target and zero its count, shouldFailFileOperation reports the nth try, and
 * fileOperationDone kills the process after the nth finished step.
 */
#include "platform/fault_injection.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <mutex>

namespace veldiag::platform {

namespace {

constexpr size_t kKinds = size_t(FaultPoint::kAny) + 1;

struct Plan {
  FaultPoint point = FaultPoint::kOpen;
  int nth = 0;
  int err = EIO;
  bool failFromThenOn = false;
  std::array<int, kKinds> seen{};  // per kind; [kAny] over all kinds
  int failed = 0;
};

std::atomic<bool> g_active{false};
std::mutex g_mutex;
Plan g_plan;

// The durable steps. Two runs may repair at once in two threads, so the counts are atomic; a
// plan to kill or fail is a test's, made while one repair runs.
std::atomic<int> g_killAt{0};
std::atomic<int> g_stepsSeen{0};
std::atomic<int> g_failAt{0};
std::atomic<int> g_stepsTried{0};

}  // namespace

ScopedFaultInjection::ScopedFaultInjection(FaultPoint point, int nth, int err,
                                           bool failFromThenOn) {
  std::lock_guard lock(g_mutex);
  g_plan = Plan{point, nth, err, failFromThenOn, {}, 0};
  g_active.store(true, std::memory_order_relaxed);
}

ScopedFaultInjection::~ScopedFaultInjection() {
  std::lock_guard lock(g_mutex);
  g_active.store(false, std::memory_order_relaxed);
}

int ScopedFaultInjection::seen() const { return seen(g_plan.point); }

int ScopedFaultInjection::seen(FaultPoint kind) const {
  std::lock_guard lock(g_mutex);
  return g_plan.seen[size_t(kind)];
}

int ScopedFaultInjection::failed() const {
  std::lock_guard lock(g_mutex);
  return g_plan.failed;
}

bool shouldFail(FaultPoint point, int& err) {
  // A lock-free exit when no scope is active; checked again under the lock, since the destructor
  // may have ended the scope meanwhile.
  if (!g_active.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(g_mutex);
  if (!g_active.load(std::memory_order_relaxed)) return false;
  ++g_plan.seen[size_t(point)];
  ++g_plan.seen[size_t(FaultPoint::kAny)];
  if (g_plan.point != point && g_plan.point != FaultPoint::kAny) return false;
  int count = g_plan.seen[size_t(g_plan.point)];
  bool fail = count == g_plan.nth || (g_plan.failFromThenOn && count > g_plan.nth);
  if (!fail) return false;
  ++g_plan.failed;
  err = g_plan.err;
  return true;
}

void fileOperationDone() {
  int seen = ++g_stepsSeen;
  int killAt = g_killAt.load();
  // Kills only on exactly the nth step; a target of 0 never kills.
  if (killAt > 0 && seen == killAt) ::kill(::getpid(), SIGKILL);
}

bool shouldFailFileOperation() {
  int tried = ++g_stepsTried;
  int failAt = g_failAt.load();
  return failAt > 0 && tried == failAt;
}

void failFileOperation(int nth) {
  // The try count restarts, so nth counts from this call; 0 disables failing.
  g_failAt = nth;
  g_stepsTried = 0;
}

void killAfterFileOperation(int nth) {
  g_killAt = nth;
  g_stepsSeen = 0;
}

int fileOperationsSeen() { return g_stepsSeen.load(); }

}  // namespace veldiag::platform
