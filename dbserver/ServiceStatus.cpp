/*
 * Reports the program's service states with a check point counter, and checks the service registry
 * to see whether this process group's leader is the process recorded for the service.
 */
#include "dbserver/ServiceStatus.h"

#include <unistd.h>

#include "platform/Process.h"
#include "platform/service/ServiceManager.h"
#include "platform/service/ServiceRegistry.h"
#include "platform/service/ServiceReporter.h"

namespace dbserver {

bool ServiceStatus::KnownAsTheService() const {
  namespace registry = platform::service::registry;
  if (!name_) return false;
  // Under the lock that the layer's start records the service's process
  // under: the same test as a report's.
  const std::string folder = platform::service::RegistryFolder();
  const registry::ChangeLock lock(folder);
  registry::Entry entry;
  // True only when the lock was taken, the entry was read, it records a positive pid, this process
  // group is led by that pid, and that group still runs with the recorded start time.
  return lock.Error() == platform::service::kSuccess &&
         registry::ReadEntry(folder, *name_, entry) == platform::service::kSuccess && entry.pid > 0 &&
         getpgrp() == entry.pid && platform::ProcessGroupAlive(entry.pid, entry.startTime);
}

bool ServiceStatus::Report(std::uint32_t state) {
  using namespace platform::service;
  // Without a service name nothing is reported, and the report counts as accepted.
  if (!name_) return true;
  const bool pending = state == kStartPending || state == kStopPending;
  // For example, start pending reported three times gives check points 1, 2 and 3, then running
  // gives 0, and a later stop pending starts again at 1.
  checkPoint_ = pending && state == state_ ? checkPoint_ + 1 : (pending ? 1 : 0);
  state_ = state;
  constexpr std::uint32_t kWaitHintMs = 10000;
  return ReportServiceStatus(*name_, state, checkPoint_, pending ? kWaitHintMs : 0);
}

}  // namespace dbserver
