#pragma once

#include <cstdint>
#include <functional>

#include "platform/Cp1251.h"
#include "platform/service/ServiceManager.h"

// How long the manager waits for the server's service while its server
// starts: as long as the server program reports the server getting on with
// the start (its check point moves only then), whatever the start takes.

// The longest start the manager waits for: the recovery of a large database
// on a slow disk takes many minutes.
inline constexpr int kServerStartBoundMs = 60 * 60 * 1000;
// A start whose check point stands this long has made no progress: its
// server is stopped or hung.
inline constexpr int kStartStallBoundMs = 60000;

// The service layer's answer about the server's service: its error code (0
// for success) and its status.
using ServiceQuery = std::function<std::uint32_t(platform::service::ServiceStatus&)>;

// One look after another at the server's service. While it reads start
// pending the wait goes on, up to kServerStartBoundMs, unless its check point
// stands for kStartStallBoundMs; from the first look that finds it past start
// pending the caller's `boundMs` runs. The clock runs from construction.
class ServiceStartWatch {
 public:
  // `query` asks the service layer about the server's service (tests give
  // their own).
  explicit ServiceStartWatch(int boundMs, ServiceQuery query = {});

  struct Look {
    int state = 0;     // the service's state, or the error of the query
    AnsiString ended;  // why the wait is over (stopped, no progress, too long); empty while it goes on
  };
  Look Next();
  // Whether `boundMs` have passed since the first look past start pending.
  bool PastBound() const;

 private:
  std::int64_t boundNs_;
  ServiceQuery query_;
  std::int64_t startedNs_;
  std::int64_t movedNs_;  // when the check point last moved
  std::uint32_t checkPoint_ = 0;
  std::int64_t pastStartNs_ = -1;  // the first look past start pending
};
