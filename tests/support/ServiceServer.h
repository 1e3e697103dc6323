#pragma once
// The service's server as the window tests watch it: found, held at its
// start, asked what it serves; and the ERROR lines of the error log.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Zemtar_showdebug.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Zemtar_misc.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerPorts.h"
#include "platform/service/ServiceManager.h"
#include "tests/support/AtEveryPaint.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempDir.h"

namespace testing_support {

// The server (mariadbd) that the service's server program runs now: its
// child; -1 when there is none.
inline pid_t ServiceServer() {
  platform::service::ServiceStatus status;
  if (platform::service::QueryServiceStatus(kDBServiceName, status) != 0 || status.processId <= 0) return -1;
  for (const auto& [pid, stat] : platform::LiveGroupMembers(status.processId))
    if (stat.parent == status.processId) return pid;
  return -1;
}

// Stops the service and removes it, where there is one.
inline void StopAndRemoveService() {
  if (GetServiceState(kDBServiceName) == platform::service::kErrorServiceDoesNotExist) return;
  StopServiceByName(kDBServiceName, true);
  DeleteServiceByName(kDBServiceName);
}

// The data folder the service's server names: SELECT @@datadir.
inline std::string ServedFolder() {
  const Accounts accounts = ReadAccounts(platform::ProgramFolder());
  MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
  return work ? work.Scalar("SELECT @@datadir") : "no connection: " + work.error();
}

// The messages of the ERROR lines of zemtar_err.log.
inline std::vector<std::string> ErrorLines() {
  std::vector<std::string> lines;
  const std::string log = ReadFile(zemtar_log::LogPath());
  const std::string mark = "| ERROR |";
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
    lines.push_back(log.substr(at + mark.size(), log.find('\n', at) - at - mark.size()));
  return lines;
}

// Whether the process runs the server in its bootstrap mode, as a first
// start's first step does.
inline bool IsBootstrapServer(pid_t pid) {
  const std::string args = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  return args.find(std::string("--bootstrap") + '\0') != std::string::npos;
}

// Holds the next server that starts with the program folder's my.ini at the
// very beginning, before it has done anything, for as long as a test wants:
// my.ini includes a FIFO, which the server opens while it reads its options
// and which blocks it until the test opens the other end. The server program
// reads my.ini itself and does not follow the include. Once held, the server
// is stopped (SIGSTOP) and the FIFO gives way to an empty file, so that the
// server, once continued, and every later one read an empty include.
class HeldServerStart {
 public:
  explicit HeldServerStart(const std::string& myIni) {
    OpenForServer(dir_.path());
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0666), 0);
    EXPECT_EQ(chmod(fifo_.c_str(), 0666), 0);  // the server reads it as mysql
    std::FILE* file = std::fopen(myIni.c_str(), "ab");
    EXPECT_TRUE(file);
    if (file) {
      std::fprintf(file, "\r\n!include %s\r\n", fifo_.c_str());
      std::fclose(file);
    }
  }
  ~HeldServerStart() {
    Continue();
    if (fd_ >= 0) close(fd_);
  }
  HeldServerStart(const HeldServerStart&) = delete;
  HeldServerStart& operator=(const HeldServerStart&) = delete;

  // Once a server waits on the FIFO: stops it and gives its pid; -1 while
  // none waits. Stops one server only.
  pid_t StopWaitingServer() {
    if (server_) return pid_;
    if (fd_ < 0) fd_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return -1;
    const pid_t server = ServiceServer();
    EXPECT_GT(server, 0);
    server_.emplace(server);
    EXPECT_TRUE(StopProcess(server));
    // The held server reads the end of the FIFO when it goes on, a later one
    // an empty file.
    const std::string empty = dir_ / "empty.cnf";
    WriteFile(empty, "");
    chmod(empty.c_str(), 0644);
    EXPECT_EQ(rename(empty.c_str(), fifo_.c_str()), 0);
    close(fd_);
    fd_ = -1;
    pid_ = server;
    return pid_;
  }
  // Lets the stopped server go on.
  void Continue() {
    if (server_) server_->Signal(SIGCONT);
  }

 private:
  TempDir dir_{"kolvar-held-server"};
  std::string fifo_ = dir_ / "hold.cnf";
  int fd_ = -1;
  pid_t pid_ = -1;
  std::optional<platform::ProcessHandle> server_;  // the stopped server, however long it has ended
};

}  // namespace testing_support
