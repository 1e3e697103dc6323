#pragma once

// The processes of a service: told apart from any other process by the pid,
// start time and executable the layer recorded when it started the service.

#include <cstdint>
#include <string>

#include "platform/service/ServiceRegistry.h"

namespace platform::service {

// Whether the service's process group is alive: its leader is the process
// recorded (pid, start time and, where this process may read it, executable),
// or the leader has ended and members of its group live on.
bool ServiceProcessAlive(const registry::Entry& entry);

// Sends `signal` to the members of the service's process group, each through
// a process descriptor and only after checking it again; the leader only when
// its pid, start time and executable are the recorded ones. Never a pid below
// 2. kSuccess when a process was signalled, kErrorAccessDenied when not
// permitted, else kErrorServiceNotActive.
std::uint32_t SignalService(const registry::Entry& entry, int signal);

}  // namespace platform::service
