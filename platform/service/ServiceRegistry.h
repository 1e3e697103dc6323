#pragma once

// The registry's files, shared by the service layer and the reporting side.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/service/ServiceManager.h"

namespace platform::service::registry {

// One service as its file holds it.
struct Entry {
  std::string name;
  ServiceConfig config;
  std::uint32_t state = kStopped;  // as last set by the layer or reported
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;
  pid_t pid = 0;                // leader of the process group, 0 when none
  std::uint64_t startTime = 0;  // the leader's start time, to tell a recycled id
  bool deletePending = false;
};

// 0, or kErrorServiceDoesNotExist when the folder does not exist (no service
// is installed), or kErrorRegistryUnavailable when it cannot be used.
std::uint32_t CheckFolder(const std::string& folder);
// Creates the folder (mode 0755) when it is missing.
std::uint32_t EnsureFolder(const std::string& folder);

std::uint32_t ReadEntry(const std::string& folder, const std::string& name, Entry& entry);
std::uint32_t WriteEntry(const std::string& folder, const Entry& entry);
std::uint32_t RemoveEntry(const std::string& folder, const std::string& name);

// The state the entry stands for now, from its process group's liveness.
ServiceStatus EffectiveStatus(const Entry& entry);

// The lock every change of the registry is made under (flock, waits). A user
// who may not write the registry cannot take it: kErrorAccessDenied.
class ChangeLock {
 public:
  explicit ChangeLock(const std::string& folder);
  ~ChangeLock();
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

  std::uint32_t Error() const { return error_; }

 private:
  int fd_ = -1;
  std::uint32_t error_ = kSuccess;
};

// The file of the database lock (ServiceDatabaseLock).
std::string DatabaseLockPath(const std::string& folder);

}  // namespace platform::service::registry
