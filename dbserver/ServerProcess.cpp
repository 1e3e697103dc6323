#include "dbserver/ServerProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbserver/ServerConfig.h"
#include "platform/FileDescriptor.h"

extern char** environ;

namespace dbserver {
namespace {

// The first descriptor of the handed-over sockets, as socket activation has it.
constexpr int kFirstListenFd = 3;
constexpr int kHighFd = 100;  // where descriptors wait so that moving them to 0.. clobbers none

// The environment of the program with NOTIFY_SOCKET and the socket-activation
// variables replaced (left out for a server that gets none); LISTEN_PID gets
// room for the child's pid.
std::vector<std::string> ServerEnvironment(const std::string& notifyAddress, std::size_t listenFds) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("NOTIFY_SOCKET=", 0) != 0 && entry.rfind("LISTEN_", 0) != 0) env.push_back(entry);
  }
  if (!notifyAddress.empty()) env.push_back("NOTIFY_SOCKET=" + notifyAddress);
  if (listenFds > 0) {
    env.push_back("LISTEN_FDS=" + std::to_string(listenFds));
    env.push_back("LISTEN_PID=" + std::string(20, '\0'));
  }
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

// In the child: becomes the server's account, when one is given, and is tied
// to the program's life. errno of what failed, 0 when all is done.
int PrepareChild(const std::optional<ServerAccount>& account, pid_t program) {
  if (account && (setgroups(1, &account->gid) != 0 || setgid(account->gid) != 0 || setuid(account->uid) != 0))
    return errno;
  // After the switch: a change of credentials clears the signal.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return errno;
  // The program may have ended before the signal was set: nobody would end this server.
  if (getppid() != program) return ESRCH;
  return 0;
}

}  // namespace

ServerProcess::ServerProcess(const ServerLaunch& launch) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw StartError(std::string("cannot create a pipe: ") + std::strerror(errno));
  platform::FileDescriptor reportRead(report[0]);
  // Everything the child needs is made before the fork: after it, the child
  // only moves descriptors, changes its account and execs.
  FdCloser high;
  high.fds.push_back(Dup(report[1]));
  close(report[1]);
  high.fds.push_back(Dup(launch.outputFd));
  high.fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  for (int fd : launch.listeningFds) high.fds.push_back(Dup(fd));
  for (int fd : launch.heldFds) high.fds.push_back(Dup(fd));
  for (int fd : high.fds)
    if (fd < 0) throw StartError(std::string("cannot pass descriptors to the server: ") + std::strerror(errno));
  std::vector<std::string> args{launch.binary, "--defaults-file=" + launch.myIni};
  args.insert(args.end(), launch.options.begin(), launch.options.end());
  if (launch.bootstrap) args.push_back("--bootstrap");
  std::vector<std::string> env = ServerEnvironment(launch.notifyAddress, launch.listeningFds.size());
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  char* listenPid = launch.listeningFds.empty() ? nullptr : envp[env.size() - 1] + std::strlen("LISTEN_PID=");
  const pid_t program = getpid();

  pid_ = fork();
  if (pid_ == 0) {
    if (listenPid) WritePid(listenPid, getpid());
    const int reportFd = high.fds[0], outFd = high.fds[1], nullFd = high.fds[2];
    bool ok = dup2(nullFd, 0) == 0 && dup2(outFd, 1) == 1 && dup2(outFd, 2) == 2;
    const std::size_t passed = launch.listeningFds.size() + launch.heldFds.size();
    for (std::size_t i = 0; ok && i < passed; ++i) {
      const int target = kFirstListenFd + static_cast<int>(i);
      ok = dup2(high.fds[3 + i], target) == target;
    }
    // Nothing else reaches the server: the descriptors above those handed
    // over close at the exec (the report pipe is needed until then).
    const auto firstUnused = static_cast<unsigned>(kFirstListenFd + passed);
    ok = ok && close_range(firstUnused, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = ok ? PrepareChild(launch.account, program) : errno;
    if (err == 0) {
      execve(launch.binary.c_str(), argv.data(), envp.data());
      err = errno;
    }
    (void)!write(reportFd, &err, sizeof err);
    _exit(127);
  }
  const int forkErr = errno;
  close(high.fds[0]);
  high.fds[0] = -1;
  if (pid_ < 0) throw StartError(std::string("cannot start the server: ") + std::strerror(forkErr));
  int execErr = 0;
  ssize_t n;
  while ((n = read(reportRead.get(), &execErr, sizeof execErr)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof execErr)) {
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw StartError("cannot start " + launch.binary + ": " + std::strerror(execErr));
  }
}

ServerProcess::~ServerProcess() {
  if (running()) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void ServerProcess::RequestStop() {
  if (running()) kill(pid_, SIGTERM);
}

bool ServerProcess::Reap() {
  if (status_) return true;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) status_ = status;
  else if (r < 0 && errno == ECHILD) status_ = kEndUnknown;
  return status_.has_value();
}

std::string DescribeExit(int status) {
  if (status == ServerProcess::kEndUnknown) return "its end is unknown: it was reaped elsewhere";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit code " + std::to_string(WEXITSTATUS(status));
}

}  // namespace dbserver
