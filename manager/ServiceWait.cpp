#include "manager/ServiceWait.h"

#include <algorithm>

#include "platform/Env.h"
#include "platform/SysPath.h"

namespace svc = platform::service;

namespace {

bool IsPending(std::uint32_t state) {
  return state == svc::kStartPending || state == svc::kStopPending || state == svc::kContinuePending ||
         state == svc::kPausePending;
}

}  // namespace

int ServicePollIntervalMs(std::uint32_t waitHintMs) {
  // One tenth of the hint, clamped: 30000 gives 3000 ms, 5000 gives 1000 and 200000 gives 10000.
  return static_cast<int>(std::clamp<std::uint32_t>(waitHintMs / 10, 1000, 10000));
}

bool WaitForServiceState(const AnsiString& name, std::uint32_t target, svc::ServiceStatus status) {
  platform::Env& env = platform::env();
  const std::int64_t deadline = env.MonotonicNs() + std::int64_t{kServiceWaitBoundMs} * 1000000;
  while (status.state != target && IsPending(status.state) && env.MonotonicNs() < deadline) {
    // The check point before the sleep, to compare with the next answer.
    const std::uint32_t checkPoint = status.checkPoint;
    env.SleepMs(ServicePollIntervalMs(status.waitHint));
    svc::ServiceStatus next;
    if (svc::QueryServiceStatus(platform::SysText(name), next) != svc::kSuccess) break;
    status = next;
    // A check point lower than the last one means the service started over rather than progressed,
    // so the wait ends.
    if (status.checkPoint < checkPoint) break;
  }
  // The result is true only when the last status read is the target state.
  return status.state == target;
}
