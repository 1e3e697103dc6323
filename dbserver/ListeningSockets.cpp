#include "dbserver/ListeningSockets.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dbserver {
namespace {

constexpr int kBacklog = 128;

int BindTcp(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string where = address + " port " + std::to_string(port);
  if (const int rc = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    throw StartError("cannot resolve the bind-address " + address + ": " + gai_strerror(rc));
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  const bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                  bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, kBacklog) == 0;
  const int err = errno;
  freeaddrinfo(found);
  if (!ok) {
    if (fd >= 0) close(fd);
    throw StartError("cannot listen on " + where + ": " + std::strerror(err));
  }
  return fd;
}

// Whether nobody listens on the socket file at `addr`: a connection is
// refused. A connection that is taken, or waits for the listener to take it,
// shows a live socket.
bool RefusesConnections(const sockaddr_un& addr) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool refused = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
  close(fd);
  return refused;
}

// Removes the socket file at `addr` when nobody listens on it (left by a
// crash, or by this start once its server has ended); false when a process
// listens on it, which keeps it.
bool RemoveStaleSocket(const sockaddr_un& addr) {
  struct stat st {};
  if (lstat(addr.sun_path, &st) != 0 || !S_ISSOCK(st.st_mode)) return true;
  if (!RefusesConnections(addr)) return false;
  unlink(addr.sun_path);
  return true;
}

// The address of the socket file `path`; false when the path is too long.
bool UnixAddress(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// -1 with `warning` set when the socket cannot be made.
int BindUnix(const std::string& path, std::string& warning) {
  sockaddr_un addr;
  if (!UnixAddress(path, addr)) {
    warning = "the socket path " + path + " is too long; only TCP connections are served";
    return -1;
  }
  if (!RemoveStaleSocket(addr)) {
    warning = "the socket " + path + " belongs to a process that listens on it; it stays, and only TCP " +
              "connections are served";
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Made with mode 0777, as the server makes it: every local user may
  // connect. Set at its making, never by its name afterwards: the folder may
  // belong to the server's account, which could put a link there meanwhile.
  const mode_t mask = umask(0);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  umask(mask);
  if (bound && listen(fd, kBacklog) == 0) return fd;
  warning = "cannot create the socket " + path + ": " + std::strerror(errno) + "; only TCP connections are served";
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

ListeningSockets::ListeningSockets(const ServerConfig& config, std::string& warning) {
  fds_.push_back(BindTcp(config.bindAddress, config.port));
  if (const int fd = BindUnix(config.socketPath, warning); fd >= 0) {
    fds_.push_back(fd);
    unixPath_ = config.socketPath;
  }
}

ListeningSockets::~ListeningSockets() {
  CloseHere();
  // Its server has ended: a socket that answers at the path is not this start's.
  if (sockaddr_un addr; !unixPath_.empty() && UnixAddress(unixPath_, addr)) RemoveStaleSocket(addr);
}

void ListeningSockets::CloseHere() {
  for (int fd : fds_) close(fd);
  fds_.clear();
}

}  // namespace dbserver
