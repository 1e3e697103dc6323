#pragma once

#include <cstdint>
#include <functional>

#include "platform/Cp1251.h"

// A stop of the server's service that always ends, as a service manager's
// stop timeout makes it: a server that has not ended within the bound is
// ended by force with its process group (its program and the server it runs).

// How long a stop may take before its processes are ended by force: a
// service manager's usual stop timeout.
inline constexpr int kServiceStopBoundMs = 90000;
// How long a forced end may take, every process of the group gone.
inline constexpr int kForcedServiceEndMs = 10000;

struct ServiceStopResult {
  bool stopped = false;  // the service reads stopped (or is not installed) at the end
  bool forced = false;   // its processes were ended by force
  // The service layer's error code when it refused a query or the stop;
  // 0 when it answered.
  std::uint32_t refusal = 0;
  AnsiString cause;  // why it is not stopped, for the error log
};

// Stops the service, whether it runs, is paused, is start pending (its
// processes are asked to end) or already stop pending, and waits until it has
// stopped; one that has not stopped within kServiceStopBoundMs is ended by
// force and waited for kForcedServiceEndMs more, with an ERROR line in the
// log. `onWait` runs between two looks (the window repaints).
ServiceStopResult StopServiceWithin(const AnsiString& name, const std::function<void()>& onWait = {});

// The status line's words after a stop that had to be forced.
AnsiString ForcedStopStatus();

// The bound of a stop that a window's timer follows by itself: once it has
// passed, EndIfOverdue ends the service's processes by force.
class ServiceStopDeadline {
 public:
  // Starts the bound now.
  void Start();
  void Clear() { startedNs_ = -1; }
  bool Active() const { return startedNs_ >= 0; }
  // Ends the service by force (ERROR line in the log) when the bound has
  // passed and it has not stopped; true when it did so.
  bool EndIfOverdue(const AnsiString& name);

 private:
  std::int64_t startedNs_ = -1;
};
