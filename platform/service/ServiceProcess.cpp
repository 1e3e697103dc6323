#include "platform/service/ServiceProcess.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Process.h"

namespace platform::service {
namespace {

bool IsDead(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

bool Live(const std::optional<ProcessStat>& stat) { return stat && !IsDead(stat->state); }

enum class Identity { kMatch, kMismatch, kUnknown };

// Whether the live process `pid` is the recorded leader: same start time and,
// when its executable can be read, the same one (a replaced file reads as
// "<path> (deleted)").
Identity LeaderIdentity(const registry::Entry& entry, const ProcessStat& stat) {
  if (stat.startTime != entry.startTime || entry.executable.empty()) return Identity::kMismatch;
  const std::string exe = ExecutableOf(entry.pid);
  if (exe.empty()) return Identity::kUnknown;
  return exe == entry.executable || exe == entry.executable + " (deleted)" ? Identity::kMatch : Identity::kMismatch;
}

bool AllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The live processes of process group `group`.
std::vector<std::pair<pid_t, ProcessStat>> GroupMembers(pid_t group) {
  std::vector<std::pair<pid_t, ProcessStat>> members;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return members;
  while (const dirent* entry = readdir(proc.get())) {
    if (!AllDigits(entry->d_name) || std::strlen(entry->d_name) > 9) continue;
    const auto pid = static_cast<pid_t>(std::atol(entry->d_name));
    const auto stat = ReadProcessStat(pid);
    if (pid >= 2 && Live(stat) && stat->processGroup == group) members.emplace_back(pid, *stat);
  }
  return members;
}

// A process descriptor: it names its process even once the id is reused.
class PidFd {
 public:
  explicit PidFd(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~PidFd() {
    if (fd_ >= 0) close(fd_);
  }
  PidFd(const PidFd&) = delete;
  PidFd& operator=(const PidFd&) = delete;
  bool Valid() const { return fd_ >= 0; }
  int Signal(int sig) const { return syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0 ? 0 : errno; }

 private:
  int fd_;
};

}  // namespace

std::string ExecutableOf(pid_t pid) {
  if (pid < 1) return "";
  char buffer[PATH_MAX + 16];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return "";
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool ServiceProcessAlive(const registry::Entry& entry) {
  if (entry.pid < 2 || entry.executable.empty()) return false;
  const auto leader = ReadProcessStat(entry.pid);
  if (Live(leader)) return LeaderIdentity(entry, *leader) != Identity::kMismatch;
  // The leader has ended (or is a zombie); members of its group may live on.
  // A group's id is not given to another process while the group has members.
  return ProcessGroupAlive(entry.pid, entry.startTime);
}

std::uint32_t SignalService(const registry::Entry& entry, int signal) {
  if (entry.pid < 2 || entry.executable.empty()) return kErrorServiceNotActive;
  const auto leader = ReadProcessStat(entry.pid);
  if (leader && leader->startTime != entry.startTime && !IsDead(leader->state)) return kErrorServiceNotActive;
  if (Live(leader)) {
    // Signalling needs the identity proven; a process whose executable we
    // may not read is one we may not signal either.
    const Identity identity = LeaderIdentity(entry, *leader);
    if (identity == Identity::kMismatch) return kErrorServiceNotActive;
    if (identity == Identity::kUnknown) return kErrorAccessDenied;
  }
  bool signalled = false;
  int denied = 0;
  for (const auto& [pid, stat] : GroupMembers(entry.pid)) {
    // Members start after the leader; the leader itself is checked above.
    if (stat.startTime < entry.startTime) continue;
    const PidFd handle(pid);
    const auto now = ReadProcessStat(pid);
    if (!handle.Valid() || !Live(now) || now->startTime != stat.startTime || now->processGroup != entry.pid) continue;
    if (pid == entry.pid && LeaderIdentity(entry, *now) != Identity::kMatch) continue;
    const int error = handle.Signal(signal);
    if (error == 0) signalled = true;
    else if (error == EPERM) denied = error;
  }
  if (signalled) return kSuccess;
  return denied ? kErrorAccessDenied : kErrorServiceNotActive;
}

}  // namespace platform::service
