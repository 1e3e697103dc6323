#pragma once

#include <cstdint>
#include <string>

namespace platform::service {

// Service states, as the Windows service control manager numbers them.
enum ServiceState : std::uint32_t {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
  kContinuePending = 5,
  kPausePending = 6,
  kPaused = 7,
};

// Called by a service program: reports the state of the service `name` that
// this process runs as, with its check point and wait hint; the first report
// lets the start that waits for it return. False when this process is not
// that service's process or the registry cannot be written.
bool ReportServiceStatus(const std::string& name, std::uint32_t state, std::uint32_t checkPoint = 0,
                         std::uint32_t waitHint = 0);

}  // namespace platform::service
