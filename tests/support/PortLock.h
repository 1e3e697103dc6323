#pragma once

namespace testing_support {

// Holds /tmp/kolvar-test-port-<port>.lock for the life of the object, so
// that tests of every build on this machine that use one fixed port (the
// service's 3307, the import's 3308) never run at the same time.
class PortLock {
 public:
  explicit PortLock(int port);
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace testing_support
