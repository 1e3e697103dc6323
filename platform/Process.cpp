#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "platform/FileDescriptor.h"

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

  SpawnAttributes(const std::string& workingFolder, int passedDescriptor) {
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
    if (passedDescriptor >= 0) posix_spawn_file_actions_adddup2(&actions, passedDescriptor, kPassedDescriptor);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

bool IsAllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

std::string ProcFolder(pid_t pid) { return "/proc/" + std::to_string(pid); }

// A zombie or a dead thread: it has let go of its share of the process.
bool IsDead(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// The fields of a /proc stat line after "pid (comm)"; comm may hold blanks
// and parentheses. Empty when the file cannot be read.
std::string StatFields(const std::string& statFile) {
  std::ifstream in(statFile);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  const auto close = line.rfind(')');
  return close == std::string::npos ? "" : line.substr(close + 1);
}

// Whether every thread of the process `pid`, whose main thread has exited,
// has ended too. The kernel makes a process descriptor readable only once the
// whole thread group has exited, and decides that under its own lock, so a
// thread started meanwhile is not missed.
bool AllThreadsEnded(pid_t pid) {
  const FileDescriptor handle(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (handle.valid()) {
    pollfd p{handle.get(), POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready == 1;
  }
  if (errno == ESRCH) return true;  // gone meanwhile
  // No descriptor to be had (none left, say): each thread as /proc lists it;
  // one whose entry is gone has ended.
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(ProcFolder(pid) + "/task", ec)) {
    std::istringstream fields(StatFields(task.path() / "stat"));
    char state = 0;
    if (fields >> state && !IsDead(state)) return false;
  }
  return true;
}

// Applies `read` to the link /proc/<pid>/exe and, when that names nothing
// (the main thread has exited), to the same link of each thread that runs on,
// until one gives a value.
template <typename Read>
auto ReadExecutableLink(pid_t pid, Read read) -> decltype(read(std::string())) {
  if (auto value = read(ProcFolder(pid) + "/exe")) return value;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(ProcFolder(pid) + "/task", ec))
    if (auto value = read(task.path() / "exe")) return value;
  return {};
}

// Waits until every process has ended (its descriptor turns readable once
// all of its threads have exited), or until `waitMs` have passed.
void WaitForEnd(const std::vector<ProcessHandle>& processes, int waitMs) {
  std::vector<pollfd> fds;
  for (const auto& p : processes) fds.push_back({p.fd(), POLLIN, 0});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!fds.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    const int n = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) return;
    std::erase_if(fds, [](const pollfd& p) { return p.revents != 0; });
  }
}

// Sends SIGKILL to each target that is still the process listed (same start
// time) through a handle, then waits up to `waitMs` for them to end. Gives
// the number of processes signalled.
int KillAndWait(const std::vector<std::pair<pid_t, ProcessStat>>& targets, int waitMs) {
  std::vector<ProcessHandle> signalled;
  for (const auto& [pid, stat] : targets) {
    ProcessHandle handle(pid);
    // The handle holds the process found before, not a later one that took its id.
    const auto now = ReadProcessStat(pid);
    if (!handle.Valid() || !now || now->startTime != stat.startTime) continue;
    if (handle.Signal(SIGKILL) == 0) signalled.push_back(std::move(handle));
  }
  WaitForEnd(signalled, waitMs);
  return static_cast<int>(signalled.size());
}

}  // namespace

std::vector<std::pair<pid_t, ProcessStat>> LiveProcesses() {
  std::vector<std::pair<pid_t, ProcessStat>> processes;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return processes;
  while (const dirent* entry = readdir(proc.get())) {
    if (!IsAllDigits(entry->d_name) || std::strlen(entry->d_name) > 9) continue;
    const auto pid = static_cast<pid_t>(std::atoll(entry->d_name));
    const auto stat = ReadProcessStat(pid);
    if (stat && !stat->ended) processes.emplace_back(pid, *stat);
  }
  return processes;
}

std::vector<std::pair<pid_t, ProcessStat>> LiveGroupMembers(pid_t group) {
  std::vector<std::pair<pid_t, ProcessStat>> members;
  for (auto& process : LiveProcesses())
    if (process.second.processGroup == group) members.push_back(std::move(process));
  return members;
}

std::string ExecutableOf(pid_t pid) {
  if (pid < 1) return "";
  const auto target = ReadExecutableLink(pid, [](const std::string& link) -> std::optional<std::string> {
    char buffer[PATH_MAX + 16];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  });
  return target.value_or("");
}

std::optional<FileIdentity> FileIdentityOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FileIdentity> ExecutableIdentityOf(pid_t pid) {
  if (pid < 1) return std::nullopt;
  return ReadExecutableLink(pid, [](const std::string& link) { return FileIdentityOf(link); });
}

ProcessHandle::ProcessHandle(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) close(fd_);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

int ProcessHandle::Signal(int sig) const {
  return syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0 ? 0 : errno;
}

SpawnResult SpawnDetached(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv.front().empty()) return {-1, ENOENT};
  std::vector<std::string> args = options.argv;
  std::vector<std::string> envStrings = BuildEnvironment(options);
  std::vector<char*> argv = PointerArray(args);
  std::vector<char*> envp = PointerArray(envStrings);
  // Kept away from the descriptor it becomes: dup2 onto itself would leave
  // its close-on-exec flag set.
  FileDescriptor passed(options.passedDescriptor < 0 ? -1 : fcntl(options.passedDescriptor, F_DUPFD_CLOEXEC, 10));
  if (options.passedDescriptor >= 0 && !passed.valid()) return {-1, errno};
  SpawnAttributes spawn(options.workingFolder.empty() ? "/" : options.workingFolder, passed.get());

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
  // "pid (comm) state ppid pgrp session ..."
  std::istringstream fields(StatFields(ProcFolder(pid) + "/stat"));
  ProcessStat stat;
  std::string skip;
  long long ppid = 0, pgrp = 0;
  fields >> stat.state >> ppid >> pgrp;
  for (int field = 6; field < 22 && fields; ++field) fields >> skip;
  fields >> stat.startTime;
  if (!fields) return std::nullopt;
  stat.parent = static_cast<pid_t>(ppid);
  stat.processGroup = static_cast<pid_t>(pgrp);
  stat.ended = IsDead(stat.state) && AllThreadsEnded(pid);
  return stat;
}

std::optional<ProcessIo> ReadProcessIo(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in(ProcFolder(pid) + "/io");
  ProcessIo io;
  int found = 0;
  std::string name;
  std::uint64_t value = 0;
  while (in >> name >> value) {
    const std::pair<const char*, std::uint64_t*> fields[] = {{"rchar:", &io.readChars},
                                                             {"wchar:", &io.writeChars},
                                                             {"read_bytes:", &io.readBytes},
                                                             {"write_bytes:", &io.writeBytes}};
    for (const auto& [key, target] : fields)
      if (name == key) {
        *target = value;
        ++found;
      }
  }
  if (found != 4) return std::nullopt;
  return io;
}

bool ProcessGroupAlive(pid_t leader, std::uint64_t leaderStartTime) {
  if (leader <= 0) return false;
  if (const auto stat = ReadProcessStat(leader)) {
    if (stat->startTime != leaderStartTime) return false;  // the id now belongs to another process
    if (!stat->ended) return true;
  }
  // The leader has ended, every thread of it; members of its group may live on.
  if (kill(-leader, 0) != 0 && errno == ESRCH) return false;
  return !LiveGroupMembers(leader).empty();
}

std::vector<pid_t> ProcessesOfExecutable(const std::string& exePath) {
  std::error_code ec;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(exePath, ec);
  if (ec || wanted.empty()) return {};
  std::vector<pid_t> found;
  for (const auto& [pid, stat] : LiveProcesses()) {
    if (pid == getpid()) continue;
    const std::string exe = ExecutableOf(pid);
    if (!exe.empty() && std::filesystem::path(exe) == wanted) found.push_back(pid);
  }
  return found;
}

int KillProcessesOfExecutable(const std::string& exePath, int waitMs) {
  const std::vector<pid_t> programs = ProcessesOfExecutable(exePath);
  if (programs.empty()) return 0;
  const auto isProgram = [&](pid_t pid) { return std::find(programs.begin(), programs.end(), pid) != programs.end(); };
  // Each program, the processes it started and the members of the group it leads.
  std::vector<std::pair<pid_t, ProcessStat>> targets;
  for (const auto& [pid, stat] : LiveProcesses()) {
    if (pid == getpid()) continue;
    // A group's id is its leader's: a member of group P belongs to a group that program P leads.
    if (isProgram(pid) || isProgram(stat.parent) || isProgram(stat.processGroup)) targets.emplace_back(pid, stat);
  }
  return KillAndWait(targets, waitMs);
}

namespace {

// The live members of the group that `leader` started (its start time given),
// this process excepted, and the leader too unless `withLeader`.
std::vector<std::pair<pid_t, ProcessStat>> GroupTargets(pid_t leader, std::uint64_t leaderStartTime, bool withLeader) {
  if (leader <= 0) return {};
  // A leader id that now names another process: that group is not ours.
  if (const auto stat = ReadProcessStat(leader); stat && stat->startTime != leaderStartTime) return {};
  std::vector<std::pair<pid_t, ProcessStat>> members = LiveGroupMembers(leader);
  std::erase_if(
      members, [&](const auto& member) { return member.first == getpid() || (!withLeader && member.first == leader); });
  return members;
}

}  // namespace

int KillProcessGroup(pid_t leader, std::uint64_t leaderStartTime, int waitMs) {
  return KillAndWait(GroupTargets(leader, leaderStartTime, true), waitMs);
}

int KillProcessGroupBesideLeader(pid_t leader, std::uint64_t leaderStartTime, int waitMs) {
  return KillAndWait(GroupTargets(leader, leaderStartTime, false), waitMs);
}

}  // namespace platform
