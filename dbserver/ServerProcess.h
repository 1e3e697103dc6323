#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "dbserver/ServerAccount.h"

namespace dbserver {

// What the server is started with.
struct ServerLaunch {
  std::string binary;
  std::string myIni;
  // Options after --defaults-file, which win over the file's.
  std::vector<std::string> options;
  // The server's bootstrap mode: it makes what a folder lacks (InnoDB's data
  // files, its redo log), serves nobody, reads its commands from its standard
  // input (/dev/null: none) and shuts down.
  bool bootstrap = false;
  std::string notifyAddress;  // NOTIFY_SOCKET; none when empty
  int outputFd = -1;          // its standard output and error
  // The listening sockets, handed over as descriptors 3.. (LISTEN_FDS).
  std::vector<int> listeningFds;
  // Descriptors the server holds for its whole life, after the sockets (the
  // folders' locks).
  std::vector<int> heldFds;
  // Started by root: the account the server runs as from its first
  // instruction.
  std::optional<ServerAccount> account;
};

// MariaDB's server run as a child, its standard input on /dev/null:
// NOTIFY_SOCKET set and the listening sockets handed over where it gets them,
// the held descriptors handed over and no other descriptor of the program's
// (nor any it inherited) left open, the signals that the program blocks
// unblocked again. It stays in the program's process group, so that ending
// the group ends both, and it never outlives the program: it is switched to
// the server's account before it runs (so it never changes its credentials,
// which would clear the parent-death signal) and is sent SIGKILL when the
// program ends, however it ends. The program must stay single-threaded: the
// signal follows the thread that started the server.
class ServerProcess {
 public:
  static constexpr const char* kServerBinary = "/usr/sbin/mariadbd";

  // Starts `binary --defaults-file=<myIni> <options>` (and `--bootstrap`);
  // raises StartError on failure. SIGCHLD must have its default action, or
  // the kernel reaps the server and its end is lost.
  explicit ServerProcess(const ServerLaunch& launch);
  ~ServerProcess();  // ends a server that still runs (SIGKILL) and reaps it
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return !status_; }

  // Asks the server to shut down (SIGTERM).
  void RequestStop();
  // Reaps the server if it has ended, which is once every thread of it has
  // ended; true once it has. A server that someone else reaped has ended in
  // a way nobody can tell: its status is kEndUnknown.
  bool Reap();
  // The wait status once reaped.
  int status() const { return status_.value_or(0); }

  // Not a wait status: the end of a server reaped elsewhere (ECHILD).
  static constexpr int kEndUnknown = -1;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// "exit code N" or "signal N" for a wait status, or that the end is unknown.
std::string DescribeExit(int status);

}  // namespace dbserver
