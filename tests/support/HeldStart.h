#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"

namespace testing_support {

// Holds the server's start before it is ready, for as long as a test wants:
// my.ini names a FIFO as the server's init file, which the server opens and
// reads to its end before it accepts connections.
class HeldStart {
 public:
  explicit HeldStart(const std::string& myIni);
  ~HeldStart() { Release(); }
  HeldStart(const HeldStart&) = delete;
  HeldStart& operator=(const HeldStart&) = delete;

  // True once the server waits on the file: it has it open for reading.
  bool ServerWaiting();
  // The server reads the (empty) file to its end and goes on.
  void Release();

 private:
  TempDir dir_{"kolvar-held-start"};
  std::string fifo_ = dir_ / "init.sql";
  int fd_ = -1;
};

// Whether a thread of the process `pid` waits in the opening of a FIFO for
// its other end.
bool WaitsToOpenAPipe(pid_t pid);

}  // namespace testing_support
