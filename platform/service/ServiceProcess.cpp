#include "platform/service/ServiceProcess.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "platform/Process.h"

namespace platform::service {
namespace {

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

// The live processes of process group `group`.
std::vector<std::pair<pid_t, ProcessStat>> GroupMembers(pid_t group) {
  std::vector<std::pair<pid_t, ProcessStat>> members;
  for (const auto& [pid, stat] : LiveProcesses())
    if (pid >= 2 && stat.processGroup == group) members.emplace_back(pid, stat);
  return members;
}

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
    const ProcessHandle handle(pid);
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
