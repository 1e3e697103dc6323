/*
 * Starts a private copy of the lingering-thread program and watches it. The copy gets a free
 * loopback port and a gate-file path as its arguments. The process is followed through /proc until
 * its main thread is a zombie while the port still accepts connections. Writing the gate file
 * later lets its second thread end.
 */
#include "tests/support/LingeringThread.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/LoopbackPorts.h"
#include "tests/support/ServerFixture.h"

namespace testing_support {
namespace {

std::string CopyOfProgram(const TempDir& folder) {
  const std::string copy = folder / "lingering";
  // copy_file fails on an existing target, so this relies on the folder being freshly made.
  std::filesystem::copy_file(LingeringThreadProgram(), copy);
  return copy;
}

pid_t Start(const std::string& program, int port, const std::string& gate) {
  const platform::SpawnResult started = platform::SpawnDetached({{program, std::to_string(port), gate}, "/", {}});
  return started.ok() ? started.pid : -1;
}

}  // namespace

std::string LingeringThreadProgram() { return std::string(KOLVAR_BIN_DIR) + "/kolvar_lingering_thread"; }

bool WaitForMainThreadExit(pid_t pid, int port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto stat = platform::ReadProcessStat(pid);
    // Both conditions must hold together: the stat state 'Z' alone would not show that the second
    // thread still listens.
    if (stat && stat->state == 'Z' && ListeningOnLoopback(port)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The members are built in declaration order, so `folder` exists before the program copy and the
// gate path use it, and `pid` before `handle`.
LingeringProcess::LingeringProcess()
    : port(FreeLoopbackPort()),
      program(CopyOfProgram(folder)),
      pid(Start(program, port, folder / "gate")),
      handle(pid) {
  const auto stat = platform::ReadProcessStat(pid);
  // The start time stays 0 when the process's stat cannot be read.
  startTime = stat ? stat->startTime : 0;
}

LingeringProcess::~LingeringProcess() {
  if (handle.Valid()) handle.Signal(SIGKILL);
}

// The file only has to exist; an empty one opens the gate.
void LingeringProcess::OpenGate() const { WriteFile(folder / "gate", ""); }

}  // namespace testing_support
