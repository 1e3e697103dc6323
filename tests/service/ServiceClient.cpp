// A second manager for the tests: calls one operation of the service layer in
// a process of its own and prints its result, "<error> <value>".
//   kolvar_service_client [--as-user USER] query|config|create|delete|start|stop|setcmd|report NAME [ARG]
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/service/ServiceManager.h"

namespace svc = platform::service;

namespace {

// Groups, then gid, then uid: once the uid is dropped the process can no longer change its groups
// or gid. An unknown user or any failing step gives false.
bool DropTo(const char* user) {
  const passwd* pw = getpwnam(user);
  return pw && setgroups(0, nullptr) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  // --as-user is taken only as the first two arguments; a failed drop exits with 3, so the caller
  // gets a code instead of output.
  if (i + 1 < argc && std::strcmp(argv[i], "--as-user") == 0) {
    if (!DropTo(argv[i + 1])) return 3;
    i += 2;
  }
  // A missing operation or name exits with 2, as an unknown operation does.
  if (i + 1 >= argc) return 2;
  const std::string op = argv[i], name = argv[i + 1];
  // ARG is optional and is empty when absent; create and setcmd use it as the command line.
  const std::string arg = i + 2 < argc ? argv[i + 2] : "";
  std::uint32_t error = 0;
  std::string value;
  if (op == "query") {
    svc::ServiceStatus status;
    error = svc::QueryServiceStatus(name, status);
    value = std::to_string(status.state);
  } else if (op == "config") {
    svc::ServiceConfig config;
    error = svc::QueryServiceConfig(name, config);
    value = config.commandLine;
  } else if (op == "create") {
    svc::ServiceConfig config;
    config.commandLine = arg;
    error = svc::CreateService(name, config);
  } else if (op == "delete") {
    error = svc::DeleteService(name);
  } else if (op == "start") {
    error = svc::StartService(name);
  } else if (op == "stop") {
    svc::ServiceStatus status;
    error = svc::StopService(name, status);
  } else if (op == "setcmd") {
    svc::ServiceDatabaseLock lock;
    // The command line is changed only while the database lock is held; if the lock is not taken,
    // its error is printed instead.
    error = lock.Locked() ? svc::ChangeServiceCommandLine(name, arg) : lock.Error();
  } else if (op == "report") {
    // The status report's result goes in the value, and the error stays 0.
    value = std::to_string(static_cast<int>(svc::ReportServiceStatus(name, svc::kRunning)));
  } else {
    return 2;
  }
  // Exit 0 only means the call was made; the layer's result is the printed error number.
  std::printf("%u %s\n", error, value.c_str());
  return 0;
}
