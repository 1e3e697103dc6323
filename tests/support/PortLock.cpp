/*
 * Serialises tests sharing one fixed port with an exclusive flock on a per-port file in /tmp; it
 * blocks until free and lasts until the descriptor closes.
 */
#include "tests/support/PortLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace testing_support {

PortLock::PortLock(int port) {
  const std::string path = "/tmp/kolvar-test-port-" + std::to_string(port) + ".lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
}

PortLock::~PortLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace testing_support
