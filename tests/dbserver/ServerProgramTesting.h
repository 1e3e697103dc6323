#pragma once

// Helpers of the tests that run the server program DBServer/bin/mysqld with
// MariaDB's real server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "dbserver/ServerProcess.h"
#include "dbserver/ServerReadiness.h"
#include "platform/IniFile.h"
#include "tests/support/ServerFixture.h"

namespace server_program_testing {

using testing_support::TempDir;

inline bool IsRoot() { return geteuid() == 0; }

inline std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

inline std::uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

inline ino_t Inode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

template <typename Done>
bool WaitUntil(Done done, int timeoutMs = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Whether the data folder's log holds the server's own ready line (never a
// line that only quotes the words, as one naming the folder may).
inline bool LogShowsReady(const std::string& dataFolder) {
  std::istringstream log(testing_support::ReadServerLog(dataFolder));
  for (std::string line; std::getline(log, line);)
    if (dbserver::IsReadyLine(line, dbserver::ServerProcess::kServerBinary)) return true;
  return false;
}

inline bool WaitForReady(const std::string& dataFolder) {
  return WaitUntil([&] { return LogShowsReady(dataFolder); });
}

// The processes whose parent ends are handed to this test process, so that it
// can wait for a server whose program was killed as for its own child: until
// every thread of it has ended.
inline void AdoptOrphans() { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

// Waits until the adopted process `pid` has ended (every thread of it) and
// reaps it; false after `timeoutMs`. `status` gets its wait status.
inline bool WaitForAdoptedEnd(pid_t pid, int timeoutMs = 30000, int* status = nullptr) {
  return WaitUntil([&] { return waitpid(pid, status, WNOHANG) == pid; }, timeoutMs);
}

// The server's process of a running start, from its pid file (written before
// it reads its init file).
inline pid_t WaitForServerPid(const std::string& dataFolder) {
  pid_t pid = -1;
  WaitUntil([&] { return (pid = testing_support::ServerPid(dataFolder)) > 0; });
  return pid;
}

// The state letter of the process `pid` in its stat line ('Z' for a process
// that has ended and waits to be reaped), 0 when there is none.
inline char ProcessState(pid_t pid) {
  const std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// The server that the program `program` runs in its bootstrap mode, the
// first step of a first start that makes the data files; -1 when none
// appears. It is found from its start on: the step lasts seconds.
inline pid_t WaitForReservationServer(pid_t program) {
  const std::string children = "/proc/" + std::to_string(program) + "/task/" + std::to_string(program) + "/children";
  pid_t found = -1;
  WaitUntil([&] {
    std::istringstream pids(testing_support::ReadFile(children));
    for (pid_t child; pids >> child;) {
      const std::string cmdline = testing_support::ReadFile("/proc/" + std::to_string(child) + "/cmdline");
      if (cmdline.find(std::string("--bootstrap") + '\0') != std::string::npos) found = child;
    }
    return found > 0;
  });
  return found;
}

// Whether the process `pid` holds a descriptor of `path` (as /proc names it).
inline bool HoldsDescriptorOf(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
  return false;
}

// Whether a thread of the process `pid` waits in the opening of a pipe for
// the other end.
inline bool WaitsForAPipe(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    if (testing_support::ReadFile(task.path() / "wchan") == "wait_for_partner") return true;
  return false;
}

// Holds a server just before it becomes ready, its data files made: its init
// file (my.ini's init_file) is a pipe that nobody opens for writing until
// Release().
class ServerHold {
 public:
  explicit ServerHold(const std::string& programFolder)
      : myIni_(programFolder + "/DBServer/my.ini"), empty_(programFolder + "/empty-init.sql") {
    testing_support::OpenForServer(pipes_.path());
    EXPECT_EQ(mkfifo(pipe_.c_str(), 0666), 0);
    chmod(pipe_.c_str(), 0666);
    SetInitFile(pipe_);
  }
  ~ServerHold() { Remove(); }

  // Waits until the server `pid` waits for the pipe's writer.
  bool WaitUntilHeld(pid_t pid) {
    return WaitUntil([&] { return WaitsForAPipe(pid); });
  }
  // Lets a held server go on: once it waits for the pipe, the pipe gets a
  // writer that ends at once, and the server reads an empty init file.
  bool Release() {
    return WaitUntil([&] {
      const int fd = open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO while nobody waits
      if (fd >= 0) close(fd);
      return fd >= 0;
    });
  }
  // Later starts read an empty init file.
  void Remove() {
    testing_support::WriteFile(empty_, "");
    chmod(empty_.c_str(), 0644);
    SetInitFile(empty_);
  }

 private:
  void SetInitFile(const std::string& file) {
    platform::TIniFile ini{std::filesystem::path(myIni_)};
    ini.WriteString("mysqld", "init_file", file);
    ini.UpdateFile();
  }

  std::string myIni_;
  std::string empty_;
  TempDir pipes_{"kolvar-pipes"};
  std::string pipe_ = pipes_ / "init.sql";
};

}  // namespace server_program_testing
