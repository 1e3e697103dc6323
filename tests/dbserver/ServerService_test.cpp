// The server program run as a service of the service layer.
#include <mysql.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "manager/Kolvar_misc.h"
#include "manager/Zemtar_misc.h"
#include "platform/service/ServiceManager.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/ServerFixture.h"

using namespace testing_support;

namespace {

// The same name is registered with the service manager and passed as the program's second
// argument.
const std::string kService = "Zemtar DB Server";

class ServerService : public service_testing::ServiceTest {
 protected:
  // Registers the program folder's server program as the service, with the
  // command line the manager gives it: quoted path, blank, quoted name.
  void InstallServer(TestServer& server) {
    platform::service::ServiceConfig config;
    // For a program folder /p this gives "/p/DBServer/bin/mysqld" in quotes, a blank, then the
    // service name in quotes.
    config.commandLine = "\"" + server.programFolder() / "DBServer/bin/mysqld" + "\" \"" + kService + "\"";
    config.startType = platform::service::kAutoStart;
    ASSERT_EQ(platform::service::CreateService(kService, config), 0u);
  }

  // Tells whether a status code appears anywhere in the sequence WaitForCode collected.
  static bool Saw(const std::vector<int>& codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
};

// Returns 0 when the status query fails, so callers assert a positive id before using it.
pid_t ServiceProcess() {
  platform::service::ServiceStatus status;
  return platform::service::QueryServiceStatus(kService, status) == 0 ? status.processId : 0;
}

}  // namespace

TEST_F(ServerService, StartsReadyAfterTheAllocationAndStopsWithItsServer) {
  TestServer server(300);
  InstallServer(server);
  ASSERT_TRUE(StartServiceByName(kService, false));
  // The codes read as the messages below have them: 2 start pending, 4 running, 1 stopped.
  const std::vector<int> starting = WaitForCode(kService, 4);
  // The first observed code may already be running when the start finished before the first poll.
  EXPECT_TRUE(Saw(starting, 2) || starting.front() == 4) << "start pending before running";
  // Start pending throughout both steps of the first start, to running.
  const auto pending = std::find(starting.begin(), starting.end(), 2);
  // From the first 2 up to, but not including, the final 4, every code must be 2. For example
  // {2,2,4} passes and {2,3,2,4} fails. If no 2 was seen at all, the check passes.
  EXPECT_TRUE(pending == starting.end() || std::all_of(pending, starting.end() - 1, [](int code) { return code == 2; }))
      << "a state other than start pending between the steps";

  const std::string log = ReadServerLog(server.dataFolder());
  // The figure must match the 300 passed to TestServer.
  EXPECT_EQ(ProgressFigure(log), 300) << log;
  EXPECT_LT(log.find("InnoDB: Progress in MB:"), log.find("ready for connections"))
      << "running only once the server is ready";
  auto owner = server.ConnectOwner();
  EXPECT_TRUE(owner) << owner.error();
  auto work = server.ConnectWork();
  EXPECT_TRUE(work) << work.error();

  const pid_t program = ServiceProcess();
  const pid_t serverPid = ServerPid(server.dataFolder());
  ASSERT_GT(program, 0);
  // The server was started by the service program, whose id is also its process group.
  EXPECT_EQ(getpgid(serverPid), program) << "the server runs in the service's process group";

  ASSERT_TRUE(StopServiceByName(kService, false));
  WaitForCode(kService, 1);
  EXPECT_TRUE(WaitForProcessEnd(program));
  EXPECT_TRUE(WaitForProcessEnd(serverPid));
  EXPECT_NE(ReadServerLog(server.dataFolder()).find("shut down on request"), std::string::npos);

  // A second start on the folder, the files now at size, ends running too.
  ASSERT_TRUE(StartServiceByName(kService, false));
  WaitForCode(kService, 4);
  // The files already have their size, so the second start logs no allocation progress.
  EXPECT_EQ(ReadServerLog(server.dataFolder()).find("InnoDB: Progress in MB:"), std::string::npos);
  EXPECT_TRUE(server.ConnectOwner());
}

TEST_F(ServerService, AShutdownRequestLeavesTheServiceStopped) {
  // The socket connection as root is only possible when the test itself runs as root.
  if (geteuid() != 0) GTEST_SKIP() << "the shutdown request needs the server's root account (socket, as root)";
  TestServer server(128);
  InstallServer(server);
  ASSERT_TRUE(StartServiceByName(kService, false));
  WaitForCode(kService, 4);
  const pid_t program = ServiceProcess();
  const pid_t serverPid = ServerPid(server.dataFolder());

  auto root = MysqlConnection::AsSocketRoot(server.dataFolder());
  ASSERT_TRUE(root) << root.error();
  // mysql_shutdown returns 0 once the server accepts the request.
  ASSERT_EQ(mysql_shutdown(root.get(), SHUTDOWN_DEFAULT), 0) << root.error();
  WaitForCode(kService, 1);
  EXPECT_TRUE(WaitForProcessEnd(program));
  EXPECT_TRUE(WaitForProcessEnd(serverPid));
  EXPECT_NE(ReadServerLog(server.dataFolder()).find("ended by itself"), std::string::npos);
}

TEST_F(ServerService, AServerThatCannotStartLeavesTheServiceStopped) {
  TestServer server(128);
  // Mode 0666 makes the configuration file writable by everyone, and the program refuses to start
  // with it.
  chmod((server.programFolder() / "DBServer/my.ini").c_str(), 0666);  // refused
  InstallServer(server);
  // The program ends before its first report: the start is refused.
  EXPECT_FALSE(StartServiceByName(kService, false));
  WaitForCode(kService, 1);
  // No data file exists, so the program ended before any allocation.
  EXPECT_FALSE(Exists(server.dataFolder() + "/zemtar1.dat"));
}

TEST_F(ServerService, RefusesToRunAsAServiceItIsNotStartedAs) {
  TestServer server(128);
  // Takes a snapshot of the file names in the data folder, compared before and after the run.
  const auto entries = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(server.dataFolder()))
      names.insert(entry.path().filename());
    return names;
  };
  const std::set<std::string> before = entries();
  // Runs the program directly with the service name as its argument, not through the service
  // manager.
  ServerProgramProcess program(server.programFolder().path(), {kService});
  int status = 0;
  ASSERT_TRUE(program.WaitForExit(10000, &status));
  EXPECT_NE(status, 0);
  EXPECT_EQ(entries(), before) << "nothing written, not even a log";
}
