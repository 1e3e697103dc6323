#include "dbserver/ServerOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbserver/ServerConfig.h"

namespace dbserver {
ServerOutput::Ends ServerOutput::MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw StartError(std::string("cannot create a pipe: ") + std::strerror(errno));
  // Only the program's end never waits: a server that writes faster than the
  // program reads waits for it.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  return {fds[0], fds[1]};
}

ServerOutput::ServerOutput() : ServerOutput(MakePipe()) {}

void ServerOutput::Read(std::string& buffer) {
  for (;;) {
    char chunk[65536];
    const ssize_t n = read(read_.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace dbserver
