/*
 * Makes a nonblocking datagram socket in the abstract namespace that asks the kernel for sender
 * credentials, then takes only the messages of a chosen process and checks them line by line for
 * an exact field.
 */
#include "dbserver/NotifySocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "dbserver/ServerConfig.h"

namespace dbserver {

NotifySocket::NotifySocket() {
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) throw StartError(std::string("cannot create the notification socket: ") + std::strerror(errno));
  const int on = 1;
  // With SO_PASSCRED each datagram carries the sender's credentials, which Receive needs to match
  // the pid.
  setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  std::random_device device;
  // A name already bound makes bind fail, so up to 8 random suffixes are tried.
  for (int attempt = 0; attempt < 8; ++attempt) {
    name_ = "kolvar-mysqld-" + std::to_string(getpid()) + "-" + std::to_string(device());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name_.data(), name_.size());  // sun_path[0] = 0: abstract
    // The length covers the leading zero byte and the name with no terminator, since abstract
    // names are delimited by length.
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0) return;
  }
  const int err = errno;
  close(fd_);
  throw StartError(std::string("cannot bind the notification socket: ") + std::strerror(err));
}

NotifySocket::~NotifySocket() { close(fd_); }

std::optional<std::string> NotifySocket::Receive(pid_t sender) {
  for (;;) {
    char data[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      // On this nonblocking socket, an empty queue gives nullopt at once.
      return std::nullopt;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
      ucred cred{};
      std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
      // Datagrams from any other pid are dropped and the next one is read.
      if (cred.pid == sender) return std::string(data, static_cast<std::size_t>(n));
    }
  }
}

bool HasField(const std::string& message, const std::string& field) {
  std::size_t start = 0;
  while (start < message.size()) {
    const std::size_t nl = message.find('\n', start);
    // Whole-line match: with field "READY=1", "READY=1\nSTATUS=x" matches but "READY=10" does not.
    if (message.compare(start, nl == std::string::npos ? std::string::npos : nl - start, field) == 0) return true;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return false;
}

}  // namespace dbserver
