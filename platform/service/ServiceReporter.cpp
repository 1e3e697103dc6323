#include "platform/service/ServiceReporter.h"

#include <unistd.h>

#include "platform/Process.h"
#include "platform/service/ServiceManager.h"
#include "platform/service/ServiceRegistry.h"

namespace platform::service {

bool ReportServiceStatus(const std::string& name, std::uint32_t state, std::uint32_t checkPoint,
                         std::uint32_t waitHint) {
  if (state < kStopped || state > kPaused) return false;
  const std::string folder = RegistryFolder();
  registry::ChangeLock lock(folder);
  if (lock.Error() != kSuccess) return false;
  registry::Entry entry;
  if (registry::ReadEntry(folder, name, entry) != kSuccess) return false;
  // Only a process of the service's own process group reports for it.
  if (entry.pid <= 0 || getpgrp() != entry.pid || !ProcessGroupAlive(entry.pid, entry.startTime)) return false;
  if (state == kStopped) {
    // It reads as stop pending until its process has ended; the check point
    // must not fall meanwhile, or a waiting caller would give up.
    entry.checkPoint += 1;
  } else {
    entry.checkPoint = checkPoint;
    entry.waitHint = waitHint;
  }
  entry.state = state;
  entry.awaitingReport = false;  // the start that waits for it is accepted
  return registry::WriteEntry(folder, entry) == kSuccess;
}

}  // namespace platform::service
