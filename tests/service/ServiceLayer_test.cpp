// The service layer with real processes: the test service program started,
// stopped, killed and seen from a second process.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "manager/Kolvar_misc.h"
#include "manager/Zemtar_misc.h"
#include "platform/Process.h"
#include "platform/service/ServiceProcess.h"
#include "platform/service/ServiceRegistry.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/LingeringThread.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ServerFixture.h"

namespace {

namespace svc = platform::service;
using service_testing::RunClient;
using service_testing::ServiceTest;
using service_testing::TestServiceCommandLine;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The tests below read and rewrite this service's entry directly, in the registry folder, as "test
// service.service".
const std::string kName = "Test Service";

// name=value lines of the test service's dump.
std::map<std::string, std::string> ReadDump(const std::string& file) {
  // Each "arg=" line gets its own numbered key in order of arrival, so "arg=/p\narg=x\ncwd=/\n"
  // gives arg0=/p, arg1=x and cwd=/; other lines split at their first '=', and lines without one
  // are dropped.
  std::map<std::string, std::string> values;
  std::vector<std::string> args;
  std::string text = ReadFile(file);
  std::size_t pos = 0;
  while (pos < text.size()) {
    // When the last line has no newline, find gives npos, substr takes the rest and pos jumps to
    // the end, which ends the loop.
    const auto end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    const auto eq = line.find('=');
    // Arg lines are matched before the generic split, so repeated "arg" keys never overwrite each
    // other; args serves only to count them.
    if (line.rfind("arg=", 0) == 0) values["arg" + std::to_string(args.size())] = line.substr(4), args.push_back(line);
    else if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Polls every 5 ms, 2000 times, so about 10 s at most; the closing check says whether the file
// appeared in the end.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 2000 && !testing_support::Exists(path); ++i) usleep(5000);
  return testing_support::Exists(path);
}

// The service's entry as the registry holds it now.
svc::registry::Entry RecordedEntry(const std::string& name) {
  // A failed read records a test failure but still returns a default-constructed Entry, so callers
  // that compare its fields just see a mismatch.
  svc::registry::Entry entry;
  EXPECT_EQ(svc::registry::ReadEntry(svc::RegistryFolder(), name, entry), 0u);
  return entry;
}

// Waits (10 s at most) until the service's program has reported `state`.
bool WaitForReport(const std::string& name, std::uint32_t state) {
  // Compares the state the program itself recorded in its entry, which can differ from
  // GetServiceState's code, as the lingering-thread test shows.
  for (int i = 0; i < 2000; ++i) {
    if (RecordedEntry(name).state == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

using ServiceLayer = ServiceTest;

// The codes used throughout are 1 stopped, 2 start pending, 4 running and 3 stop pending, as the
// annotated checks in StartIsRefusedUnlessStoppedAndStopUnlessRunning show.
TEST_F(ServiceLayer, StartAndStopRunThroughTheStates) {
  // The 300 ms delays keep each pending state in place long enough for WaitForCode's polling to
  // record it.
  Install(kName, "--start-delay-ms=300 --stop-delay-ms=300");
  EXPECT_EQ(GetServiceState(kName), 1);
  ASSERT_EQ(svc::StartService(kName), 0u);
  const std::vector<int> starting = WaitForCode(kName, 4);

  svc::ServiceStatus running;
  ASSERT_EQ(svc::QueryServiceStatus(kName, running), 0u);
  const pid_t pid = running.processId;
  // The service's process leads its own process group and its own session, so a signal to its
  // group does not reach this test process.
  ASSERT_GT(pid, 0);
  EXPECT_EQ(getpgid(pid), pid);  // leads its own group
  EXPECT_EQ(getsid(pid), pid);

  svc::ServiceStatus afterStop;
  // StopService gives back the status right after the request, so the state already reads stop
  // pending (3), not stopped.
  ASSERT_EQ(svc::StopService(kName, afterStop), 0u);
  EXPECT_EQ(afterStop.state, 3u);
  const std::vector<int> stopping = WaitForCode(kName, 1);

  // The first 1 was read before the start, and each list holds only the changes WaitForCode saw,
  // so together they trace 1, 2, 4, 3, 1.
  std::vector<int> all = {1};
  all.insert(all.end(), starting.begin(), starting.end());
  all.insert(all.end(), stopping.begin(), stopping.end());
  EXPECT_EQ(all, (std::vector<int>{1, 2, 4, 3, 1}));
  svc::ServiceStatus stopped;
  ASSERT_EQ(svc::QueryServiceStatus(kName, stopped), 0u);
  // A stopped service reports process id 0.
  EXPECT_EQ(stopped.processId, 0);
  const auto ended = platform::ReadProcessStat(pid);
  EXPECT_TRUE(!ended || ended->ended);  // gone, or a zombie of an init that does not reap
}

TEST_F(ServiceLayer, AStartIsAcceptedOnceItsProgramRunsAndHasReported) {
  testing_support::TempDir gates("kolvar-gates");
  // The program holds back its first report until this file exists, which lets the test watch the
  // start while it waits.
  const std::string firstReport = gates / "first-report";
  Install(kName, "--start-delay-ms=0 \"--first-report-after=" + firstReport + "\"");
  // Runs on another thread because StartService blocks until the program reports.
  auto start = std::async(std::launch::async, [] { return svc::StartService(kName); });
  WaitForCode(kName, 2);  // recorded as started
  EXPECT_TRUE(RecordedEntry(kName).awaitingReport);
  // No result after 300 ms shows StartService still blocking, although the entry already reads
  // start pending.
  EXPECT_EQ(start.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "accepted before the program reported";
  // Creating the gate file lets the program report; only then does the start return 0 and
  // awaitingReport clear.
  testing_support::WriteFile(firstReport, "");
  EXPECT_EQ(start.get(), 0u);
  EXPECT_FALSE(RecordedEntry(kName).awaitingReport);
  WaitForCode(kName, 4);
}

TEST_F(ServiceLayer, AProgramThatEndsBeforeItReportsIsRefusedAndReadsStopped) {
  svc::ServiceConfig config;
  // /bin/true exits at once without ever reporting.
  config.commandLine = "/bin/true";
  ASSERT_EQ(svc::CreateService(kName, config), 0u);
  // The second attempt shows that a refused start leaves the entry stopped and startable, giving
  // the same refusal again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(svc::StartService(kName), 1067u) << attempt;
    EXPECT_EQ(GetServiceState(kName), 1) << attempt;
  }
}

TEST_F(ServiceLayer, AProgramThatNeverReportsIsEndedWithItsGroupAtTheBound) {
  // --silent keeps the program from reporting and --child gives it a child in its group;
  // StartService's third argument bounds the wait, after which 1053 comes back.
  Install(kName, "--silent --child");
  EXPECT_EQ(svc::StartService(kName, nullptr, 300), 1053u);
  // The entry still names the ended program, and its pid with its start time lets the check below
  // confirm that the whole group is gone.
  const svc::registry::Entry entry = RecordedEntry(kName);
  ASSERT_GT(entry.pid, 1);
  EXPECT_FALSE(platform::ProcessGroupAlive(entry.pid, entry.startTime)) << "the program and its child, awaited";
  EXPECT_EQ(GetServiceState(kName), 1);
}

// The service's program reports stopped at the stop's signal, but a thread of
// it runs on and keeps its port: the service is not stopped until that
// thread, the last of its process, has ended.
TEST_F(ServiceLayer, AServiceIsStoppedOnlyOnceTheLastThreadOfItsProcessHasEnded) {
  testing_support::TempDir gates("kolvar-gates");
  const std::string gate = gates / "end";
  const int port = testing_support::FreeLoopbackPort();
  svc::ServiceConfig config;
  // The program gets the port to hold, the gate file that ends its lingering thread, and the
  // service name.
  config.program = testing_support::LingeringThreadProgram();
  config.arguments = {std::to_string(port), gate, kName};
  ASSERT_EQ(svc::CreateService(kName, config), 0u);
  ASSERT_EQ(svc::StartService(kName), 0u);
  svc::ServiceStatus running;
  ASSERT_EQ(svc::QueryServiceStatus(kName, running), 0u);
  // Waits until the main thread has exited while the second thread still holds the port.
  ASSERT_TRUE(testing_support::WaitForMainThreadExit(running.processId, port));
  EXPECT_EQ(GetServiceState(kName), 4) << "its main thread has exited, its second thread runs on";

  ASSERT_TRUE(StopServiceByName(kName, false));
  // The program's own stopped report arrives first; GetServiceState still reads stop pending,
  // because a thread of the process lives on.
  ASSERT_TRUE(WaitForReport(kName, svc::kStopped));
  EXPECT_EQ(GetServiceState(kName), 3);
  EXPECT_EQ(svc::StartService(kName), 1056u) << "never a second one beside it";
  // PortHolder cannot listen while the lingering thread keeps the port; this is the counterpart of
  // the final check.
  EXPECT_FALSE(testing_support::PortHolder(port).listening());

  // Opening the gate ends the last thread, and only then does the state reach 1 and the port come
  // free.
  testing_support::WriteFile(gate, "");
  WaitForCode(kName, 1);
  EXPECT_TRUE(testing_support::PortHolder(port).listening()) << "stopped, it holds nothing";
}

TEST_F(ServiceLayer, StartIsRefusedUnlessStoppedAndStopUnlessRunning) {
  // Not installed: every request fails with 1060.
  svc::ServiceStatus status;
  EXPECT_EQ(GetServiceState(kName), 1060);
  EXPECT_EQ(svc::StartService(kName), 1060u);
  EXPECT_EQ(svc::StopService(kName, status), 1060u);
  EXPECT_EQ(svc::DeleteService(kName), 1060u);
  EXPECT_FALSE(StartServiceByName(kName, false));
  EXPECT_FALSE(StopServiceByName(kName, false));
  EXPECT_FALSE(DeleteServiceByName(kName));
  // An uninstalled service has an empty command line, and setting one fails.
  EXPECT_EQ(GetServiceBinaryPath(kName), "");
  EXPECT_FALSE(SetServiceBinaryPath(kName, "/x"));

  // The 400 ms delays keep each pending state in place across the checks that follow.
  Install(kName, "--start-delay-ms=400 --stop-delay-ms=400");
  EXPECT_EQ(svc::StopService(kName, status), 1062u);  // stopped
  EXPECT_FALSE(StopServiceByName(kName, false));
  // StartServiceByName returns while the start is still pending; it does not wait for running.
  ASSERT_TRUE(StartServiceByName(kName, false));
  EXPECT_EQ(GetServiceState(kName), 2);
  EXPECT_EQ(svc::StartService(kName), 1056u);  // start pending
  // A stop during a start pending is refused with 1061, the same code as during a stop pending.
  EXPECT_EQ(svc::StopService(kName, status), 1061u);
  WaitForCode(kName, 4);
  EXPECT_EQ(svc::StartService(kName), 1056u);  // running
  EXPECT_FALSE(StartServiceByName(kName, false));
  // StopServiceByName likewise returns with the stop still pending.
  ASSERT_TRUE(StopServiceByName(kName, false));
  EXPECT_EQ(GetServiceState(kName), 3);
  EXPECT_EQ(svc::StopService(kName, status), 1061u);  // stop pending
  EXPECT_EQ(svc::StartService(kName), 1056u);
  // Waiting out the stop leaves the service stopped when the test ends.
  WaitForCode(kName, 1);
}

TEST_F(ServiceLayer, AServiceWhoseProcessGroupDiedReadsAsStopped) {
  // --child gives the leader a child that stays in its process group.
  Install(kName, "--child --start-delay-ms=0");
  ASSERT_EQ(svc::StartService(kName), 0u);
  WaitForCode(kName, 4);
  svc::ServiceStatus status;
  ASSERT_EQ(svc::QueryServiceStatus(kName, status), 0u);
  const pid_t leader = status.processId;

  // The leader alone is killed: its child in the group keeps the service.
  ASSERT_EQ(kill(leader, SIGKILL), 0);
  // Waits up to about 1 s (500 polls of 2 ms) until the leader is gone or a zombie, so the state
  // read below comes after its death.
  for (int i = 0; i < 500; ++i) {
    const auto stat = platform::ReadProcessStat(leader);
    if (!stat || stat->ended) break;
    usleep(2000);
  }
  // A member of the group survives, so the service still counts as running.
  EXPECT_EQ(GetServiceState(kName), 4);

  // A negative pid signals the whole group, which ends the child as well.
  ASSERT_EQ(kill(-leader, SIGKILL), 0);
  WaitForCode(kName, 1);
  // And it starts again.
  ASSERT_EQ(svc::StartService(kName), 0u);
  WaitForCode(kName, 4);
}

TEST_F(ServiceLayer, ARecycledProcessIdIsNotTakenForTheService) {
  Install(kName);
  // The entry names a live process (this one, with its executable) as the
  // service's, first with its true start time, then with another.
  const auto self = platform::ReadProcessStat(getpid());
  ASSERT_TRUE(self);
  const std::string file = registryFolder() + "/test service.service";
  const std::string text = ReadFile(file);
  // These asserts make sure the first three finds in rewrite hit rather than return npos; each
  // replaced length equals its literal's: 8, 6 and 13, and 12 for "executable=\n".
  ASSERT_NE(text.find("state=1\n"), std::string::npos);
  ASSERT_NE(text.find("pid=0\n"), std::string::npos);
  ASSERT_NE(text.find("start_time=0\n"), std::string::npos);
  const auto rewrite = [&](std::uint64_t startTime) {
    std::string t = text;
    t.replace(t.find("state=1\n"), 8, "state=4\n");
    t.replace(t.find("pid=0\n"), 6, "pid=" + std::to_string(getpid()) + "\n");
    t.replace(t.find("start_time=0\n"), 13, "start_time=" + std::to_string(startTime) + "\n");
    t.replace(t.find("executable=\n"), 12, "executable=" + platform::ExecutableOf(getpid()) + "\n");
    WriteFile(file, t);
  };
  rewrite(self->startTime);
  // Id, start time and executable all match a live process, so the entry reads as running.
  EXPECT_EQ(GetServiceState(kName), 4);
  rewrite(self->startTime + 1);
  // The same id with a start time one off is taken for a recycled id, so the service reads
  // stopped.
  EXPECT_EQ(GetServiceState(kName), 1);
}

TEST_F(ServiceLayer, AServiceWhoseProgramFolderWasMovedIsStillKnownAndStopped) {
  // The program in a folder of its own, which is renamed while it runs.
  testing_support::TempDir parent("kolvar-moved");
  const std::string before = parent / "program", after = parent / "moved";
  std::filesystem::create_directories(before);
  // A copy, so renaming its folder leaves the shared test program in place.
  std::filesystem::copy_file(service_testing::TestServiceProgram(), before + "/service");
  svc::ServiceConfig config;
  config.commandLine = "\"" + before + "/service\" \"" + kName + "\" --start-delay-ms=0";
  ASSERT_EQ(svc::CreateService(kName, config), 0u);
  ASSERT_EQ(svc::StartService(kName), 0u);
  WaitForCode(kName, 4);
  svc::ServiceStatus running;
  ASSERT_EQ(svc::QueryServiceStatus(kName, running), 0u);

  // Renaming the folder while the program runs changes the path reported for its executable, as
  // the next assert checks.
  std::filesystem::rename(before, after);
  ASSERT_EQ(platform::ExecutableOf(running.processId), after + "/service");
  // The recorded program path no longer matches, yet the service is still recognized as running.
  EXPECT_EQ(GetServiceState(kName), 4) << "the moved program is still the service's";
  // Pointing the entry at the new path changes nothing about the running process, so a second
  // start is still refused.
  ASSERT_EQ(svc::ChangeServiceProgram(kName, after + "/service", {kName, "--start-delay-ms=0"}), 0u);
  EXPECT_EQ(svc::StartService(kName), 1056u) << "never a second one";
  ASSERT_TRUE(StopServiceByName(kName, false));
  WaitForCode(kName, 1);
  EXPECT_TRUE(testing_support::WaitForProcessEnd(running.processId, 10000));

  // The next start runs the program from its new path.
  ASSERT_EQ(svc::StartService(kName), 0u);
  WaitForCode(kName, 4);
  ASSERT_EQ(svc::QueryServiceStatus(kName, running), 0u);
  EXPECT_EQ(platform::ExecutableOf(running.processId), after + "/service");
}

TEST_F(ServiceLayer, StartRunsTheCommandLineWithoutAShellDetached) {
  const std::string dump = registryFolder() + "/dump.txt";
  svc::ServiceConfig config;
  // The raw strings put a quoted word pair, a shell-looking $HOME;id and an escaped quote on the
  // command line; with no shell, each must arrive as one literal argument.
  config.commandLine = TestServiceCommandLine(kName, R"("--dump=)" + dump + R"(" "two words" $HOME;id "a\"q")");
  ASSERT_EQ(svc::CreateService(kName, config), 0u);
  ASSERT_EQ(svc::StartService(kName), 0u);
  ASSERT_TRUE(WaitForFile(dump));
  auto values = ReadDump(dump);
  std::filesystem::remove(dump);
  // arg0 is the program path as written, and arg1 is the service name, which
  // TestServiceCommandLine puts first.
  EXPECT_EQ(values["arg0"], service_testing::TestServiceProgram());
  EXPECT_EQ(values["arg1"], kName);
  EXPECT_EQ(values["arg2"], "--dump=" + dump);
  EXPECT_EQ(values["arg3"], "two words");
  EXPECT_EQ(values["arg4"], "$HOME;id");
  EXPECT_EQ(values["arg5"], "a\"q");
  // Exactly six arguments: the command line was not split any further.
  EXPECT_EQ(values.count("arg6"), 0u);
  // The registry variable reaches the program, so it uses the same registry as the test.
  EXPECT_EQ(values["registry"], registryFolder());
  // The program starts in / with its standard streams on /dev/null.
  EXPECT_EQ(values["cwd"], "/");
  EXPECT_EQ(values["fd0"], "/dev/null");
  EXPECT_EQ(values["fd1"], "/dev/null");
  EXPECT_EQ(values["fd2"], "/dev/null");
  EXPECT_EQ(values["fds"], "4");  // nothing of ours leaked into it

  svc::ServiceStatus status;
  ASSERT_EQ(svc::QueryServiceStatus(kName, status), 0u);
  // The service leads its own process group.
  EXPECT_EQ(platform::ReadProcessStat(status.processId)->processGroup, status.processId);
  // Not our child: nothing for us to reap.
  EXPECT_EQ(waitpid(status.processId, nullptr, WNOHANG), -1);
}

TEST_F(ServiceLayer, AProgramThatCannotRunIsRefusedAndStaysStopped) {
  struct Case {
    std::string commandLine;
    std::uint32_t error;
  };
  const std::string notExecutable = registryFolder() + "/plain.txt";
  WriteFile(notExecutable, "text");
  // Mode 0644 leaves the file with no execute bit.
  chmod(notExecutable.c_str(), 0644);
  // A missing program gives 2, and a file that cannot be executed gives 5.
  const Case cases[] = {
      {"\"" + registryFolder() + "/no-such-program\" \"" + kName + "\"", 2},
      {"\"" + notExecutable + "\"", 5},
  };
  for (const Case& c : cases) {
    svc::ServiceConfig config;
    config.commandLine = c.commandLine;
    ASSERT_EQ(svc::CreateService(kName, config), 0u);
    EXPECT_EQ(svc::StartService(kName), c.error) << c.commandLine;
    EXPECT_EQ(GetServiceState(kName), 1);
    // Deleting after each case frees the name for the next CreateService.
    ASSERT_EQ(svc::DeleteService(kName), 0u);
  }
}

TEST_F(ServiceLayer, ASecondProcessSeesAndDrivesTheSameService) {
  Install(kName, "--start-delay-ms=0");
  // Started by a manager that exits at once: the service runs on.
  EXPECT_EQ(RunClient({"start", kName}), "0");
  WaitForCode(kName, 4);
  EXPECT_EQ(RunClient({"query", kName}), "0 4");
  // config prints the command line exactly as Install registered it.
  EXPECT_EQ(RunClient({"config", kName}), "0 " + TestServiceCommandLine(kName, "--start-delay-ms=0"));
  EXPECT_EQ(RunClient({"stop", kName}), "0");
  WaitForCode(kName, 1);
  EXPECT_EQ(RunClient({"query", kName}), "0 1");
  // Only the service's own processes report its state.
  EXPECT_EQ(RunClient({"report", kName}), "0 0");
  EXPECT_EQ(GetServiceState(kName), 1);
}

TEST_F(ServiceLayer, OnlyRootChangesTheRegistry) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  // 0755 lets nobody read the registry folder, which the queries below as nobody need.
  ASSERT_EQ(chmod(registryFolder().c_str(), 0755), 0);
  Install(kName, "--start-delay-ms=0");
  const auto asNobody = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"--as-user", "nobody"});
    return RunClient(args);
  };
  // Reading is open to everyone; every change is denied.
  EXPECT_EQ(asNobody({"query", kName}), "0 1");
  EXPECT_EQ(asNobody({"config", kName}), "0 " + TestServiceCommandLine(kName, "--start-delay-ms=0"));
  // Every change fails with 5, whether the service is stopped or, further down, running.
  EXPECT_EQ(asNobody({"create", "Other", "/bin/true"}), "5");
  EXPECT_EQ(asNobody({"start", kName}), "5");
  EXPECT_EQ(asNobody({"setcmd", kName, "/bin/true"}), "5");
  EXPECT_EQ(asNobody({"delete", kName}), "5");
  ASSERT_EQ(svc::StartService(kName), 0u);
  WaitForCode(kName, 4);
  EXPECT_EQ(asNobody({"stop", kName}), "5");
  EXPECT_EQ(asNobody({"query", kName}), "0 4");
  EXPECT_EQ(GetServiceState(kName), 4);
  // The refused changes left the command line as installed.
  EXPECT_EQ(GetServiceBinaryPath(kName), TestServiceCommandLine(kName, "--start-delay-ms=0"));
}

TEST_F(ServiceLayer, AnUnreadableRegistryGivesAnErrorCodeNeverAState) {
  Install(kName);
  const std::string file = registryFolder() + "/test service.service";
  std::string unknownState = ReadFile(file);
  // State 9 is outside the known codes, though the file stays well formed.
  unknownState.replace(unknownState.find("state=1\n"), 8, "state=9\n");
  // A plain file placed where the registry folder is expected.
  const std::string asFile = registryFolder() + "/not-a-folder";
  WriteFile(asFile, "x");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int code;
  };
  // The cases run in order without undo: each later one overrides what the earlier set, and the
  // fixture restores the registry variable at the end.
  const Case cases[] = {
      {"garbled entry", [&] { WriteFile(file, "name=Test Service\nstate=banana\n"); }, 1065},
      {"entry with an unknown state", [&] { WriteFile(file, unknownState); }, 1065},
      {"registry is a file", [&] { setenv(svc::kRegistryVariable, asFile.c_str(), 1); }, 1065},
      {"registry is missing: nothing installed",
       [&] { setenv(svc::kRegistryVariable, (registryFolder() + "/none").c_str(), 1); }, 1060},
  };
  for (const Case& c : cases) {
    c.arrange();
    // An unreadable registry gives 1065, never a state, and a missing one gives 1060, as if
    // nothing were installed.
    EXPECT_EQ(GetServiceState(kName), c.code) << c.what;
    EXPECT_EQ(GetServiceBinaryPath(kName), "") << c.what;
    EXPECT_FALSE(StartServiceByName(kName, false)) << c.what;
  }
}

TEST_F(ServiceLayer, TheCommandLineChangesUnderTheDatabaseLock) {
  Install(kName, "--start-delay-ms=0");
  // SetServiceBinaryPath quotes the path and appends the quoted service name.
  ASSERT_TRUE(SetServiceBinaryPath(kName, "/opt/kolvar/DBServer/bin/mysqld"));
  EXPECT_EQ(GetServiceBinaryPath(kName), "\"/opt/kolvar/DBServer/bin/mysqld\" \"Test Service\"");
  svc::ServiceConfig config;
  ASSERT_EQ(svc::QueryServiceConfig(kName, config), 0u);
  // Only the command line changed; the start type and display name are as installed.
  EXPECT_EQ(config.startType, 2u);  // nothing else changed
  EXPECT_EQ(config.displayName, kName);

  {
    // Another program holds the lock: no change, no start.
    svc::ServiceDatabaseLock held;
    // Held in this process, the lock blocks changes made from here and from the second manager
    // alike.
    ASSERT_TRUE(held.Locked());
    EXPECT_FALSE(SetServiceBinaryPath(kName, "/elsewhere/mysqld"));
    EXPECT_EQ(RunClient({"setcmd", kName, "x"}), "1055");
    // StartService also needs the database lock and fails with 1055 while another holder has it.
    EXPECT_EQ(svc::StartService(kName), 1055u);
  }
  // The refused changes left the earlier command line.
  EXPECT_EQ(GetServiceBinaryPath(kName), "\"/opt/kolvar/DBServer/bin/mysqld\" \"Test Service\"");
  ASSERT_EQ(svc::ChangeServiceCommandLine(kName, TestServiceCommandLine(kName, "--start-delay-ms=0")), 0u);
  EXPECT_EQ(svc::StartService(kName), 0u);
  WaitForCode(kName, 4);
}

TEST_F(ServiceLayer, DeletionOfARunningServiceWaitsUntilItHasStopped) {
  // InstallService writes the quoted program path followed by the quoted name.
  EXPECT_TRUE(InstallService(kName, "/opt/kolvar/DBServer/bin/mysqld", true, "", ""));
  EXPECT_FALSE(InstallService(kName, "/opt/kolvar/DBServer/bin/mysqld", true, "", ""));  // exists
  svc::ServiceConfig config;
  ASSERT_EQ(svc::QueryServiceConfig(kName, config), 0u);
  EXPECT_EQ(config.commandLine, "\"/opt/kolvar/DBServer/bin/mysqld\" \"Test Service\"");
  EXPECT_EQ(config.startType, 2u);
  EXPECT_EQ(config.serviceType, 0x10u);
  EXPECT_EQ(config.errorControl, 1u);
  // A stopped service is removed at once.
  EXPECT_TRUE(DeleteServiceByName(kName));  // stopped: gone at once
  EXPECT_EQ(GetServiceState(kName), 1060);

  Install(kName, "--start-delay-ms=0 --stop-delay-ms=300");
  ASSERT_EQ(svc::StartService(kName), 0u);
  WaitForCode(kName, 4);
  // A running service is only marked for deletion; it stays visible, and running, until it stops.
  EXPECT_TRUE(DeleteServiceByName(kName));
  EXPECT_EQ(GetServiceState(kName), 4);  // still there while it runs
  EXPECT_FALSE(DeleteServiceByName(kName));
  // While it is marked, deleting again or creating the same name fails with 1072.
  EXPECT_EQ(svc::DeleteService(kName), 1072u);
  EXPECT_EQ(svc::CreateService(kName, config), 1072u);
  ASSERT_TRUE(StopServiceByName(kName, false));
  // The first code after the stop is 3, and the wait ends only once the name reads as not
  // installed, 1060.
  const std::vector<int> seen = WaitForCode(kName, 1060);
  EXPECT_EQ(seen.front(), 3);
  // The entry file goes with the deletion.
  EXPECT_FALSE(testing_support::Exists(registryFolder() + "/test service.service"));
  EXPECT_TRUE(InstallService(kName, "/opt/kolvar/DBServer/bin/mysqld", false, "", ""));  // the name is free again
}

TEST_F(ServiceLayer, NamesAreComparedWithoutLetterCase) {
  Install(kName);
  // The upper-case name finds the entry installed as "Test Service".
  EXPECT_EQ(GetServiceState("TEST SERVICE"), 1);
  // The missing command line is rejected with 87 before the name is checked against the existing
  // one.
  EXPECT_EQ(svc::CreateService("test service", {}), 87u);  // no command line
  svc::ServiceConfig config;
  config.commandLine = "/bin/true";
  // A name that differs only in case counts as taken: 1073.
  EXPECT_EQ(svc::CreateService("test service", config), 1073u);
  // A name with a slash, or an empty one, is refused with 123.
  EXPECT_EQ(svc::CreateService("a/b", config), 123u);
  EXPECT_EQ(svc::CreateService("", config), 123u);
}

}  // namespace
