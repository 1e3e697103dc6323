/*
 * Starts the built manager as a child with a filtered environment and its output in a temporary
 * work folder. RunProgramUntilShown polls the child until it exits or its deadline passes, then
 * turns the probe file's shown, window and box lines into the result. RunningProgram keeps its
 * child until killed. HoldsFileLock matches /proc/locks entries to a file by inode.
 */
#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Env.h"
#include "platform/ServerPorts.h"

extern char** environ;

namespace testing_support {
namespace {

// Spawns the manager of `programFolder` offscreen with the test's server
// ports, the registry (a folder of `work` when none is given) and, when
// `probe` is not empty, the start-up probe, and `extraEnvironment`; its standard streams go to
// work/output. Given `user`, it runs as that user (through setpriv), who gets
// `work`. Gives its pid, -1 when it could not start.
pid_t SpawnProgram(const std::string& programFolder, const TempDir& work, const std::string& registryFolder,
                   const std::string& probe, const std::vector<std::string>& extraEnvironment = {},
                   const std::string& user = "") {
  // Inherited QT_QPA_PLATFORM and every KOLVAR_ variable are dropped, so the child sees only the
  // values set below.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("KOLVAR_", 0) != 0) env.push_back(entry);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("KOLVAR_SERVICE_REGISTRY=" + (registryFolder.empty() ? work.path() + "/registry" : registryFolder));
  if (!probe.empty()) env.push_back("KOLVAR_STARTUP_PROBE=" + probe);
  // The test's server ports, never the product's.
  for (const char* variable : {platform::kServicePortVariable, platform::kTemporaryServerPortVariable})
    if (const char* value = std::getenv(variable)) env.push_back(std::string(variable) + "=" + value);
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = programFolder + "/kolvar";
  std::vector<std::string> args;
  if (!user.empty()) {
    // The work folder goes to that user so the program, once running under setpriv, can write into
    // it; a failing lookup or chown gives -1 without spawning.
    const passwd* pw = getpwnam(user.c_str());
    if (!pw || chown(work.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) return -1;
    args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(pw->pw_uid), "--regid=" + std::to_string(pw->pw_gid),
            "--clear-groups", "--"};
  }
  args.push_back(program);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string output = work / "output";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file is opened in the child before exec and standard error is made a copy of standard
  // output, so both streams land in one file.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] is setpriv's absolute path or the program's path
  // inside programFolder.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

}  // namespace

ProgramRun RunProgramUntilShown(const std::string& programFolder, int timeoutMs, const std::string& registryFolder,
                                const std::vector<std::string>& extraEnvironment, const std::string& user) {
  TempDir work("kolvar-run");
  const std::string probe = work / "probe";
  ProgramRun run;
  const std::int64_t start = platform::env().MonotonicNs();
  const pid_t pid = SpawnProgram(programFolder, work, registryFolder, probe, extraEnvironment, user);
  if (pid < 0) return run;

  int status = 0;
  rusage usage{};
  // The deadline in nanoseconds: 60000 ms gives start + 60,000,000,000.
  const std::int64_t deadline = start + std::int64_t{timeoutMs} * 1000000;
  for (;;) {
    // Polled every 5 ms without blocking; wait4 also fills usage, so the peak memory is known once
    // the child is reaped.
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      run.exited = true;
      break;
    }
    if (platform::env().MonotonicNs() > deadline) {
      // On the deadline the child is killed and reaped by a blocking wait, which still fills
      // usage; exited stays false.
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    platform::env().SleepMs(5);
  }
  // exitCode stays -1 for a killed child or one ended by a signal.
  if (run.exited && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.peakRssKb = usage.ru_maxrss;

  run.output = ReadFile(work / "output");
  std::ifstream in(probe);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("shown ", 0) == 0) {
      run.shown = true;
      // The number after "shown " is taken as an absolute time and made relative to start.
      run.startupNs = std::stoll(line.substr(6)) - start;
    } else if (line.rfind("window ", 0) == 0) {
      run.windows.push_back(line.substr(7));
    } else if (line.rfind("box ", 0) == 0) {
      run.boxes.push_back(line.substr(4));
    }
  }
  return run;
}

RunningProgram::RunningProgram(const std::string& programFolder, const std::string& registryFolder)
    : work_("kolvar-running"), pid_(SpawnProgram(programFolder, work_, registryFolder, "")) {}

RunningProgram::~RunningProgram() { Kill(); }

bool RunningProgram::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  // waitpid gives 0 while the child runs; once it gives the pid the child is reaped, so pid_ is
  // cleared and a later Kill does nothing.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

void RunningProgram::Kill() {
  if (pid_ < 0) return;
  // The blocking waitpid reaps the child after SIGKILL; clearing pid_ makes the destructor's call
  // a no-op.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string RunningProgram::Output() const { return ReadFile(work_ / "output"); }

bool HoldsFileLock(pid_t pid, const std::string& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return false;
  // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF": the pid, then the
  // device and the inode.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    pid_t holder = 0;
    // Lines whose second field is not FLOCK, such as POSIX locks or "->" lines of waiting
    // requests, are skipped.
    if (!(fields >> number >> kind >> mode >> access >> holder >> device) || kind != "FLOCK") continue;
    // Only the inode after the device field's last colon is compared, as a decimal string:
    // "fd:01:5678" gives "5678".
    const auto inode = device.substr(device.rfind(':') + 1);
    if (holder == pid && inode == std::to_string(st.st_ino)) return true;
  }
  return false;
}

}  // namespace testing_support
