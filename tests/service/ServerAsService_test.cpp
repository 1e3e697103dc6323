// The program folder's real server program run as the service.
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Zemtar_misc.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/ServerFixture.h"

namespace {

using ServerAsService = service_testing::ServiceTest;

TEST_F(ServerAsService, StartsServesAndStopsThroughTheServiceFunctions) {
  // The server from this fixture, not the test service program, is what the service layer starts.
  testing_support::TestServer server(300);  // laid out, my.ini on a free port
  ASSERT_TRUE(InstallService(kDBServiceName, DBServerProgramPath(), true, "", ""));
  ASSERT_TRUE(StartServiceByName(kDBServiceName, true)) << testing_support::ReadServerLog(server.dataFolder());
  // States use the Windows numbering, where 4 is running and 1 is stopped.
  EXPECT_EQ(GetServiceState(kDBServiceName), 4);
  auto owner = server.ConnectOwner();
  EXPECT_TRUE(owner) << owner.error();
  // The server's own pid is read from its data folder, so the test can check below that the
  // process itself ended and not only the state reported for it.
  const pid_t serverPid = testing_support::ServerPid(server.dataFolder());
  ASSERT_GT(serverPid, 0);

  ASSERT_TRUE(StopServiceByName(kDBServiceName, true));
  EXPECT_EQ(GetServiceState(kDBServiceName), 1);
  EXPECT_TRUE(testing_support::WaitForProcessEnd(serverPid, 10000)) << "the server outlived its service";
}

}  // namespace
