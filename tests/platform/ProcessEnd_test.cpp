// When a process has ended: once every thread of it has. A main thread that
// has exited reads as a zombie while the process's other threads run on and
// hold its files and sockets.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/Process.h"
#include "tests/support/LingeringThread.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ServerFixture.h"

using namespace testing_support;

namespace {

bool Listed(const std::vector<std::pair<pid_t, platform::ProcessStat>>& processes, pid_t pid) {
  return std::any_of(processes.begin(), processes.end(), [pid](const auto& p) { return p.first == pid; });
}

// Whether the process's descriptor has turned readable (it has ended).
bool HandleReadable(const platform::ProcessHandle& handle) {
  pollfd p{handle.fd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// Each public answer to "has it ended?", as `running` expects it.
void ExpectEveryAnswer(const LingeringProcess& process, bool running, const char* when) {
  SCOPED_TRACE(when);
  const auto stat = platform::ReadProcessStat(process.pid);
  EXPECT_EQ(stat && !stat->ended, running);
  EXPECT_EQ(Listed(platform::LiveProcesses(), process.pid), running);
  EXPECT_EQ(Listed(platform::LiveGroupMembers(process.pid), process.pid), running);
  EXPECT_EQ(platform::ProcessGroupAlive(process.pid, process.startTime), running);
  EXPECT_EQ(platform::ProcessesOfExecutable(process.program).size(), running ? 1u : 0u);
  EXPECT_EQ(ProcessAlive(process.pid), running);
  EXPECT_EQ(HandleReadable(process.handle), !running);
  // Another program can have the port once the process has ended, and only then.
  EXPECT_EQ(PortHolder(process.port).listening(), !running);
}

TEST(ProcessEnd, AProcessWhoseMainThreadHasExitedRunsOnUntilItsLastThreadHasEnded) {
  LingeringProcess process;
  ASSERT_TRUE(process.WaitForMainThreadExit());
  ExpectEveryAnswer(process, true, "its main thread exited, the second thread holding the port");
  // Its executable is still known, through the thread that runs on.
  EXPECT_EQ(platform::ExecutableOf(process.pid), std::filesystem::canonical(process.program).string());
  EXPECT_EQ(platform::ExecutableIdentityOf(process.pid), platform::FileIdentityOf(process.program));

  process.OpenGate();
  ASSERT_TRUE(WaitForProcessEnd(process.pid));
  ExpectEveryAnswer(process, false, "its last thread ended");
}

TEST(ProcessEnd, AForcedEndEndsAndAwaitsEveryThread) {
  struct Case {
    const char* what;
    std::function<int(const LingeringProcess&)> end;
  };
  const Case cases[] = {
      {"its process group",
       [](const LingeringProcess& p) { return platform::KillProcessGroup(p.pid, p.startTime, 30000); }},
      {"its executable",
       [](const LingeringProcess& p) { return platform::KillProcessesOfExecutable(p.program, 30000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LingeringProcess process;
    ASSERT_TRUE(process.WaitForMainThreadExit());
    EXPECT_EQ(c.end(process), 1);
    // The end is awaited: nothing of it is left the moment it returns.
    ExpectEveryAnswer(process, false, "ended by force");
  }
}

}  // namespace
