// The server's progress as the server program measures it, on a real child
// process that the test stops and continues, and data files that it grows.
#include "dbserver/ServerProgress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

using dbserver::ServerProgress;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A child that writes a byte every few milliseconds, as a server at work
// reads and writes; stopped and continued by the test, killed and reaped at
// the end.
class BusyChild {
 public:
  BusyChild() : pid_(fork()) {
    if (pid_ == 0) {
      const int out = open("/dev/null", O_WRONLY);
      for (;;) {
        if (write(out, "x", 1) < 0) _exit(1);
        usleep(2000);
      }
    }
  }
  ~BusyChild() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // Returns once the child has stopped.
  void Stop() {
    kill(pid_, SIGSTOP);
    int status = 0;
    waitpid(pid_, &status, WUNTRACED);
  }
  void Continue() {
    kill(pid_, SIGCONT);
    int status = 0;
    waitpid(pid_, &status, WCONTINUED);
  }

 private:
  pid_t pid_;
};

void Settle() { usleep(100000); }

TEST(ServerProgress, FollowsTheServersWritesWordsAndDataFilesAndNothingElse) {
  TempDir dir;
  const std::string first = dir / "zemtar1.dat";
  const std::string second = dir / "zemtar2.dat";
  WriteFile(first, "");
  BusyChild server;
  ASSERT_GT(server.pid(), 0);
  ServerProgress progress(server.pid(), {first, second});
  Settle();
  EXPECT_TRUE(progress.Advanced()) << "a server at work reads and writes";

  server.Stop();
  progress.Advanced();  // what it wrote before it stopped
  Settle();
  EXPECT_FALSE(progress.Advanced()) << "a stopped server makes no progress";
  EXPECT_FALSE(progress.Advanced()) << "however long it stands";

  progress.Said();
  EXPECT_TRUE(progress.Advanced()) << "an output line or a notification";
  EXPECT_FALSE(progress.Advanced()) << "counted once";

  ASSERT_EQ(truncate(first.c_str(), 1 << 20), 0);
  EXPECT_TRUE(progress.Advanced()) << "a data file grew";
  const int fd = open(first.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20), 0);
  close(fd);
  EXPECT_TRUE(progress.Advanced()) << "space reserved for a data file, its size unchanged";
  WriteFile(second, "");
  EXPECT_TRUE(progress.Advanced()) << "a data file appeared";
  EXPECT_FALSE(progress.Advanced());

  server.Continue();
  Settle();
  EXPECT_TRUE(progress.Advanced()) << "at work again";
}

TEST(ServerProgress, AServerWhoseCountersCannotBeReadStillCountsWhatItSays) {
  TempDir dir;
  ServerProgress progress(0, {dir / "zemtar1.dat"});
  EXPECT_FALSE(progress.Advanced());
  progress.Said();
  EXPECT_TRUE(progress.Advanced());
}

}  // namespace
