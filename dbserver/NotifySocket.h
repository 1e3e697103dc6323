#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace dbserver {

// The datagram socket the server reports its readiness to (NOTIFY_SOCKET):
// an abstract socket, so that the server reaches it also after it has
// switched to the account mysql. Only messages whose sender the kernel
// vouches for as the given process are passed on.
class NotifySocket {
 public:
  NotifySocket();  // raises StartError when the socket cannot be made
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  int fd() const { return fd_; }
  // The value for NOTIFY_SOCKET ("@name").
  std::string Address() const { return "@" + name_; }

  // The next message sent by `sender`; nullopt when none is waiting. Messages
  // of other senders are dropped.
  std::optional<std::string> Receive(pid_t sender);

 private:
  int fd_ = -1;
  std::string name_;
};

// Whether a notification holds the assignment `field` ("READY=1").
bool HasField(const std::string& message, const std::string& field);

}  // namespace dbserver
