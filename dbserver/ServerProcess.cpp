#include "dbserver/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbserver/ServerConfig.h"

extern char** environ;

namespace dbserver {
namespace {

// The first descriptor of the handed-over sockets, as socket activation has it.
constexpr int kFirstListenFd = 3;
constexpr int kHighFd = 100;  // where descriptors wait so that moving them to 0.. clobbers none

// The environment of the program with NOTIFY_SOCKET and the socket-activation
// variables replaced; LISTEN_PID gets room for the child's pid.
std::vector<std::string> ServerEnvironment(const std::string& notifyAddress, std::size_t listenFds) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("NOTIFY_SOCKET=", 0) != 0 && entry.rfind("LISTEN_", 0) != 0) env.push_back(entry);
  }
  env.push_back("NOTIFY_SOCKET=" + notifyAddress);
  env.push_back("LISTEN_FDS=" + std::to_string(listenFds));
  env.push_back("LISTEN_PID=" + std::string(20, '\0'));
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Async-signal-safe decimal text of a pid into `out` (room for 20 digits).
void WritePid(char* out, pid_t pid) {
  char digits[20];
  int n = 0;
  auto value = static_cast<unsigned long>(pid);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 20);
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
}

int Dup(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, kHighFd); }

struct FdCloser {
  std::vector<int> fds;
  ~FdCloser() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
};

}  // namespace

ServerProcess::ServerProcess(const std::string& binary, const std::string& myIni, const std::string& notifyAddress,
                             const std::vector<int>& listeningFds) {
  int out[2], report[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw StartError(std::string("cannot create a pipe: ") + std::strerror(errno));
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    throw StartError(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  // Everything the child needs is made before the fork: after it, the child
  // only moves descriptors and execs.
  FdCloser high;
  high.fds.push_back(Dup(out[1]));
  high.fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  for (int fd : listeningFds) high.fds.push_back(Dup(fd));
  close(out[1]);
  std::vector<std::string> args{binary, "--defaults-file=" + myIni};
  std::vector<std::string> env = ServerEnvironment(notifyAddress, listeningFds.size());
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  char* listenPid = envp[env.size() - 1] + std::strlen("LISTEN_PID=");

  pid_ = fork();
  if (pid_ == 0) {
    WritePid(listenPid, getpid());
    const int outFd = high.fds[0], nullFd = high.fds[1];
    bool ok = dup2(nullFd, 0) == 0 && dup2(outFd, 1) == 1 && dup2(outFd, 2) == 2;
    for (std::size_t i = 0; ok && i < listeningFds.size(); ++i) {
      const int target = kFirstListenFd + static_cast<int>(i);
      ok = dup2(high.fds[2 + i], target) == target;
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (ok) execve(binary.c_str(), argv.data(), envp.data());
    const int err = errno;
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  const int forkErr = errno;
  close(report[1]);
  if (pid_ < 0) {
    close(report[0]);
    close(out[0]);
    throw StartError(std::string("cannot start the server: ") + std::strerror(forkErr));
  }
  int execErr = 0;
  const bool failed = read(report[0], &execErr, sizeof execErr) == static_cast<ssize_t>(sizeof execErr);
  close(report[0]);
  if (failed) {
    waitpid(pid_, nullptr, 0);
    close(out[0]);
    throw StartError("cannot start " + binary + ": " + std::strerror(execErr));
  }
  outFd_ = out[0];
  fcntl(outFd_, F_SETFL, fcntl(outFd_, F_GETFL) | O_NONBLOCK);
}

ServerProcess::~ServerProcess() {
  if (running()) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  CloseOutput();
}

void ServerProcess::RequestStop() {
  if (running()) kill(pid_, SIGTERM);
}

bool ServerProcess::Reap() {
  if (status_) return true;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) status_ = status;
  else if (r < 0 && errno == ECHILD) status_ = 0;
  return status_.has_value();
}

bool ServerProcess::ReadOutput(std::string& buffer) {
  if (outFd_ < 0) return false;
  for (;;) {
    char chunk[8192];
    const ssize_t n = read(outFd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;  // 0: the end of the output
  }
}

void ServerProcess::CloseOutput() {
  if (outFd_ >= 0) close(outFd_);
  outFd_ = -1;
}

std::string DescribeExit(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace dbserver
