// Querying and deleting the service and its command line. The service layer
// holds names and command lines in the system's form.
#include "foundation/Zemtar_showdebug.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "platform/SysPath.h"
#include "platform/service/RegistryTrust.h"
#include "platform/service/ServiceManager.h"

namespace svc = platform::service;
using platform::SysText;

int GetServiceState(const AnsiString& name) {
  svc::ServiceStatus status;
  const std::uint32_t error = svc::QueryServiceStatus(SysText(name), status);
  return static_cast<int>(error == svc::kSuccess ? status.state : error);
}

bool DeleteServiceByName(const AnsiString& name) { return svc::DeleteService(SysText(name)) == svc::kSuccess; }

AnsiString GetServiceBinaryPath(const AnsiString& name) {
  svc::ServiceConfig config;
  if (svc::QueryServiceConfig(SysText(name), config) != svc::kSuccess) return "";
  return platform::FromSysText(config.commandLine);
}

bool SetServiceBinaryPath(const AnsiString& name, const AnsiString& exePath) {
  const svc::ServiceDatabaseLock lock;
  if (!lock.Locked()) return false;
  // The program and the name are kept apart: no character of the program
  // folder's name can change what the service runs.
  return svc::ChangeServiceProgram(SysText(name), SysText(exePath), {SysText(name)}) == svc::kSuccess;
}

void LogServiceRegistryRefusals() {
  svc::registry::SetRefusalLog([](const std::string& why) { ShowDebug(0, 0, platform::FromSysText(why)); });
}
