// The forced end of a program's processes: only those of the given executable,
// with the processes of the group it leads, are ended.
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/TempDir.h"

using namespace testing_support;

namespace {

// A copy of sleep under another name, as the server program lies in a
// program folder.
std::string InstallSleeper(const TempDir& dir) {
  const std::string path = dir / "mysqld";
  std::filesystem::copy_file("/usr/bin/sleep", path);
  return path;
}

struct Started {
  pid_t pid;
  std::uint64_t startTime;
};

Started Start(const std::vector<std::string>& argv) {
  const platform::SpawnResult r = platform::SpawnDetached({argv, "/", {}});
  EXPECT_TRUE(r.ok()) << argv[0];
  const auto stat = platform::ReadProcessStat(r.pid);
  return {r.pid, stat ? stat->startTime : 0};
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ForcedEnd, EndsOnlyTheGivenProgramWithItsGroup) {
  TempDir a("kolvar-folder-a"), b("kolvar-folder-b");
  const std::string ours = InstallSleeper(a), other = InstallSleeper(b);
  // Ours leads its group and has started a child there, as the server program
  // starts its server; the other copy and a plain sleep must survive.
  const Started program = Start({"/bin/sh", "-c", "/usr/bin/sleep 300 & exec \"$0\" 300", ours});
  const Started otherProgram = Start({other, "300"});
  const Started unrelated = Start({"/usr/bin/sleep", "300"});
  ASSERT_TRUE(WaitFor([&] { return platform::ProcessesOfExecutable(ours).size() == 1; }));
  EXPECT_EQ(platform::ProcessesOfExecutable(ours), std::vector<pid_t>{program.pid});
  EXPECT_EQ(platform::ProcessesOfExecutable(other), std::vector<pid_t>{otherProgram.pid});

  EXPECT_EQ(platform::KillProcessesOfExecutable(ours, 5000), 2);
  EXPECT_FALSE(platform::ProcessGroupAlive(program.pid, program.startTime)) << "the program and its child";
  EXPECT_TRUE(platform::ProcessGroupAlive(otherProgram.pid, otherProgram.startTime));
  EXPECT_TRUE(platform::ProcessGroupAlive(unrelated.pid, unrelated.startTime));
  EXPECT_EQ(platform::KillProcessesOfExecutable(ours, 5000), 0) << "nothing left to end";

  EXPECT_EQ(platform::KillProcessesOfExecutable(other, 5000), 1);
  kill(unrelated.pid, SIGKILL);
}

}  // namespace
