#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

extern char** environ;

namespace platform {
namespace {

// The environment of the new process: ours with the extra variables set.
std::vector<std::string> BuildEnvironment(const SpawnOptions& options) {
  std::set<std::string> overridden;
  for (const auto& [name, value] : options.extraEnvironment) overridden.insert(name);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    if (!overridden.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : options.extraEnvironment) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> PointerArray(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct SpawnAttributes {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;

  explicit SpawnAttributes(const std::string& workingFolder) {
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

bool IsDead(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

bool IsAllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

}  // namespace

SpawnResult SpawnDetached(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv.front().empty()) return {-1, ENOENT};
  std::vector<std::string> args = options.argv;
  std::vector<std::string> envStrings = BuildEnvironment(options);
  std::vector<char*> argv = PointerArray(args);
  std::vector<char*> envp = PointerArray(envStrings);
  SpawnAttributes spawn(options.workingFolder.empty() ? "/" : options.workingFolder);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {-1, errno};

  // A short-lived intermediate process starts the program and exits, so the
  // program is handed to init instead of becoming our child. Everything it
  // needs was prepared above; it only makes system calls.
  const pid_t intermediate = fork();
  if (intermediate < 0) {
    const int error = errno;
    close(pipeFds[0]);
    close(pipeFds[1]);
    return {-1, error};
  }
  if (intermediate == 0) {
    close(pipeFds[0]);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attr, argv.data(), envp.data());
    const int message[2] = {rc, rc == 0 ? pid : -1};
    [[maybe_unused]] const ssize_t written = write(pipeFds[1], message, sizeof message);
    _exit(0);
  }
  close(pipeFds[1]);
  int message[2] = {EIO, -1};
  std::size_t got = 0;
  while (got < sizeof message) {
    const ssize_t n = read(pipeFds[0], reinterpret_cast<char*>(message) + got, sizeof message - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(pipeFds[0]);
  while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (got < sizeof message) return {-1, EIO};
  if (message[0] != 0) return {-1, message[0]};
  return {message[1], 0};
}

std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // "pid (comm) state ppid pgrp session ..."; comm may hold blanks and parentheses.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  ProcessStat stat;
  std::string skip;
  long long pgrp = 0;
  fields >> stat.state >> skip >> pgrp;
  for (int field = 6; field < 22 && fields; ++field) fields >> skip;
  fields >> stat.startTime;
  if (!fields) return std::nullopt;
  stat.processGroup = static_cast<pid_t>(pgrp);
  return stat;
}

bool ProcessGroupAlive(pid_t leader, std::uint64_t leaderStartTime) {
  if (leader <= 0) return false;
  if (const auto stat = ReadProcessStat(leader)) {
    if (stat->startTime != leaderStartTime) return false;  // the id now belongs to another process
    if (!IsDead(stat->state)) return true;
  }
  // The leader has ended; members of its group may live on.
  if (kill(-leader, 0) != 0 && errno == ESRCH) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return false;
  while (const dirent* entry = readdir(proc.get())) {
    if (!IsAllDigits(entry->d_name)) continue;
    const auto stat = ReadProcessStat(static_cast<pid_t>(std::atoll(entry->d_name)));
    if (stat && stat->processGroup == leader && !IsDead(stat->state)) return true;
  }
  return false;
}

}  // namespace platform
