#include "platform/ServerPorts.h"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace platform {
namespace {

// The port a variable names: decimal digits only, from 1 to 65535.
int PortFrom(const char* variable, int fallback) {
  const char* value = std::getenv(variable);
  if (!value) return fallback;
  const std::string_view text(value);
  if (text.empty() || text.size() > 5) return fallback;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return fallback;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535 ? port : fallback;
}

// The ports once fixed; written before the threads that read them start.
std::optional<int> fixedService, fixedTemporary;

}  // namespace

int ServicePort() { return fixedService ? *fixedService : PortFrom(kServicePortVariable, kDefaultServicePort); }

int TemporaryServerPort() {
  return fixedTemporary ? *fixedTemporary : PortFrom(kTemporaryServerPortVariable, kDefaultTemporaryServerPort);
}

void FixServerPorts() {
  UnfixServerPortsForTesting();
  const int service = ServicePort(), temporary = TemporaryServerPort();
  fixedService = service;
  fixedTemporary = temporary;
}

void UnfixServerPortsForTesting() {
  fixedService.reset();
  fixedTemporary.reset();
}

}  // namespace platform
