#include "platform/fault_injection.h"

#include <mutex>

namespace veldiag::platform {

namespace {

struct Plan {
  FaultPoint point = FaultPoint::kOpen;
  int nth = 0;
  int err = EIO;
  bool failFromThenOn = false;
  int seen = 0;
  int failed = 0;
};

std::atomic<bool> g_active{false};
std::mutex g_mutex;
Plan g_plan;

}  // namespace

ScopedFaultInjection::ScopedFaultInjection(FaultPoint point, int nth, int err,
                                           bool failFromThenOn) {
  std::lock_guard lock(g_mutex);
  g_plan = Plan{point, nth, err, failFromThenOn, 0, 0};
  g_active.store(true, std::memory_order_relaxed);
}

ScopedFaultInjection::~ScopedFaultInjection() {
  std::lock_guard lock(g_mutex);
  g_active.store(false, std::memory_order_relaxed);
}

int ScopedFaultInjection::seen() const {
  std::lock_guard lock(g_mutex);
  return g_plan.seen;
}

int ScopedFaultInjection::failed() const {
  std::lock_guard lock(g_mutex);
  return g_plan.failed;
}

bool shouldFail(FaultPoint point, int& err) {
  if (!g_active.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(g_mutex);
  if (!g_active.load(std::memory_order_relaxed) || g_plan.point != point) return false;
  ++g_plan.seen;
  bool fail = g_plan.seen == g_plan.nth || (g_plan.failFromThenOn && g_plan.seen > g_plan.nth);
  if (!fail) return false;
  ++g_plan.failed;
  err = g_plan.err;
  return true;
}

}  // namespace veldiag::platform
