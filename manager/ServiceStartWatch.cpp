/*
 * Follows one service start over repeated looks. The constructor fixes the start time and the
 * query, which by default asks about kDBServiceName. Next ends the wait on a query error or a
 * stopped service. The first look past start pending is recorded, and PastBound measures `boundMs`
 * from it. While the start is pending, Next checks the overall bound from construction and the
 * stall bound, which restarts each time the check point changes.
 */
#include "manager/ServiceStartWatch.h"

#include <string>

#include "manager/ServiceNames.h"
#include "manager/ServiceRefusal.h"
#include "platform/Env.h"
#include "platform/SysPath.h"
#include "platform/service/ServiceReporter.h"

namespace svc = platform::service;

namespace {

// Nanoseconds per millisecond.
constexpr std::int64_t kMsNs = 1000000;

}  // namespace

ServiceStartWatch::ServiceStartWatch(int boundMs, ServiceQuery query)
    : boundNs_(std::int64_t{boundMs} * kMsNs),
      query_(query ? std::move(query)
                   : [](svc::ServiceStatus&
                            status) { return svc::QueryServiceStatus(platform::SysText(kDBServiceName), status); }),
      startedNs_(platform::env().MonotonicNs()),
      movedNs_(startedNs_) {}

ServiceStartWatch::Look ServiceStartWatch::Next() {
  svc::ServiceStatus status;
  const std::uint32_t error = query_(status);
  // A failed query's error code takes the place of the state, so the check below tells the two
  // apart.
  const int state = static_cast<int>(error == svc::kSuccess ? status.state : error);
  if (!IsServiceStateCode(state)) return {state, StateQueryRefusal(state)};
  if (state == svc::kStopped) return {state, "the server's service has stopped"};
  const std::int64_t nowNs = platform::env().MonotonicNs();
  if (state != svc::kStartPending) {
    // Only the first look past start pending sets the time, so later looks never push the bound
    // back.
    if (pastStartNs_ < 0) pastStartNs_ = nowNs;
    return {state, {}};
  }
  // Any change of the check point, up or down, counts as progress and restarts the stall bound.
  if (status.checkPoint != checkPoint_) {
    checkPoint_ = status.checkPoint;
    movedNs_ = nowNs;
  }
  // 3,600,000 ms divided by 60,000 reads as "60 min".
  if (nowNs - startedNs_ >= std::int64_t{kServerStartBoundMs} * kMsNs)
    return {state, "the server did not start within " + std::to_string(kServerStartBoundMs / 60000) + " min"};
  // 60,000 ms divided by 1,000 reads as "60 s".
  if (nowNs - movedNs_ >= std::int64_t{kStartStallBoundMs} * kMsNs)
    return {state, "the server has made no progress in its start for " + std::to_string(kStartStallBoundMs / 1000) +
                       " s (its program's check point stood)"};
  return {state, {}};
}

bool ServiceStartWatch::PastBound() const {
  return pastStartNs_ >= 0 && platform::env().MonotonicNs() >= pastStartNs_ + boundNs_;
}
