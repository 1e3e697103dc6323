// What the service layer trusts: another user's hold on the lock files, a
// program that others may change, and registry values that name a process
// the layer did not start.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "foundation/Zemtar_showdebug.h"
#include "manager/Kolvar_misc.h"
#include "manager/Zemtar_misc.h"
#include "platform/Process.h"
#include "platform/service/ServiceProcess.h"
#include "platform/service/ServiceRegistry.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/Nobody.h"

namespace {

namespace svc = platform::service;
namespace fs = std::filesystem;
using service_testing::RunClient;
using service_testing::ServiceTest;
using testing_support::ReadFile;
using testing_support::WriteFile;

const std::string kName = "Test Service";

using testing_support::Nobody;
using testing_support::User;

// A forked child that runs `body` (system calls only) and then waits until
// it is released or killed.
class Child {
 public:
  // Both pipes close on exec. If either cannot be made, the constructor returns with no child, so
  // pid_ stays -1, the destructor does nothing and Read gives an empty string.
  template <typename Body>
  explicit Child(Body body) {
    int report[2], release[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = fork();
    // In the child, the unused ends are closed so that its read on the release pipe sees end of
    // file once the parent closes release_.
    if (pid_ == 0) {
      close(report[0]);
      close(release[1]);
      body(report[1]);
      close(report[1]);
      char c;
      // Blocks until the release pipe reaches end of file, when the parent's destructor closes it,
      // and retries reads interrupted by signals.
      while (read(release[0], &c, 1) < 0 && errno == EINTR) {
      }
      // _exit skips the test framework's exit handlers, which belong to the parent.
      _exit(0);
    }
    // The parent closes the child's ends, so Read sees end of file once the child has closed
    // report[1] or died.
    close(report[1]);
    close(release[0]);
    report_ = report[0];
    release_ = release[1];
  }
  // Closing release_ lets a waiting child end, SIGKILL ends one that is still busy, and waitpid
  // reaps it so that no zombie remains.
  ~Child() {
    if (release_ >= 0) close(release_);
    if (report_ >= 0) close(report_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Reads `n` bytes of its report (waits for them).
  std::string Read(std::size_t n) {
    std::string got;
    char buffer[64];
    // Stops early at end of file or on an error, so a result shorter than n means the child ended
    // or failed before reporting all of it.
    while (got.size() < n) {
      const ssize_t r = read(report_, buffer, std::min(sizeof buffer, n - got.size()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }
  // Reads its report up to and including `last` (waits for it).
  std::string ReadThrough(char last) {
    std::string got;
    char c;
    for (;;) {
      // Reads one byte at a time so that nothing after `last` leaves the pipe; later bytes stay
      // for the next read.
      const ssize_t r = read(report_, &c, 1);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += c;
      if (c == last) break;
    }
    return got;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  int release_ = -1;
};

void DropTo(const User& user) {
  // Supplementary groups are cleared and the group id set before the user id, because after setuid
  // the process could no longer change them; any failure ends the child with status 3 before it
  // reports.
  if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(3);
}

using ServiceTrust = ServiceTest;

TEST_F(ServiceTrust, AnotherUserCanNeitherCreateNorOpenNorHoldTheLocks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  // 0755 lets nobody enter the registry folder but not write in it.
  ASSERT_EQ(chmod(registryFolder().c_str(), 0755), 0);
  const auto asNobody = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"--as-user", "nobody"});
    return RunClient(args);
  };
  // Before root has ever taken a lock: the user cannot make the lock folder.
  EXPECT_EQ(asNobody({"create", kName, "/bin/true"}), "5");
  EXPECT_EQ(asNobody({"setcmd", kName, "/bin/true"}), "5");
  // The refused requests leave no lock folder behind.
  EXPECT_FALSE(testing_support::Exists(registryFolder() + "/" + svc::registry::kLockFolder));

  // Install, run as root, creates the lock folder and its files.
  Install(kName, "--start-delay-ms=0 --stop-delay-ms=0");
  // The lock files of an older version, which every user could open.
  for (const char* legacy : {"/.lock", "/.dblock"}) {
    WriteFile(registryFolder() + legacy, "");
    ASSERT_EQ(chmod((registryFolder() + legacy).c_str(), 0644), 0);
  }
  const std::string locks = registryFolder() + "/" + svc::registry::kLockFolder + "/";
  // The first two are the legacy files; the last two are the layer's own lock files inside the
  // lock folder.
  const std::vector<std::string> held = {registryFolder() + "/.lock", registryFolder() + "/.dblock",
                                         locks + svc::registry::kChangeLockFile,
                                         locks + svc::registry::kDatabaseLockFile};
  const std::vector<std::string> created = {locks + "other", registryFolder() + "/.lock2"};
  const User nobody = Nobody();
  // H: opened and locked; O: opened only; -: could not open; C: created.
  Child attacker([&](int report) {
    DropTo(nobody);
    for (const std::string& path : held) {
      // A read-only open is enough, because flock takes an exclusive lock on any open file.
      const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
      const char r = fd < 0 ? '-' : flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'H' : 'O';
      [[maybe_unused]] const ssize_t w = write(report, &r, 1);
    }
    for (const std::string& path : created) {
      // O_EXCL makes 'C' mean that this user newly made the file.
      const char r = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600) < 0 ? '-' : 'C';
      [[maybe_unused]] const ssize_t w = write(report, &r, 1);
    }
  });
  // The child keeps its holds on the legacy files while it waits to be released, so everything
  // that follows runs with them held.
  ASSERT_EQ(attacker.Read(6), "HH----") << "the old files can be held, the new ones not even opened";

  // While the user holds what they could: every operation of root's goes through.
  EXPECT_EQ(GetServiceState(kName), 1);
  ASSERT_EQ(svc::StartService(kName), 0u);
  WaitForCode(kName, 4);
  {
    // While root holds the database lock, nobody's change is still answered 5, a denial, and not
    // reported as locked.
    const svc::ServiceDatabaseLock lock;
    EXPECT_TRUE(lock.Locked());
    EXPECT_EQ(asNobody({"setcmd", kName, "/bin/true"}), "5");
  }
  EXPECT_TRUE(SetServiceBinaryPath(kName, "/opt/kolvar/DBServer/bin/mysqld"));
  svc::ServiceStatus status;
  ASSERT_EQ(svc::StopService(kName, status), 0u);
  WaitForCode(kName, 1);
  EXPECT_EQ(svc::DeleteService(kName), 0u);

  // The lock folder ends up 0700 and both lock files 0600, all owned by root.
  struct stat st {};
  ASSERT_EQ(stat(locks.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const std::string& path : {held[2], held[3]}) {
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    EXPECT_EQ(st.st_uid, 0u) << path;
  }
}

TEST_F(ServiceTrust, AChangeLockThatAnotherChangeHoldsIsWaitedForOnlyBriefly) {
  Install(kName, "--start-delay-ms=0");
  int fd = -1;
  // OpenLockFile gives a descriptor of its own, and flock locks belong to the open file, so the
  // layer's own open of the same file conflicts with this hold just as with another change.
  ASSERT_EQ(svc::registry::OpenLockFile(registryFolder(), svc::registry::kChangeLockFile, fd), 0u);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);  // another open file: held as by another change
  // The start waits briefly for the change lock and then gives up with 1053.
  EXPECT_EQ(svc::StartService(kName), 1053u);
  EXPECT_FALSE(SetServiceBinaryPath(kName, "/opt/kolvar/DBServer/bin/mysqld"));
  EXPECT_EQ(GetServiceState(kName), 1);  // queries take no lock
  EXPECT_EQ(GetServiceBinaryPath(kName), service_testing::TestServiceCommandLine(kName, "--start-delay-ms=0"));
  // Closing the descriptor releases the lock, and the start goes through.
  close(fd);
  ASSERT_EQ(svc::StartService(kName), 0u);
  WaitForCode(kName, 4);
}

// A service whose program is a copy of the test service program in a folder
// of its own, for changing modes and owners.
class ProgramOwnership : public ServiceTest {
 protected:
  ProgramOwnership() {
    fs::create_directories(folder / "DBServer/bin");
    fs::copy_file(service_testing::TestServiceProgram(), program);
    // Restore gives the three folders and the program to root with mode 0755, the state each case
    // starts from.
    Restore();
    svc::ServiceConfig config;
    config.program = program;
    config.arguments = {kName, "--start-delay-ms=0"};
    // The service runs the copy directly, with the name and a zero start delay as its arguments.
    EXPECT_EQ(svc::CreateService(kName, config), 0u);
  }
  // Undoes whatever a case changed in the ownership or mode of the folders or the program.
  void Restore() {
    for (const std::string& path : {folder.path(), folder / "DBServer", folder / "DBServer/bin"}) {
      chown(path.c_str(), 0, 0);
      chmod(path.c_str(), 0755);
    }
    chown(program.c_str(), 0, 0);
    chmod(program.c_str(), 0755);
  }

  testing_support::TempDir folder{"kolvar-owned"};
  const std::string program = folder / "DBServer/bin/mysqld";
};

TEST_F(ProgramOwnership, AProgramThatOthersMayChangeIsNotRunAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's starts are checked";
  const User nobody = Nobody();
  const std::string bin = folder / "DBServer/bin";
  const std::string link = folder / "link-to-writable";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string blamed;  // the file the refusal names
  };
  // Each case loosens one thing, the program's mode or owner or a folder's, and the refusal must
  // name that file; 0757 and 0775 add write permission for others and for the group.
  const Case cases[] = {
      {"program writable by others", [&] { chmod(program.c_str(), 0757); }, program},
      {"program writable by its group", [&] { chmod(program.c_str(), 0775); }, program},
      {"program of another user", [&] { chown(program.c_str(), nobody.uid, nobody.gid); }, program},
      {"its folder writable by others", [&] { chmod(bin.c_str(), 0777); }, bin},
      {"the program folder of another user", [&] { chown(folder.path().c_str(), nobody.uid, 0); }, folder.path()},
      {"reached by a link, the file writable by others",
       [&] {
         // The entry points at a link to the writable program, and the refusal names the file the
         // link leads to, not the link.
         chmod(program.c_str(), 0757);
         fs::create_symlink(program, link);
         ASSERT_EQ(svc::ChangeServiceProgram(kName, link, {kName}), 0u);
       },
       program},
  };
  for (const Case& c : cases) {
    c.arrange();
    std::string why;
    // Refused with 5; why starts its account with the blamed path followed by a colon.
    EXPECT_EQ(svc::StartService(kName, &why), 5u) << c.what;
    EXPECT_NE(why.find(c.blamed + ":"), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(GetServiceState(kName), 1) << c.what;
    // Undoes the case and points the entry back at the program before the next case.
    Restore();
    fs::remove(link);
    ASSERT_EQ(svc::ChangeServiceProgram(kName, program, {kName, "--start-delay-ms=0"}), 0u);
  }
  // Owned by root and closed to others, also below a sticky folder open to all.
  ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
  ASSERT_EQ(svc::StartService(kName), 0u);
  WaitForCode(kName, 4);
}

TEST_F(ProgramOwnership, ARefusedStartGivesOneErrorLine) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's starts are checked";
  testing_support::ProgramFolderFixture programFolder;
  zemtar_log::ResetFirstCallFlagsForTesting();
  // Write permission for others on the program makes root's start refuse it.
  chmod(program.c_str(), 0757);
  EXPECT_FALSE(StartServiceByName(kName, false));
  const std::string log = ReadFile(programFolder / "zemtar_err.log");
  std::size_t errors = 0;
  // Counts each "ERROR" in the log; exactly one shows that the refused start was logged a single
  // time.
  for (std::size_t at = log.find("ERROR"); at != std::string::npos; at = log.find("ERROR", at + 1)) ++errors;
  EXPECT_EQ(errors, 1u) << log;
  // The line names the calling function and the program, then gives the reason with the blamed
  // path.
  EXPECT_NE(log.find("in StartServiceByName() refused to run " + program + " as root: " + program +
                     ": writable by users other than root"),
            std::string::npos)
      << log;
}

// A registry that another user can write, in whole or in part: root reads
// the entry as unreadable, starts and signals nothing of it, and says why in
// one ERROR line. The program would print who ran it.
TEST_F(ServiceTrust, RootUsesNoRegistryThatAnotherUserCouldWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's use of the registry is checked";
  testing_support::ProgramFolderFixture programFolder;
  // Called before the cases, whose single ERROR line is then checked in the log.
  LogServiceRegistryRefusals();
  const User nobody = Nobody();
  const std::string ran = programFolder / "ran";
  svc::ServiceConfig config;
  config.program = "/bin/sh";
  // The shell writes the output of id to `ran`, so the file exists only if the program ran, and it
  // shows as whom.
  config.arguments = {"-c", "id > '" + ran + "'"};
  ASSERT_EQ(svc::CreateService(kName, config), 0u);
  const std::string folder = registryFolder();
  const std::string entry = folder + "/test service.service";
  const std::string locks = folder + "/" + svc::registry::kLockFolder;
  // The creation's lock made the lock folder, so the lock-folder cases have something to change.
  ASSERT_TRUE(fs::is_directory(locks)) << "made by the creation's lock";
  // Only the last case installs the seam, and its undo resets it.
  std::optional<testing_support::FaultyFileSystem> seam;
  struct Case {
    const char* what;
    std::function<void()> arrange, undo;
    std::string blamed;  // the path the ERROR line names
  };
  // The helpers assert inside lambdas that return void, as gtest's ASSERT requires.
  const auto mode = [](const std::string& path, mode_t m) { ASSERT_EQ(chmod(path.c_str(), m), 0); };
  const auto owner = [](const std::string& path, uid_t uid) { ASSERT_EQ(chown(path.c_str(), uid, 0), 0); };
  // Each case makes one path writable by, or owned by, someone other than root; the seam case
  // changes only the owner the file system reports for the entry, 1000.
  const Case cases[] = {
      {"the registry folder open to all", [&] { mode(folder, 0777); }, [&] { mode(folder, 0700); }, folder},
      {"the registry folder of another user", [&] { owner(folder, nobody.uid); }, [&] { owner(folder, 0); }, folder},
      {"the lock folder open to all", [&] { mode(locks, 0777); }, [&] { mode(locks, 0700); }, locks},
      {"the lock folder of another user", [&] { owner(locks, nobody.uid); }, [&] { owner(locks, 0); }, locks},
      {"an entry of another user", [&] { owner(entry, nobody.uid); }, [&] { owner(entry, 0); }, entry},
      {"an entry its group may write", [&] { mode(entry, 0664); }, [&] { mode(entry, 0644); }, entry},
      {"an entry of another user, as the file system tells it",
       [&] {
         seam.emplace();
         seam->ReportOwner("/test service.service", 1000);
       },
       [&] { seam.reset(); }, entry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zemtar_log::ResetFirstCallFlagsForTesting();
    c.arrange();
    // With the registry untrusted, every read gives 1065 and start, stop and the command-line
    // query all fail; reading the state twice shows the failed calls changed nothing.
    EXPECT_EQ(GetServiceState(kName), 1065);
    EXPECT_FALSE(StartServiceByName(kName, false));
    EXPECT_FALSE(StopServiceByName(kName, false));
    EXPECT_EQ(GetServiceBinaryPath(kName), "");
    EXPECT_EQ(GetServiceState(kName), 1065);
    // The undo comes before the log is read, so the state check at the end of the loop runs
    // against the restored registry.
    c.undo();
    const std::string log = ReadFile(programFolder / "zemtar_err.log");
    std::size_t errors = 0;
    for (std::size_t at = log.find("ERROR"); at != std::string::npos; at = log.find("ERROR", at + 1)) ++errors;
    EXPECT_EQ(errors, 1u) << log;
    EXPECT_NE(log.find("the service registry is not used: " + c.blamed + ": "), std::string::npos) << log;
    // The program never ran during a refusal.
    EXPECT_FALSE(testing_support::Exists(ran)) << "the service's program ran";
    EXPECT_EQ(GetServiceState(kName), 1) << "trusted again";
  }
  // Trusted, it runs; it ends at once, before it has reported: the start is refused.
  ASSERT_EQ(svc::StartService(kName), svc::kErrorProcessAborted);
  // Waits up to 10 s for id's line, since the shell may finish writing after the start has
  // returned.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadFile(ran).find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // uid=0 shows the program ran as root.
  EXPECT_NE(ReadFile(ran).find("uid=0"), std::string::npos);
}

// A child that records the signals it receives, in this process's group or
// leading a group of its own.
class SignalRecorder : public Child {
 public:
  explicit SignalRecorder(bool ownGroup)
      : Child([ownGroup](int report) {
          // setpgid(0, 0) makes the child the leader of a new group whose id is its own pid.
          if (ownGroup) setpgid(0, 0);
          sigset_t set;
          sigemptyset(&set);
          for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGQUIT, SIGRTMIN + 2}) sigaddset(&set, sig);
          // The signals are blocked, so they stay pending for sigwaitinfo instead of ending the
          // child through their default actions.
          sigprocmask(SIG_BLOCK, &set, nullptr);
          // The ready byte follows the mask; the constructor's Read(1) waits for it, so no signal
          // sent after construction can end the child.
          char ready = 'r';
          [[maybe_unused]] ssize_t w = write(report, &ready, 1);
          for (;;) {
            const int sig = sigwaitinfo(&set, nullptr);
            if (sig <= 0) continue;
            // Each signal number is reported as a single byte.
            const char got = static_cast<char>(sig);
            w = write(report, &got, 1);
          }
        }) {
    Read(1);
  }
};

TEST_F(ServiceTrust, AStopSignalsNoProcessThatTheLayerDidNotStart) {
  Install(kName);
  SignalRecorder inOurGroup(false), leadingItsGroup(true);
  const pid_t recorder = leadingItsGroup.pid();
  // The true start times of the recorder and init, so that the entries can name those processes
  // convincingly.
  const auto recorderStart = platform::ReadProcessStat(recorder)->startTime;
  const auto initStart = platform::ReadProcessStat(1)->startTime;
  const std::string file = registryFolder() + "/test service.service";
  const std::string installed = ReadFile(file);
  // The entries name the test program's resolved path as the executable.
  const std::string program = fs::canonical(service_testing::TestServiceProgram()).string();
  // Fills the installed entry with the running state and the given pid, start time and executable;
  // each replaced length equals the length of its matched literal.
  const auto entry = [&](const std::string& pid, std::uint64_t startTime, const std::string& executable) {
    std::string t = installed;
    t.replace(t.find("state=1\n"), 8, "state=4\n");
    t.replace(t.find("pid=0\n"), 6, "pid=" + pid + "\n");
    t.replace(t.find("start_time=0\n"), 13, "start_time=" + std::to_string(startTime) + "\n");
    t.replace(t.find("executable=\n"), 12, "executable=" + executable + "\n");
    return t;
  };
  // The same with the device and inode of `file` recorded.
  const auto identified = [](std::string t, const std::string& file) {
    const auto identity = platform::FileIdentityOf(file);
    t.replace(t.find("executable_device=0\n"), 20, "executable_device=" + std::to_string(identity->device) + "\n");
    t.replace(t.find("executable_inode=0\n"), 19, "executable_inode=" + std::to_string(identity->inode) + "\n");
    return t;
  };
  const std::string wraps = std::to_string((1LL << 32) + 1);  // 1 once cut to 32 bits
  // 2^32 plus the recorder's id, which becomes that id when cut to 32 bits; for a recorder with id
  // 1234 the value is 4294968530.
  const std::string wrapsToRecorder = std::to_string((1LL << 32) + recorder);
  struct Case {
    const char* what;
    std::string text;
    int state;  // as GetServiceState then reads it
  };
  // 1065 where the pid is init, negative, out of range or wraps, or where the start time is 0; 1
  // where no process is named, or the recorder is named with its true start time and is not taken
  // for the service.
  const Case cases[] = {
      {"init", entry("1", initStart, program), 1065},
      {"init by its own executable", entry("1", initStart, platform::ExecutableOf(1)), 1065},
      {"no process", entry("0", 0, program), 1},
      {"a negative id", entry("-" + std::to_string(recorder), recorderStart, program), 1065},
      {"an id beyond pid_max", entry("99999999", recorderStart, program), 1065},
      {"an id that wraps to 1", entry(wraps, initStart, program), 1065},
      {"an id that wraps to another program's", entry(wrapsToRecorder, recorderStart, program), 1065},
      {"another program's id and start time", entry(std::to_string(recorder), recorderStart, program), 1},
      {"another program's id and start time with the identity of the service's program",
       identified(entry(std::to_string(recorder), recorderStart, program), program), 1},
      {"another program's id, start time and executable, from an older version",
       entry(std::to_string(recorder), recorderStart, ""), 1},
      {"another program's id with a start time of 0", entry(std::to_string(recorder), 0, program), 1065},
  };
  for (const Case& c : cases) {
    WriteFile(file, c.text);
    EXPECT_EQ(GetServiceState(kName), c.state) << c.what;
    svc::ServiceStatus status;
    // Every stop fails, whatever the entry reads as.
    EXPECT_NE(svc::StopService(kName, status), 0u) << c.what;
    EXPECT_FALSE(StopServiceByName(kName, false)) << c.what;
    // The installed entry is put back before the next case.
    WriteFile(file, installed);
  }
  // A real-time signal sent last arrives after every standard signal sent
  // before it: all that precedes it in the record came from the stops.
  const char last = static_cast<char>(SIGRTMIN + 2);
  // One recorder shares this process's group and the other leads a group under its own id, so a
  // signal to either group or either process would have been recorded.
  for (SignalRecorder* r : {&inOurGroup, &leadingItsGroup}) {
    ASSERT_EQ(kill(r->pid(), SIGRTMIN + 2), 0);
    // Reading through the sentinel returns just that byte only when no stop sent the recorder
    // anything.
    EXPECT_EQ(r->ReadThrough(last), std::string(1, last)) << "a stop signalled a process the layer did not start";
  }
}

}  // namespace
