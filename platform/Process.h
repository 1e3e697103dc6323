#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Paths and arguments here are in the file system's form (UTF-8): callers
// holding code page 1251 text convert it first (platform/SysPath.h).
namespace platform {

// The number that SpawnOptions::passedDescriptor has in the started program.
inline constexpr int kPassedDescriptor = 3;

struct SpawnOptions {
  // argv[0] is the program's path; no shell is involved.
  std::vector<std::string> argv;
  std::string workingFolder = "/";
  // Set in the new process on top of this process's environment.
  std::vector<std::pair<std::string, std::string>> extraEnvironment;
  // When not -1: given to the program as kPassedDescriptor, the only one it
  // inherits besides its standard streams.
  int passedDescriptor = -1;
};

struct SpawnResult {
  pid_t pid = -1;  // also the id of its process group
  int error = 0;   // errno of a failed start
  bool ok() const { return error == 0 && pid > 0; }
};

// Starts a program detached from this process: it is not our child (nothing
// to reap, it outlives us), leads a session and process group of its own, has
// /dev/null as its standard streams and inherits no other descriptor but the
// passed one.
SpawnResult SpawnDetached(const SpawnOptions& options);

struct ProcessStat {
  char state = '?';  // of its main thread: R, S, D, Z, ...
  pid_t parent = 0;
  pid_t processGroup = 0;
  std::uint64_t startTime = 0;  // clock ticks after boot
  // Every thread of the process has ended: it holds no file or socket any
  // more. A main thread that has exited reads as a zombie (Z) while the
  // process's other threads run on, and that process has not ended.
  bool ended = false;
};

// /proc/<pid>/stat; nullopt when there is no such process.
std::optional<ProcessStat> ReadProcessStat(pid_t pid);

// What a process has read and written so far, all its threads together
// (/proc/<pid>/io): through any call, and from and to the disk.
struct ProcessIo {
  std::uint64_t readChars = 0;   // rchar
  std::uint64_t writeChars = 0;  // wchar
  std::uint64_t readBytes = 0;   // read_bytes
  std::uint64_t writeBytes = 0;  // write_bytes
  bool operator==(const ProcessIo&) const = default;
};

// nullopt when there is no such process or it is not ours to inspect. The
// process must be one that cannot end meanwhile and leave its id to another,
// such as a child not yet reaped.
std::optional<ProcessIo> ReadProcessIo(pid_t pid);

// Every process of the system that has not ended, with its /proc/<pid>/stat.
std::vector<std::pair<pid_t, ProcessStat>> LiveProcesses();

// The live members of the process group `group`.
std::vector<std::pair<pid_t, ProcessStat>> LiveGroupMembers(pid_t group);

// The file a process runs, as /proc/<pid>/exe names it ("" when unknown);
// once its main thread has exited, as a thread that runs on names it.
std::string ExecutableOf(pid_t pid);

// A file told apart from every other by its device and inode: the same file
// after a rename or a move of a folder above it, and after it was replaced
// on disk (the running program keeps the old one).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (links followed); nullopt when it cannot
// be read.
std::optional<FileIdentity> FileIdentityOf(const std::string& path);

// The identity of the file a process runs (its /proc/<pid>/exe); nullopt when
// the process is gone or not ours to inspect.
std::optional<FileIdentity> ExecutableIdentityOf(pid_t pid);

// A process descriptor (pidfd): it keeps naming its process even after that
// process has ended and its id has been given to another, so a signal sent
// through it never reaches a later process of the same id.
class ProcessHandle {
 public:
  explicit ProcessHandle(pid_t pid);
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // 0, or the errno of the failed signal.
  int Signal(int sig) const;

 private:
  int fd_;
};

// Whether the process group that `leader` started (its start time given) still
// has a member that has not ended (ProcessStat::ended). A leader id now held by
// another process (a different start time) means the group is gone.
bool ProcessGroupAlive(pid_t leader, std::uint64_t leaderStartTime);

// The processes whose executable is the file `exePath` (as /proc/<pid>/exe
// names it), this process excepted.
std::vector<pid_t> ProcessesOfExecutable(const std::string& exePath);

// Ends by force (SIGKILL) the processes whose executable is `exePath`,
// together with their child processes and the members of the process groups
// they lead (a server program and its server), each by its own process id and
// never any other program; then waits up to `waitMs` for them to end, every
// thread of each. Gives the number of processes signalled.
int KillProcessesOfExecutable(const std::string& exePath, int waitMs);

// Ends by force (SIGKILL) every member of the process group that `leader`
// started (its start time given, as ProcessGroupAlive takes it), then waits up
// to `waitMs` for them to end, every thread of each. Gives the number of
// processes signalled.
int KillProcessGroup(pid_t leader, std::uint64_t leaderStartTime, int waitMs);

// As KillProcessGroup, but the leader is spared: a program whose children are
// ended this way can still finish its own work (its log) and end by itself.
int KillProcessGroupBesideLeader(pid_t leader, std::uint64_t leaderStartTime, int waitMs);

}  // namespace platform
