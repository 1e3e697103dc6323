// Installing, starting and stopping the service.
#include "manager/ServiceNames.h"
#include "manager/ServiceWait.h"
#include "manager/Zemtar_misc.h"

namespace svc = platform::service;

bool InstallService(const AnsiString& name, const AnsiString& exePath, bool autoStart, const AnsiString& account,
                    [[maybe_unused]] const AnsiString& password) {
  // Services run as root here; there is no other account to run one under.
  if (!account.empty()) return false;
  svc::ServiceConfig config;
  config.displayName = name;
  config.commandLine = ServiceCommandLine(exePath, name);
  config.serviceType = svc::kServiceOwnProcess;
  config.startType = autoStart ? svc::kAutoStart : svc::kDemandStart;
  config.errorControl = svc::kErrorControlNormal;
  return svc::CreateService(name, config) == svc::kSuccess;
}

bool StartServiceByName(const AnsiString& name, bool wait) {
  if (svc::StartService(name) != svc::kSuccess) return false;
  if (!wait) return true;
  svc::ServiceStatus status;
  if (svc::QueryServiceStatus(name, status) != svc::kSuccess) return false;
  return WaitForServiceState(name, svc::kRunning, status);
}

bool StopServiceByName(const AnsiString& name, bool wait) {
  svc::ServiceStatus status;
  if (svc::StopService(name, status) != svc::kSuccess) return false;
  if (!wait) return true;
  if (svc::QueryServiceStatus(name, status) != svc::kSuccess) return false;
  return WaitForServiceState(name, svc::kStopped, status);
}
