#include "platform/service/ServiceManager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Process.h"
#include "platform/service/CommandLine.h"
#include "platform/service/ProgramCheck.h"
#include "platform/service/ServiceProcess.h"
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
std::uint32_t ReadLiveEntry(const std::string& folder, const std::string& name, Entry& entry, ServiceStatus& status) {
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
  ChangeLock lock(folder, false);  // a query never waits for a lock
  if (lock.Error() == kSuccess) {
    Entry again;
    ServiceStatus ignored;
    ReadLiveEntry(folder, name, again, ignored);
  }
  return kErrorServiceDoesNotExist;
}

// True while another program holds the database lock.
bool DatabaseLocked(const std::string& folder) {
  int fd = -1;
  if (registry::OpenLockFile(folder, registry::kDatabaseLockFile, fd) != kSuccess) return false;
  const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

// Fills the program and arguments from the command line, or the command line
// from them.
std::uint32_t CompleteProgram(ServiceConfig& config) {
  if (config.program.empty()) {
    std::vector<std::string> args = SplitCommandLine(config.commandLine);
    if (args.empty() || args.front().empty()) return kErrorInvalidParameter;
    config.program = args.front();
    config.arguments.assign(args.begin() + 1, args.end());
  } else {
    config.commandLine = RenderCommandLine(config.program, config.arguments);
  }
  return kSuccess;
}

// Resolves the service's program and, when root starts it, makes sure that
// no other user can change what will run as root.
std::uint32_t CheckProgram(const Entry& entry, std::string& resolved, std::string* refusal) {
  const std::uint32_t error = ResolveProgram(entry.config.program, resolved);
  if (error != kSuccess) return error;
  std::string why;
  if (geteuid() == 0 && !OnlyRootCanChange(resolved, why)) {
    if (refusal) *refusal = "refused to run " + entry.config.program + " as root: " + why;
    return kErrorAccessDenied;
  }
  return kSuccess;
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

std::uint32_t CreateService(const std::string& name, const ServiceConfig& given) {
  if (!ValidName(name) || given.displayName.size() > 256) return kErrorInvalidName;
  ServiceConfig config = given;
  if (const std::uint32_t error = CompleteProgram(config); error != kSuccess) return error;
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

namespace {

std::uint32_t ChangeProgram(const std::string& name, ServiceConfig change) {
  if (const std::uint32_t error = CompleteProgram(change); error != kSuccess) return error;
  return ChangeEntry(name, [&](const std::string& folder, Entry& entry, const ServiceStatus&) {
    if (entry.deletePending) return std::uint32_t{kErrorServiceMarkedForDelete};
    entry.config.commandLine = change.commandLine;
    entry.config.program = change.program;
    entry.config.arguments = change.arguments;
    return registry::WriteEntry(folder, entry);
  });
}

}  // namespace

std::uint32_t ChangeServiceCommandLine(const std::string& name, const std::string& commandLine) {
  ServiceConfig change;
  change.commandLine = commandLine;
  return ChangeProgram(name, change);
}

std::uint32_t ChangeServiceProgram(const std::string& name, const std::string& program,
                                   const std::vector<std::string>& arguments) {
  if (program.empty()) return kErrorInvalidParameter;
  ServiceConfig change;
  change.program = program;
  change.arguments = arguments;
  return ChangeProgram(name, change);
}

namespace {

// How long a program that never reported may take to end once killed.
constexpr int kForcedEndWaitMs = 10000;
constexpr auto kReportPollInterval = std::chrono::milliseconds(5);

// Whether the entry still names the process recorded in `started` and that
// process has made its first report.
bool HasReported(const std::string& folder, const Entry& started) {
  Entry now;
  return registry::ReadEntry(folder, started.name, now) == kSuccess && now.pid == started.pid &&
         now.startTime == started.startTime && !now.awaitingReport;
}

// Waits, without the change lock (the program's report takes it), until the
// program recorded in `started` has made its first report.
std::uint32_t AwaitFirstReport(const std::string& folder, const Entry& started, int boundMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    if (HasReported(folder, started)) return kSuccess;
    // Looked at once more when it has ended: it may have reported just before.
    if (!ServiceProcessAlive(started)) return HasReported(folder, started) ? kSuccess : kErrorProcessAborted;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kReportPollInterval);
  }
  // No report in time: it must not run on unseen. Under the change lock no
  // report comes in between the last look and the kill.
  {
    const ChangeLock lock(folder);
    if (lock.Error() == kSuccess && HasReported(folder, started)) return kSuccess;
    KillProcessGroup(started.pid, started.startTime, 0);
  }
  // Its end is awaited without the lock, which other changes need meanwhile.
  KillProcessGroup(started.pid, started.startTime, kForcedEndWaitMs);
  return kErrorServiceRequestTimeout;
}

// The entry of a service whose processes were just signalled to end.
std::uint32_t RecordStopPending(const std::string& folder, Entry& entry, ServiceStatus& status) {
  entry.state = kStopPending;
  entry.checkPoint = 0;
  entry.waitHint = kPendingWaitHintMs;
  const std::uint32_t error = registry::WriteEntry(folder, entry);
  if (error == kSuccess) status = {kStopPending, 0, kPendingWaitHintMs, entry.pid};
  return error;
}

}  // namespace

std::uint32_t StartService(const std::string& name, std::string* refusal, int reportBoundMs) {
  std::string registry;
  Entry started;
  const std::uint32_t recorded =
      ChangeEntry(name, [&](const std::string& folder, Entry& entry, const ServiceStatus& status) {
        if (entry.deletePending) return std::uint32_t{kErrorServiceMarkedForDelete};
        if (entry.config.startType == kDisabled) return std::uint32_t{kErrorServiceDisabled};
        if (status.state != kStopped) return std::uint32_t{kErrorServiceAlreadyRunning};
        if (DatabaseLocked(folder)) return std::uint32_t{kErrorServiceDatabaseLocked};
        std::string program;
        if (const std::uint32_t error = CheckProgram(entry, program, refusal); error != kSuccess) return error;

        // The checked file runs, by its resolved path: no link on the way can
        // be changed in between.
        SpawnOptions options;
        options.argv = {program};
        options.argv.insert(options.argv.end(), entry.config.arguments.begin(), entry.config.arguments.end());
        options.extraEnvironment = {{kRegistryVariable, folder}};
        const SpawnResult spawned = SpawnDetached(options);
        if (!spawned.ok()) return SpawnError(spawned.error);
        const auto stat = ReadProcessStat(spawned.pid);
        // Already ended and gone: it cannot have reported, with nothing recorded yet.
        if (!stat || spawned.pid < 2) return std::uint32_t{kErrorProcessAborted};

        entry.state = kStartPending;
        entry.checkPoint = 0;
        entry.waitHint = kPendingWaitHintMs;
        entry.pid = spawned.pid;
        entry.startTime = stat->startTime;
        entry.executable = program;
        const auto identity = FileIdentityOf(program);
        entry.executableDevice = identity ? identity->device : 0;
        entry.executableInode = identity ? identity->inode : 0;
        entry.awaitingReport = true;
        const std::uint32_t error = registry::WriteEntry(folder, entry);
        if (error != kSuccess) SignalService(entry, SIGKILL);  // not recorded: it must not run unseen
        registry = folder;
        started = entry;
        return error;
      });
  if (recorded != kSuccess) return recorded;
  return AwaitFirstReport(registry, started, reportBoundMs);
}

std::uint32_t StopService(const std::string& name, ServiceStatus& status) {
  return ChangeEntry(name, [&status](const std::string& folder, Entry& entry, const ServiceStatus& current) {
    if (current.state == kStopped) return std::uint32_t{kErrorServiceNotActive};
    if (current.state != kRunning && current.state != kPaused) return std::uint32_t{kErrorServiceCannotAcceptControl};
    if (const std::uint32_t error = SignalService(entry, SIGTERM); error != kSuccess) return error;
    return RecordStopPending(folder, entry, status);
  });
}

std::uint32_t TerminateService(const std::string& name, int signal, ServiceStatus& status) {
  return ChangeEntry(name, [&](const std::string& folder, Entry& entry, const ServiceStatus& current) {
    if (current.state == kStopped) return std::uint32_t{kErrorServiceNotActive};
    if (const std::uint32_t error = SignalService(entry, signal); error != kSuccess) return error;
    return RecordStopPending(folder, entry, status);
  });
}

ServiceDatabaseLock::ServiceDatabaseLock() {
  error_ = registry::OpenLockFile(RegistryFolder(), registry::kDatabaseLockFile, fd_);
  if (error_ != kSuccess) return;
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0)
    error_ = errno == EWOULDBLOCK ? kErrorServiceDatabaseLocked : kErrorRegistryUnavailable;
}

ServiceDatabaseLock::~ServiceDatabaseLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform::service
