#include "platform/service/ServiceProcess.h"

#include <cerrno>
#include <optional>

#include "platform/Process.h"

namespace platform::service {
namespace {

// Not ended: some thread of it runs on, even when its main thread has exited.
bool Live(const std::optional<ProcessStat>& stat) { return stat && !stat->ended; }

enum class Identity { kMatch, kMismatch, kUnknown };

// Whether the live process `pid` is the recorded leader: same start time and,
// when its executable can be read, the same file. The file is compared by its
// device and inode, which stay when the program folder is renamed or moved;
// an entry of an older version compares the path (a replaced file reads as
// "<path> (deleted)").
Identity LeaderIdentity(const registry::Entry& entry, const ProcessStat& stat) {
  if (stat.startTime != entry.startTime || entry.executable.empty()) return Identity::kMismatch;
  if (entry.executableInode != 0) {
    const auto running = ExecutableIdentityOf(entry.pid);
    if (!running) return Identity::kUnknown;
    return *running == FileIdentity{entry.executableDevice, entry.executableInode} ? Identity::kMatch
                                                                                   : Identity::kMismatch;
  }
  const std::string exe = ExecutableOf(entry.pid);
  if (exe.empty()) return Identity::kUnknown;
  return exe == entry.executable || exe == entry.executable + " (deleted)" ? Identity::kMatch : Identity::kMismatch;
}

}  // namespace

bool ServiceProcessAlive(const registry::Entry& entry) {
  if (entry.pid < 2 || entry.executable.empty()) return false;
  const auto leader = ReadProcessStat(entry.pid);
  if (Live(leader)) return LeaderIdentity(entry, *leader) != Identity::kMismatch;
  // The leader has ended, every thread of it; members of its group may live on.
  // A group's id is not given to another process while the group has members.
  return ProcessGroupAlive(entry.pid, entry.startTime);
}

std::uint32_t SignalService(const registry::Entry& entry, int signal) {
  if (entry.pid < 2 || entry.executable.empty()) return kErrorServiceNotActive;
  const auto leader = ReadProcessStat(entry.pid);
  if (leader && leader->startTime != entry.startTime && !leader->ended) return kErrorServiceNotActive;
  if (Live(leader)) {
    // Signalling needs the identity proven; a process whose executable we
    // may not read is one we may not signal either.
    const Identity identity = LeaderIdentity(entry, *leader);
    if (identity == Identity::kMismatch) return kErrorServiceNotActive;
    if (identity == Identity::kUnknown) return kErrorAccessDenied;
  }
  bool signalled = false;
  int denied = 0;
  for (const auto& [pid, stat] : LiveGroupMembers(entry.pid)) {
    if (pid < 2) continue;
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
