// When a process has ended: once every thread of it has. A main thread that
// has exited reads as a zombie while the process's other threads run on and
// hold its files and sockets.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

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

// A program whose server is ended beside it: the program is spared, sees its
// child end and goes on.
TEST(ProcessEnd, AGroupEndedBesideItsLeaderKeepsTheLeader) {
  platform::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", "sleep 600 & wait; exec sleep 600"};
  const platform::SpawnResult started = platform::SpawnDetached(options);
  ASSERT_TRUE(started.ok());
  const auto leader = platform::ReadProcessStat(started.pid);
  ASSERT_TRUE(leader);
  pid_t child = -1;
  for (int i = 0; i < 3000 && child < 0; ++i) {
    for (const auto& [pid, stat] : platform::LiveGroupMembers(started.pid))
      if (pid != started.pid && stat.parent == started.pid) child = pid;
    if (child < 0) usleep(10000);
  }
  ASSERT_GT(child, 0) << "the shell started its child";

  EXPECT_EQ(platform::KillProcessGroupBesideLeader(started.pid, leader->startTime, 30000), 1);
  EXPECT_FALSE(ProcessAlive(child));
  EXPECT_TRUE(ProcessAlive(started.pid)) << "the leader is spared";

  EXPECT_EQ(platform::KillProcessGroup(started.pid, leader->startTime, 30000), 1);
  EXPECT_FALSE(platform::ProcessGroupAlive(started.pid, leader->startTime));
}

}  // namespace
