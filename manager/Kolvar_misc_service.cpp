// Querying and deleting the service and its command line.
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "platform/service/ServiceManager.h"

namespace svc = platform::service;

int GetServiceState(const AnsiString& name) {
  svc::ServiceStatus status;
  const std::uint32_t error = svc::QueryServiceStatus(name, status);
  return static_cast<int>(error == svc::kSuccess ? status.state : error);
}

bool DeleteServiceByName(const AnsiString& name) { return svc::DeleteService(name) == svc::kSuccess; }

AnsiString GetServiceBinaryPath(const AnsiString& name) {
  svc::ServiceConfig config;
  if (svc::QueryServiceConfig(name, config) != svc::kSuccess) return "";
  return config.commandLine;
}

bool SetServiceBinaryPath(const AnsiString& name, const AnsiString& exePath) {
  const svc::ServiceDatabaseLock lock;
  if (!lock.Locked()) return false;
  return svc::ChangeServiceCommandLine(name, ServiceCommandLine(exePath, name)) == svc::kSuccess;
}
