// A program folder whose name holds a double quote: the service runs its own
// server program, never the program that the command line cut at the quote
// would name.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/FixedClock.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

namespace svc = platform::service;
namespace fs = std::filesystem;
using service_testing::ServiceTest;
using testing_support::WriteFile;

// A program folder whose name holds a double quote, with the test service
// program as its server and a marker program at the path that a command
// line cut at the quote would name.
class QuotedProgramFolder : public ServiceTest {
 protected:
  QuotedProgramFolder() {
    programFolder = base.path() + "/q\"x";
    server = programFolder + "/DBServer/bin/mysqld";
    fs::create_directories(programFolder + "/DBServer/bin");
    fs::copy_file(service_testing::TestServiceProgram(), server);
    chmod(server.c_str(), 0755);
    WriteFile(base.path() + "/q", "#!/bin/sh\necho ran >\"" + marker() + "\"\n");
    chmod((base.path() + "/q").c_str(), 0755);
    platform::SetProgramFolderOverride(programFolder);
  }
  ~QuotedProgramFolder() override { platform::SetProgramFolderOverride(std::nullopt); }

  std::string marker() const { return base.path() + "/marker"; }
  // Runs the start-up check of the main window.
  void StartUp() {
    testing_support::ScriptedDialogs dialogs;
    testing_support::FixedClock clock;
    platform::ScopedEnv scopedClock{clock};
    { TfmMain main; }
    EXPECT_TRUE(dialogs.messages().empty());
  }

  testing_support::TempDir base{"kolvar-quote"};
  std::string programFolder, server;
};

TEST_F(QuotedProgramFolder, RunsOnlyItsOwnServerProgram) {
  const std::string expected = ServiceCommandLine(DBServerProgramPath(), kDBServiceName);
  const std::string entryFile = registryFolder() + "/zemtar db server.service";
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"registered by the start-up check", [] {}},
      {"an older version's entry holding the command line alone",
       [&] {
         WriteFile(entryFile, "name=Zemtar DB Server\ndisplay_name=Zemtar DB Server\ncommand_line=" + expected +
                                  "\nservice_type=16\nstart_type=2\nerror_control=1\nstate=1\ncheck_point=0\n"
                                  "wait_hint=0\npid=0\nstart_time=0\ndelete_pending=0\n");
       }},
      {"registered from another program folder",
       [&] {
         svc::ServiceConfig config;
         config.commandLine = "\"/old/DBServer/bin/mysqld\" \"Zemtar DB Server\"";
         ASSERT_EQ(svc::CreateService(kDBServiceName, config), 0u);
       }},
  };
  for (const Case& c : cases) {
    c.arrange();
    StartUp();
    EXPECT_EQ(GetServiceBinaryPath(kDBServiceName), expected) << c.what;
    svc::ServiceConfig config;
    ASSERT_EQ(svc::QueryServiceConfig(kDBServiceName, config), 0u);
    EXPECT_EQ(config.program, server) << c.what;
    EXPECT_EQ(config.arguments, std::vector<std::string>{kDBServiceName}) << c.what;

    ASSERT_TRUE(StartServiceByName(kDBServiceName, false)) << c.what;
    WaitForCode(kDBServiceName, 4);
    svc::ServiceStatus status;
    ASSERT_EQ(svc::QueryServiceStatus(kDBServiceName, status), 0u);
    EXPECT_EQ(platform::ExecutableOf(status.processId), server) << c.what;
    ASSERT_TRUE(StopServiceByName(kDBServiceName, true)) << c.what;
    EXPECT_FALSE(testing_support::Exists(marker())) << c.what << ": the program at the cut path ran";
    StartUp();  // the next start leaves the registered line as it is
    EXPECT_EQ(GetServiceBinaryPath(kDBServiceName), expected) << c.what;
    ASSERT_EQ(svc::DeleteService(kDBServiceName), 0u);
  }
}

}  // namespace
