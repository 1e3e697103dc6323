// Installing, starting and stopping the service. The service layer holds
// names and command lines in the system's form.
#include "foundation/Zemtar_showdebug.h"
#include "manager/ServiceNames.h"
#include "manager/ServiceWait.h"
#include "manager/Zemtar_misc.h"
#include "platform/SysPath.h"

namespace svc = platform::service;
using platform::SysText;

bool InstallService(const AnsiString& name, const AnsiString& exePath, bool autoStart, const AnsiString& account,
                    [[maybe_unused]] const AnsiString& password) {
  // Services run as root here; there is no other account to run one under.
  if (!account.empty()) return false;
  svc::ServiceConfig config;
  config.displayName = SysText(name);
  // Kept apart, rendered as ServiceCommandLine gives it.
  config.program = SysText(exePath);
  config.arguments = {SysText(name)};
  config.serviceType = svc::kServiceOwnProcess;
  config.startType = autoStart ? svc::kAutoStart : svc::kDemandStart;
  config.errorControl = svc::kErrorControlNormal;
  return svc::CreateService(SysText(name), config) == svc::kSuccess;
}

bool StartServiceByName(const AnsiString& name, bool wait) {
  std::string refusal;
  if (svc::StartService(SysText(name), &refusal) != svc::kSuccess) {
    if (!refusal.empty()) ShowDebug(0, 0, "in StartServiceByName() " + platform::FromSysText(refusal));
    return false;
  }
  if (!wait) return true;
  svc::ServiceStatus status;
  if (svc::QueryServiceStatus(SysText(name), status) != svc::kSuccess) return false;
  return WaitForServiceState(name, svc::kRunning, status);
}

bool StopServiceByName(const AnsiString& name, bool wait) {
  svc::ServiceStatus status;
  if (svc::StopService(SysText(name), status) != svc::kSuccess) return false;
  if (!wait) return true;
  if (svc::QueryServiceStatus(SysText(name), status) != svc::kSuccess) return false;
  return WaitForServiceState(name, svc::kStopped, status);
}
