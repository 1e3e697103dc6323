#pragma once

// The registry's files, shared by the service layer and the reporting side.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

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
  std::string executable;       // the file the leader runs, as /proc/<pid>/exe named it at the start
  // That file's device and inode, which a move of the program folder leaves
  // as they are; 0 in an entry of an older version, which compares the path.
  std::uint64_t executableDevice = 0;
  std::uint64_t executableInode = 0;
  // Started, and its program has not made its first status report yet. An
  // entry of an older version, which never waited for one, reads as reported.
  bool awaitingReport = false;
  bool deletePending = false;
};

// Every value of an entry is checked when it is read: a pid is 0 (none) or
// 2..pid_max with a start time, the state 1..7, the other numbers in their
// ranges, a recorded process comes with its executable's absolute path.
// Anything else makes the entry unreadable (kErrorRegistryUnavailable).
pid_t MaxPid();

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

// The registry's locks are files of its folder ".locks", which only the
// registry's owner (root) may enter; they are created with mode 0600. Another
// user can neither open nor hold one: kErrorAccessDenied.
constexpr const char* kLockFolder = ".locks";
constexpr const char* kChangeLockFile = "change";
constexpr const char* kDatabaseLockFile = "database";

// Opens (creating it and the lock folder when missing) a lock file of the
// registry for reading and writing; fd receives it. 0 or the error code.
std::uint32_t OpenLockFile(const std::string& folder, const char* file, int& fd);

// How long a change waits for the change lock that another change holds.
constexpr int kChangeLockWaitMs = 3000;

// The lock every change of the registry is made under (flock). It is tried
// without blocking until kChangeLockWaitMs have passed (`wait`) or once;
// then kErrorServiceRequestTimeout.
class ChangeLock {
 public:
  explicit ChangeLock(const std::string& folder, bool wait = true);
  ~ChangeLock();
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

  std::uint32_t Error() const { return error_; }

 private:
  int fd_ = -1;
  std::uint32_t error_ = kSuccess;
};

}  // namespace platform::service::registry
