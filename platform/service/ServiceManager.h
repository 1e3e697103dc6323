#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/service/ServiceReporter.h"

// The service layer: a machine-wide registry of services (a folder that only
// root may write, one file per service) with the meaning of the Windows
// service control manager. Starting runs the service's program with its
// arguments, without a shell, as a detached process in a process group of its
// own; the service program reports its state through ReportServiceStatus;
// stopping sends SIGTERM to the members of that group. Every operation gives 0
// or an error code as Windows numbers them. Names, programs and arguments are
// in the system's form (UTF-8), as the started program receives them.
//
// Trust: only root changes the registry or takes its locks (which no other
// user can open, so none can hold them), and no lock is waited for without a
// bound. A service started by root runs only a program that only root can
// change. A process is signalled only when its pid, start time and executable
// (by device and inode, so a moved program folder changes nothing) are the
// ones the layer recorded when it started it.
namespace platform::service {

enum ServiceError : std::uint32_t {
  kSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorAccessDenied = 5,
  kErrorInvalidParameter = 87,
  kErrorInvalidName = 123,
  kErrorBadExeFormat = 193,
  kErrorServiceRequestTimeout = 1053,
  kErrorServiceDatabaseLocked = 1055,
  kErrorServiceAlreadyRunning = 1056,
  kErrorServiceDisabled = 1058,
  kErrorServiceDoesNotExist = 1060,
  kErrorServiceCannotAcceptControl = 1061,
  kErrorServiceNotActive = 1062,
  // The registry cannot be opened or an entry of it cannot be read: neither a
  // state nor a code that the callers act on.
  kErrorRegistryUnavailable = 1065,
  kErrorProcessAborted = 1067,
  kErrorServiceMarkedForDelete = 1072,
  kErrorServiceExists = 1073,
};

enum StartType : std::uint32_t { kAutoStart = 2, kDemandStart = 3, kDisabled = 4 };
constexpr std::uint32_t kServiceOwnProcess = 0x10;
constexpr std::uint32_t kErrorControlNormal = 1;

struct ServiceStatus {
  std::uint32_t state = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;  // milliseconds
  pid_t processId = 0;         // leader of the service's process group, 0 when stopped
};

struct ServiceConfig {
  std::string displayName;  // the name when empty
  // The program and its arguments, kept apart so that no character of a path
  // changes what runs. When `program` is empty, CreateService takes both from
  // `commandLine` (Windows-style quoting); when it is set, the command line is
  // rendered from them: the program and each argument in double quotes, after
  // a blank. Queries fill all three.
  std::string commandLine;
  std::string program;
  std::vector<std::string> arguments;
  std::uint32_t serviceType = kServiceOwnProcess;
  std::uint32_t startType = kDemandStart;
  std::uint32_t errorControl = kErrorControlNormal;
};

// The registry's folder: $KOLVAR_SERVICE_REGISTRY when set, else
// /var/lib/kolvar/services. Started services get the variable too.
constexpr const char* kRegistryVariable = "KOLVAR_SERVICE_REGISTRY";
constexpr const char* kDefaultRegistryFolder = "/var/lib/kolvar/services";
std::string RegistryFolder();

std::uint32_t CreateService(const std::string& name, const ServiceConfig& config);
// A service that is not stopped is marked and removed once it has stopped.
std::uint32_t DeleteService(const std::string& name);
// A service whose process group has ended (every thread of every member)
// reads as stopped; one that has reported stopped but whose process still runs
// reads as stop pending.
std::uint32_t QueryServiceStatus(const std::string& name, ServiceStatus& status);
std::uint32_t QueryServiceConfig(const std::string& name, ServiceConfig& config);
// Replace the command line only; callers hold a ServiceDatabaseLock.
std::uint32_t ChangeServiceCommandLine(const std::string& name, const std::string& commandLine);
std::uint32_t ChangeServiceProgram(const std::string& name, const std::string& program,
                                   const std::vector<std::string>& arguments);
// How long a start waits for the started program's first status report: as
// long as Windows waits for a service that never reports.
constexpr int kStartReportBoundMs = 30000;

// Refused unless stopped. Starts the program and returns once it runs and has
// made its first status report (ReportServiceStatus); the state is start
// pending until it reports running. A program that ends before it has
// reported is refused with kErrorProcessAborted (the state reads stopped);
// one that has not reported within `reportBoundMs` is ended by force with its
// process group and refused with kErrorServiceRequestTimeout. The program
// must be an absolute path. Run by root, the program file and every folder
// above it must belong to root and be writable by no other user (a folder
// with the sticky bit excepted), or the start is refused with
// kErrorAccessDenied and `refusal` (when given) says why.
std::uint32_t StartService(const std::string& name, std::string* refusal = nullptr,
                           int reportBoundMs = kStartReportBoundMs);
// Refused unless running (or paused); the state is stop pending until the
// process has ended. `status` receives the state right after the request.
std::uint32_t StopService(const std::string& name, ServiceStatus& status);
// The service manager's own end of a service, in any state but stopped (a
// start pending one included, which takes no stop control): `signal` (SIGTERM
// to ask, SIGKILL to force) goes to every member of its process group, each
// checked as a stop checks it. The state reads stop pending until the group
// has ended. `status` receives the state right after the signal; 0 or the
// error code (kErrorServiceNotActive when it is stopped).
std::uint32_t TerminateService(const std::string& name, int signal, ServiceStatus& status);

// The registry's database lock, taken without waiting for the life of the
// object; while it is held no service can be started. Only root can take it.
class ServiceDatabaseLock {
 public:
  ServiceDatabaseLock();
  ~ServiceDatabaseLock();
  ServiceDatabaseLock(const ServiceDatabaseLock&) = delete;
  ServiceDatabaseLock& operator=(const ServiceDatabaseLock&) = delete;

  bool Locked() const { return error_ == kSuccess; }
  std::uint32_t Error() const { return error_; }

 private:
  int fd_ = -1;
  std::uint32_t error_ = kSuccess;
};

}  // namespace platform::service
