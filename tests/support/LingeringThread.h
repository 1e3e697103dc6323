#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/Process.h"
#include "tests/support/TempDir.h"

namespace testing_support {

// The program kolvar_lingering_thread, built beside the tests
// (tests/platform/LingeringThread.cpp): its main thread exits while a second
// thread keeps a listening socket until a gate file exists.
std::string LingeringThreadProgram();

// Waits until the process `pid` listens on 127.0.0.1:`port` and its main
// thread has exited (its /proc stat reads Z); false after `timeoutMs`.
bool WaitForMainThreadExit(pid_t pid, int port, int timeoutMs = 30000);

// A copy of kolvar_lingering_thread in a folder of its own (no other test's
// process runs that file) started detached, leading its own process group,
// on a port of its own; its second thread holds the port until OpenGate().
// The object kills it when it still runs.
class LingeringProcess {
 public:
  LingeringProcess();
  ~LingeringProcess();
  LingeringProcess(const LingeringProcess&) = delete;
  LingeringProcess& operator=(const LingeringProcess&) = delete;

  // Waits until its main thread has exited while the second one listens.
  bool WaitForMainThreadExit() const { return testing_support::WaitForMainThreadExit(pid, port); }
  void OpenGate() const;

  TempDir folder{"kolvar-lingering"};
  const int port;
  const std::string program;
  const pid_t pid;
  std::uint64_t startTime = 0;
  // Names this process even after its id was given to another.
  const platform::ProcessHandle handle;
};

}  // namespace testing_support
