#include "manager/ServiceStop.h"

#include <signal.h>

#include <string>

#include "foundation/Zemtar_showdebug.h"
#include "platform/Env.h"
#include "platform/SysPath.h"
#include "platform/service/ServiceManager.h"
#include "platform/service/ServiceReporter.h"

namespace svc = platform::service;

namespace {

constexpr int kPollMs = 100;
constexpr std::int64_t kMsNs = 1000000;

AnsiString Seconds(int ms) { return std::to_string(ms / 1000); }

AnsiString Refused(const char* what, std::uint32_t error) {
  return AnsiString("the service layer refused ") + what + " (error " + std::to_string(error) + ")";
}

// Ends the service's processes by force, with an ERROR line in the log: 0 or
// the error of the signal.
std::uint32_t EndByForce(const AnsiString& name, const std::string& service) {
  ShowDebug(0, 0,
            "the service \"" + name + "\" did not stop within " + Seconds(kServiceStopBoundMs) +
                " s: its processes are ended by force");
  svc::ServiceStatus after;
  return svc::TerminateService(service, SIGKILL, after);
}

// Asks the service to end in the way its state takes: a stop control while it
// runs or is paused, its processes signalled while it is start pending. A
// service already stopping needs no request. 0 or the error of the request;
// a state that changed in between gives kErrorServiceCannotAcceptControl,
// and the request is made again on the next look.
std::uint32_t RequestEnd(const std::string& name, std::uint32_t state) {
  svc::ServiceStatus after;
  if (state == svc::kRunning || state == svc::kPaused) return svc::StopService(name, after);
  if (state == svc::kStopPending) return svc::kSuccess;
  return svc::TerminateService(name, SIGTERM, after);
}

}  // namespace

AnsiString ForcedStopStatus() {
  return Cp("Служба сервера БД не остановилась за ") + Seconds(kServiceStopBoundMs) +
         Cp(" с, её процессы завершены принудительно.");
}

ServiceStopResult StopServiceWithin(const AnsiString& name, const std::function<void()>& onWait) {
  const std::string service = platform::SysText(name);
  platform::Env& env = platform::env();
  std::int64_t deadlineNs = env.MonotonicNs() + std::int64_t{kServiceStopBoundMs} * kMsNs;
  bool requested = false;
  ServiceStopResult result;
  for (;;) {
    svc::ServiceStatus status;
    const std::uint32_t error = svc::QueryServiceStatus(service, status);
    // Nothing is installed, so nothing runs.
    if (error == svc::kErrorServiceDoesNotExist || (error == svc::kSuccess && status.state == svc::kStopped)) {
      result.stopped = true;
      return result;
    }
    if (error != svc::kSuccess) {
      result.refusal = error;
      result.cause = Refused("the query of its state", error);
      return result;
    }
    if (!requested) {
      const std::uint32_t asked = RequestEnd(service, status.state);
      requested = asked == svc::kSuccess;
      if (!requested && asked != svc::kErrorServiceCannotAcceptControl && asked != svc::kErrorServiceNotActive) {
        result.refusal = asked;
        result.cause = Refused("the stop", asked);
        return result;
      }
    }
    if (env.MonotonicNs() >= deadlineNs) {
      if (result.forced) {
        result.cause = "its processes did not end within " + Seconds(kForcedServiceEndMs) + " s of their forced end";
        return result;
      }
      const std::uint32_t killed = EndByForce(name, service);
      if (killed != svc::kSuccess && killed != svc::kErrorServiceNotActive) {
        result.refusal = killed;
        result.cause = Refused("the forced end", killed);
        return result;
      }
      result.forced = true;
      deadlineNs = env.MonotonicNs() + std::int64_t{kForcedServiceEndMs} * kMsNs;
    }
    if (onWait) onWait();
    env.SleepMs(kPollMs);
  }
}

void ServiceStopDeadline::Start() { startedNs_ = platform::env().MonotonicNs(); }

bool ServiceStopDeadline::EndIfOverdue(const AnsiString& name) {
  if (!Active() || platform::env().MonotonicNs() - startedNs_ < std::int64_t{kServiceStopBoundMs} * kMsNs) return false;
  Clear();
  svc::ServiceStatus status;
  const std::string service = platform::SysText(name);
  if (svc::QueryServiceStatus(service, status) != svc::kSuccess || status.state == svc::kStopped) return false;
  return EndByForce(name, service) == svc::kSuccess;
}
