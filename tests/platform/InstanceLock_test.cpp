// The lock that keeps one program per folder: held until its holder ends,
// however it ends, never inherited by the programs the holder starts, and
// never taken through a planted link or special file.
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/TempDir.h"

using platform::InstanceLock;
using namespace testing_support;

extern char** environ;

namespace {

// A child that takes the lock, optionally starts `sleep` as a plain child
// process (no descriptor closed for it), says so through a pipe and waits to
// be killed. Gives its pid and, through `sleeper`, the started program's.
pid_t HoldInChild(const std::string& file, bool startProgram, pid_t* sleeper = nullptr) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const InstanceLock lock(file);
    pid_t started = 0;
    if (startProgram) {
      char program[] = "/bin/sleep", seconds[] = "300";
      char* argv[] = {program, seconds, nullptr};
      if (posix_spawn(&started, program, nullptr, nullptr, argv, environ) != 0) _exit(2);
    }
    const char answer = lock.state() == InstanceLock::State::Held ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1 || write(ready[1], &started, sizeof started) != sizeof started) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  pid_t started = 0;
  const bool told = read(ready[0], &answer, 1) == 1 && read(ready[0], &started, sizeof started) == sizeof started;
  close(ready[0]);
  EXPECT_TRUE(told && answer == 'y') << "the child took the lock";
  if (sleeper) *sleeper = started;
  return pid;
}

void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Whether a descriptor of the process `pid` is open on `file`.
bool HasOpen(pid_t pid, const std::string& file) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (std::filesystem::equivalent(fd.path(), file, ec)) return true;
  return false;
}

TEST(InstanceLock, IsHeldUntilItsHolderEndsHoweverItEnds) {
  TempDir dir;
  const std::string file = dir / "Kolvar.lock";
  {
    const InstanceLock first(file);
    ASSERT_EQ(first.state(), InstanceLock::State::Held);
    EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::HeldElsewhere) << "a second holder in this process";
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "no other user can open the file, let alone hold it";
  }
  EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Held) << "released when its holder ended";

  const pid_t holder = HoldInChild(file, false);
  EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::HeldElsewhere);
  KillAndReap(holder);
  EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Held) << "a killed holder leaves no lock behind";
}

TEST(InstanceLock, AProgramTheHolderStartedDoesNotKeepIt) {
  TempDir dir;
  const std::string file = dir / "Kolvar.lock";
  pid_t sleeper = 0;
  const pid_t holder = HoldInChild(file, true, &sleeper);
  ASSERT_GT(sleeper, 0);
  KillAndReap(holder);
  ASSERT_EQ(kill(sleeper, 0), 0) << "the started program outlives its starter";
  // The exec lets its starter go on before it closes the descriptors marked
  // close-on-exec: the program holds the lock's descriptor for a moment.
  for (int i = 0; i < 1000 && HasOpen(sleeper, file); ++i) usleep(10000);
  EXPECT_FALSE(HasOpen(sleeper, file)) << "the started program inherited the lock's descriptor";
  EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Held);
  kill(sleeper, SIGKILL);  // reparented: init reaps it
}

TEST(InstanceLock, AnythingButARegularFileAtItsNameIsNeverUsed) {
  TempDir dir;
  const std::string target = dir / "target";
  WriteFile(target, "kept");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
  } const cases[] = {
      {"a link to a file", [&](const std::string& at) { std::filesystem::create_symlink(target, at); }},
      {"a link to nothing", [&](const std::string& at) { std::filesystem::create_symlink(dir / "none", at); }},
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
      {"a folder", [](const std::string& at) { std::filesystem::create_directory(at); }},
  };
  for (const Case& c : cases) {
    const std::string at = dir / (std::string("lock-") + std::to_string(&c - cases));
    c.plant(at);
    const InstanceLock lock(at);  // a FIFO must not block here
    EXPECT_EQ(lock.state(), InstanceLock::State::Unavailable) << c.what;
    EXPECT_NE(lock.Error(), 0) << c.what;
  }
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_FALSE(Exists(dir / "none")) << "nothing is made through a dangling link";
}

}  // namespace
