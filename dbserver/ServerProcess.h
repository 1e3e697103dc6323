#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace dbserver {

// MariaDB's server run as a child: standard output and error into a pipe that
// the program reads, NOTIFY_SOCKET set, the listening sockets handed over
// (LISTEN_FDS), the signals that the program blocks unblocked again. It stays
// in the program's process group, so that ending the group ends both.
class ServerProcess {
 public:
  static constexpr const char* kServerBinary = "/usr/sbin/mariadbd";

  // Starts `binary --defaults-file=<myIni>`; raises StartError on failure.
  ServerProcess(const std::string& binary, const std::string& myIni, const std::string& notifyAddress,
                const std::vector<int>& listeningFds);
  ~ServerProcess();  // ends a server that still runs (SIGKILL) and reaps it
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
  int outputFd() const { return outFd_; }
  bool running() const { return !status_; }

  // Asks the server to shut down (SIGTERM).
  void RequestStop();
  // Reaps the server if it has ended; true once it has.
  bool Reap();
  // The wait status once reaped.
  int status() const { return status_.value_or(0); }

  // Reads what the server wrote into `buffer`; false at the end of its output.
  bool ReadOutput(std::string& buffer);
  void CloseOutput();

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::optional<int> status_;
};

// "exit code N" or "signal N" for a wait status.
std::string DescribeExit(int status);

}  // namespace dbserver
