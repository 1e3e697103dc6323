#include "platform/service/ServiceManager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/Process.h"
#include "platform/service/CommandLine.h"
#include "platform/service/ServiceRegistry.h"

namespace platform::service {
namespace {

using registry::ChangeLock;
using registry::Entry;

constexpr std::uint32_t kPendingWaitHintMs = 2000;

bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= 256 && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

std::uint32_t SpawnError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENOEXEC: return kErrorBadExeFormat;
    default: return kErrorServiceRequestTimeout;
  }
}

// Reads the entry under the change lock and settles a deletion that was
// waiting for the service to stop: such a service no longer exists.
std::uint32_t ReadLiveEntry(const std::string& folder, const std::string& name, Entry& entry,
                            ServiceStatus& status) {
  if (const std::uint32_t error = registry::ReadEntry(folder, name, entry); error != kSuccess) return error;
  status = registry::EffectiveStatus(entry);
  if (entry.deletePending && status.state == kStopped) {
    registry::RemoveEntry(folder, name);
    return kErrorServiceDoesNotExist;
  }
  return kSuccess;
}

// Runs `change` under the change lock on the service's entry, read anew
// and with its state as it stands now.
template <typename Change>
std::uint32_t ChangeEntry(const std::string& name, Change change) {
  const std::string folder = RegistryFolder();
  ChangeLock lock(folder);
  if (lock.Error() != kSuccess) return lock.Error();
  Entry entry;
  ServiceStatus status;
  if (const std::uint32_t error = ReadLiveEntry(folder, name, entry, status); error != kSuccess) return error;
  return change(folder, entry, status);
}

// Reads an entry without the change lock, which readers who may not write the
// registry cannot take. A service whose deletion waited for it to stop is
// removed (by whoever may) and reads as not installed.
std::uint32_t ReadEntryForQuery(const std::string& folder, const std::string& name, Entry& entry,
                                ServiceStatus& status) {
  if (const std::uint32_t error = registry::ReadEntry(folder, name, entry); error != kSuccess) return error;
  status = registry::EffectiveStatus(entry);
  if (!entry.deletePending || status.state != kStopped) return kSuccess;
  ChangeLock lock(folder);
  if (lock.Error() == kSuccess) {
    Entry again;
    ServiceStatus ignored;
    ReadLiveEntry(folder, name, again, ignored);
  }
  return kErrorServiceDoesNotExist;
}

// True while another program holds the database lock.
bool DatabaseLocked(const std::string& folder) {
  const int fd = open(registry::DatabaseLockPath(folder).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

}  // namespace

std::string RegistryFolder() {
  const char* value = std::getenv(kRegistryVariable);
  std::string folder = value && *value ? value : kDefaultRegistryFolder;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(folder, ec);
  if (!ec) folder = absolute.lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::uint32_t CreateService(const std::string& name, const ServiceConfig& config) {
  if (!ValidName(name) || config.displayName.size() > 256) return kErrorInvalidName;
  if (config.commandLine.empty()) return kErrorInvalidParameter;
  const std::string folder = RegistryFolder();
  if (const std::uint32_t error = registry::EnsureFolder(folder); error != kSuccess) return error;
  ChangeLock lock(folder);
  if (lock.Error() != kSuccess) return lock.Error();
  Entry existing;
  ServiceStatus status;
  const std::uint32_t found = ReadLiveEntry(folder, name, existing, status);
  if (found == kSuccess) return existing.deletePending ? kErrorServiceMarkedForDelete : kErrorServiceExists;
  if (found != kErrorServiceDoesNotExist) return found;
  Entry entry;
  entry.name = name;
  entry.config = config;
  if (entry.config.displayName.empty()) entry.config.displayName = name;
  return registry::WriteEntry(folder, entry);
}

std::uint32_t DeleteService(const std::string& name) {
  return ChangeEntry(name, [&](const std::string& folder, Entry& entry, const ServiceStatus& status) {
    if (entry.deletePending) return std::uint32_t{kErrorServiceMarkedForDelete};
    if (status.state == kStopped) return registry::RemoveEntry(folder, name);
    entry.deletePending = true;
    return registry::WriteEntry(folder, entry);
  });
}

std::uint32_t QueryServiceStatus(const std::string& name, ServiceStatus& status) {
  Entry entry;
  return ReadEntryForQuery(RegistryFolder(), name, entry, status);
}

std::uint32_t QueryServiceConfig(const std::string& name, ServiceConfig& config) {
  Entry entry;
  ServiceStatus status;
  if (const std::uint32_t error = ReadEntryForQuery(RegistryFolder(), name, entry, status); error != kSuccess)
    return error;
  config = entry.config;
  return kSuccess;
}

std::uint32_t ChangeServiceCommandLine(const std::string& name, const std::string& commandLine) {
  if (commandLine.empty()) return kErrorInvalidParameter;
  return ChangeEntry(name, [&](const std::string& folder, Entry& entry, const ServiceStatus&) {
    if (entry.deletePending) return std::uint32_t{kErrorServiceMarkedForDelete};
    entry.config.commandLine = commandLine;
    return registry::WriteEntry(folder, entry);
  });
}

std::uint32_t StartService(const std::string& name) {
  return ChangeEntry(name, [](const std::string& folder, Entry& entry, const ServiceStatus& status) {
    if (entry.deletePending) return std::uint32_t{kErrorServiceMarkedForDelete};
    if (entry.config.startType == kDisabled) return std::uint32_t{kErrorServiceDisabled};
    if (status.state != kStopped) return std::uint32_t{kErrorServiceAlreadyRunning};
    if (DatabaseLocked(folder)) return std::uint32_t{kErrorServiceDatabaseLocked};

    SpawnOptions options;
    options.argv = SplitCommandLine(entry.config.commandLine);
    options.extraEnvironment = {{kRegistryVariable, folder}};
    const SpawnResult spawned = SpawnDetached(options);
    if (!spawned.ok()) return SpawnError(spawned.error);

    const auto stat = ReadProcessStat(spawned.pid);
    entry.state = kStartPending;
    entry.checkPoint = 0;
    entry.waitHint = kPendingWaitHintMs;
    entry.pid = spawned.pid;
    entry.startTime = stat ? stat->startTime : 0;
    const std::uint32_t error = registry::WriteEntry(folder, entry);
    if (error != kSuccess) kill(-spawned.pid, SIGKILL);  // not recorded: it must not run unseen
    return error;
  });
}

std::uint32_t StopService(const std::string& name, ServiceStatus& status) {
  return ChangeEntry(name, [&status](const std::string& folder, Entry& entry, const ServiceStatus& current) {
    if (current.state == kStopped) return std::uint32_t{kErrorServiceNotActive};
    if (current.state != kRunning && current.state != kPaused) return std::uint32_t{kErrorServiceCannotAcceptControl};
    if (kill(-entry.pid, SIGTERM) != 0)
      return std::uint32_t{errno == EPERM ? kErrorAccessDenied : kErrorServiceNotActive};
    entry.state = kStopPending;
    entry.checkPoint = 0;
    entry.waitHint = kPendingWaitHintMs;
    const std::uint32_t error = registry::WriteEntry(folder, entry);
    if (error == kSuccess) status = {kStopPending, 0, kPendingWaitHintMs, entry.pid};
    return error;
  });
}

ServiceDatabaseLock::ServiceDatabaseLock() {
  const std::string folder = RegistryFolder();
  if (const std::uint32_t state = registry::CheckFolder(folder); state != kSuccess) {
    error_ = state;
    return;
  }
  fd_ = open(registry::DatabaseLockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = errno == EACCES || errno == EPERM || errno == EROFS ? kErrorAccessDenied : kErrorRegistryUnavailable;
    return;
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0)
    error_ = errno == EWOULDBLOCK ? kErrorServiceDatabaseLocked : kErrorRegistryUnavailable;
}

ServiceDatabaseLock::~ServiceDatabaseLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform::service
