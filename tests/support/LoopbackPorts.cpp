#include "tests/support/LoopbackPorts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/ServerPorts.h"

namespace testing_support {
namespace {

constexpr char kLockFolder[] = "/tmp/kolvar-test-ports";
constexpr int kCandidates = 10000;

// The first port that the system gives to outgoing connections.
int FirstEphemeralPort() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  return in >> low >> high && low > 1024 ? low : 32768;
}

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Nothing listens on the port and no connection holds it: a listening socket
// can be bound to it without SO_REUSEADDR.
bool Bindable(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in addr = LoopbackAddress(port);
  const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Holds the port's lock file for the rest of the process; false when another
// process holds it (or another user's file cannot be opened).
bool Lock(int port) {
  const std::string path = std::string(kLockFolder) + "/" + std::to_string(port) + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !Bindable(port)) {
    close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the lock ends with the process
}

}  // namespace

int ReserveLoopbackPort() {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> guard(mutex);
  // Shared by every user, as /tmp is; each lock file is its owner's alone.
  if (mkdir(kLockFolder, 01777) == 0) chmod(kLockFolder, 01777);
  const int last = FirstEphemeralPort() - 1;
  const int first = std::max(1025, last - kCandidates + 1);
  const int count = last - first + 1;
  // A random start keeps processes that begin together apart.
  const int start = static_cast<int>(std::random_device{}() % static_cast<unsigned>(count));
  for (int i = 0; i < count; ++i) {
    const int port = first + (start + i) % count;
    if (Lock(port)) return port;
  }
  throw std::runtime_error("no free loopback port below the ephemeral range");
}

void UseReservedServerPorts() {
  setenv(platform::kServicePortVariable, std::to_string(ReserveLoopbackPort()).c_str(), 1);
  setenv(platform::kTemporaryServerPortVariable, std::to_string(ReserveLoopbackPort()).c_str(), 1);
}

bool ListeningOnLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in addr = LoopbackAddress(port);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return connected;
}

PortHolder::PortHolder(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const sockaddr_in addr = LoopbackAddress(port);
  // As a server binds: connections of an ended server that linger do not keep it out.
  const int on = 1;
  if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 8) == 0;
}

PortHolder::~PortHolder() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace testing_support
