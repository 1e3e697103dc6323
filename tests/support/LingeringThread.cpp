#include "tests/support/LingeringThread.h"

#include <chrono>
#include <thread>

#include "platform/Process.h"
#include "tests/support/LoopbackPorts.h"

namespace testing_support {

std::string LingeringThreadProgram() { return std::string(KOLVAR_BIN_DIR) + "/kolvar_lingering_thread"; }

bool WaitForMainThreadExit(pid_t pid, int port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto stat = platform::ReadProcessStat(pid);
    if (stat && stat->state == 'Z' && ListeningOnLoopback(port)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace testing_support
