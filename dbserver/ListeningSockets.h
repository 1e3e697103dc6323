#pragma once

#include <string>
#include <vector>

#include "dbserver/ServerConfig.h"

namespace dbserver {

// The server's TCP and Unix sockets, bound by the program before the server
// starts and handed to it (socket activation: LISTEN_FDS). A client that
// connects right after the start is then accepted and waits for the server's
// greeting instead of being refused while the server is still starting.
class ListeningSockets {
 public:
  // Binds the TCP socket of my.ini's port and bind-address (raises StartError
  // when it cannot, as the server itself would end) and, where it can, the
  // Unix socket (never over a socket file that a process listens on);
  // `warning` gets why the Unix socket could not be made.
  ListeningSockets(const ServerConfig& config, std::string& warning);
  // Closes them and removes the Unix socket's file, unless a process listens
  // on it; called once the server has ended.
  ~ListeningSockets();
  ListeningSockets(const ListeningSockets&) = delete;
  ListeningSockets& operator=(const ListeningSockets&) = delete;

  const std::vector<int>& fds() const { return fds_; }
  // Closes this process's copies once the server holds them.
  void CloseHere();

 private:
  std::vector<int> fds_;
  std::string unixPath_;
};

}  // namespace dbserver
