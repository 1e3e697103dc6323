#pragma once

#include <cstdint>

#include "platform/Cp1251.h"
#include "platform/service/ServiceManager.h"

// Polls the service until it is in `target`, starting from `status`, the
// state read right after the request. Each poll sleeps the wait hint / 10,
// within 1 to 10 seconds. The wait ends with false when a query fails, the
// check point falls, the service is no longer pending in another state, or
// after kServiceWaitBoundMs in all.
bool WaitForServiceState(const AnsiString& name, std::uint32_t target, platform::service::ServiceStatus status);

inline constexpr int kServiceWaitBoundMs = 120000;
// The sleep between two polls for a wait hint.
int ServicePollIntervalMs(std::uint32_t waitHintMs);
