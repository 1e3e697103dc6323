// A program whose main thread exits while a second thread keeps its listening
// socket, for the tests of when a process has ended.
//   kolvar_lingering_thread PORT GATE [SERVICE]
// It listens on 127.0.0.1:PORT and, given a service name, reports that
// service running. Then its main thread exits. The second thread keeps the
// socket until the file GATE exists (a minute at most), then closes it and
// ends, and with it the process. Run as a service, a SIGTERM makes it report
// stopped; it still ends only at the gate.
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/service/ServiceReporter.h"

namespace {

namespace svc = platform::service;

struct Arguments {
  std::string gate;
  std::string service;  // empty: not run as a service
  int socket = -1;
};

void* KeepTheSocket(void* data) {
  const auto* args = static_cast<const Arguments*>(data);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  for (int waited = 0; waited < 60000 && access(args->gate.c_str(), F_OK) != 0; waited += 5) {
    const timespec slice{0, 5000000L};
    if (sigtimedwait(&term, nullptr, &slice) == SIGTERM && !args->service.empty())
      svc::ReportServiceStatus(args->service, svc::kStopped);
  }
  close(args->socket);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  static Arguments args;
  args.gate = argv[2];
  if (argc > 3) args.service = argv[3];

  args.socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int on = 1;
  setsockopt(args.socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(args.socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(args.socket, 8) != 0)
    return 1;
  if (!args.service.empty() && !svc::ReportServiceStatus(args.service, svc::kRunning)) return 1;

  // Blocked in both threads: the second one takes it when it comes.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  pthread_t keeper;
  if (pthread_create(&keeper, nullptr, KeepTheSocket, &args) != 0) return 1;
  pthread_exit(nullptr);
}
