#pragma once

namespace testing_support {

// A TCP port on 127.0.0.1 for a server of a test or a benchmark, kept for
// this process until it ends. The port is free when it is handed out and lies
// below the system's range of ephemeral ports, so that no outgoing connection
// takes it before the server binds it. Every test process of every build on
// the machine holds a lock file per port it keeps
// (/tmp/kolvar-test-ports/<port>.lock, taken without waiting) and passes over
// the ports that others hold, so no two processes get the same port.
int ReserveLoopbackPort();

// Moves the service's server and the import's temporary server of this
// process (and of the programs it starts) to reserved ports: sets
// KOLVAR_SERVER_PORT and KOLVAR_TEMPORARY_SERVER_PORT. Every test and
// benchmark program calls it first, so that its servers run beside the
// product's own and beside other tests'.
void UseReservedServerPorts();

// True while something accepts connections on 127.0.0.1:port.
bool ListeningOnLoopback(int port);

// Another program on a port: a socket listening on 127.0.0.1:port for the
// life of the object (listening() says whether it got the port).
class PortHolder {
 public:
  explicit PortHolder(int port);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

}  // namespace testing_support
